#pragma once
// Access to the network configuration engine and to the device-setup library, and the
// intermediate driver's installation and removal. NT family only; every operation returns
// its result to the caller and shows nothing itself.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/DeviceSetup.h"
#include "platform/Modules.h"
#include "platform/NetConfig.h"

namespace qora {

class Platform;

inline constexpr const char* kNetCfgClientName = "PELTRO";
inline constexpr DWORD kNetCfgWriteLockWaitMs = 10000;
inline constexpr DWORD kFilterCharacteristic = 0x400;
inline constexpr const char* kIntermediateProtocolId = "QORAIMTP";
inline constexpr const char* kIntermediateMiniportId = "QORAIMMP";
inline constexpr const char* kIntermediateInfName = "qoraimtp.inf";

// Obtains the engine, with or without the write lock. On refusal returns
// NETCFG_E_NO_WRITE_LOCK and the holder's name.
HRESULT NetCfgObtain(bool writeLock, const std::string& client, std::unique_ptr<INetCfgEngine>& engine,
                     std::string* holder);
void NetCfgRelease(std::unique_ptr<INetCfgEngine>& engine, bool lockTaken);

// S_OK when the component is installed.
HRESULT NetCfgIsInstalled(INetCfgEngine& engine, const std::string& id);
// Convenience: obtains without the lock, asks, releases.
bool NetCfgIsInstalled(const std::string& id);
// First adapter-class component whose instance GUID equals guid (all 16 bytes).
bool NetCfgFindAdapterByGuid(INetCfgEngine& engine, const Guid& guid, NetComponentInfo& out);
// Copies the INF to the INF store, then installs the component and applies.
HRESULT NetCfgInstall(INetCfgEngine& engine, const std::string& classGuid, const std::string& id,
                      const std::string& infPath);
HRESULT NetCfgUninstall(INetCfgEngine& engine, const std::string& id);
// True when a service-class component has the filter characteristic.
bool NetCfgAnyFilterServiceInstalled();

// 0 when installed; 1 when the program's path cannot be read; else the engine's HRESULT.
HRESULT InstallIntermediateDriver();
// Uninstalls the protocol component, then stops and deletes both services. Failures ignored.
void RemoveIntermediateDriver();

// The process-wide device-setup library binding. The first user loads "SETUPAPI.DLL"
// (on Windows 98/ME and 2000 and later only), the last one frees it. Each operation looks
// its function up by name at the moment of the call and fails (false, or InvalidDevList)
// when the library or the function is missing.
class SetupApiBinding {
public:
    static SetupApiBinding& instance();

    void addRef();
    void release();
    bool loaded() const;
    int users() const;

    DevList getClassDevs(const std::string& classGuid, const std::string& enumerator, DWORD flags);
    bool destroyList(DevList list);
    bool enumDevice(DevList list, DWORD index, std::string& instanceId);
    bool openDevice(DevList list, const std::string& instanceId);
    bool getDeviceInstanceId(DevList list, const std::string& device, std::string& instanceId);
    bool getDeviceRegistryProperty(DevList list, const std::string& instanceId, DWORD property, DWORD* regType,
                                   std::uint8_t* buffer, DWORD size, DWORD* required);
    // Convenience: a text property (REG_SZ) read whole.
    bool getDeviceStringProperty(DevList list, const std::string& instanceId, DWORD property, std::string& out);
    bool setClassInstallParams(DevList list, const std::string& instanceId, const PropertyChangeParams* params);
    bool callClassInstaller(DWORD installFunction, DevList list, const std::string& instanceId);
    bool copyOemInf(const std::string& infPath, std::string* destination);

    // Loads another library through the same loader (reference-counted per name).
    ModuleHandle loadLibrary(const std::string& name);
    void freeLibrary(ModuleHandle module);

private:
    bool has(const char* function);
    mutable std::recursive_mutex m_mutex;
    int m_users = 0;            // guarded by m_mutex
    ModuleHandle m_module = 0;  // guarded by m_mutex
};

// Holds one reference to the binding for a scope.
class SetupApiUser {
public:
    SetupApiUser() { SetupApiBinding::instance().addRef(); }
    ~SetupApiUser() { SetupApiBinding::instance().release(); }
    SetupApiUser(const SetupApiUser&) = delete;
    SetupApiUser& operator=(const SetupApiUser&) = delete;
    SetupApiBinding* operator->() { return &SetupApiBinding::instance(); }
};

}  // namespace qora
