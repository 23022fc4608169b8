/*
 * Carries out the Setting page's host calls on the platform: device restarts through
 * DeviceRestart, questions through message boxes titled with the program title, and reboots
 * through the system's exit request. m_restartFailure holds the reason given by the latest restart
 * and is cleared when each restart begins.
 */
#include "config/PlatformSettingHost.h"

#include "config/ConfigIds.h"
#include "config/ConfigLog.h"
#include "config/DeviceRestart.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"

namespace qora {

bool PlatformSettingHost::restartDevice(NicRecord& record) {
    m_restartFailure.clear();
    return DeviceRestart::Restart(record, &m_restartFailure) != 0;
}

// change is meant to run inside Restart while the device is stopped; if Restart never calls it, it
// runs afterwards, so the values are stored either way. The result only reports whether the
// restart succeeded.
bool PlatformSettingHost::restartDeviceWith(NicRecord& record, const std::function<void()>& change) {
    m_restartFailure.clear();
    bool changed = false;
    const auto whileStopped = [&] {
        change();
        changed = true;
    };
    const bool restarted = DeviceRestart::Restart(record, &m_restartFailure, whileStopped) != 0;
    if (!changed) {
        // The device could not be reached: the value is still the user's.
        kConfigLog.write(std::string("device of ") + record.serviceName +
                         " not reached: value stored without a restart");
        change();
    }
    return restarted;
}

MbAnswer PlatformSettingHost::message(const std::string& text, MbIcon icon, MbButtons buttons) {
    return platform().ui().messageBox(text, str(config::sid::ProgramTitle), icon, buttons);
}

void PlatformSettingHost::reboot() {
    constexpr unsigned kExitReboot = 2;  // EWX_REBOOT
    platform().system().adjustShutdownPrivilege();
    platform().system().exitWindows(kExitReboot);
}

}  // namespace qora
