/*
 * Checks whether a text can be stored. CheckStoredText walks it one UTF-8 character at a time,
 * StoredTextError turns the first problem found into the rule's string-table message, and
 * CutAtCharacter shortens a text without splitting a character.
 */
#include "config/StoredText.h"

#include "platform/Utf8.h"
#include "resources/StringTable.h"

namespace qora {

TextProblem CheckStoredText(const std::string& text, std::size_t maxBytes) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) return TextProblem::NotUtf8;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // One-byte C0 controls and DEL are refused, so a tab (0x09) gives ControlCharacter even in
        // a short text.
        if (n == 1 && (c < 0x20 || c == 0x7F)) return TextProblem::ControlCharacter;
        // C1 controls (U+0080..U+009F) are two bytes: C2 80..C2 9F.
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return TextProblem::ControlCharacter;
        i += n;
    }
    // Length is judged only after every character has passed, so an over-long text with a bad byte
    // reports the bad byte.
    return text.size() > maxBytes ? TextProblem::TooLong : TextProblem::None;
}

std::string StoredTextError(const std::string& text, const StoredTextRule& rule) {
    switch (CheckStoredText(text, rule.maxBytes)) {
        case TextProblem::NotUtf8:
            return str(rule.notUtf8);
        case TextProblem::ControlCharacter:
            return str(rule.controlCharacter);
        case TextProblem::TooLong:
            return str(rule.tooLong);
        case TextProblem::None:
            break;
    }
    return {};
}

std::string CutAtCharacter(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace qora
