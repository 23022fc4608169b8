#include "adapter/LookupAdapterIpAddress.h"

#include <cstring>

#include "platform/Platform.h"

namespace qora {

int LookupAdapterIpAddress(IpLookupRecord& record, const OSInfo& os) {
    if (!os.isWin98OrLater()) return 0;
    IModules& modules = platform().modules();
    ModuleHandle lib = modules.load("IPHLPAPI.DLL");
    if (lib < 32) return 0;
    int result = 0;
    std::vector<IpAdapterInfo> list;
    if (modules.getProc(lib, "GetAdaptersInfo") && platform().system().adaptersInfo(list) == err::Success) {
        const std::string service(record.serviceName, strnlen(record.serviceName, sizeof record.serviceName));
        for (const IpAdapterInfo& a : list) {
            bool match = a.adapterName.empty()
                             ? (a.address.size() >= 6 && std::memcmp(a.address.data(), record.stationAddress, 6) == 0)
                             : iequals(a.adapterName, service);
            if (!match) continue;
            const std::size_t n =
                a.ipAddress.size() < sizeof record.result - 1 ? a.ipAddress.size() : sizeof record.result - 1;
            std::memset(record.result, 0, sizeof record.result);
            std::memcpy(record.result, a.ipAddress.data(), n);
            result = 1;
            break;
        }
    }
    modules.free(lib);
    return result;
}

}  // namespace qora
