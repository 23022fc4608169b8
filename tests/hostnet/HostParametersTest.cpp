// The driver parameters a host interface offers on the Setting page, and the ethtool family
// answered by the running kernel.
#include <gtest/gtest.h>
#include <linux/ethtool.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "sim/HostDevices.h"
#include "sim/host/EthtoolSocket.h"

using nlohmann::json;
using namespace qora;

namespace {

const std::string kKey = "K";
const std::string kParams = "K\\Ndi\\params\\";

json parametersOf(const sim::HostInterfaceInfo& i) {
    json hklm = json::object();
    sim::addHostParameters(hklm, kKey, i);
    return hklm;
}

}  // namespace

// What the kernel reports is offered, with the interface's value; what it does not is absent
// (a veth pair reports no link modes, pause or rings: only the frame size and address remain).
TEST(HostParameters, OfferedOnlyWhereTheKernelReportsThem) {
    sim::HostInterfaceInfo veth;
    veth.name = "veth0";
    const json bare = parametersOf(veth);
    for (const char* name : {"SpeedDuplex", "FlowControl", "ReceiveBuffers", "TransmitBuffers"}) {
        EXPECT_FALSE(bare.contains(kParams + name)) << name;
        EXPECT_FALSE(bare[kKey].contains(name)) << name;
    }
    EXPECT_TRUE(bare.contains(kParams + "MaxFrameSize"));
    EXPECT_TRUE(bare.contains(kParams + "NetworkAddress"));

    sim::HostInterfaceInfo nic = veth;
    host::LinkModes modes;
    modes.autoneg = false;
    modes.speedMbps = 100;
    modes.fullDuplex = true;
    modes.supported = {{10, true}, {100, true}, {1000, true}};
    nic.linkModes = modes;
    nic.pause = host::PauseSettings{false, true, false};
    nic.rings = host::RingSizes{4096, 0, 256, 0};  // no send ring limit
    const json p = parametersOf(nic);
    EXPECT_EQ(p[kKey]["SpeedDuplex"], "4");  // forced 100 Mbit/s full duplex
    EXPECT_EQ(p[kParams + "SpeedDuplex\\enum"], json({{"0", "Auto Negotiation"},
                                                      {"2", "10Mbps/Full Duplex"},
                                                      {"4", "100Mbps/Full Duplex"},
                                                      {"6", "1000Mbps/Full Duplex"}}));
    EXPECT_EQ(p[kKey]["FlowControl"], "2");  // receive only
    EXPECT_EQ(p[kParams + "FlowControl"]["default"], "2");
    EXPECT_EQ(p[kKey]["ReceiveBuffers"], "256");
    EXPECT_EQ(p[kParams + "ReceiveBuffers"]["Max"], "4096");
    EXPECT_FALSE(p.contains(kParams + "TransmitBuffers"));

    modes.autoneg = true;
    nic.linkModes = modes;
    EXPECT_EQ(parametersOf(nic)[kKey]["SpeedDuplex"], "0");

    // Wake-on-LAN: off, each offered mode alone and all of them together, the value the
    // modes now on; the secured magic frame (a password) is not offered.
    EXPECT_FALSE(p.contains(kParams + "WakeOnLan")) << "a driver without wake-up modes offers none";
    nic.wake = host::WakeOnLan{(1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6), 1u << 5};
    const json w = parametersOf(nic);
    EXPECT_EQ(w[kKey]["WakeOnLan"], "32");
    EXPECT_EQ(w[kParams + "WakeOnLan\\enum"], json({{"0", "Disabled"},
                                                    {"2", "Unicast"},
                                                    {"4", "Multicast"},
                                                    {"8", "Broadcast"},
                                                    {"32", "Magic Packet"},
                                                    {"46", "Unicast + Multicast + Broadcast + Magic Packet"}}));
    nic.wake->active = (1u << 3) | (1u << 5);
    EXPECT_EQ(parametersOf(nic)[kParams + "WakeOnLan\\enum"]["40"], "Broadcast + Magic Packet");
}

// The running kernel: its answers for an interface that is not there and for one whose driver
// (the loopback's) offers none of these settings, and a SET it refuses with its reason.
TEST(HostParameters, TheKernelsEthtoolAnswers) {
    if (host::ethtoolFamily() < 0) GTEST_SKIP() << "this kernel has no ethtool netlink family";
    host::LinkModes modes;
    EXPECT_EQ(host::readLinkModes("qoranosuch0", modes).kernelError, ENODEV);
    host::PauseSettings pause;
    EXPECT_EQ(host::readPause("lo", pause).kernelError, EOPNOTSUPP);
    host::WakeOnLan wol;
    EXPECT_EQ(host::readWakeOnLan("lo", wol).kernelError, EOPNOTSUPP);
    std::string reason;
    const int e = host::sendSet(
        host::buildPauseSet(static_cast<std::uint16_t>(host::ethtoolFamily()), "qoranosuch0", 1, true, true), reason);
    EXPECT_NE(e, 0);
    EXPECT_FALSE(reason.empty());

    // String sets: the loopback's driver has no tests; the kernel's own feature names are
    // there for every interface; an interface that is not there is said so.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(host::readStringSet("lo", ETH_SS_TEST, names).ok);
    EXPECT_TRUE(names.empty());
    ASSERT_TRUE(host::readStringSet("lo", ETH_SS_FEATURES, names).ok);
    EXPECT_NE(std::find(names.begin(), names.end(), "loopback"), names.end());
    EXPECT_EQ(host::readStringSet("qoranosuch0", ETH_SS_STATS, names).kernelError, ENODEV);
}
