#pragma once
// What the registry can keep of a text and give back unchanged: valid UTF-8, no control
// characters (a line break would split the lists that show it), and no more bytes than its
// reader's buffer holds.

#include <cstddef>
#include <string>

namespace qora {

enum class TextProblem { None, NotUtf8, ControlCharacter, TooLong };

// The first thing that keeps `text` from being stored and read back within maxBytes.
TextProblem CheckStoredText(const std::string& text, std::size_t maxBytes);
// The longest prefix of at most maxBytes that ends on a character boundary.
std::string CutAtCharacter(const std::string& text, std::size_t maxBytes);

}  // namespace qora
