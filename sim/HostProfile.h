#pragma once
// Machine profiles whose adapters are the host's own network interfaces: the XP-like default
// machine's system, with one adapter per Ethernet-like interface of the host, served by the
// packet driver's host backend ("hardware": { "host": "<interface>" }).

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/EthtoolMessages.h"

namespace qora::sim {

struct HostInterfaceInfo {
    std::string name;                          // kernel interface name
    std::string mac;                           // "00-11-22-33-44-55"
    std::uint16_t vendorId = 0, deviceId = 0;  // of its PCI function; 0 for virtual interfaces
    bool wireless = false;
    bool busDevice = false;  // a device on a bus stands behind it (not a veth, bridge or tunnel)
    std::string ipv4, mask;  // first IPv4 address, if any
    std::uint32_t mtu = 1500, minMtu = 0, maxMtu = 0;  // limits 0 when the kernel does not say
    // What its driver offers through ethtool; absent when the kernel reports none of it.
    std::optional<host::LinkModes> linkModes;  // only with at least one twisted-pair mode
    std::optional<host::PauseSettings> pause;
    std::optional<host::RingSizes> rings;  // only with a receive or send ring limit
    std::optional<host::WakeOnLan> wake;   // only where the driver offers a wake-up mode
};

// The Ethernet-like interfaces under sysClassNet (loopback and other link types skipped),
// sorted by name.
std::vector<HostInterfaceInfo> hostEthernetInterfaces(const std::string& sysClassNet = "/sys/class/net");

// Driver instance numbers (the "NNNN" of the driver key) by interface name.
using HostInstanceNumbers = std::map<std::string, int>;

// The profile for these interfaces. numbers: each one's driver instance number, so that an
// interface keeps its key while others come and go; one not named takes its place in the list
// (1, 2, ...), as on a machine's first opening.
nlohmann::json hostProfile(const std::vector<HostInterfaceInfo>& interfaces, const HostInstanceNumbers& numbers = {});

// Reads what the interface's driver offers through ethtool into i (link modes, pause, rings).
void readDriverSettings(HostInterfaceInfo& i);

// The Plug and Play instance ID of a host interface's device.
std::string hostDeviceId(const std::string& ifname);

// The adapter service name (braced GUID) a host interface gets: the same on every run.
std::string hostServiceName(const std::string& ifname);

}  // namespace qora::sim
