#pragma once
// The record behind every adapter-tree item: which adapter (or VLAN) an item stands for,
// and whether it is the open current adapter.

#include <cstdint>
#include <cstring>
#include <string>

namespace qora {

struct NicRecord {
    static constexpr std::uint8_t KindComputer = 0x01;
    static constexpr std::uint8_t KindAdapter = 0x11;
    static constexpr std::uint8_t KindVlan = 0x21;
    static constexpr std::uint8_t KindTeam = 0x31;  // known to the menus, never created

    std::uint8_t kind = 0;
    std::int32_t handle = -1;  // open current-adapter handle, else -1
    char displayName[260] = {};
    char serviceName[260] = {};
    std::int32_t instanceNumber = 0;  // driver instance key index, -1 when unknown
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
    std::uint32_t vlanFlag = 0;       // adapters: VLANs configurable; VLAN items: the VLAN ID
    char deviceInstanceId[260] = {};  // adapters: Plug-and-Play ID; VLAN items: the VLAN name
    std::uint8_t tail[260] = {};      // adapters: diagnostics state; VLAN items: the VLAN device's ID

    bool isAdapterOrVlan() const { return kind == KindAdapter || kind == KindVlan; }

    // Copies text into one of the fixed fields, cut to fit and always terminated.
    template <std::size_t N>
    static void setText(char (&field)[N], const std::string& text) {
        const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
        std::memcpy(field, text.data(), n);
        std::memset(field + n, 0, N - n);
    }
};

}  // namespace qora
