/*
 * Reads the IP-helper adapter list once per AdapterIpTable. It indexes the first entry by
 * lower-case name and, for unnamed entries, by their first six address bytes. lookup picks the
 * earlier of the two matches and copies its address text.
 */
#include "adapter/LookupAdapterIpAddress.h"

#include <cstring>

#include "platform/Platform.h"

namespace qora {

AdapterIpTable::AdapterIpTable(const OSInfo& os) {
    // Before Windows 98 the list stays empty and m_ok false, so every lookup returns 0.
    if (!os.isWin98OrLater()) return;
    IModules& modules = platform().modules();
    ModuleHandle lib = modules.load("IPHLPAPI.DLL");
    // A handle value below 32 counts as a failed load.
    if (lib < 32) return;
    m_ok = modules.getProc(lib, "GetAdaptersInfo") && platform().system().adaptersInfo(m_list) == err::Success;
    modules.free(lib);
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        const IpAdapterInfo& a = m_list[i];
        if (!a.adapterName.empty())
            m_byName.emplace(toLower(a.adapterName), i);
        else if (a.address.size() >= 6)
            m_byAddress.emplace(std::string(a.address.begin(), a.address.begin() + 6), i);
    }
}

int AdapterIpTable::lookup(IpLookupRecord& record) const {
    if (!m_ok) return 0;
    const std::string service(record.serviceName, strnlen(record.serviceName, sizeof record.serviceName));
    // The first entry that matches, by its name or (without one) by the station address.
    std::size_t at = m_list.size();
    if (auto f = m_byName.find(toLower(service)); f != m_byName.end()) at = f->second;
    const auto* station = reinterpret_cast<const char*>(record.stationAddress);
    // When both a name and an address match, the lower list index wins.
    if (auto f = m_byAddress.find(std::string(station, station + 6)); f != m_byAddress.end() && f->second < at)
        at = f->second;
    if (at == m_list.size()) return 0;
    const IpAdapterInfo& a = m_list[at];
    // Cut to 257 bytes, so result stays zero-terminated after the memset.
    const std::size_t n = a.ipAddress.size() < sizeof record.result - 1 ? a.ipAddress.size() : sizeof record.result - 1;
    std::memset(record.result, 0, sizeof record.result);
    std::memcpy(record.result, a.ipAddress.data(), n);
    return 1;
}

int LookupAdapterIpAddress(IpLookupRecord& record, const OSInfo& os) {
    return AdapterIpTable(os).lookup(record);
}

}  // namespace qora
