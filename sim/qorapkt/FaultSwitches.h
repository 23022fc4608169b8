#pragma once
// Simulation only: failures of the adapter hardware or its driver that can be switched on
// in the profile ("faults") or at run time (`qoractl sim ADAPTER fault=NAME`, `fault=none`).
// Each stands for one way a self-test can fail.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/qorapkt/SimControls.h"

namespace qora::pkt {

enum FaultSwitch : std::uint32_t {
    FaultMacStuckBit = 0x01,       // MAC register 0x13 keeps bit 0x08 at 0
    FaultPhyLosesWrites = 0x02,    // PHY register 4 does not keep what is written
    FaultAutonegNever = 0x04,      // auto-negotiation never completes, no link
    FaultLinkDown = 0x08,          // cable unplugged: no link at all
    FaultLoopbackLost = 0x10,      // frames sent in loopback mode never come back
    FaultLoopbackCorrupt = 0x20,   // frames come back in loopback mode with bits flipped
    FaultNoVendorRequests = 0x40,  // a driver without the diagnostic vendor requests (unknown OID)
    FaultQueryModeRefused = 0x80,  // the driver refuses register-access mode (failure status)
};

struct FaultSwitchName {
    const char* name;
    FaultSwitch bit;
};
// The names `fault=` takes, in a fixed order.
const std::vector<FaultSwitchName>& faultSwitchNames();
// The bit of a name, 0 when unknown.
std::uint32_t faultSwitchBit(const std::string& name);
// Names of the bits set, comma-separated ("none" when no bit is set).
std::string faultSwitchText(std::uint32_t bits);

// The run-time switches of an adapter of the current machine, by service name. False (and
// error set) when the machine has no such adapter or its state cannot be mapped.
bool runtimeFaultSwitches(const std::string& service, std::uint32_t& bits, std::string& error);
// name: one of faultSwitchNames() to turn it on, or "none" to turn every run-time switch off.
bool applyFaultSwitch(const std::string& service, const std::string& name, std::string& error);
// The same as a checked `qoractl sim` change; throws std::invalid_argument for an unknown name.
SimChange prepareFault(const AdapterEntry& adapter, const std::string& name);

}  // namespace qora::pkt
