#pragma once
// The simulated machine's plug-and-play device setup. Devices live in the machine state
// ("devices", seeded from the profile), so a disable, removal or driver update made by one
// process is seen by every other process of the machine. Device lists and their
// class-install parameters belong to this object.

#include <map>
#include <mutex>
#include <set>

#include "platform/DeviceSetup.h"
#include "sim/MachineContext.h"

namespace qora::sim {

class SimDeviceSetup : public IDeviceSetup {
public:
    // Throws MachineError naming the first malformed device-related entry of the profile.
    explicit SimDeviceSetup(MachineContext& ctx);

    DevList getClassDevs(const std::string& classGuid, const std::string& enumerator, DWORD flags) override;
    bool destroyList(DevList list) override;
    bool enumDevice(DevList list, DWORD index, std::string& instanceId) override;
    bool openDevice(DevList list, const std::string& instanceId) override;
    bool getDeviceRegistryProperty(DevList list, const std::string& instanceId, DWORD property, DWORD* regType,
                                   std::uint8_t* buffer, DWORD size, DWORD* required) override;
    bool setClassInstallParams(DevList list, const std::string& instanceId,
                               const PropertyChangeParams* params) override;
    bool callClassInstaller(DWORD installFunction, DevList list, const std::string& instanceId) override;
    // Fails with err::FileNotFound when the INF does not exist, err::NoSuchDevinst when no
    // present device carries the hardware ID and err::NoDriverSelected when the INF names none
    // of those devices' hardware or compatible IDs; without force, a device whose recorded
    // driver is newer than the INF's DriverVer is left alone (err::NoMoreItems when that leaves none).
    bool updateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath, bool force,
                                           bool* rebootRequired) override;
    bool copyOemInf(const std::string& infPath, const std::string& sourceMediaLocation,
                    std::string* destination) override;
    DWORD locateDevNode(DevInst* out, const std::string& instanceId) override;
    DWORD getDevNodeStatus(DevInst node, DWORD* status, DWORD* problem) override;
    DWORD reenumerateDevNode(DevInst node) override;
    DWORD waitNoPendingInstallEvents(DWORD timeoutMs) override;
    DWORD lastError() const override;
    std::string lastErrorText() const override;

    // How long (platform time) the installation of a device found by a re-enumeration stays pending.
    static constexpr DWORD kInstallPendingMs = 1500;

private:
    struct ListData {
        std::vector<std::string> members;                    // instance IDs in list order
        std::map<std::string, PropertyChangeParams> params;  // by upper-case instance ID
        std::string classGuid;                               // empty = any class
        bool presentOnly = false;
        std::set<std::string> disabled;  // devices this list disabled (instance IDs)
    };
    bool fail(DWORD code, const std::string& text = {}) const;
    ListData* listOf(DevList list);  // m_mutex held
    bool memberOf(const ListData& l, const std::string& instanceId) const;
    bool applyPropertyChange(DevList list, const std::string& instanceId, const PropertyChangeParams& p);
    bool disableDevice(DevList list, const std::string& instanceId);
    void completeInterruptedRestarts();
    bool removeDevice(const std::string& instanceId);

    MachineContext& m_ctx;
    std::mutex m_mutex;
    std::map<DevList, ListData> m_lists;  // guarded by m_mutex
    DevList m_nextList = 1;               // guarded by m_mutex
};

}  // namespace qora::sim
