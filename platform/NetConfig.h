#pragma once
// The network configuration engine: components of the four network classes,
// their properties, install/deinstall and the machine-wide write lock.

#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace qora {

struct NetComponentInfo {
    std::string id;  // component identifier, e.g. "ms_tcpip", "pci\\ven_1f3d&dev_1001"
    std::string displayName;
    std::string bindName;
    std::string pnpDeviceId;  // adapters: device instance ID
    Guid instanceGuid;
    std::string classGuid;  // classguid::*
    std::string helpText;
    DWORD characteristics = 0;
    std::string parameterKey;  // HKLM path of the component's parameter key
};

// One obtained engine. Destroying it without release() releases it.
class INetCfgEngine {
public:
    virtual ~INetCfgEngine() = default;
    // Find by component identifier (case-insensitive); S_OK, S_FALSE when absent.
    virtual HRESULT findComponent(const std::string& id, NetComponentInfo* out) = 0;
    // Components of one class in their stored order.
    virtual HRESULT enumComponents(const std::string& classGuid, std::vector<NetComponentInfo>& out) = 0;
    // Installs a component from an INF that has already been copied to the INF store.
    // Needs the write lock.
    virtual HRESULT install(const std::string& classGuid, const std::string& id) = 0;
    virtual HRESULT deinstall(const std::string& id) = 0;
    virtual HRESULT apply() = 0;
    virtual HRESULT uninitialize() = 0;
    virtual HRESULT releaseWriteLock() = 0;
};

class INetConfig {
public:
    virtual ~INetConfig() = default;
    virtual bool available() const = 0;  // false on systems without the engine (9x, NT 4)
    // Creates and initializes an engine, optionally taking the machine-wide write lock
    // (waiting up to timeoutMs). Refused: NETCFG_E_NO_WRITE_LOCK and holder = holder's client name.
    virtual HRESULT obtain(bool writeLock, const std::string& clientName, DWORD timeoutMs,
                           std::unique_ptr<INetCfgEngine>& engine, std::string* holder) = 0;
    // The reason given with the last refused apply of this thread, in words for the user;
    // empty when none was given.
    virtual std::string lastErrorText() const { return {}; }
};

}  // namespace qora
