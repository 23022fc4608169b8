#pragma once
// What the parts of the simulated machine share: the profile, the state store and
// the host folders. One per machine object.

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "sim/StateStore.h"

namespace qora::sim {

// A virtual adapter (a VLAN) the configuration engine is about to record or remove.
struct VirtualAdapterChange {
    bool add = true;
    std::string parentService;  // the physical adapter's service name
    std::uint32_t vlanId = 0;
    std::string vlanName;
    // What the virtual adapter is outside the machine ("" for none): given for a removal,
    // set by the hook for an addition (kept with the virtual adapter).
    std::string hostLink;
};

// The profile's seeds of the device and component lists (what the state's lists are until the
// first device change is saved): built once per machine by the first reader, not once per lookup
// (a host's thousands of adapters each ask).
struct SeedCache {
    struct Entry {
        const json* from = nullptr;  // the profile's list it was seeded from
        std::size_t size = 0;
        std::shared_ptr<const json> seed;
    };
    std::mutex mutex;  // guards both entries
    Entry devices, components;
};

struct MachineContext {
    std::string name;         // profile name
    std::string profilePath;  // file the profile came from ("<embedded>/default.json" for built-in ones)
    json profile;             // the parsed profile (read-only)
    // The profile was built by this program (from the host's interfaces), not read: its shape is
    // its builder's, and the checks that guard against a wrong file are left out.
    bool profileBuiltHere = false;
    StateStore* state = nullptr;
    IFiles* files = nullptr;
    IClock* clock = nullptr;
    IRegistry* registry = nullptr;  // the machine's registry (for parts that read or seed keys)
    std::string stateDir;
    std::string runtimeDir;  // stateDir + "/run"
    std::string programDir;  // host folder of the running program (stand-ins and helper files are here)
    // Asked before a device's state change (1 enable, 2 disable, 3 restart) is recorded: a
    // device backed by something outside the machine (a host interface) carries it out there.
    // Nonzero: the error that refuses a disable; for an enable or restart, the device starts
    // anyway and the request reports that error (a parameter its driver refused). reason: the
    // refusal in words, for the user.
    std::function<std::uint32_t(const std::string& instanceId, std::uint32_t stateChange, std::string& reason)>
        beforeDeviceStateChange;
    // Asked before the configuration engine records a new virtual adapter or removes one: one
    // on an adapter backed by something outside the machine is made or deleted there first.
    // Nonzero refuses the change (nothing is recorded); reason: why, for the user.
    std::function<std::uint32_t(VirtualAdapterChange& change, std::string& reason)> beforeVirtualAdapterChange;
    std::shared_ptr<SeedCache> seeds = std::make_shared<SeedCache>();
};

// Reads a number written as a JSON integer or as a "0x..." / decimal string.
std::uint64_t num(const json& v, std::uint64_t fallback = 0);

// The non-empty components of a path separated by "\" or "/" (registry keys, file paths).
std::vector<std::string> splitPath(const std::string& path);

}  // namespace qora::sim
