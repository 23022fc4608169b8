#pragma once
// The simulated machine's service manager. Services live in the machine state ("services"),
// so every process of the machine sees the same ones; handles belong to this object.
// A running kernel driver whose image file has a machine driver serves its device file
// (sim/DeviceDrivers.h).

#include <map>
#include <mutex>

#include "platform/Services.h"
#include "sim/MachineContext.h"

namespace qora::sim {

class SimServices : public IServiceManager {
public:
    explicit SimServices(MachineContext& ctx);

    ScHandle openManager() override;
    ScHandle createService(ScHandle manager, const std::string& name, const std::string& displayName, DWORD type,
                           DWORD start, DWORD errorControl, const std::string& imagePath) override;
    ScHandle openService(ScHandle manager, const std::string& name) override;
    bool startService(ScHandle service) override;
    bool controlService(ScHandle service, DWORD control, DWORD* currentState) override;
    bool deleteService(ScHandle service) override;
    bool closeHandle(ScHandle handle) override;
    DWORD lastError() const override;

    // Windows-style path of a service's image file on the machine's drives
    // ("\SystemRoot\...", "system32\drivers\x.sys" and "\??\C:\..." forms resolved).
    std::string imageFile(const std::string& imagePath) const;

private:
    struct Handle {
        bool manager = false;
        std::string service;  // service name for service handles
    };
    bool fail(DWORD code) const;
    // Service name of a live service handle; false + error set otherwise.
    bool serviceOf(ScHandle h, std::string& name) const;
    bool isManager(ScHandle h) const;
    ScHandle newHandle(Handle h);

    MachineContext& m_ctx;
    mutable std::mutex m_mutex;
    std::map<ScHandle, Handle> m_handles;  // guarded by m_mutex
    ScHandle m_next = 1;                   // guarded by m_mutex
};

}  // namespace qora::sim
