#pragma once
// Device state of the simulated machine as other parts of it see it (the packet driver
// lists an adapter only while its device is present; it re-reads the adapter's
// parameters when the device was restarted).

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/MachineContext.h"

namespace qora::sim {

// Present: known, not removed, and (for devices that need a re-enumeration) enumerated.
bool devicePresent(MachineContext& ctx, const std::string& instanceId);
// Present and not disabled (no problem number).
bool deviceEnabled(MachineContext& ctx, const std::string& instanceId);
// Grows each time the device is enabled again (restarted); 0 for a device never restarted.
std::uint64_t deviceRestartGeneration(MachineContext& ctx, const std::string& instanceId);

// The state sections this part owns ("devices", "components", "services", "infStore"),
// seeded from the profile when absent. ensureSections adds the missing ones to a state
// being modified; the section helpers give the stored section or, when absent, a seed.
void ensureDeviceSections(const MachineContext& ctx, json& state);
json devicesSection(const MachineContext& ctx, const json& state);
json componentsSection(const MachineContext& ctx, const json& state);
json servicesSection(const MachineContext& ctx, const json& state);
json infStoreSection(const MachineContext& ctx, const json& state);

}  // namespace qora::sim
