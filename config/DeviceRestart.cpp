#include "config/DeviceRestart.h"

#include <atomic>
#include <cstring>

#include "adapter/AdapterSession.h"
#include "adapter/NicRecord.h"
#include "config/access/ConfigLock.h"
#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

namespace {

constexpr const char* kHelperLibrary = "QORATK32.DLL";
constexpr const char* kHelperRemove = "Win9xRemoveAdapter";
using RemoveFn = int (*)(const char*);

std::atomic<ModuleHandle> g_helper{0};

// Text of a fixed field that may fill it completely.
template <std::size_t N>
std::string fieldText(const char (&f)[N]) {
    return std::string(f, strnlen(f, N));
}

}  // namespace

std::string DeviceRestart::InstanceIdOf(const NicRecord& record) {
    if (record.kind == NicRecord::KindAdapter) return fieldText(record.deviceInstanceId);
    if (record.kind == NicRecord::KindVlan) {
        const char* tail = reinterpret_cast<const char*>(record.tail);
        return std::string(tail, strnlen(tail, sizeof record.tail));
    }
    return {};
}

int DeviceRestart::Restart(NicRecord& record, std::string* refusal, const std::function<void()>& whileStopped) {
    if (!osInfo().isWin2000OrLater()) return 0;
    // Restarts take their turn with the configuration's other writers (another copy of the
    // program, the command-line tool), so none of them finds the device gone from the tree
    // halfway through. A lock that cannot be had in its bounded wait does not stop the restart.
    const ConfigLock turn;
    SetupApiUser setup;
    DevList list = setup->getClassDevs(classguid::Net, "", digcf::Present);
    if (list == InvalidDevList) return 0;
    const std::string id = InstanceIdOf(record);
    if (id.empty() || !setup->openDevice(list, id)) {
        setup->destroyList(list);
        return 0;
    }
    const bool wasOpen = record.handle != -1;
    if (wasOpen) AdapterSession::Close(record);

    int result = 1;
    PropertyChangeParams params;
    params.installFunction = dif::PropertyChange;
    params.scope = dics::FlagConfigSpecific;
    params.hwProfile = 0;
    // The enable runs even after a refused disable, so that the device is never left stopped.
    for (DWORD state : {dics::Disable, dics::Enable}) {
        if (state == dics::Enable && whileStopped) whileStopped();
        params.stateChange = state;
        if (setup->setClassInstallParams(list, id, &params) && setup->callClassInstaller(dif::PropertyChange, list, id))
            continue;
        if (result && refusal) {
            *refusal = platform().devices().lastErrorText();
            if (refusal->empty()) *refusal = "error " + std::to_string(platform().devices().lastError());
        }
        result = 0;
    }

    if (wasOpen) AdapterSession::Open(record);
    setup->destroyList(list);
    return result;
}

int DeviceRestart::Remove(NicRecord& record) {
    const OSInfo& os = osInfo();
    if (os.isWin2000OrLater()) {
        if (record.kind != NicRecord::KindAdapter) return 0;
        SetupApiUser setup;
        DevList list = setup->getClassDevs(classguid::Net, "", digcf::Present);
        if (list == InvalidDevList) return 0;
        const std::string id = InstanceIdOf(record);
        int result = 0;
        if (!id.empty() && setup->openDevice(list, id)) {
            if (record.handle != -1) AdapterSession::Close(record);
            result = setup->callClassInstaller(dif::Remove, list, id) ? 1 : 0;
        }
        setup->destroyList(list);
        return result;
    }
    if (os.isWin9x()) {
        ModuleHandle helper = g_helper.load();
        if (helper < 32) return 0;
        auto fn = reinterpret_cast<RemoveFn>(platform().modules().getProc(helper, kHelperRemove));
        if (!fn) return 0;
        if (record.handle != -1) AdapterSession::Close(record);
        const std::string service = fieldText(record.serviceName);
        return fn(service.c_str()) ? 1 : 0;
    }
    return 0;
}

ModuleHandle DeviceRestart::LoadHelperLibrary() {
    if (!osInfo().isWin9x()) return 0;
    if (ModuleHandle h = g_helper.load(); h >= 32) return h;
    ModuleHandle h = platform().modules().load(kHelperLibrary);
    if (h < 32) return 0;  // below 32 counts as not loaded
    g_helper.store(h);
    return h;
}

void DeviceRestart::FreeHelperLibrary() {
    ModuleHandle h = g_helper.exchange(0);
    if (h >= 32) platform().modules().free(h);
}

ModuleHandle DeviceRestart::HelperLibrary() {
    return g_helper.load();
}

}  // namespace qora
