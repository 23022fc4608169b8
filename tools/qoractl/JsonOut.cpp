/*
 * Turns the pages' names and display texts into qoractl's --json output. snakeKey rewrites one
 * key, and snakeKeys applies it to every object key through nested arrays and objects. printJson
 * and printJsonLine dump that result. bareMac, bitsPerSecond and stateWord turn the text a page
 * shows into values that scripts can compare without parsing it again.
 */
#include "tools/qoractl/JsonOut.h"

#include <cctype>
#include <ostream>

namespace qoractl {

namespace {

// The char is cast to unsigned char because passing a negative char to the <cctype> functions is
// undefined.
bool isLower(char c) {
    return std::islower(static_cast<unsigned char>(c)) != 0;
}
bool isUpper(char c) {
    return std::isupper(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string snakeKey(const std::string& text) {
    // Units keep their letters together: "frequencyMHz" -> "frequency_mhz", "(dB)" -> "db".
    std::string key = text;
    // The unit spelling is rewritten before the case split. Without it, "frequencyMHz" would split
    // at 'M' (after a lower-case letter) and again at 'H' (last capital before 'z'), giving
    // "frequency_m_hz".
    for (const auto& [unit, word] : {std::pair<std::string, std::string>{"MHz", "Mhz"}, {"dB", "Db"}})
        for (auto at = key.find(unit); at != std::string::npos; at = key.find(unit, at + 1))
            key.replace(at, unit.size(), word);
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (isUpper(c)) {
            // A word starts at an upper-case letter after a lower-case one or a digit, or at the
            // last capital of a run before a lower-case letter ("MACAddress" -> "mac_address").
            const bool afterWord = i > 0 && (isLower(key[i - 1]) || isDigit(key[i - 1]));
            const bool endsRun = i > 0 && isUpper(key[i - 1]) && i + 1 < key.size() && isLower(key[i + 1]);
            // Checking the last character keeps separators single, and no key starts with '_',
            // even when punctuation or a capital follows another break.
            if ((afterWord || endsRun) && !out.empty() && out.back() != '_') out += '_';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (isLower(c) || isDigit(c)) {
            out += c;
        } else if (!out.empty() && out.back() != '_') {
            out += '_';  // blanks and punctuation separate words
        }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    // When the text has no letters or digits (such as "%"), nothing is left, so the key after the
    // unit rewrite is returned as it stands rather than an empty key.
    return out.empty() ? key : out;
}

nlohmann::ordered_json snakeKeys(const nlohmann::ordered_json& value) {
    if (value.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& v : value) out.push_back(snakeKeys(v));
        return out;
    }
    if (!value.is_object()) return value;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Two keys can map to the same snake_case key, for example "linkSpeed" and "Link Speed". The
    // later value then overwrites the earlier one, and the entry keeps the first one's position.
    for (const auto& [k, v] : value.items()) out[snakeKey(k)] = snakeKeys(v);
    return out;
}

void printJson(std::ostream& out, const nlohmann::ordered_json& value) {
    // With error_handler_t::replace, invalid UTF-8 in a string is dumped as U+FFFD instead of
    // making dump throw.
    out << snakeKeys(value).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

void printJsonLine(std::ostream& out, const nlohmann::ordered_json& value) {
    // std::endl flushes each line, so a reader of a stream sees every event as soon as it is
    // printed.
    out << snakeKeys(value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
}

// Hex digits are collected and the listed separators are skipped, so both "00-1F-3D-10-01-01" and
// "[00:1F:3D:10:01:01]" give 12 digits. Any other character, or a digit count other than 12, gives
// nullopt.
std::optional<std::string> bareMac(const std::string& shown) {
    std::string hex;
    for (char c : shown)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c != ':' && c != '-' && c != '[' && c != ']' && c != ' ' && c != '.')
            return std::nullopt;
    if (hex.size() != 12) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < 12; i += 2) out += (i ? ":" : "") + hex.substr(i, 2);
    return out;
}

// Only the first letter after the number is read as the unit. "1.5 Gbps" gives 15 with scale 10,
// so 1.5 × 1e9 = 1500000000, and "10 Mbit/s" reads 'M'. A leading 'b', as in "bps", means bits.
std::optional<std::uint64_t> bitsPerSecond(const std::string& shown) {
    std::size_t i = 0;
    while (i < shown.size() && shown[i] == ' ') ++i;
    double number = 0;
    bool any = false;
    double scale = 0;
    for (; i < shown.size() && (isDigit(shown[i]) || shown[i] == '.'); ++i) {
        if (shown[i] == '.') {
            scale = 1;
            continue;
        }
        any = true;
        number = number * 10 + (shown[i] - '0');
        if (scale > 0) scale *= 10;
    }
    if (!any) return std::nullopt;
    if (scale > 0) number /= scale;
    while (i < shown.size() && shown[i] == ' ') ++i;
    const char unit = i < shown.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(shown[i]))) : 0;
    const double factor = unit == 'G' ? 1e9 : unit == 'M' ? 1e6 : unit == 'K' ? 1e3 : unit == 'B' ? 1 : 0;
    if (factor == 0) return std::nullopt;
    // Adding 0.5 before truncation rounds to the nearest bit/s, which absorbs binary rounding such
    // as 1.1 × 1e6.
    return static_cast<std::uint64_t>(number * factor + 0.5);
}

// Lower-casing first leaves only blanks and punctuation to separate words, so "Not Supported"
// gives "not_supported" while "NotSupported" gives "notsupported".
std::string stateWord(const std::string& shown) {
    std::string lower;
    for (char c : shown) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return snakeKey(lower);
}

}  // namespace qoractl
