#include "config/PlatformSettingHost.h"

#include "config/ConfigIds.h"
#include "config/DeviceRestart.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"

namespace qora {

bool PlatformSettingHost::restartDevice(NicRecord& record) {
    m_restartFailure.clear();
    return DeviceRestart::Restart(record, &m_restartFailure) != 0;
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
