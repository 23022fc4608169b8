// Driver instance numbers of host interfaces across openings: kept for the interfaces that
// stay, new ones take numbers no key of the state uses, a gone one's number is free again.
#include <gtest/gtest.h>

#include "sim/HostFollow.h"
#include "sim/RegistryTree.h"

using namespace qora;
using namespace qora::sim;

namespace {

const std::string kClass = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";

std::vector<HostInterfaceInfo> interfaces(std::initializer_list<const char*> names) {
    std::vector<HostInterfaceInfo> out;
    for (const char* n : names) out.push_back(HostInterfaceInfo{n});
    return out;
}

TEST(HostFollow, InstanceNumbersFollowTheState) {
    json s = json::object();
    RegistryTree::setString(s, Hive::LocalMachine, kClass + "0001", "MatchingDeviceId", "hostnet\\eth0");
    RegistryTree::setString(s, Hive::LocalMachine, kClass + "0002", "MatchingDeviceId", "hostnet\\wlan0");
    // A VLAN's virtual adapter holds 0003; a stored device without a key yet holds 0005.
    RegistryTree::setString(s, Hive::LocalMachine, kClass + "0003", "MatchingDeviceId", "qora_vlan");
    s["devices"] = json::array(
        {json{{"instanceId", "ROOT\\X\\0000"}, {"driver", "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0005"}}});
    struct Case {
        const char* what;
        std::vector<HostInterfaceInfo> now;
        HostInstanceNumbers expected;
    } cases[] = {
        {"nothing changed", interfaces({"eth0", "wlan0"}), {{"eth0", 1}, {"wlan0", 2}}},
        {"added: the lowest free numbers",
         interfaces({"a", "eth0", "b", "wlan0"}),
         {{"a", 4}, {"eth0", 1}, {"b", 6}, {"wlan0", 2}}},
        {"gone: its number is free again", interfaces({"eth0", "veth9"}), {{"eth0", 1}, {"veth9", 2}}},
        {"renamed: a new name, the old one's number", interfaces({"lan0", "wlan0"}), {{"lan0", 1}, {"wlan0", 2}}},
        {"names differing in case are two interfaces", interfaces({"ETH0", "eth0"}), {{"ETH0", 2}, {"eth0", 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(hostInstanceNumbers(c.now, s), c.expected) << c.what;
    // A state without any record: the order of the list, as at a first opening.
    EXPECT_EQ(hostInstanceNumbers(interfaces({"a", "b"}), json::object()), (HostInstanceNumbers{{"a", 1}, {"b", 2}}));
}

}  // namespace
