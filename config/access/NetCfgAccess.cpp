/*
 * Wraps the network configuration engine and the device-setup library. NetCfgObtain either lends
 * the engine already held by this thread's ConfigLock or obtains a new one from the platform, and
 * NetCfgRelease undoes either, so the same helpers run inside or outside a command's lock. The
 * install and uninstall helpers copy the INF, call the engine and apply, and the intermediate
 * driver's installer tries three INF locations in turn. SetupApiBinding is a process-wide,
 * reference-counted binding guarded by a mutex, and each of its calls first checks that the named
 * function exists in the loaded library.
 */
#include "config/access/NetCfgAccess.h"

#include <vector>

#include "config/access/ConfigLock.h"
#include "platform/Platform.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

namespace {

// The engine of the command's configuration lock, lent to a primitive inside the command:
// releasing it leaves the command's lock (and its engine) alone.
class LentEngine final : public INetCfgEngine {
public:
    // Queries, installs and apply go straight to the held engine. Only the two release steps below
    // are cut off.
    explicit LentEngine(INetCfgEngine& held) : m_held(held) {}
    HRESULT findComponent(const std::string& id, NetComponentInfo* out) override {
        return m_held.findComponent(id, out);
    }
    HRESULT enumComponents(const std::string& classGuid, std::vector<NetComponentInfo>& out) override {
        return m_held.enumComponents(classGuid, out);
    }
    HRESULT install(const std::string& classGuid, const std::string& id) override {
        return m_held.install(classGuid, id);
    }
    HRESULT deinstall(const std::string& id) override { return m_held.deinstall(id); }
    HRESULT apply() override { return m_held.apply(); }
    // Both release steps are no-ops, so NetCfgRelease on a lent engine leaves the command's lock
    // and engine in place. releaseWriteLock reports S_FALSE rather than S_OK.
    HRESULT uninitialize() override { return hr::S_OK_; }
    HRESULT releaseWriteLock() override { return hr::S_FALSE_; }

private:
    INetCfgEngine& m_held;
};

}  // namespace

HRESULT NetCfgObtain(bool writeLock, const std::string& client, std::unique_ptr<INetCfgEngine>& engine,
                     std::string* holder) {
    engine.reset();
    if (holder) holder->clear();
    // Inside a command's lock on this thread, the held engine is lent instead of the lock being
    // requested again. The writeLock and client arguments are ignored in that case.
    if (INetCfgEngine* held = ConfigLock::heldEngine()) {
        engine = std::make_unique<LentEngine>(*held);
        return hr::S_OK_;
    }
    INetConfig& netcfg = platform().netConfig();
    // When the configuration interface is missing, this returns E_NOINTERFACE without asking for
    // the lock.
    if (!netcfg.available()) return hr::E_NOINTERFACE_;
    // Waits up to kNetCfgWriteLockWaitMs (10000 ms) when the write lock is asked for.
    return netcfg.obtain(writeLock, client, kNetCfgWriteLockWaitMs, engine, holder);
}

void NetCfgRelease(std::unique_ptr<INetCfgEngine>& engine, bool lockTaken) {
    if (!engine) return;
    // The engine is uninitialized before its lock is released. lockTaken must match the writeLock
    // used to obtain it.
    engine->uninitialize();
    if (lockTaken) engine->releaseWriteLock();
    engine.reset();
}

HRESULT NetCfgIsInstalled(INetCfgEngine& engine, const std::string& id) {
    return engine.findComponent(id, nullptr);
}

bool NetCfgIsInstalled(const std::string& id) {
    std::unique_ptr<INetCfgEngine> engine;
    if (NetCfgObtain(false, kNetCfgClientName, engine, nullptr) < 0) return false;
    // The result is compared with S_OK because S_FALSE is also non-negative and would pass a >= 0
    // test.
    bool installed = NetCfgIsInstalled(*engine, id) == hr::S_OK_;
    NetCfgRelease(engine, false);
    return installed;
}

bool NetCfgFindAdapterByGuid(INetCfgEngine& engine, const Guid& guid, NetComponentInfo& out) {
    std::vector<NetComponentInfo> adapters;
    // A failed enumeration counts as not found.
    if (engine.enumComponents(classguid::Net, adapters) < 0) return false;
    for (const auto& c : adapters) {
        // The first adapter whose instance GUID matches is returned, even if others also match.
        if (c.instanceGuid == guid) {
            out = c;
            return true;
        }
    }
    return false;
}

HRESULT NetCfgInstall(INetCfgEngine& engine, const std::string& classGuid, const std::string& id,
                      const std::string& infPath) {
    SetupApiUser setupapi;
    if (!setupapi->copyOemInf(infPath, nullptr)) {
        DWORD code = platform().devices().lastError();
        // A last error of 0 is replaced by FileNotFound, so a failed copy never returns the code
        // for 0.
        return hr::fromWin32(code ? code : err::FileNotFound);
    }
    HRESULT result = engine.install(classGuid, id);
    // apply runs only after a successful install. The result is the install failure or apply's own
    // result.
    if (result >= 0) result = engine.apply();
    return result;
}

HRESULT NetCfgUninstall(INetCfgEngine& engine, const std::string& id) {
    NetComponentInfo info;
    HRESULT result = engine.findComponent(id, &info);
    // Any success code other than S_OK (the engine's not-found S_FALSE) becomes E_FAIL, so nothing
    // is deinstalled and the caller sees a failure.
    if (result != hr::S_OK_) return result < 0 ? result : hr::E_FAIL_;
    result = engine.deinstall(id);
    if (result >= 0) result = engine.apply();
    return result;
}

bool NetCfgAnyFilterServiceInstalled() {
    std::unique_ptr<INetCfgEngine> engine;
    if (NetCfgObtain(false, kNetCfgClientName, engine, nullptr) < 0) return false;
    std::vector<NetComponentInfo> services;
    bool found = false;
    if (engine->enumComponents(classguid::NetService, services) >= 0)
        for (const auto& s : services) found |= (s.characteristics & kFilterCharacteristic) != 0;
    NetCfgRelease(engine, false);
    return found;
}

HRESULT InstallIntermediateDriver() {
    Platform& p = platform();
    std::string program = p.system().moduleFileName();
    auto slash = program.rfind('\\');
    // Returns 1 when the module path is empty or has no backslash. That value is neither success
    // (0) nor a negative engine failure.
    if (program.empty() || slash == std::string::npos) return 1;
    // For example, C:\app\prog.exe gives C:\app\qoraimtp.inf.
    const std::string ownInf = program.substr(0, slash + 1) + kIntermediateInfName;

    std::unique_ptr<INetCfgEngine> engine;
    std::string holder;
    HRESULT result = NetCfgObtain(true, kNetCfgClientName, engine, &holder);
    if (result < 0) return result;
    // Beside the program first, then the system and Windows directories.
    result = NetCfgInstall(*engine, classguid::NetTrans, kIntermediateProtocolId, ownInf);
    // Each fallback runs only when the previous attempt failed, so result holds the code of the
    // last attempt made.
    if (result < 0)
        result = NetCfgInstall(*engine, classguid::NetTrans, kIntermediateProtocolId,
                               p.system().systemDirectory() + "\\" + kIntermediateInfName);
    if (result < 0)
        result = NetCfgInstall(*engine, classguid::NetTrans, kIntermediateProtocolId,
                               p.system().windowsDirectory() + "\\" + kIntermediateInfName);
    // Inside a ConfigLock the engine is a LentEngine, so this release leaves the command's lock in
    // place.
    NetCfgRelease(engine, true);
    return result;
}

void RemoveIntermediateDriver() {
    std::unique_ptr<INetCfgEngine> engine;
    std::string holder;
    // The component is uninstalled only when the engine could be obtained. The services below are
    // stopped and deleted either way.
    if (NetCfgObtain(true, kNetCfgClientName, engine, &holder) >= 0) {
        NetCfgUninstall(*engine, kIntermediateProtocolId);
        NetCfgRelease(engine, true);
    }
    IServiceManager& scm = platform().services();
    ScHandle manager = scm.openManager();
    if (!manager) return;
    // Both the protocol and the miniport services are handled, and a service that does not open is
    // skipped.
    for (const char* name : {kIntermediateProtocolId, kIntermediateMiniportId}) {
        ScHandle service = scm.openService(manager, name);
        if (!service) continue;
        DWORD state = 0;
        // A stop is requested before the delete, and its result is ignored.
        scm.controlService(service, svc::ControlStop, &state);
        scm.deleteService(service);
        scm.closeHandle(service);
    }
    scm.closeHandle(manager);
}

// --- SetupApiBinding ---------------------------------------------------------------

SetupApiBinding& SetupApiBinding::instance() {
    // A function-local static, created once on first use for the whole process.
    static SetupApiBinding binding;
    return binding;
}

void SetupApiBinding::addRef() {
    std::lock_guard lock(m_mutex);
    // Only the first user loads the library, and later users just raise the count.
    if (m_users++ == 0) {
        const OSInfo& os = osInfo();
        // On other systems m_module stays 0, so every operation fails until the last user
        // releases.
        if (os.isWin98OrME() || os.isWin2000OrLater()) {
            ModuleHandle h = platform().modules().load("SETUPAPI.DLL");
            // A handle below 32 is taken as a failed load and stored as 0.
            m_module = h >= 32 ? h : 0;
        }
    }
}

void SetupApiBinding::release() {
    std::lock_guard lock(m_mutex);
    // A release without a matching addRef is ignored, so the count never drops below 0.
    if (m_users == 0) return;
    if (--m_users == 0 && m_module) {
        platform().modules().free(m_module);
        m_module = 0;
    }
}

bool SetupApiBinding::loaded() const {
    std::lock_guard lock(m_mutex);
    return m_module != 0;
}

int SetupApiBinding::users() const {
    std::lock_guard lock(m_mutex);
    return m_users;
}

bool SetupApiBinding::has(const char* function) {
    std::lock_guard lock(m_mutex);
    // The lookup happens on every call, so a function the loaded library lacks fails only the
    // calls that need it.
    return m_module != 0 && platform().modules().getProc(m_module, function) != nullptr;
}

DevList SetupApiBinding::getClassDevs(const std::string& classGuid, const std::string& enumerator, DWORD flags) {
    if (!has("SetupDiGetClassDevsA")) return InvalidDevList;
    return platform().devices().getClassDevs(classGuid, enumerator, flags);
}

bool SetupApiBinding::destroyList(DevList list) {
    return has("SetupDiDestroyDeviceInfoList") && platform().devices().destroyList(list);
}

bool SetupApiBinding::enumDevice(DevList list, DWORD index, std::string& instanceId) {
    return has("SetupDiEnumDeviceInfo") && platform().devices().enumDevice(list, index, instanceId);
}

bool SetupApiBinding::openDevice(DevList list, const std::string& instanceId) {
    return has("SetupDiOpenDeviceInfoA") && platform().devices().openDevice(list, instanceId);
}

bool SetupApiBinding::getDeviceInstanceId(DevList list, const std::string& device, std::string& instanceId) {
    // Succeeds when the device opens, and then hands back the given device string itself as the
    // instance ID.
    if (!has("SetupDiGetDeviceInstanceIdA") || !platform().devices().openDevice(list, device)) return false;
    instanceId = device;
    return true;
}

bool SetupApiBinding::getDeviceRegistryProperty(DevList list, const std::string& instanceId, DWORD property,
                                                DWORD* regType, std::uint8_t* buffer, DWORD size, DWORD* required) {
    return has("SetupDiGetDeviceRegistryPropertyA") &&
           platform().devices().getDeviceRegistryProperty(list, instanceId, property, regType, buffer, size, required);
}

bool SetupApiBinding::getDeviceStringProperty(DevList list, const std::string& instanceId, DWORD property,
                                              std::string& out) {
    DWORD type = 0, required = 0;
    // First try with 256 bytes. If the call fails and required is larger, the buffer grows to
    // required and the call is repeated once, for example 600 bytes on the second try. A failure
    // with required of 256 or less is not about size and returns false.
    std::vector<std::uint8_t> buffer(256);
    if (!getDeviceRegistryProperty(list, instanceId, property, &type, buffer.data(), DWORD(buffer.size()), &required)) {
        if (required <= buffer.size()) return false;
        buffer.resize(required);
        if (!getDeviceRegistryProperty(list, instanceId, property, &type, buffer.data(), DWORD(buffer.size()),
                                       &required))
            return false;
    }
    // The appended zero ends the string even when the property has no terminator. The text stops
    // at the first zero byte.
    buffer.push_back(0);
    out = reinterpret_cast<const char*>(buffer.data());
    return true;
}

bool SetupApiBinding::setClassInstallParams(DevList list, const std::string& instanceId,
                                            const PropertyChangeParams* params) {
    return has("SetupDiSetClassInstallParamsA") && platform().devices().setClassInstallParams(list, instanceId, params);
}

bool SetupApiBinding::callClassInstaller(DWORD installFunction, DevList list, const std::string& instanceId) {
    return has("SetupDiCallClassInstaller") &&
           platform().devices().callClassInstaller(installFunction, list, instanceId);
}

bool SetupApiBinding::copyOemInf(const std::string& infPath, std::string* destination) {
    if (!has("SetupCopyOEMInfA")) return false;
    // The directory keeps its trailing backslash: C:\drv\x.inf gives C:\drv\. A path without a
    // backslash gives an empty directory, because npos + 1 wraps to 0.
    std::string dir = infPath.substr(0, infPath.rfind('\\') + 1);
    return platform().devices().copyOemInf(infPath, dir, destination);
}

ModuleHandle SetupApiBinding::loadLibrary(const std::string& name) {
    ModuleHandle h = platform().modules().load(name);
    // Uses the same below-32 failure rule as addRef.
    return h >= 32 ? h : 0;
}

void SetupApiBinding::freeLibrary(ModuleHandle module) {
    if (module) platform().modules().free(module);
}

}  // namespace qora
