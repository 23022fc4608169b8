/*
 * Converts GUIDs between their 16-byte memory layout and braced upper-case text, and provides
 * ASCII case-insensitive comparison and case conversion. parse and toString share one byte-order
 * table, so text that goes through parse and then toString comes back in upper case with braces.
 * lower() casts to unsigned char before std::tolower, so bytes above 127 never reach it as
 * negative values.
 */
#include "platform/Types.h"

#include <cctype>

namespace qora {

namespace {
// Gives the value of one hex digit in either case, or -1 so parse can reject the text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
}  // namespace

std::optional<Guid> Guid::parse(std::string_view t) {
    // Braces are stripped only when both are present at length 38; a lone brace leaves a length
    // other than 36 and fails below.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
    // Text order is Data1..Data3 big-endian; memory order is little-endian for those.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    Guid g;
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // past a dash (checked above)
        // Reads two digits per byte and kOrder places them: the first text pair goes to bytes[3]
        // and the fourth to bytes[0], so Data1 is stored little-endian.
        const int hi = hexValue(t[at]), lo = hexValue(t[at + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        g.bytes[kOrder[i]] = static_cast<std::uint8_t>(hi << 4 | lo);
        at += 2;
    }
    return g;
}

std::string Guid::toString() const {
    // Written digit by digit: listings format thousands of these, and a format call each was a cost.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // Starting as all dashes puts the separators at positions 9, 14, 19 and 24 in place; the loop
    // only steps over them.
    std::string out(38, '-');
    out.front() = '{';
    out.back() = '}';
    std::size_t at = 1;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // past a dash
        const std::uint8_t b = bytes[kOrder[i]];
        out[at++] = kDigits[b >> 4];
        out[at++] = kDigits[b & 15];
    }
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool istartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool icontains(std::string_view text, std::string_view needle) {
    // An empty needle matches any text, even empty text.
    if (needle.empty()) return true;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (iequals(text.substr(i, needle.size()), needle)) return true;
    return false;
}

std::string toUpper(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string toLower(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = lower(c);
    return r;
}

}  // namespace qora
