/*
 * Drives the simulated system information through platform().system() on a TempMachine of a named
 * profile. It walks the SNMP agent's MIB-II tree and reads the IP helper adapter list for several
 * OS profiles. It also checks recorded reboot requests and the machine's names and directories.
 * The agent answers only after init(). getNext replaces the OID and value in the SnmpVarBind it is
 * given with the next object, so each walk keeps passing the same variable.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/Platform.h"
#include "sim/SimSystemInfo.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using qora::sim::json;
using qora::test::TempMachine;

namespace {

using Oid = std::vector<std::uint32_t>;

// True only for OIDs strictly inside the prefix: a row OID of the ifIndex column matches, but the
// column OID itself does not, since the size must be greater.
bool under(const Oid& oid, const Oid& prefix) {
    return oid.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

}  // namespace

TEST(SimSnmpAgent, WalksMib2InOrderWithLoopbackAndPresentAdapters) {
    TempMachine m("default");
    ISnmpAgent* agent = platform().system().snmpAgent();
    ASSERT_NE(agent, nullptr);
    SnmpVarBind vb;
    vb.oid = {1, 3, 6, 1, 2, 1, 2, 1};
    EXPECT_FALSE(agent->getNext(vb));  // not initialised yet
    // init takes the current tick count; from then on getNext answers.
    ASSERT_TRUE(agent->init(platform().system().tickCount()));

    // From the ifNumber object the next OID is its one instance, .0, whose integer is the number
    // of interfaces.
    ASSERT_TRUE(agent->getNext(vb));
    ASSERT_EQ(vb.oid, (Oid{1, 3, 6, 1, 2, 1, 2, 1, 0}));
    const auto ifNumber = vb.integer;

    // MIB-II columns checked during the walk: ifIndex and ifPhysAddress in ifTable, ipAdEntAddr
    // and ipAdEntIfIndex in ipAddrTable.
    const Oid ifIndex = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1}, ifPhys = {1, 3, 6, 1, 2, 1, 2, 2, 1, 6};
    const Oid ipAddr = {1, 3, 6, 1, 2, 1, 4, 20, 1, 1}, ipIndex = {1, 3, 6, 1, 2, 1, 4, 20, 1, 2};
    std::set<std::int64_t> indexes, ipIndexes;
    std::vector<std::vector<std::uint8_t>> phys;
    std::vector<std::string> addresses;
    Oid previous = vb.oid;
    // The guard caps the walk at 1000 steps, so a walk that never reaches EndOfMib fails instead
    // of hanging.
    for (int guard = 0; guard < 1000; ++guard) {
        ASSERT_TRUE(agent->getNext(vb));
        if (vb.kind == SnmpVarBind::EndOfMib) break;
        // std::vector compares lexicographically, which is the order a MIB walk must keep.
        ASSERT_LT(previous, vb.oid) << "walk out of order";
        previous = vb.oid;
        if (under(vb.oid, ifIndex)) indexes.insert(vb.integer);
        if (under(vb.oid, ifPhys)) phys.push_back(vb.bytes);
        if (under(vb.oid, ipIndex)) ipIndexes.insert(vb.integer);
        if (under(vb.oid, ipAddr)) {
            ASSERT_EQ(vb.kind, SnmpVarBind::IpAddress);
            // An IpAddress value carries four bytes, turned into dotted text here.
            addresses.push_back(std::to_string(vb.bytes[0]) + "." + std::to_string(vb.bytes[1]) + "." +
                                std::to_string(vb.bytes[2]) + "." + std::to_string(vb.bytes[3]));
        }
    }
    EXPECT_EQ(vb.kind, SnmpVarBind::EndOfMib);
    // One ifIndex per interface, so their count must equal ifNumber.
    EXPECT_EQ(static_cast<std::int64_t>(indexes.size()), ifNumber);
    ASSERT_FALSE(phys.empty());
    EXPECT_TRUE(phys.front().empty()) << "the loopback interface comes first, without an address";
    // Each ipAddrTable row must point at an interface that ifTable lists.
    for (auto i : ipIndexes) EXPECT_TRUE(indexes.count(i)) << "ipAddrTable row joins no interface " << i;
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "192.168.10.21"), addresses.end());

    // Present adapters only: the one Plug and Play has not found yet is missing.
    std::set<std::vector<std::uint8_t>> physSet(phys.begin(), phys.end());
    for (const auto& a : m.context().profile["adapters"]) {
        auto mac = sim::SimSystemInfo::parseStationAddress(a["stationAddress"].get<std::string>());
        const bool pending = a["service"].get<std::string>().find("1006}") != std::string::npos;
        // An adapter's physical address appears in the walk exactly when it is not the pending
        // one.
        EXPECT_EQ(physSet.count(mac) == 1, !pending) << a["service"];
    }
}

TEST(SimSystemInfo, IpHelperListFollowsTheOs) {
    // For each profile: the expected result of adaptersInfo and whether adapter names are filled
    // in.
    struct Case {
        const char* profile;
        DWORD result;
        bool named;
    } cases[] = {
        {"default", err::Success, true}, {"win98se", err::Success, false}, {"win95", err::NotSupported, false}};
    for (const auto& c : cases) {
        TempMachine m(c.profile);
        std::vector<IpAdapterInfo> list;
        ASSERT_EQ(platform().system().adaptersInfo(list), c.result) << c.profile;
        if (c.result != err::Success) continue;
        ASSERT_FALSE(list.empty()) << c.profile;
        for (const auto& a : list) {
            EXPECT_EQ(a.adapterName.empty(), !c.named) << c.profile;
            // Every listed adapter carries a 6-byte hardware address.
            EXPECT_EQ(a.address.size(), 6u) << c.profile;
        }
    }
    TempMachine m("default");
    std::vector<IpAdapterInfo> list;
    platform().system().adaptersInfo(list);
    // Looks the gigabit adapter up by its name, the service GUID, and then checks its address and
    // DHCP flag.
    auto gig = std::find_if(list.begin(), list.end(), [](const IpAdapterInfo& a) {
        return a.adapterName == "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}";
    });
    ASSERT_NE(gig, list.end());
    EXPECT_EQ(gig->ipAddress, "192.168.10.21");
    EXPECT_TRUE(gig->dhcpEnabled);
}

TEST(SimSystemInfo, RebootRequestsAreRecordedNotActedOn) {
    TempMachine m("default");
    EXPECT_TRUE(platform().system().adjustShutdownPrivilege());
    EXPECT_TRUE(platform().system().exitWindows(2));
    json reboots;
    // exitWindows only records the request: the reboots list in the state gets one entry holding
    // the flags passed.
    m.context().state->read([&](const json& s) { reboots = s["reboots"]; });
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_EQ(reboots[0]["flags"], 2);
}

TEST(SimSystemInfo, NamesAndDirectories) {
    TempMachine m("nt4");
    std::string name;
    ASSERT_TRUE(platform().system().computerName(name));
    // The nt4 profile gives its own computer name and a WINNT system root.
    EXPECT_EQ(name, "QORA-NT4");
    EXPECT_EQ(platform().system().windowsDirectory(), "C:\\WINNT");
    EXPECT_EQ(platform().system().systemDirectory(), "C:\\WINNT\\system32");
    EXPECT_EQ(platform().system().snmpAgent() != nullptr, true);
}

TEST(SimSnmpAgent, FollowsDevicesFoundLater) {
    TempMachine m("default");
    ISnmpAgent* agent = platform().system().snmpAgent();
    ASSERT_TRUE(agent->init(0));
    const auto pendingMac = sim::SimSystemInfo::parseStationAddress("00-1F-3D-10-06-06");
    auto macs = [&] {
        std::set<std::vector<std::uint8_t>> out;
        SnmpVarBind vb;
        // Starting from the ifPhysAddress column itself, each getNext steps to the next row; the
        // loop ends at the first OID past the column.
        vb.oid = {1, 3, 6, 1, 2, 1, 2, 2, 1, 6};
        while (agent->getNext(vb) && under(vb.oid, {1, 3, 6, 1, 2, 1, 2, 2, 1, 6})) out.insert(vb.bytes);
        return out;
    };
    // Before re-enumeration the pending adapter's address is not listed.
    EXPECT_FALSE(macs().count(pendingMac));
    DevInst root = 0;
    // An empty device ID locates the root node, from which the whole tree is re-enumerated.
    ASSERT_EQ(platform().devices().locateDevNode(&root, ""), cm::CR_SUCCESS);
    ASSERT_EQ(platform().devices().reenumerateDevNode(root), cm::CR_SUCCESS);
    // The agent is not initialised again, yet its next walk already shows the adapter found by the
    // re-enumeration.
    EXPECT_TRUE(macs().count(pendingMac));
}
