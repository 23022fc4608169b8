#pragma once
// Reader for driver INF files: [sections], lines of "key = field, field, ...", quoted
// fields ("" inside quotes is one quote), ";" comments, "\" line continuation, %key%
// substitution from [Strings]. Section names and keys compare case-insensitively.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qora::setup {

struct InfLine {
    int lineNumber = 0;  // first physical line, from 1
    bool hasKey = false;
    std::string key;
    std::vector<std::string> values;

    // Field 0 is the key (empty when none), fields 1.. the values; empty past the end.
    std::string field(std::size_t index) const;
    std::size_t fieldCount() const { return values.size() + 1; }
};

class InfFile {
public:
    // Parses INF text (ANSI/UTF-8, or UTF-16LE with its byte-order mark).
    // On malformed input: nullopt and *error = "line N: reason".
    static std::optional<InfFile> parse(const std::vector<std::uint8_t>& bytes, std::string* error = nullptr);
    static std::optional<InfFile> parse(std::string_view text, std::string* error = nullptr);

    bool hasSection(std::string_view name) const;
    // Lines of a section (several sections of one name are joined); empty when absent.
    std::vector<InfLine> section(std::string_view name) const;
    // Value of a [Version] entry such as "Signature" or "ClassGUID"; empty when absent.
    std::string versionValue(std::string_view key) const;

    // The file as plain text lines (for callers that match raw text); UTF-16 decoded.
    static std::vector<std::string> textLines(const std::vector<std::uint8_t>& bytes);

private:
    struct Section {
        std::string name;
        std::vector<InfLine> lines;
    };
    std::vector<Section> m_sections;
};

}  // namespace qora::setup
