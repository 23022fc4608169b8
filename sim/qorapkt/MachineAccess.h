#pragma once
// What the packet-driver stand-in needs from the simulated machine: the profile's adapter
// list, device presence, the PCI bus, the system family and the runtime folder.

#include <array>
#include <cstdint>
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

    // Every adapter of the profile, present or not; malformed entries are skipped.
    std::vector<AdapterEntry> adapters();
    // The adapters the driver lists: those whose device is present (or that name none),
    // then the virtual adapters of VLANs, on their physical adapter's wire segment.
    std::vector<AdapterEntry> presentAdapters();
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
    // The adapter's PCI type-0 header (64 bytes); false when its PCI function is unknown.
    bool pciConfig(const AdapterEntry& adapter, std::uint8_t* out64);

    int platformId();  // 1 = 9x family, 2 = NT family
    int majorVersion();
    int minorVersion();

    std::string runtimeDir();
    // Identity of the machine's state, so that processes of one machine recognise each other.
    std::string machineIdentity();

private:
    // Position of each service name (upper case) in the profile's adapter list, so that an
    // open does not look through every adapter; rebuilt when the list is another one.
    std::mutex m_indexMutex;  // guards the three below
    const json* m_indexedList = nullptr;
    std::size_t m_indexedSize = 0;
    std::unordered_map<std::string, std::size_t> m_serviceIndex;
    std::mutex m_identityMutex;            // guards the three below
    std::string m_identityOf, m_identity;  // the last state folder resolved, and its resolved path
    std::string m_runtimeMade;             // the last runtime folder made (asked at every model)
};

// Parses "00-1F-3D-12-34-56" / "00:1f:..." into 6 bytes; false when malformed.
bool parseMac(const std::string& text, std::array<std::uint8_t, 6>& out);

}  // namespace qora::pkt
