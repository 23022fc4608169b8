#pragma once
// What both setup programs know about the maker's kit: how hardware IDs and INF files name
// the maker, how long a kept ID may be, which files are INF files, how a reboot is asked for.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/Types.h"

namespace qora::setup {

constexpr std::uint16_t MakerVendorId = 0x1F3D;

// "VEN_1F3D": the maker in hardware IDs and in the INF's manufacturer lines.
inline std::string makerVendorTag() {
    char tag[16];
    std::snprintf(tag, sizeof tag, "VEN_%04X", static_cast<unsigned>(MakerVendorId));
    return tag;
}

// "7997": the maker's vendor ID as the NT 4 INF writes it (decimal).
inline std::string makerVendorDecimal() {
    return std::to_string(MakerVendorId);
}

// Hardware IDs are cut to this length when kept.
constexpr std::size_t MaxIdLength = 255;

// The exit-windows flag of a reboot.
constexpr DWORD EwxReboot = 0x02;

// A file name ending in the extension (".inf", ".exe"; any case).
inline bool hasExtension(std::string_view name, std::string_view extension) {
    return name.size() >= extension.size() && iequals(name.substr(name.size() - extension.size()), extension);
}
inline bool isInfName(std::string_view name) {
    return hasExtension(name, ".inf");
}

}  // namespace qora::setup
