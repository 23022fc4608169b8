/*
 * Parses INF text. Bytes are decoded, honouring UTF-16LE and UTF-8 byte-order marks, and split
 * into lines. ';' comments outside quotes are stripped, lines ending in a backslash are joined,
 * and the lines are grouped under [section] headers as key=value,value entries. Afterwards %key%
 * references in every section except [Strings] are replaced from [Strings]. parse gives nullopt
 * and a message for a NUL byte, an open quote, a bad header or a line before any section;
 * textLines gives the decoded physical lines only, for raw searches.
 */
#include "setup/InfFile.h"

#include <map>

#include "platform/Types.h"

namespace qora::setup {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// UTF-16LE with a byte-order mark becomes 8-bit text (non-ASCII as '?'); a UTF-8 mark is dropped.
std::string decode(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::string out;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned ch = bytes[i] | (bytes[i + 1] << 8);
            // Code units of 0x80 and above, including each half of a surrogate pair, become '?';
            // NUL is kept, so parse rejects the text, and an odd trailing byte is dropped.
            out += ch == 0 ? '\0' : ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        return out;
    }
    std::size_t start = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
}

std::vector<std::string> splitPhysical(std::string_view text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A last line without a newline is kept only when non-empty; a trailing '\r' is removed from
    // each line, so CRLF and LF files split alike.
    if (!cur.empty()) lines.push_back(cur);
    for (auto& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
}

// A line without its comment; quotes kept. False when a quote is left open.
bool stripComment(const std::string& line, std::string& out) {
    bool quoted = false;
    out.clear();
    for (char c : line) {
        // The quote toggle keeps a ';' inside quotes; e.g. 'a="x;y" ;c' gives 'a="x;y" '.
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) break;
        out += c;
    }
    return !quoted;
}

std::string trimBlanks(std::string s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// One field: quotes removed ("" is a quote), blanks outside quotes trimmed at both ends.
struct FieldBuilder {
    std::string text;
    std::vector<bool> quoted;
    void add(char c, bool q) {
        text += c;
        quoted.push_back(q);
    }
    std::string finish() const {
        std::size_t b = 0, e = text.size();
        while (b < e && !quoted[b] && isBlank(text[b])) ++b;
        while (e > b && !quoted[e - 1] && isBlank(text[e - 1])) --e;
        return text.substr(b, e - b);
    }
};

void splitFields(const std::string& content, InfLine& line) {
    std::vector<std::string> fields;
    FieldBuilder cur;
    bool quoted = false, keyTaken = false;
    for (std::size_t i = 0; i < content.size(); ++i) {
        char c = content[i];
        if (c == '"') {
            // Inside quotes, "" is one literal quote; outside quotes it opens and closes an empty
            // quote.
            if (quoted && i + 1 < content.size() && content[i + 1] == '"') {
                cur.add('"', true);
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && c == '=' && !keyTaken && fields.empty()) {
            line.hasKey = true;
            line.key = cur.finish();
            cur = {};
            keyTaken = true;
        } else if (!quoted && c == ',') {
            fields.push_back(cur.finish());
            cur = {};
        } else {
            cur.add(c, quoted);
        }
    }
    // The last field is always pushed, so a line with no comma has one value and a trailing comma
    // adds an empty one.
    fields.push_back(cur.finish());
    line.values = std::move(fields);
}

// %key% replaced from [Strings]; "%%" is a percent sign; unknown keys stay as written.
std::string substitute(const std::string& s, const std::map<std::string, std::string>& strings) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        auto end = s.find('%', i + 1);
        if (end == std::string::npos) {
            out += s.substr(i);
            break;
        }
        std::string key = s.substr(i + 1, end - i - 1);
        // "%%" gives one '%', an unclosed '%' copies the rest unchanged, and the lookup uses the
        // lowercased key.
        if (key.empty()) {
            out += '%';
        } else if (auto it = strings.find(toLower(key)); it != strings.end()) {
            out += it->second;
        } else {
            out += s.substr(i, end - i + 1);
        }
        i = end;
    }
    return out;
}

}  // namespace

std::string InfLine::field(std::size_t index) const {
    // Index 0 is the key and 1 onward are the values; an index past the end gives an empty text.
    if (index == 0) return key;
    return index - 1 < values.size() ? values[index - 1] : std::string();
}

std::optional<InfFile> InfFile::parse(const std::vector<std::uint8_t>& bytes, std::string* error) {
    return parse(decode(bytes), error);
}

std::optional<InfFile> InfFile::parse(std::string_view text, std::string* error) {
    auto fail = [&](int line, const std::string& why) -> std::optional<InfFile> {
        if (error) *error = line > 0 ? "line " + std::to_string(line) + ": " + why : why;
        return std::nullopt;
    };
    // A NUL byte rejects the whole text, e.g. UTF-16 without a byte-order mark, whose ASCII
    // characters carry NUL bytes.
    if (text.find('\0') != std::string_view::npos) return fail(0, "not a text file");

    InfFile inf;
    Section* current = nullptr;
    auto physical = splitPhysical(text);
    for (std::size_t i = 0; i < physical.size(); ++i) {
        int number = static_cast<int>(i) + 1;
        std::string content;
        if (!stripComment(physical[i], content)) return fail(number, "quote not closed");
        content = trimBlanks(content);
        // A trailing backslash joins the next line.
        while (!content.empty() && content.back() == '\\' && i + 1 < physical.size()) {
            content.pop_back();
            std::string next;
            if (!stripComment(physical[++i], next)) return fail(static_cast<int>(i) + 1, "quote not closed");
            content = trimBlanks(content + next);
        }
        if (content.empty()) continue;
        if (content.front() == '[') {
            auto close = content.find(']');
            if (close == std::string::npos) return fail(number, "section name not closed");
            std::string name = trimBlanks(content.substr(1, close - 1));
            if (name.empty()) return fail(number, "empty section name");
            // Sections with the same name stay separate here and are merged by section(); current
            // always points at the vector's last element.
            inf.m_sections.push_back(Section{name, {}});
            current = &inf.m_sections.back();
            continue;
        }
        if (!current) return fail(number, "line outside any section");
        InfLine line;
        line.lineNumber = number;
        splitFields(content, line);
        current->lines.push_back(std::move(line));
    }

    // String keys resolve in every line but those of [Strings] itself.
    std::map<std::string, std::string> strings;
    for (const auto& s : inf.m_sections)
        if (iequals(s.name, "Strings"))
            for (const auto& l : s.lines)
                if (l.hasKey && !l.values.empty()) strings[toLower(l.key)] = l.values[0];
    for (auto& s : inf.m_sections) {
        if (iequals(s.name, "Strings")) continue;
        for (auto& l : s.lines) {
            l.key = substitute(l.key, strings);
            for (auto& v : l.values) v = substitute(v, strings);
        }
    }
    return inf;
}

bool InfFile::hasSection(std::string_view name) const {
    for (const auto& s : m_sections)
        if (iequals(s.name, name)) return true;
    return false;
}

// Concatenates the lines of every section with that name, matched case-insensitively, in file
// order.
std::vector<InfLine> InfFile::section(std::string_view name) const {
    std::vector<InfLine> lines;
    for (const auto& s : m_sections)
        if (iequals(s.name, name)) lines.insert(lines.end(), s.lines.begin(), s.lines.end());
    return lines;
}

std::string InfFile::versionValue(std::string_view key) const {
    for (const auto& l : section("Version"))
        if (l.hasKey && iequals(l.key, key)) return l.field(1);
    return {};
}

std::vector<std::string> InfFile::textLines(const std::vector<std::uint8_t>& bytes) {
    return splitPhysical(decode(bytes));
}

}  // namespace qora::setup
