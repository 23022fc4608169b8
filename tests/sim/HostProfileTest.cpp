#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/Platform.h"
#include "sim/HostProfile.h"
#include "sim/Machine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempMachine.h"

using qora::sim::json;
using qora::test::TempDir;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text << "\n";
}

}  // namespace

TEST(HostProfile, TakesEthernetLikeInterfacesAndReplacesTheDefaultAdapters) {
    TempDir sys;
    const fs::path net = sys.path();
    struct Iface {
        const char* name;
        const char* type;
        const char* address;
        bool pci, wireless;
    } ifaces[] = {
        {"lo", "772", "00:00:00:00:00:00", false, false},  {"tun0", "65534", "", false, false},
        {"wlp2s0", "1", "aa:bb:cc:dd:ee:03", false, true}, {"enp1s0", "1", "aa:bb:cc:dd:ee:01", true, false},
        {"broken0", "1", "not-an-address", false, false},  {"veth7", "1", "aa:bb:cc:dd:ee:02", false, false},
    };
    for (const auto& i : ifaces) {
        write(net / i.name / "type", i.type);
        write(net / i.name / "address", i.address);
        if (i.pci) {
            write(net / i.name / "device" / "vendor", "0x8a86");
            write(net / i.name / "device" / "device", "0x15b8");
        }
        if (i.wireless) fs::create_directories(net / i.name / "wireless");
    }
    const auto found = qora::sim::hostEthernetInterfaces(net.string());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "enp1s0");
    EXPECT_EQ(found[0].mac, "AA-BB-CC-DD-EE-01");
    EXPECT_EQ(found[0].vendorId, 0x8a86);
    EXPECT_EQ(found[0].deviceId, 0x15b8);
    EXPECT_EQ(found[1].name, "veth7");
    EXPECT_EQ(found[1].vendorId, 0);
    EXPECT_TRUE(found[2].wireless);

    const json p = qora::sim::hostProfile(found);
    const json base = json::parse(qora::sim::Machine::builtinProfileText("default"));
    EXPECT_EQ(p["os"], base["os"]);
    ASSERT_EQ(p["adapters"].size(), 3u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const json& a = p["adapters"][i];
        EXPECT_EQ(a["name"], found[i].name);
        EXPECT_EQ(a["hardware"]["host"], found[i].name);
        EXPECT_EQ(a["service"], qora::sim::hostServiceName(found[i].name));
        EXPECT_NE(a["description"].get<std::string>().find("[" + std::to_string(i + 1) + "]"), std::string::npos);
    }
    EXPECT_EQ(p["adapters"][2]["hardware"]["physicalMedium"], 1);
    // None of the default machine's adapter devices is left to show up in the device lists.
    for (const auto& a : base["adapters"])
        if (a.contains("device"))
            for (const auto& d : p["devices"]) EXPECT_NE(d["instanceId"], a["device"]);
    // Nor their drivers' instance keys (parameters, VLAN capability): the only ones are the
    // interfaces' own, each with the parameters the interface offers; the wired ones carry
    // VLANs (the kernel's), the wireless one does not.
    const std::string classKey = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
    for (const auto& [key, values] : p["registry"]["HKLM"].items()) {
        if (key.find("{4D36E972-E325-11CE-BFC1-08002BE10318}") == std::string::npos) continue;
        const std::string instance = key.substr(classKey.size(), 4);
        EXPECT_TRUE(instance == "0001" || instance == "0002" || instance == "0003") << key;
        if (key.size() == classKey.size() + 4) EXPECT_EQ(values.contains("VLANID"), instance != "0003") << key;
        EXPECT_FALSE(values.contains("DriverTag")) << key;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        const json& a = p["adapters"][i];
        const std::string driverKey = a["hardware"]["parameterKey"];
        EXPECT_EQ(p["registry"]["HKLM"][driverKey]["NetCfgInstanceId"], a["service"]);
        EXPECT_TRUE(p["registry"]["HKLM"].contains(driverKey + "\\Ndi\\params\\MaxFrameSize"));
        bool device = false;
        for (const auto& d : p["devices"]) device = device || d["instanceId"] == a["device"];
        EXPECT_TRUE(device) << "no device for " << a["name"];
    }
    EXPECT_NE(qora::sim::hostServiceName("eth0"), qora::sim::hostServiceName("eth1"));
}

TEST(HostProfile, WrittenProfileLoadsAsAMachine) {
    TempDir dir;
    const std::string path = dir.path() + "/host.json";
    // Read from a file, a profile goes through every check the opening of one built in memory
    // leaves out: wired and wireless, with a PCI device, with an address and MTU limits.
    qora::sim::HostInterfaceInfo i, w;
    i.name = "eth9";
    i.mac = "02-00-00-00-00-09";
    i.vendorId = 0x8a86;
    i.deviceId = 0x15b8;
    i.busDevice = true;
    i.ipv4 = "10.9.8.7";
    i.mask = "255.0.0.0";
    i.minMtu = 68;
    i.maxMtu = 9000;
    w.name = "wlan0";
    w.mac = "02-00-00-00-00-0A";
    w.wireless = true;
    w.pause = qora::host::PauseSettings{true, true, false};
    w.rings = qora::host::RingSizes{4096, 4096, 512, 512};
    std::ofstream(path) << qora::sim::hostProfile({i, w}).dump(2);
    qora::test::TempMachine m(path);
    const json& adapters = m.context().profile["adapters"];
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0]["hardware"]["host"], "eth9");
}

// The interfaces found through the kernel's link dump are the ones sysfs shows, with the same
// addresses, devices and wireless marks, and each one's IPv4 address is the first the C
// library lists for it.
TEST(HostProfile, TheKernelsLinkDumpAgreesWithSysfsAndTheAddressList) {
    const auto fromKernel = qora::sim::hostEthernetInterfaces();
    const auto fromSysfs = qora::sim::hostEthernetInterfaces("/sys/class/net/");  // sysfs alone
    std::map<std::string, std::pair<std::string, std::string>> firstIpv4;
    ifaddrs* all = nullptr;
    ASSERT_EQ(getifaddrs(&all), 0);
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_netmask || firstIpv4.count(a->ifa_name))
            continue;
        char addr[INET_ADDRSTRLEN] = {}, mask[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, addr, sizeof addr);
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr, mask, sizeof mask);
        firstIpv4[a->ifa_name] = {addr, mask};
    }
    freeifaddrs(all);
    EXPECT_LE(fromKernel.size(), fromSysfs.size());  // sysfs alone keeps VLAN interfaces in the list
    for (const auto& k : fromKernel) {
        SCOPED_TRACE(k.name);
        const auto s =
            std::find_if(fromSysfs.begin(), fromSysfs.end(), [&](const auto& i) { return i.name == k.name; });
        ASSERT_NE(s, fromSysfs.end());
        EXPECT_EQ(k.mac, s->mac);
        EXPECT_EQ(k.busDevice, s->busDevice);
        EXPECT_EQ(k.vendorId, s->vendorId);
        EXPECT_EQ(k.deviceId, s->deviceId);
        EXPECT_EQ(k.wireless, s->wireless);
        const auto ip = firstIpv4.find(k.name);
        EXPECT_EQ(k.ipv4, ip == firstIpv4.end() ? "" : ip->second.first);
        EXPECT_EQ(k.mask, ip == firstIpv4.end() ? "" : ip->second.second);
    }
}
