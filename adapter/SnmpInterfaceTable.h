#pragma once
// The MIB-II interface table read through the SNMP extension agent: one entry per
// interface with a real hardware address, joined with its IPv4 address and mask.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SystemInfo.h"

namespace qora {

struct SnmpInterfaceEntry {  // 92 bytes as the pages keep it
    std::uint32_t index = 0;
    std::uint8_t physLength = 0;
    std::uint8_t phys[14] = {};
    std::uint8_t ip[4] = {};
    std::uint8_t mask[4] = {};
    char description[64] = {};
    std::uint8_t pad[1] = {};
};

class SnmpInterfaceTable {
public:
    // Loads "inetmib1.dll" and starts the agent; false when the table is not available.
    bool initialize();
    bool available() const { return m_agent != nullptr; }
    // Walks the agent's MIB-II columns into entries; false when unavailable or the walk failed.
    bool refresh();
    // Builds from a given agent (tests, and refresh itself).
    bool build(ISnmpAgent& agent);

    const std::vector<SnmpInterfaceEntry>& entries() const { return m_entries; }
    // Entry whose physical address equals the 6-byte station address; nullptr when none.
    const SnmpInterfaceEntry* findByStationAddress(const std::uint8_t mac[6]) const;

    // "%d:%d:%d:%d" of the entry's address, "00:00:00:00" for no entry.
    static std::string formatAddress(const SnmpInterfaceEntry* entry);

private:
    ISnmpAgent* m_agent = nullptr;
    std::vector<SnmpInterfaceEntry> m_entries;
};

}  // namespace qora
