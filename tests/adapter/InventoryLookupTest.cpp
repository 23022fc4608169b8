// The per-adapter network lookups: IP address, the MIB-II interface table and the
// address-assignment state; and the tree model the main frame mirrors.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "adapter/AdapterSession.h"
#include "adapter/AdapterTreeModel.h"
#include "adapter/AddressAssignment.h"
#include "adapter/LookupAdapterIpAddress.h"
#include "adapter/SnmpInterfaceTable.h"
#include "platform/Platform.h"
#include "shell/osinfo/OSInfo.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

TEST(LookupAdapterIpAddress, MatchesByServiceNameOnlyWhereTheHelperExists) {
    test::TempMachine m("default");
    resetOsInfo();
    IpLookupRecord r;
    std::strcpy(r.serviceName, "{6a3b0f21-7c41-4e55-9b1d-2f8c0a1e1002}");  // case does not matter
    // The lowercase service name still finds the adapter; a match returns 1 and writes its dotted
    // address into result.
    ASSERT_EQ(LookupAdapterIpAddress(r, osInfo()), 1);
    EXPECT_STREQ(r.result, "10.0.0.12");
    IpLookupRecord none;
    std::strcpy(none.serviceName, "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(LookupAdapterIpAddress(none, osInfo()), 0);

    OSInfo nt4;
    nt4.platform = 4, nt4.major = 4;
    // r still names a known adapter, so the 0 here comes from the OS check alone.
    EXPECT_EQ(LookupAdapterIpAddress(r, nt4), 0) << "not tried on NT 4";
}

// An agent serving a fixed MIB in lexicographic order.
class FakeAgent : public ISnmpAgent {
public:
    // std::map orders the OID vectors lexicographically, which is the order getNext must walk.
    std::map<std::vector<std::uint32_t>, SnmpVarBind> mib;
    // A second add for the same OID replaces the earlier binding.
    void add(std::vector<std::uint32_t> oid, SnmpVarBind::Kind kind, std::int64_t n,
             std::vector<std::uint8_t> bytes = {}) {
        SnmpVarBind vb;
        vb.oid = oid, vb.kind = kind, vb.integer = n, vb.bytes = std::move(bytes);
        mib[oid] = vb;
    }
    bool init(DWORD) override { return true; }
    // upper_bound yields the first OID strictly greater than the one asked for, e.g. after
    // ifNumber {…,2,1,0} comes ifIndex.1. Past the last OID it reports EndOfMib, still returning
    // true and leaving vb.oid unchanged.
    bool getNext(SnmpVarBind& vb) override {
        auto it = mib.upper_bound(vb.oid);
        if (it == mib.end()) {
            vb.kind = SnmpVarBind::EndOfMib;
            return true;
        }
        vb = it->second;
        return true;
    }
};

TEST(SnmpInterfaceTable, JoinsAddressesAndLeavesOutPseudoInterfaces) {
    FakeAgent a;
    // The MIB-II ifEntry and ipAddrEntry prefixes; columns 1, 2, 3 and 6 of ifEntry are ifIndex,
    // ifDescr, ifType and ifPhysAddress, and 1 to 3 of ipAddrEntry are the address, its ifIndex
    // and the netmask.
    const std::vector<std::uint32_t> ifEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1}, ipEntry = {1, 3, 6, 1, 2, 1, 4, 20, 1};
    // Appends a column number and a row index to a table prefix.
    auto col = [](std::vector<std::uint32_t> base, std::vector<std::uint32_t> tail) {
        base.insert(base.end(), tail.begin(), tail.end());
        return base;
    };
    struct If {
        std::uint32_t index;
        std::vector<std::uint8_t> phys;
    } ifs[] = {{1, {}},
               {2, {0x00, 0x1F, 0x3D, 1, 2, 3}},
               {3, {'D', 'E', 'S', 'T', 1, 2}},
               {4, {0, 0, 0, 0, 0, 0}},
               {5, {0x00, 0x1F, 0x3D, 9, 9, 9}}};
    // ifNumber, agreeing with the five rows below.
    a.add({1, 3, 6, 1, 2, 1, 2, 1, 0}, SnmpVarBind::Integer, 5);
    for (auto& i : ifs) {
        a.add(col(ifEntry, {1, i.index}), SnmpVarBind::Integer, i.index);
        a.add(col(ifEntry, {2, i.index}), SnmpVarBind::OctetString, 0, {'n', 'i', 'c'});
        // ifType 6, Ethernet, on every row, so only the physical address tells the rows apart.
        a.add(col(ifEntry, {3, i.index}), SnmpVarBind::Integer, 6);
        a.add(col(ifEntry, {6, i.index}), SnmpVarBind::OctetString, 0, i.phys);
    }
    a.add(col(ipEntry, {1, 10, 0, 0, 12}), SnmpVarBind::IpAddress, 0, {10, 0, 0, 12});
    a.add(col(ipEntry, {2, 10, 0, 0, 12}), SnmpVarBind::Integer, 2);
    a.add(col(ipEntry, {3, 10, 0, 0, 12}), SnmpVarBind::IpAddress, 0, {255, 255, 255, 0});

    SnmpInterfaceTable t;
    ASSERT_TRUE(t.build(a));
    ASSERT_EQ(t.entries().size(), 2u) << "empty, DEST and all-zero addresses are left out";
    const std::uint8_t mac[6] = {0x00, 0x1F, 0x3D, 1, 2, 3}, other[6] = {0x00, 0x1F, 0x3D, 9, 9, 9},
                       unknown[6] = {1, 1, 1, 1, 1, 1};
    // Addresses print as unpadded decimal octets joined by colons.
    EXPECT_EQ(SnmpInterfaceTable::formatAddress(t.findByStationAddress(mac)), "10:0:0:12");
    // The mask's last octet is 0, from 255.255.255.0.
    EXPECT_EQ(t.findByStationAddress(mac)->mask[3], 0);
    EXPECT_STREQ(t.findByStationAddress(mac)->description, "nic");
    EXPECT_EQ(SnmpInterfaceTable::formatAddress(t.findByStationAddress(other)), "0:0:0:0");
    // A station address with no entry prints as "00:00:00:00", unlike "0:0:0:0" for a kept entry
    // that has no address.
    EXPECT_EQ(SnmpInterfaceTable::formatAddress(t.findByStationAddress(unknown)), "00:00:00:00");
}

TEST(AddressAssignment, ReadFromTheTcpipParameters) {
    test::TempMachine m("default");
    IRegistry& r = platform().registry();
    struct Case {
        const char* service;
        int dhcp;             // -1: value absent
        const char* address;  // nullptr: absent
        std::optional<AddressAssignment> expected;
    } cases[] = {
        {"S1", 1, "192.168.1.5", AddressAssignment::DhcpWithAddress},
        {"S2", 1, "0.0.0.0", AddressAssignment::DhcpWithoutAddress},
        {"S3", 1, nullptr, AddressAssignment::DhcpWithoutAddress},
        {"S4", 0, "192.168.1.5", AddressAssignment::Fixed},
        {"S5", 7, nullptr, AddressAssignment::Fixed},
        {"S6", -1, "192.168.1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string key =
            std::string("System\\CurrentControlSet\\Services\\") + c.service + "\\Parameters\\Tcpip";
        // The key is created for every case, so S3 and S5 have a key even with only one value in
        // it.
        r.createKey(Hive::LocalMachine, key);
        if (c.dhcp >= 0) reg::writeDword(r, Hive::LocalMachine, key, "EnableDHCP", static_cast<DWORD>(c.dhcp));
        if (c.address) reg::writeString(r, Hive::LocalMachine, key, "DhcpIPAddress", c.address);
        NicRecord rec;
        // Only the service name is set, since the assignment is found through that service's Tcpip
        // parameters key.
        NicRecord::setText(rec.serviceName, c.service);
        EXPECT_EQ(AdapterAddressAssignment(rec), c.expected) << c.service;
    }
}

TEST(AdapterTreeModel, SortsNotifiesAndSuppressesSelectionWhileRefreshing) {
    AdapterTreeModel tree;
    std::vector<std::string> events;
    tree.addObserver({[&](TreeItemId id) { events.push_back("+" + tree.item(id)->text); },
                      [&](TreeItemId id) { events.push_back("-" + tree.item(id)->text); },
                      [&](TreeItemId, TreeItemId) { events.push_back("select"); }, nullptr});
    // The root is inserted without a record and in the default mode, not sorted.
    TreeItemId root = tree.insert(NoItem, "My Computer", 0, 0, nullptr);
    for (const char* t : {"beta", "Alpha", "gamma", "alpha"})
        tree.insert(root, t, 1, 1, std::make_unique<NicRecord>(), AdapterTreeModel::Insert::Sorted);
    std::vector<std::string> order;
    for (TreeItemId id : tree.children(root)) order.push_back(tree.item(id)->text);
    // Sorted insertion ignores case, and the tie between "Alpha" and "alpha" keeps "Alpha" first.
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "alpha", "beta", "gamma"}));

    tree.select(tree.children(root)[1]);
    tree.setRefreshMark(true);
    // While the refresh mark is set, a selection change sends no event, so only the select before
    // it is counted.
    tree.select(root);
    tree.clear();
    tree.setRefreshMark(false);
    EXPECT_EQ(std::count(events.begin(), events.end(), "select"), 1);
    // clear removes every item, each child before its parent, which makes the root the last
    // removal reported.
    EXPECT_EQ(events.back(), "-My Computer") << "children go before their parent";
    EXPECT_EQ(tree.size(), 0u);
    // Clearing also drops the selection back to NoItem.
    EXPECT_EQ(tree.selected(), NoItem);
}

TEST(AdapterTreeModel, ShapeQueriesFollowKinds) {
    AdapterTreeModel tree;
    // Makes a record with the given kind and vlanFlag; a nonzero vlanFlag marks an adapter as VLAN
    // capable.
    auto rec = [](std::uint8_t kind, std::uint32_t vlanFlag = 0) {
        auto r = std::make_unique<NicRecord>();
        r->kind = kind;
        r->vlanFlag = vlanFlag;
        return r;
    };
    EXPECT_EQ(tree.rootId(), NoItem);
    EXPECT_TRUE(tree.adapterIds().empty());
    EXPECT_FALSE(tree.anyVlanCapable());
    EXPECT_FALSE(tree.anyVlanOrTeam());

    const TreeItemId root = tree.insert(NoItem, "My Computer", 0, 0, rec(NicRecord::KindComputer));
    const TreeItemId plain = tree.insert(root, "plain", 1, 1, rec(NicRecord::KindAdapter));
    const TreeItemId capable = tree.insert(root, "capable", 1, 1, rec(NicRecord::KindAdapter, 1));
    EXPECT_EQ(tree.rootId(), root);
    // Adapters come back in insertion order because these inserts are unsorted.
    EXPECT_EQ(tree.adapterIds(), (std::vector<TreeItemId>{plain, capable}));
    EXPECT_EQ(tree.vlanCapableAdapterIds(), std::vector<TreeItemId>{capable});
    EXPECT_TRUE(tree.anyVlanCapable());
    EXPECT_FALSE(tree.anyVlanOrTeam()) << "a capable adapter without VLANs";

    const TreeItemId vlan = tree.insert(capable, "VLAN 7", 2, 2, rec(NicRecord::KindVlan, 7));
    // A child without a record is skipped by vlanIdsOf.
    tree.insert(capable, "no record", 2, 2, nullptr);
    EXPECT_EQ(tree.vlanIdsOf(capable), std::vector<TreeItemId>{vlan});
    EXPECT_TRUE(tree.vlanIdsOf(plain).empty());
    EXPECT_TRUE(tree.vlanIdsOf(NoItem).empty());
    EXPECT_TRUE(tree.anyVlanOrTeam());
    struct Case {
        TreeItemId item, adapter;
    } cases[] = {{vlan, capable}, {capable, capable}, {plain, plain}, {root, NoItem}, {999, NoItem}};
    // A VLAN maps to its adapter, an adapter to itself, and the computer root or an unknown id
    // such as 999 to NoItem.
    for (const auto& c : cases) EXPECT_EQ(tree.adapterOf(c.item), c.adapter) << c.item;

    tree.remove(vlan);
    EXPECT_FALSE(tree.anyVlanOrTeam());
    tree.insert(root, "team", 3, 3, rec(NicRecord::KindTeam));
    EXPECT_TRUE(tree.anyVlanOrTeam()) << "a team under the computer counts";
    // The team sits under the computer but is not an adapter, so the adapter count stays at two.
    EXPECT_EQ(tree.adapterIds().size(), 2u);
}

}  // namespace
