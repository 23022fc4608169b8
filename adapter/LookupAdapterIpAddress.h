#pragma once
// An adapter's IPv4 address through the IP-helper adapter list, matched by service name
// or (for entries without a name) by station address.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/SystemInfo.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

struct IpLookupRecord {
    char serviceName[260] = {};
    char displayName[260] = {};
    std::uint8_t stationAddress[6] = {};
    char result[258] = {};  // dotted address text
};

// 1 with result filled, or 0. Only tried on Windows 98 and later or 2000 and later.
int LookupAdapterIpAddress(IpLookupRecord& record, const OSInfo& os);

// The IP-helper adapter list read once, for a caller that looks up every adapter (a listing):
// the same matching as above without fetching the whole list again for each adapter.
class AdapterIpTable {
public:
    explicit AdapterIpTable(const OSInfo& os);
    int lookup(IpLookupRecord& record) const;

private:
    bool m_ok = false;
    std::vector<IpAdapterInfo> m_list;
    // The first entry for each name (lower case), and for each station address of entries
    // without a name: a host of thousands of adapters asks once per adapter.
    std::unordered_map<std::string, std::size_t> m_byName, m_byAddress;
};

}  // namespace qora
