#pragma once
// Expected frames written as hex text (spaces ignored), so a table reads like a capture.

#include <cstdint>
#include <string>
#include <vector>

namespace qora::test {

inline std::vector<std::uint8_t> hexBytes(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\n') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string zeros(std::size_t n) {
    return std::string(2 * n, '0');
}

}  // namespace qora::test
