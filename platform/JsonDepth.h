#pragma once
// A bound on how deeply a JSON text nests, checked on the text before any document is built:
// the parser and every copy of a document recurse once per level, so a file nested tens of
// thousands deep would overflow the stack. Nothing we write comes near the bound.

#include <cstddef>
#include <string_view>

namespace qora {

constexpr std::size_t kMaxJsonDepth = 1000;

// Byte offset of the first '[' or '{' that opens a level past maxDepth (outside strings);
// npos when the text stays within it. Text that is not JSON is passed over: the parser
// reports that.
inline std::size_t jsonTooDeepAt(std::string_view text, std::size_t maxDepth = kMaxJsonDepth) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::string_view::npos;
}

// 1-based line and column of a byte offset.
inline void textPosition(std::string_view text, std::size_t offset, int& line, int& column) {
    line = 1;
    column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

}  // namespace qora
