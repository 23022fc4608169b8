#include "adapter/LookupAdapterIpAddress.h"

#include <cstring>

#include "platform/Platform.h"

namespace qora {

AdapterIpTable::AdapterIpTable(const OSInfo& os) {
    if (!os.isWin98OrLater()) return;
    IModules& modules = platform().modules();
    ModuleHandle lib = modules.load("IPHLPAPI.DLL");
    if (lib < 32) return;
    m_ok = modules.getProc(lib, "GetAdaptersInfo") && platform().system().adaptersInfo(m_list) == err::Success;
    modules.free(lib);
}

int AdapterIpTable::lookup(IpLookupRecord& record) const {
    if (!m_ok) return 0;
    const std::string service(record.serviceName, strnlen(record.serviceName, sizeof record.serviceName));
    for (const IpAdapterInfo& a : m_list) {
        bool match = a.adapterName.empty()
                         ? (a.address.size() >= 6 && std::memcmp(a.address.data(), record.stationAddress, 6) == 0)
                         : iequals(a.adapterName, service);
        if (!match) continue;
        const std::size_t n =
            a.ipAddress.size() < sizeof record.result - 1 ? a.ipAddress.size() : sizeof record.result - 1;
        std::memset(record.result, 0, sizeof record.result);
        std::memcpy(record.result, a.ipAddress.data(), n);
        return 1;
    }
    return 0;
}

int LookupAdapterIpAddress(IpLookupRecord& record, const OSInfo& os) {
    return AdapterIpTable(os).lookup(record);
}

}  // namespace qora
