#pragma once
// Device state of the simulated machine as other parts of it see it (the packet driver
// lists an adapter only while its device is present; it re-reads the adapter's
// parameters when the device was restarted).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/MachineContext.h"

namespace qora::sim {

// Present: known, not removed, and (for devices that need a re-enumeration) enumerated.
bool devicePresent(MachineContext& ctx, const std::string& instanceId);
// The same for many devices from one reading of the state, in their order.
std::vector<bool> devicesPresent(MachineContext& ctx, const std::vector<std::string>& instanceIds);
// Present and not disabled (no problem number).
bool deviceEnabled(MachineContext& ctx, const std::string& instanceId);
// Grows each time the device is enabled again (restarted); 0 for a device never restarted.
std::uint64_t deviceRestartGeneration(MachineContext& ctx, const std::string& instanceId);
// The three above from one reading of the state (a driver opening an adapter asks all three).
struct DeviceStatus {
    bool present = false;
    bool enabled = false;
    std::uint64_t restartGeneration = 0;
};
DeviceStatus deviceStatus(MachineContext& ctx, const std::string& instanceId);
// Every device's status from one reading of the state, by instance ID in upper case (of two
// spellings of one ID the first counts, as in a lookup).
std::unordered_map<std::string, DeviceStatus> deviceStatuses(MachineContext& ctx);

// Virtual adapters (VLANs) the intermediate driver created, for the packet driver to list.
struct VirtualAdapterInfo {
    std::string instanceGuid;  // braced; "\Device\" + this is its adapter name
    std::string displayName;
    std::string pnpDeviceId;
    std::string parentService;  // the physical adapter's service name ("" when not known)
    std::uint32_t vlanId = 0;   // from its parameter key ("VLANID"), as last written
    std::string vlanName;
    bool enabled = true;   // its device is present and not disabled
    std::string hostLink;  // the host's own VLAN interface behind it ("" for a simulated one)
};
std::vector<VirtualAdapterInfo> virtualAdapters(MachineContext& ctx);

// State entries (profile fields are kept as given; these are added or changed):
//   devices[]:    "removed", "enumerated" (false until a re-enumeration finds a device with
//                 "enumeratedBy": "reenumerate"), "problem" (22 = disabled, 28 = no driver),
//                 "restartGeneration", "infPath"/"infName"/"driverVersion" (driver updates),
//                 "installPendingUntil" (host ms), "virtual" (virtual adapters of an INF),
//                 "loadedParameters" (the driver key's strings at the last restart, see DriverParameters.h).
//   components[]: "classGuid" (always a GUID), "instanceGuid", "installedFrom" (INF name),
//                 "withRemovedDevice" (hidden while its device is removed).
//   services[]:   "running", "deleted" (marked for deletion while running).
//   infStore[]:   {"name": "oemN.inf", "originalName", "source", "sourceMedia"}; the copies
//                 are in <Windows dir>\inf on the machine's drive.
// The state sections this part owns ("devices", "components", "services", "infStore"),
// seeded from the profile when absent. ensureSections adds the missing ones to a state
// being modified; the section helpers give the stored section or, when absent, a seed.
void ensureDeviceSections(const MachineContext& ctx, json& state);
// The stored "devices" section for reading without a copy; when absent, the profile's seed of it
// (made once per machine).
const json& storedDevices(const MachineContext& ctx, const json& state);
json devicesSection(const MachineContext& ctx, const json& state);
json componentsSection(const MachineContext& ctx, const json& state);
// The same for reading without a copy (valid while the state is not changed).
const json& storedComponents(const MachineContext& ctx, const json& state);
json servicesSection(const MachineContext& ctx, const json& state);
// One profile entry as the seed of its section stores it (a device found later is added so).
json seedDevice(const json& profileDevice);
json seedComponent(const MachineContext& ctx, const json& profileComponent);
json infStoreSection(const MachineContext& ctx, const json& state);

// First malformed entry of the profile's "devices", "pci", "components", "services" and
// "infComponents": {key, what is wrong}; an empty key when they are sound.
std::pair<std::string, std::string> deviceProfileProblem(const json& profile);

// Shared by the device, configuration and service parts.
// Device entry by instance ID (case-insensitive) in a "devices" section; nullptr when unknown.
json* findDevice(json& devices, const std::string& instanceId);
const json* findDevice(const json& devices, const std::string& instanceId);
// Present as defined above, for one device entry.
bool entryPresent(const json& device);
// Class GUID for a profile class word ("adapter", "protocol", "service", "client") or a GUID text.
std::string classGuidFor(const std::string& classWord);
// Windows directory of the machine ("C:\WINDOWS" unless the profile says otherwise).
std::string windowsDir(const MachineContext& ctx);
// Deterministic GUID for seeded entries that name none, so every process sees the same one.
std::string stableGuid(const std::string& seed);
// Next free "{class}\\NNNN" driver key among the devices of a "devices" section.
std::string nextDriverKey(const json& devices, const std::string& classGuid);
// The device entry behind a new virtual network adapter of component `id`: ROOT\<ID>\NNNN
// (the next free number), the next free driver key, present and enumerated.
json newVirtualDevice(const json& devices, const std::string& id, const std::string& name, const std::string& mfg,
                      const std::string& service);
// Text of a string field, "" when absent or not a string.
std::string text(const json& object, const char* key);

}  // namespace qora::sim
