#pragma once
// Device state changes of the adapters that host interfaces serve, carried out on the
// interface itself: disabling the device takes the interface down; enabling it (the second
// half of a restart) applies the driver parameters written for it, then brings it up again.

#include <string>

#include "platform/Types.h"
#include "sim/HostProfile.h"
#include "sim/MachineContext.h"

namespace qora::sim {

// 0 to go on with the change (also for devices that are not host adapters), or the error that
// refuses it: a disable then changes nothing; an enable still brings the interface up, with
// every parameter the kernel refused back at the interface's value. reason: why, with the
// kernel's own words.
DWORD hostDeviceStateChange(MachineContext& ctx, const std::string& instanceId, DWORD stateChange, std::string& reason);

// The driver parameters a host interface offers, as driver-key values and their descriptors
// under "Ndi\params" (registry section of a profile): the largest frame within the interface's
// MTU limits, its station address, and where its driver reports them the link speed and
// duplex (its own modes), flow control and the receive and send ring sizes.
void addHostParameters(nlohmann::json& hklm, const std::string& driverKey, const HostInterfaceInfo& i);

}  // namespace qora::sim
