#include "sim/HostProfile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "sim/HostDevices.h"
#include "sim/HostVlans.h"
#include "sim/Machine.h"
#include "sim/host/EthtoolSocket.h"
#include "sim/host/RouteLink.h"

namespace qora::sim {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Sysfs attributes are short: one read, without a stream per file (a host has thousands).
std::string firstLine(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[256];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return {};
    std::string line(buffer, static_cast<std::size_t>(n));
    if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    return line;
}

std::uint16_t hexId(const fs::path& p) {
    try {
        return static_cast<std::uint16_t>(std::stoul(firstLine(p), nullptr, 16));
    } catch (const std::logic_error&) {
        return 0;  // no PCI ID (a virtual interface)
    }
}

constexpr int kLinkTypeEthernet = 1;  // ARPHRD_ETHER
constexpr const char* kNetClassGuid = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
const std::string kNetClassKey = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";

// The first IPv4 address of each interface, from the kernel's address list (links: the names of
// the interfaces by index, from the link dump).
void addIpv4(std::vector<HostInterfaceInfo>& list, const std::unordered_map<std::string, host::RouteLinkInfo>& links) {
    std::unordered_map<std::string, HostInterfaceInfo*> byName;  // a host may have thousands of each
    for (auto& i : list) byName.emplace(i.name, &i);
    std::unordered_map<int, const std::string*> nameOf;
    for (const auto& [name, l] : links) nameOf.emplace(l.index, &name);
    for (const auto& a : host::dumpIpv4Addresses()) {
        // An address with a label of its own ("eth0:1") is listed under that label, not the interface.
        const std::string* name = &a.label;
        if (a.label.empty()) {
            auto n = nameOf.find(a.index);
            if (n == nameOf.end()) continue;
            name = n->second;
        }
        auto found = byName.find(*name);
        if (found == byName.end() || !found->second->ipv4.empty()) continue;
        const std::uint32_t bits = std::min(a.prefixLength, 32u);
        const std::uint32_t mask = bits == 0 ? 0 : ~0u << (32 - bits);
        const std::uint8_t maskBytes[4] = {static_cast<std::uint8_t>(mask >> 24), static_cast<std::uint8_t>(mask >> 16),
                                           static_cast<std::uint8_t>(mask >> 8), static_cast<std::uint8_t>(mask)};
        char addr[INET_ADDRSTRLEN] = {}, maskText[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, a.address, addr, sizeof addr);
        inet_ntop(AF_INET, maskBytes, maskText, sizeof maskText);
        found->second->ipv4 = addr;
        found->second->mask = maskText;
    }
}

// The same through the C library's list (when the link dump could not be had).
void addIpv4(std::vector<HostInterfaceInfo>& list) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return;
    std::unordered_map<std::string, HostInterfaceInfo*> byName;  // a host may have thousands of each
    for (auto& i : list) byName.emplace(i.name, &i);
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_netmask || !a->ifa_name) continue;
        auto found = byName.find(a->ifa_name);
        if (found == byName.end() || !found->second->ipv4.empty()) continue;
        char addr[INET_ADDRSTRLEN] = {}, mask[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, addr, sizeof addr);
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr, mask, sizeof mask);
        found->second->ipv4 = addr;
        found->second->mask = mask;
    }
    freeifaddrs(all);
}

std::uint32_t fnv(const std::string& s, std::uint32_t seed) {
    std::uint32_t h = seed;
    for (char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return h;
}

// Whether the kernel names each interface's parent device in its link dump (kernels from 6.1
// do): then the dump tells which interfaces have a device on a bus, without a look into sysfs.
bool kernelNamesParentDevices() {
    utsname u{};
    int major = 0, minor = 0;
    if (::uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 6 || (major == 6 && minor >= 1);
}

// What sysfs alone tells of an interface that the link dump does not: the IDs of the device
// behind it and whether it is wireless.
// kind: the link type the kernel named ("" for none).
void addSysfsFacts(HostInterfaceInfo& i, const fs::path& dir, std::optional<bool> busDevice, const std::string& kind) {
    std::error_code ec;
    i.busDevice = busDevice ? *busDevice : fs::exists(dir / "device", ec);
    if (i.busDevice) {  // IDs only where a device stands behind it
        i.vendorId = hexId(dir / "device" / "vendor");
        i.deviceId = hexId(dir / "device" / "device");
    }
    // Link types made in software that are never wireless (a container host's thousands of veth
    // ends): not looked for in sysfs.
    static const std::unordered_set<std::string> kNeverWireless = {
        "veth", "bridge", "dummy", "vlan", "macvlan", "macvtap", "ipvlan", "ipvtap", "vxlan", "geneve", "bond", "team"};
    if (kNeverWireless.count(kind)) return;
    i.wireless = fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec);
}

// The Ethernet-like interfaces of one link dump (a host of containers has thousands: the dump
// gives each one's type and address, where sysfs took two files per interface).
std::vector<HostInterfaceInfo> fromLinkDump(const std::unordered_map<std::string, host::RouteLinkInfo>& links,
                                            const std::string& sysClassNet) {
    std::vector<HostInterfaceInfo> list;
    const bool parentsNamed = kernelNamesParentDevices();
    for (const auto& [name, l] : links) {
        if (name == "lo" || l.type != kLinkTypeEthernet || l.addressLength != 6) continue;
        HostInterfaceInfo i;
        i.name = name;
        char mac[18];
        const auto& a = l.address;
        std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        i.mac = mac;
        addSysfsFacts(i, fs::path(sysClassNet) / name,
                      parentsNamed ? std::optional<bool>(l.parentDevice) : std::nullopt, l.kind);
        i.mtu = l.mtu;
        i.minMtu = l.minMtu;
        i.maxMtu = l.maxMtu;
        list.push_back(std::move(i));
    }
    return list;
}

// The same from sysfs alone (a folder laid out as /sys/class/net, or a kernel that cannot be asked).
std::vector<HostInterfaceInfo> fromSysfs(const std::string& sysClassNet) {
    std::vector<HostInterfaceInfo> list;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sysClassNet, ec)) {
        const fs::path dir = e.path();
        const std::string name = dir.filename().string();
        if (name == "lo") continue;
        int type = -1;
        try {
            type = std::stoi(firstLine(dir / "type"));
        } catch (const std::logic_error&) {
            continue;  // no link type: not an interface we can serve
        }
        if (type != kLinkTypeEthernet) continue;
        HostInterfaceInfo i;
        i.name = name;
        std::string mac = firstLine(dir / "address");
        if (mac.size() != 17) continue;
        std::replace(mac.begin(), mac.end(), ':', '-');
        std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::toupper(c); });
        i.mac = mac;
        addSysfsFacts(i, dir, std::nullopt, "");
        list.push_back(std::move(i));
    }
    return list;
}

}  // namespace

std::vector<HostInterfaceInfo> hostEthernetInterfaces(const std::string& sysClassNet) {
    const bool ownHost = sysClassNet == "/sys/class/net";
    // Every interface with its type, address and MTU limits in one exchange with the kernel.
    const auto links = ownHost ? host::dumpLinks() : std::unordered_map<std::string, host::RouteLinkInfo>();
    std::vector<HostInterfaceInfo> list = links.empty() ? fromSysfs(sysClassNet) : fromLinkDump(links, sysClassNet);
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    if (ownHost) {
        dropVlanInterfaces(list, host::dumpVlanLinks());  // shown under the interface they sit on
        if (links.empty())
            addIpv4(list);
        else
            addIpv4(list, links);
        // Interfaces without a device on a bus (veth, bridges, tunnels: the thousands of a host
        // of containers) have no link modes, pause or rings to offer: not asked.
        for (auto& i : list)
            if (i.busDevice) readDriverSettings(i);
    }
    return list;
}

std::string hostDeviceId(const std::string& ifname) {
    return "HOSTNET\\" + ifname;
}

std::string hostServiceName(const std::string& ifname) {
    char text[40];
    const std::uint32_t a = fnv(ifname, 2166136261u), b = fnv(ifname, a), c = fnv(ifname, b);
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%04X%08X}", a, b >> 16, b & 0xFFFF, c >> 16, c & 0xFFFF,
                  a ^ c);
    return text;
}

void readDriverSettings(HostInterfaceInfo& i) {
    host::LinkModes modes;
    if (host::readLinkModes(i.name, modes).ok && !modes.supported.empty()) i.linkModes = modes;
    host::PauseSettings pause;
    if (host::readPause(i.name, pause).ok) i.pause = pause;
    host::RingSizes rings;
    if (host::readRings(i.name, rings).ok && (rings.rxMax || rings.txMax)) i.rings = rings;
    host::WakeOnLan wake;
    if (host::readWakeOnLan(i.name, wake).ok && wake.supported) i.wake = wake;
}

json hostProfile(const std::vector<HostInterfaceInfo>& interfaces, const HostInstanceNumbers& numbers) {
    json p = json::parse(Machine::builtinProfileText("default"));
    p["name"] = "host";
    p["description"] = "This computer's network interfaces on the XP-like default system";
    // The default machine's own adapters go, with their devices and network components.
    std::vector<std::string> gone;
    for (const auto& a : p["adapters"])
        if (a.contains("device")) gone.push_back(a["device"].get<std::string>());
    auto drop = [&](const char* section, const char* key) {
        if (!p.contains(section)) return;
        json kept = json::array();
        for (const auto& e : p[section])
            if (!e.contains(key) || std::find(gone.begin(), gone.end(), e[key].get<std::string>()) == gone.end())
                kept.push_back(e);
        p[section] = std::move(kept);
    };
    drop("devices", "instanceId");
    drop("components", "pnpDeviceId");
    // So do their drivers' instance keys: a host interface numbered [1] is not the maker's
    // adapter [1], and must not show that driver's parameters or VLAN capability.
    if (auto hklm = p.find("registry"); hklm != p.end() && hklm->contains("HKLM")) {
        json& keys = (*hklm)["HKLM"];
        for (auto it = keys.begin(); it != keys.end();)
            it = it.key().rfind(kNetClassKey, 0) == 0 ? keys.erase(it) : std::next(it);
    }
    json adapters = json::array();
    json& devices = p["devices"];
    json& components = p["components"];
    adapters.get_ref<json::array_t&>().reserve(interfaces.size());
    if (devices.is_array()) devices.get_ref<json::array_t&>().reserve(devices.size() + interfaces.size());
    if (components.is_array()) components.get_ref<json::array_t&>().reserve(components.size() + interfaces.size());
    json& hklm = p["registry"]["HKLM"];
    int position = 0;
    for (const auto& i : interfaces) {
        ++position;
        const auto numbered = numbers.find(i.name);
        const int n = numbered == numbers.end() ? position : numbered->second;
        json a;
        a["name"] = i.name;
        a["description"] = "Network interface " + i.name + " [" + std::to_string(n) + "]";
        a["service"] = hostServiceName(i.name);
        // A device of the network class with its driver instance key, so that the Setting page
        // and a device restart reach the interface as they reach any adapter.
        char instance[16];
        std::snprintf(instance, sizeof instance, "%04d", n);
        const std::string driver = std::string(kNetClassGuid) + "\\" + instance;
        const std::string driverKey = kNetClassKey + instance;
        const std::string deviceId = hostDeviceId(i.name);
        a["device"] = deviceId;
        // Built member by member: a host of containers has thousands of each.
        json& device = devices.emplace_back(json::object());
        device["instanceId"] = deviceId;
        device["classGuid"] = kNetClassGuid;
        device["hardwareIds"] = json::array();
        device["hardwareIds"].push_back("HOSTNET\\" + i.name);
        device["driver"] = driver;
        device["deviceDesc"] = a["description"];
        device["friendlyName"] = i.name;
        device["mfg"] = "Linux";
        device["service"] = "hostnet";
        device["enumerator"] = "HOSTNET";
        json& component = components.emplace_back(json::object());
        component["class"] = "adapter";
        component["id"] = "hostnet\\" + i.name;
        component["displayName"] = i.name;
        component["bindName"] = a["service"];
        component["pnpDeviceId"] = deviceId;
        component["instanceGuid"] = a["service"];
        component["helpText"] = "";
        component["characteristics"] = "0x84";
        component["parameterKey"] = driverKey;
        json& key = hklm[driverKey];
        key = json::object();
        key["DriverDesc"] = a["description"];
        key["NetCfgInstanceId"] = a["service"];
        key["MatchingDeviceId"] = "hostnet\\" + i.name;
        key["Characteristics"] = 132;
        addHostParameters(hklm, driverKey, i);
        if (!i.wireless) addHostVlanCapability(hklm, driverKey);
        a["vendorId"] = i.vendorId;
        a["deviceId"] = i.deviceId;
        a["exclude"] = 0;
        a["stationAddress"] = i.mac;
        if (!i.ipv4.empty()) a["ip"] = {{"dhcp", false}, {"address", i.ipv4}, {"mask", i.mask}};
        a["hardware"] = {{"host", i.name}, {"physicalMedium", i.wireless ? 1 : 0}, {"parameterKey", driverKey}};
        adapters.push_back(std::move(a));
    }
    p["adapters"] = std::move(adapters);
    // None of them is the maker's: the utility starts with "Show all NIC" on, or its tree stays empty.
    p["registry"]["HKCU"]["Software\\QORAControlSet\\QORADiag\\Settings"]["ShowAllNIC"] = 1;
    return p;
}

}  // namespace qora::sim
