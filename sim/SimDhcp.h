#pragma once
// The machine's DHCP client and the server on its segments. When an adapter's device
// starts again (a restart, or a new virtual adapter), a TCP/IP binding set to DHCP drops
// its address ("0.0.0.0") and asks for one; the answer arrives a little later in platform
// time, in whichever process of the machine next looks at an address. A fixed address is
// kept as it is. The address the server hands out is the adapter's profile address, the
// one it held before, or (a virtual adapter) its link-local one; an adapter with none of
// these stays without an address, as when no server answers.

#include <string>

#include "platform/Types.h"
#include "sim/MachineContext.h"

namespace qora::sim::dhcp {

// Platform time from the start of a binding to its address.
inline constexpr DWORD kLeaseDelayMs = 3000;

// A (re)started binding of `service`: with DHCP on, its address goes and `address` (when
// not empty) is asked for. Runs inside a state change.
void requestLease(json& state, const std::string& service, const std::string& address, const std::string& mask);
// The binding of the device `instanceId` (a profile adapter or a virtual adapter) restarted.
void deviceRestarted(json& state, const json& profile, const std::string& instanceId);
// Hands out the addresses whose time has come. Cheap when nothing waits.
void settle(MachineContext& ctx);
// Whether a registry path is an adapter's TCP/IP parameters (reading them settles first).
bool isTcpipKey(const std::string& path);

// What a service's TCP/IP binding holds now: DHCP on or off, and the address and mask in
// use (the DHCP ones or the fixed ones). False when the binding or its EnableDHCP value is missing.
struct Binding {
    bool dhcp = false;
    std::string address, mask;
};
bool readBinding(const json& state, const std::string& service, Binding& out);

// SIMULATION ONLY: while held, no address is handed out (the server does not answer).
void hold(MachineContext& ctx, bool held);
// SIMULATION ONLY: the waiting requests are answered now, as if their time had passed.
void answerNow(MachineContext& ctx);

}  // namespace qora::sim::dhcp
