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
// What a kind of stored text may hold and how a refusal reads (string-table numbers).
struct StoredTextRule {
    std::size_t maxBytes;
    unsigned notUtf8, controlCharacter, tooLong;
};
// The message refusing `text` under the rule; empty when it can be stored. Every place that
// takes such text (a dialog, a page, the command line) refuses with this.
std::string StoredTextError(const std::string& text, const StoredTextRule& rule);
// The longest prefix of at most maxBytes that ends on a character boundary.
std::string CutAtCharacter(const std::string& text, std::size_t maxBytes);

}  // namespace qora
