/*
 * Reads loosely typed profile numbers into 64-bit integers, and splits paths separated by
 * backslashes or slashes into their non-empty parts.
 */
#include "sim/MachineContext.h"

#include <stdexcept>

namespace qora::sim {

// Text goes through stoull with base 0, so "0x1F" gives 31 and a leading 0 reads as octal. Text
// with trailing characters such as "12ab", text that stoull rejects, null, objects and lists all
// give fallback; true gives 1.
std::uint64_t num(const json& v, std::uint64_t fallback) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (v.is_number_float()) return static_cast<std::uint64_t>(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s.empty()) return fallback;
        try {
            std::size_t used = 0;
            std::uint64_t r = std::stoull(s, &used, 0);
            if (used == s.size()) return r;
        } catch (const std::logic_error&) {
            return fallback;  // not a number
        }
    }
    return fallback;
}

// A run of separators yields no empty parts: "\a//b\" gives a and b, and an empty path gives no
// parts.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

}  // namespace qora::sim
