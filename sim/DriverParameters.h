#pragma once
// The adapter drivers of the simulated machine read their advanced parameters (string
// values of the driver instance key) when the device starts. A device restart takes a
// snapshot of them into the device's state entry ("loadedParameters"); the packet driver
// turns the snapshot into hardware settings. Parameters a driver does not know are kept
// in the snapshot and have no effect.

#include <string>

#include "sim/MachineContext.h"

namespace qora::sim {

// Copies the string values of the device's driver key (its "driver" entry) into
// device["loadedParameters"]. state: the machine state being modified.
void snapshotDriverParameters(const json& state, json& device);

// The snapshot of a device; an empty object when it never restarted or is unknown.
json loadedDriverParameters(MachineContext& ctx, const std::string& instanceId);

// Applies the parameters the adapter driver knows to an adapter's "hardware" section:
// "SpeedDuplex" (link speed, duplex and PHY control), "MaxFrameSize" (largest frame),
// "FlowControl" (the receive/transmit pause flags).
void applyDriverParameters(json& hardware, const json& parameters);

}  // namespace qora::sim
