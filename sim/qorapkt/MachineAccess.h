#pragma once
// What the packet-driver stand-in needs from the simulated machine: the profile's adapter
// list, device presence, the PCI bus, the system family and the runtime folder.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qora::pkt {

using json = nlohmann::json;

struct AdapterEntry {
    std::string name;
    std::string description;
    std::string service;
    std::string device;   // Plug-and-Play instance ID, may be empty
    std::string segment;  // wire segment; empty = not cabled
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
    std::uint32_t exclude = 0;
    std::array<std::uint8_t, 6> mac{};
    // The profile's "hardware" section with the driver parameters of the last start applied;
    // read once into a HardwareConfig by the adapter's model (the cable model reads its part).
    json hardware = json::object();
    // "host": the host interface that serves the adapter instead of a hardware model.
    std::optional<std::string> hostInterface;
    std::uint32_t vlanId = 0;           // a VLAN's virtual adapter: frames carry this 802.1Q tag on the wire
    bool standardRequestsOnly = false;  // a VLAN's virtual miniport: no vendor requests
};

class MachineAccess {
public:
    static MachineAccess& instance();

    // The three below are made once per state of the machine (the state store's stamp) and
    // shared: a listing opens a thousand adapters and walks the list twice.

    // Before a walk of the adapter list: a machine of the host's interfaces looks at the host
    // again, so that interfaces that came or went since are (or are no longer) listed.
    void followHost();
    // Every adapter of the profile, present or not; malformed entries are skipped.
    std::vector<AdapterEntry> adapters();
    // The adapters the driver lists: those whose device is present (or that name none),
    // then the virtual adapters of VLANs, on their physical adapter's wire segment.
    std::vector<AdapterEntry> presentAdapters();
    std::shared_ptr<const std::vector<AdapterEntry>> presentAdapterList();
    // The profile adapter with this service name (any case), present or not.
    bool adapterByService(const std::string& service, AdapterEntry& out);
    bool devicePresent(const std::string& instanceId);
    // Present and not disabled: its driver is loaded and the adapter can be opened.
    bool deviceEnabled(const std::string& instanceId);
    // Grows each time the device is restarted; 0 when never restarted or unknown.
    std::uint64_t restartGeneration(const std::string& instanceId);
    // The three above in one lookup; an adapter without a device is present and enabled.
    struct DeviceStatus {
        bool present = false;
        bool enabled = false;
        std::uint64_t restartGeneration = 0;
    };
    DeviceStatus deviceStatus(const std::string& instanceId);
    // The adapter with this service name and its device's status, both as of one state of the
    // machine (an opening asks both); nullptr when there is no such adapter.
    std::shared_ptr<const AdapterEntry> adapterByService(const std::string& service, DeviceStatus& device);
    // The adapter's PCI type-0 header (64 bytes); false when its PCI function is unknown.
    bool pciConfig(const AdapterEntry& adapter, std::uint8_t* out64);

    int platformId();  // 1 = 9x family, 2 = NT family
    int majorVersion();
    int minorVersion();

    std::string runtimeDir();
    // Identity of the machine's state, so that processes of one machine recognise each other.
    std::string machineIdentity();

private:
    struct SystemVersion {
        std::uint32_t platformId = 0, majorVersion = 0, minorVersion = 0;
    };
    // The machine's operating-system record, read once per machine.
    SystemVersion system();

    using DeviceTable = std::unordered_map<std::string, DeviceStatus>;  // by upper-case instance ID
    // Which state of which machine cached answers belong to. The machine is named by a part of
    // its context that lives as long as it does, watched here (not kept): no later machine's can
    // be taken for it. The profile list by address and size, as a test may replace it.
    struct StateKey {
        std::weak_ptr<const void> machine;
        const json* list = nullptr;
        std::size_t size = 0;
        std::uint64_t stamp = 0;  // 0: the state is changing (inside a change): nothing is cached
    };
    // The key of the machine's present state.
    StateKey stateKey();
    // m_cacheMutex held. Whether answers for key may be kept (and looked up); a newer state
    // than the cached one's starts the cache afresh.
    bool cacheFor(const StateKey& key);
    // The profile list's entry at position i as an adapter (made at most once per state);
    // nullptr when the entry is malformed.
    std::shared_ptr<const AdapterEntry> entryAt(const StateKey& key, std::size_t i);
    std::vector<std::shared_ptr<const AdapterEntry>> allEntries(const StateKey& key);
    std::shared_ptr<const AdapterEntry> lookUpService(const StateKey& key, const std::string& service);
    // Every device's status as of key's state (read once per state); nullptr when the state
    // cannot be read (logged).
    std::shared_ptr<const DeviceTable> deviceTable(const StateKey& key);
    DeviceStatus statusOf(const StateKey& key, const std::string& instanceId);

    // Position of each service name (upper case) in the profile's adapter list, so that an
    // open does not look through every adapter; rebuilt when the list is another one.
    std::mutex m_indexMutex;  // guards the three below
    const json* m_indexedList = nullptr;
    std::size_t m_indexedSize = 0;
    std::unordered_map<std::string, std::size_t> m_serviceIndex;
    // The adapters as of one state (cacheFor says which).
    struct Made {
        bool done = false;
        std::shared_ptr<const AdapterEntry> entry;  // null: malformed
    };
    std::mutex m_cacheMutex;  // guards the four below
    StateKey m_cacheKey;
    std::vector<Made> m_entries;  // by profile position
    std::shared_ptr<const DeviceTable> m_devices;
    std::shared_ptr<const std::vector<AdapterEntry>> m_present;
    std::mutex m_systemMutex;              // guards the two below
    std::weak_ptr<const void> m_systemOf;  // the machine (see StateKey) m_system is of
    SystemVersion m_system;
    std::mutex m_identityMutex;            // guards the three below
    std::string m_identityOf, m_identity;  // the last state folder resolved, and its resolved path
    std::string m_runtimeMade;             // the last runtime folder made (asked at every model)
};

// Parses "00-1F-3D-12-34-56" / "00:1f:..." into 6 bytes; false when malformed.
bool parseMac(const std::string& text, std::array<std::uint8_t, 6>& out);

}  // namespace qora::pkt
