// The maker's helper library for the 9x family, as the simulated machine offers it.
// Win9xRemoveAdapter(service name) removes the adapter's plug-and-play device, so the
// packet driver stops listing it; nonzero on success.

#include <string>

#include "platform/ExportGuard.h"
#include "platform/Platform.h"

namespace {

constexpr qora::LogCategory kLog{"qoratk32"};

std::string textProperty(qora::IDeviceSetup& ds, qora::DevList list, const std::string& id, qora::DWORD property) {
    std::uint8_t buf[512] = {};
    qora::DWORD type = 0, required = 0;
    if (!ds.getDeviceRegistryProperty(list, id, property, &type, buf, sizeof buf - 1, &required)) return {};
    return reinterpret_cast<const char*>(buf);
}

// The adapter's device: the one whose service is the name, or whose driver key ends in it
// (the 9x packet driver may name an adapter by its driver instance).
bool matches(qora::IDeviceSetup& ds, qora::DevList list, const std::string& id, const std::string& service) {
    if (qora::iequals(textProperty(ds, list, id, qora::spdrp::Service), service)) return true;
    const std::string driver = textProperty(ds, list, id, qora::spdrp::Driver);
    const auto slash = driver.rfind('\\');
    return slash != std::string::npos && qora::iequals(driver.substr(slash + 1), service);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Win9xRemoveAdapter(const char* serviceName) noexcept {
    if (!serviceName || !*serviceName) return 0;
    // A machine that cannot be reached removes nothing; the caller sees failure.
    return qora::guardExport(kLog, "Win9xRemoveAdapter", 0, [&] {
        qora::IDeviceSetup& ds = qora::platform().devices();
        qora::DevList list = ds.getClassDevs(qora::classguid::Net, "", qora::digcf::Present);
        if (list == qora::InvalidDevList) return 0;
        int result = 0;
        std::string id;
        for (qora::DWORD i = 0; ds.enumDevice(list, i, id); ++i) {
            if (!matches(ds, list, id, serviceName)) continue;
            result = ds.callClassInstaller(qora::dif::Remove, list, id) ? 1 : 0;
            break;
        }
        ds.destroyList(list);
        return result;
    });
}
