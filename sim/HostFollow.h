#pragma once
// The machine of the host's interfaces follows the host. Interfaces come and go all day
// (containers, VPNs, USB adapters) and a rename is a going and a coming; whenever the machine
// looks at the host again, its state is brought in line with what it found:
// - a new interface gets its driver key (parameters and their descriptors), its TCP/IP values,
//   its device and its network component at once, under a driver instance number no key of
//   the state uses;
// - a gone one leaves nothing behind: its key, TCP/IP values, VLAN bindings, device and
//   component go;
// - the others keep their instance number and everything written for them.

#include <nlohmann/json.hpp>
#include <vector>

#include "sim/HostProfile.h"
#include "sim/MachineContext.h"

namespace qora::sim {

// The instance number of each interface: the one the state records for its name, else the
// lowest number that no key of the state uses (a gone interface's number is free again).
HostInstanceNumbers hostInstanceNumbers(const std::vector<HostInterfaceInfo>& interfaces, const json& state);

// Brings the state's record of host interfaces in line with the profile's host adapters
// (hostProfile); writes only when they differ. Nothing for a machine without host adapters
// and nothing recorded of any.
void followHostInterfaces(MachineContext& ctx);

}  // namespace qora::sim
