#pragma once
// What the profile and state harnesses do with a machine once it opened: the readings
// every program makes early on.
#include <string>

#include "platform/DeviceSetup.h"
#include "platform/Platform.h"
#include "platform/Types.h"

namespace qora::fuzz {

inline void walkMachine(Platform& machine) {
    std::string text;
    machine.system().computerName(text);
    machine.system().windowsDirectory();
    IDeviceSetup& devices = machine.devices();
    DevList list = devices.getClassDevs(classguid::Net, "PCI", digcf::Present);
    if (list == InvalidDevList) return;
    for (DWORD i = 0; i < 64 && devices.enumDevice(list, i, text); ++i) {
        DWORD type = 0, required = 0;
        std::uint8_t buffer[512];
        devices.getDeviceRegistryProperty(list, text, spdrp::HardwareId, &type, buffer, sizeof buffer, &required);
    }
    devices.destroyList(list);
}

}  // namespace qora::fuzz
