/*
 * Reads driver INF text and answers the installer's questions about it. infText turns file bytes
 * into 8-bit text. infDriverVer and infNamesId scan that text line by line or as a whole.
 * checkInfInstall parses it into sections, with comments stripped, names lower-cased and repeated
 * sections joined. It then follows Manufacturer to a model line, that line to an install section,
 * and the install section to its CopyFiles lists. The first problem found decides the returned
 * error.
 */
#include "sim/SimInf.h"

#include <cctype>
#include <map>

namespace qora::sim {

namespace {

struct InfEntry {
    std::string key;                  // empty when the line has none
    std::vector<std::string> values;  // at least one (possibly empty)
};
using Sections = std::map<std::string, std::vector<InfEntry>>;  // by lower-case name; repeats joined

// Strips spaces, tabs and carriage returns from both ends, so a CRLF line loses its \r here.
std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// key = a, "b, c", d ; comment  ->  key, values with quotes removed.
InfEntry splitEntry(const std::string& line) {
    // Only the first unquoted = seen before any comma makes a key. An = after a comma, or a second
    // one, stays inside the value, and quote marks are dropped wherever they fall.
    InfEntry entry;
    std::string cur;
    bool quoted = false, keyTaken = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '=' && !keyTaken && entry.values.empty()) {
            entry.key = trim(cur);
            cur.clear();
            keyTaken = true;
        } else if (!quoted && c == ',') {
            entry.values.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    entry.values.push_back(trim(cur));
    return entry;
}

// Calls fn with each line of text (without its '\n') until fn returns false.
template <typename Fn>
void forEachLine(const std::string& text, Fn fn) {
    // A final newline ends the text without an extra empty call. The \r of a CRLF line is passed
    // on for the caller to trim.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (!fn(text.substr(pos, end - pos))) return;
        pos = end + 1;
    }
}

Sections readSections(const std::string& text) {
    Sections sections;
    std::vector<InfEntry>* current = nullptr;
    // A ; inside quotes is kept, and the first unquoted one ends the line. A header without ]
    // stops entries from being stored until the next good header. Lines before any header are
    // dropped.
    forEachLine(text, [&](std::string line) {
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') quoted = !quoted;
            if (line[i] == ';' && !quoted) {
                line.resize(i);
                break;
            }
        }
        line = trim(line);
        if (line.empty()) return true;
        if (line.front() == '[') {
            auto close = line.find(']');
            current = close == std::string::npos ? nullptr : &sections[toLower(trim(line.substr(1, close - 1)))];
            return true;
        }
        if (current) current->push_back(splitEntry(line));
        return true;
    });
    return sections;
}

const std::vector<InfEntry>* findSection(const Sections& sections, const std::string& name) {
    auto it = sections.find(toLower(name));
    return it == sections.end() ? nullptr : &it->second;
}

// The install section the model sections name for one of the IDs; empty when none does.
std::string installSectionFor(const Sections& sections, const std::vector<std::string>& deviceIds) {
    // The search order decides the result. Manufacturer lines are tried in order, each line's
    // plain model section before its decorated ones, and then model lines in order. The first
    // model line whose IDs include any of deviceIds, ignoring case, wins.
    const auto* manufacturer = findSection(sections, "Manufacturer");
    if (!manufacturer) return {};
    for (const auto& maker : *manufacturer) {
        const std::string& base = maker.values[0];
        if (base.empty()) continue;
        // "Models, NTx86, NTamd64": the plain section and its decorated ones.
        std::vector<std::string> names{base};
        for (std::size_t i = 1; i < maker.values.size(); ++i)
            if (!maker.values[i].empty()) names.push_back(base + "." + maker.values[i]);
        for (const auto& name : names) {
            const auto* models = findSection(sections, name);
            if (!models) continue;
            for (const auto& model : *models) {
                // values[0] is the install section and values[1] onward are the IDs. The key is
                // not looked at, and a line with an empty install name never matches.
                for (std::size_t i = 1; i < model.values.size(); ++i)
                    for (const auto& id : deviceIds)
                        if (!model.values[0].empty() && iequals(model.values[i], id)) return model.values[0];
            }
        }
    }
    return {};
}

}  // namespace

std::string infText(const std::vector<std::uint8_t>& bytes) {
    // After the UTF-16LE mark, each pair of bytes forms one character. An odd trailing byte is
    // dropped, and a character outside the basic plane, which takes two units, gives two ?.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::string out;
        out.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned ch = bytes[i] | (bytes[i + 1] << 8);
            out += ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        return out;
    }
    std::size_t start = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
}

// Takes the first line whose text after leading blanks starts with DriverVer, whatever section it
// is in. It returns everything after that line's first =, trimmed, with no comment stripping.
std::string infDriverVer(const std::string& text) {
    std::string version;
    forEachLine(text, [&](const std::string& line) {
        auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || !istartsWith(line.substr(first), "DriverVer")) return true;
        auto eq = line.find('=');
        if (eq == std::string::npos) return true;
        version = trim(line.substr(eq + 1));
        return false;
    });
    return version;
}

bool infNamesId(const std::string& text, const std::string& id) {
    if (id.empty()) return false;
    const std::string upper = toUpper(text), wanted = toUpper(id);
    // Each occurrence is tried in turn, and a hit counts only when the next character could not
    // continue an ID. Example: wanted PCI\VEN_1F3D&DEV_1001 followed by &SUBSYS is skipped, while
    // the same ID followed by a space or the text's end is accepted.
    for (auto pos = upper.find(wanted); pos != std::string::npos; pos = upper.find(wanted, pos + 1)) {
        const std::size_t end = pos + wanted.size();
        const char next = end < upper.size() ? upper[end] : '\n';
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '&' && next != '_' && next != '\\') return true;
    }
    return false;
}

DWORD checkInfInstall(const std::string& text, const std::vector<std::string>& deviceIds,
                      const std::function<bool(const std::string&)>& fileBesideInf) {
    const Sections sections = readSections(text);
    const std::string install = installSectionFor(sections, deviceIds);
    if (install.empty()) return err::NoDriverSelected;
    const std::vector<InfEntry>* body = nullptr;
    // The most specific decorated install section found is used: .NTamd64, then .NTx86, then .NT,
    // then the plain name.
    for (const char* suffix : {".NTamd64", ".NTx86", ".NT", ""})
        if ((body = findSection(sections, install + suffix))) break;
    if (!body) return err::SectionNotFound;
    for (const auto& entry : *body) {
        if (!iequals(entry.key, "CopyFiles")) continue;
        for (const auto& target : entry.values) {
            if (target.empty()) continue;
            if (target.front() == '@') {  // a single file named directly
                if (!fileBesideInf(target.substr(1))) return err::FileNotFound;
                continue;
            }
            // Any other value names a file-list section, which must exist.
            const auto* files = findSection(sections, target);
            if (!files) return err::SectionNotFound;
            for (const auto& file : *files) {
                // destination[, source]: the source name, when given, is the file on the disk.
                const std::string& name =
                    file.values.size() > 1 && !file.values[1].empty() ? file.values[1] : file.values[0];
                // A line carrying a key is not a file entry, and an empty name is skipped.
                if (!file.key.empty() || name.empty()) continue;
                if (!fileBesideInf(name)) return err::FileNotFound;
            }
        }
    }
    return err::Success;
}

}  // namespace qora::sim
