// VLANs on an adapter served by a host interface, through the same workflow as on the
// simulated machines, against a kernel that keeps its VLAN interfaces in a list (the running
// kernel's side is covered by the namespace test).
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>

#include "adapter/AdapterTreeModel.h"
#include "adapter/EnumerateAdapters.h"
#include "config/PlatformVlanHost.h"
#include "config/VlanModel.h"
#include "config/VlanRepair.h"
#include "config/VlanWorkflow.h"
#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "shell/osinfo/OSInfo.h"
#include "sim/HostProfile.h"
#include "sim/HostVlans.h"
#include "sim/SimDhcp.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

struct FakeKernel : sim::HostVlanKernel {
    std::map<std::string, host::VlanLinkInfo> links;  // by name
    bool capable = true;
    int refuse = 0;  // errno for the next create, rename or delete
    std::string why;
    std::vector<std::string> calls;

    int refusal(std::string& reason) {
        if (!refuse) return 0;
        reason = why;
        return refuse;
    }
    std::vector<host::VlanLinkInfo> list() override {
        std::vector<host::VlanLinkInfo> out;
        for (const auto& [name, l] : links) out.push_back(l);
        return out;
    }
    bool mayChange() override { return capable; }
    int create(const std::string& parent, std::uint16_t id, const std::string& ifname, const std::string& alias,
               std::string& reason) override {
        calls.push_back("create " + ifname);
        if (int e = refusal(reason)) return e;
        if (links.count(ifname)) return reason = "File exists", EEXIST;
        host::VlanLinkInfo l;
        l.name = ifname;
        l.parent = parent;
        l.id = id;
        l.alias = alias;
        links[ifname] = l;
        return 0;
    }
    int remove(const std::string& ifname, std::string& reason) override {
        calls.push_back("delete " + ifname);
        if (int e = refusal(reason)) return e;
        return links.erase(ifname) ? 0 : (reason = "No such device", ENODEV);
    }
    int setAlias(const std::string& ifname, const std::string& alias, std::string& reason) override {
        calls.push_back("alias " + ifname + " " + alias);
        if (int e = refusal(reason)) return e;
        links[ifname].alias = alias;
        return 0;
    }
    int setUp(const std::string&, bool, std::string&) override { return 0; }
    std::map<std::string, Ipv4> addresses;  // by interface name
    std::optional<Ipv4> ipv4(const std::string& ifname) override {
        auto a = addresses.find(ifname);
        return a == addresses.end() ? std::nullopt : std::optional<Ipv4>(a->second);
    }
};

// Answers Yes, keeps what it was told.
struct Host : PlatformVlanHost {
    explicit Host(AdapterTreeModel& t) : PlatformVlanHost(t) {
        answerFor = [this](const std::string& text) {
            told.push_back(text);
            return std::optional<MbAnswer>(MbAnswer::Yes);
        };
    }
    void progressText(const std::string&) override {}
    void progressAppend(const std::string&) override {}
    void progressClose() override {}
    std::vector<std::string> told;
};

// A machine whose one adapter is the host interface eth9, with the kernel above behind it.
struct HostVlanMachine {
    test::TempDir dir;
    FakeKernel kernel;
    std::string profile = [this] {
        sim::useHostVlanKernel(&kernel);
        sim::HostInterfaceInfo i;
        i.name = "eth9";
        i.mac = "02-00-00-00-00-09";
        const std::string path = dir.path() + "/host.json";
        std::ofstream(path) << sim::hostProfile({i}).dump(2);
        return path;
    }();
    test::TempMachine machine{profile};
    ~HostVlanMachine() { sim::useHostVlanKernel(nullptr); }

    // The tree as a fresh start reads it, and eth9's item in it.
    TreeItemId fill(AdapterTreeModel& tree) {
        resetOsInfo();
        EnumerateOptions o;
        o.os = osInfo();
        o.showAllNic = true;
        o.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
        EnumerateAdapters(tree, o);
        return tree.findAdapter(sim::hostServiceName("eth9"));
    }
    std::vector<std::string> labels() {
        AdapterTreeModel tree;
        const TreeItemId a = fill(tree);
        std::vector<std::string> out;
        for (TreeItemId v : vlan::VlanChildren(tree, a)) out.push_back(tree.item(v)->text);
        return out;
    }
    std::vector<std::string> kernelLinks() {
        std::vector<std::string> out;
        for (const auto& [name, l] : kernel.links)
            out.push_back(name + "@" + l.parent + ":" + std::to_string(l.id) + ":" + l.alias);
        return out;
    }
    VlanOutcome add(std::uint32_t id, const std::string& name, std::vector<std::string>* told = nullptr) {
        AdapterTreeModel tree;
        const TreeItemId a = fill(tree);
        VlanEditList list(tree, a, kVlanIdListSlots);
        EXPECT_EQ(list.add(id, name), "");
        Host host(tree);
        const VlanOutcome o = ApplyVlanEdits(tree, list, host, osInfo());
        if (told) *told = host.told;
        return o;
    }
    TreeItemId vlanItem(AdapterTreeModel& tree, std::uint32_t id) {
        for (TreeItemId v : vlan::VlanChildren(tree, fill(tree)))
            if (tree.record(v)->vlanFlag == id) return v;
        return NoItem;
    }
    std::string idList() {
        std::vector<std::uint8_t> digits;
        reg::readBinary(platform().registry(), Hive::LocalMachine, DriverInstanceKey(osInfo(), 1), "VLANIDList",
                        digits);
        return std::string(digits.begin(), digits.end()).substr(0, 8);
    }
};

bool mentions(const std::vector<std::string>& told, const std::string& part) {
    for (const auto& t : told)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// Added, renamed, given another ID and removed: the kernel has each step's 802.1Q interface
// on eth9 (named eth9.<id>, the VLAN's name as its alias), the tree shows it under eth9.
TEST(HostVlans, AddChangeRemoveFollowTheKernel) {
    HostVlanMachine m;
    ASSERT_EQ(InstallIntermediateDriver(), 0);
    EXPECT_EQ(m.add(5, "Sales"), VlanOutcome::Done);
    EXPECT_EQ(m.kernelLinks(), std::vector<std::string>{"eth9.5@eth9:5:Sales"});
    EXPECT_EQ(m.labels(), std::vector<std::string>{"Sales (VLAN ID : 5)"});
    EXPECT_EQ(m.idList(), "00050000");
    EXPECT_TRUE(RepairVlanState().empty());  // nothing left for the next command to put right
    {
        AdapterTreeModel tree;
        EXPECT_STREQ(tree.record(m.vlanItem(tree, 5))->displayName, "eth9.5");
    }

    {
        AdapterTreeModel tree;
        const TreeItemId v = m.vlanItem(tree, 5);
        Host host(tree);
        EXPECT_EQ(ChangeVlanItem(tree, v, 5, "Eng", host), VlanOutcome::Done);
    }
    EXPECT_EQ(m.kernelLinks(), std::vector<std::string>{"eth9.5@eth9:5:Eng"});
    {
        AdapterTreeModel tree;
        const TreeItemId v = m.vlanItem(tree, 5);
        Host host(tree);
        EXPECT_EQ(ChangeVlanItem(tree, v, 7, "Eng", host), VlanOutcome::Done);
    }
    EXPECT_EQ(m.kernelLinks(), std::vector<std::string>{"eth9.7@eth9:7:Eng"});
    EXPECT_EQ(m.labels(), std::vector<std::string>{"Eng (VLAN ID : 7)"});
    EXPECT_EQ(m.idList(), "00070000");
    {
        AdapterTreeModel tree;
        EXPECT_STREQ(tree.record(m.vlanItem(tree, 7))->displayName, "eth9.7");  // the interface it is
    }

    {
        AdapterTreeModel tree;
        const TreeItemId v = m.vlanItem(tree, 7);
        Host host(tree);
        EXPECT_EQ(RemoveVlanItem(tree, v, host, osInfo()), VlanOutcome::Done);
    }
    EXPECT_TRUE(m.kernel.links.empty());
    EXPECT_TRUE(m.labels().empty());
    EXPECT_TRUE(RepairVlanState().empty());
}

// Whatever refuses an addition, the user reads why, the kernel keeps what it had and the
// machine records nothing: no VLAN, no announcement, no ID in the adapter's list.
TEST(HostVlans, RefusedAdditionChangesNothingAndSaysWhy) {
    const struct {
        bool capable;
        int error;
        const char* kernelSays;
        const char* told;
    } cases[] = {
        {false, 0, "", "needs the CAP_NET_ADMIN capability"},
        {true, EOPNOTSUPP, "this kernel has no 802.1Q VLAN support (Unknown device type)", "no 802.1Q VLAN support"},
        {true, EEXIST, "8021q: VLAN device already exists", "VLAN device already exists"},
    };
    for (const auto& c : cases) {
        HostVlanMachine m;
        ASSERT_EQ(InstallIntermediateDriver(), 0);
        m.kernel.capable = c.capable;
        m.kernel.refuse = c.error;
        m.kernel.why = c.kernelSays;
        std::vector<std::string> told;
        EXPECT_EQ(m.add(5, "Sales", &told), VlanOutcome::Failed) << c.told;
        EXPECT_TRUE(mentions(told, c.told)) << c.told;
        EXPECT_TRUE(m.kernel.links.empty());
        EXPECT_TRUE(m.labels().empty());
        EXPECT_EQ(m.idList(), "");
        EXPECT_TRUE(RepairVlanState().empty()) << c.told;
    }
}

// A refused removal keeps the VLAN everywhere (kernel, machine, ID list) and says why, through
// the dialog's Apply and through the VLAN's own Remove command alike.
TEST(HostVlans, RefusedRemovalKeepsTheVlan) {
    for (const bool dialog : {true, false}) {
        for (const bool capable : {true, false}) {
            HostVlanMachine m;
            ASSERT_EQ(InstallIntermediateDriver(), 0);
            ASSERT_EQ(m.add(5, "Sales"), VlanOutcome::Done);
            m.kernel.capable = capable;
            m.kernel.refuse = EBUSY;
            m.kernel.why = "Device or resource busy";
            AdapterTreeModel tree;
            const TreeItemId v = m.vlanItem(tree, 5);
            Host host(tree);
            if (dialog) {
                VlanEditList list(tree, tree.parentOf(v), kVlanIdListSlots);
                list.remove(0);
                EXPECT_EQ(ApplyVlanEdits(tree, list, host, osInfo()), VlanOutcome::Failed);
            } else {
                EXPECT_EQ(RemoveVlanItem(tree, v, host, osInfo()), VlanOutcome::Failed);
            }
            EXPECT_TRUE(mentions(host.told, capable ? "Device or resource busy" : "CAP_NET_ADMIN"));
            EXPECT_EQ(m.kernelLinks(), std::vector<std::string>{"eth9.5@eth9:5:Sales"});
            EXPECT_EQ(m.labels(), std::vector<std::string>{"Sales (VLAN ID : 5)"});
            EXPECT_EQ(m.idList(), "00050000");
            EXPECT_TRUE(RepairVlanState().empty());
        }
    }
}

// The kernel refuses a new ID: the VLAN keeps its old one, in the kernel, the machine and the
// tree, and the command fails saying why.
TEST(HostVlans, RefusedIdChangeKeepsTheOldOne) {
    HostVlanMachine m;
    ASSERT_EQ(InstallIntermediateDriver(), 0);
    ASSERT_EQ(m.add(5, "Sales"), VlanOutcome::Done);
    m.kernel.refuse = EEXIST;
    m.kernel.why = "8021q: VLAN device already exists";
    AdapterTreeModel tree;
    const TreeItemId v = m.vlanItem(tree, 5);
    Host host(tree);
    EXPECT_EQ(ChangeVlanItem(tree, v, 9, "Sales", host), VlanOutcome::Failed);
    EXPECT_TRUE(mentions(host.told, "VLAN device already exists"));
    EXPECT_EQ(tree.item(v)->text, "Sales (VLAN ID : 5)");
    EXPECT_EQ(m.kernelLinks(), std::vector<std::string>{"eth9.5@eth9:5:Sales"});
    EXPECT_EQ(m.labels(), std::vector<std::string>{"Sales (VLAN ID : 5)"});
    EXPECT_EQ(m.idList(), "00050000");
}

// VLAN interfaces made outside (ip link) are listed under their interface when the machine is
// opened, named by their alias or else their interface name; one the kernel no longer has
// (deleted, or gone with its interface) is gone from the tree.
TEST(HostVlans, KernelVlansAreListedWhenTheMachineIsOpened) {
    HostVlanMachine m;
    m.kernel.links["eth9.20"] = {"eth9.20", "eth9", "Lab", 30, 2, 20};
    m.kernel.links["v30"] = {"v30", "eth9", "", 31, 2, 30};
    m.kernel.links["other.40"] = {"other.40", "other", "", 32, 3, 40};  // not on one of the machine's adapters
    m.machine.reopen();
    EXPECT_EQ(m.labels(), (std::vector<std::string>{"Lab (VLAN ID : 20)", "v30 (VLAN ID : 30)"}));
    EXPECT_EQ(m.idList(), "00200030");
    EXPECT_TRUE(RepairVlanState().empty());

    m.kernel.links.erase("eth9.20");
    m.machine.reopen();
    EXPECT_EQ(m.labels(), std::vector<std::string>{"v30 (VLAN ID : 30)"});
    m.kernel.links.clear();
    m.machine.reopen();
    EXPECT_TRUE(m.labels().empty());
    EXPECT_EQ(m.idList(), "");
}

// A VLAN interface has the IPv4 address the kernel gives it, none while it has none: neither
// one added here nor one made outside is handed an address of the machine's making, however
// long it waits or restarts.
TEST(HostVlans, AddressesAreTheKernelsOwn) {
    HostVlanMachine m;
    ASSERT_EQ(InstallIntermediateDriver(), 0);
    m.kernel.links["lab7"] = {"lab7", "eth9", "Lab", 30, 2, 7};
    m.machine.reopen();
    ASSERT_EQ(m.add(5, "Sales"), VlanOutcome::Done);
    {
        AdapterTreeModel tree;
        Host host(tree);
        ASSERT_EQ(ChangeVlanItem(tree, m.vlanItem(tree, 5), 5, "Eng", host), VlanOutcome::Done);  // a restart
    }
    sim::dhcp::answerNow(m.machine.context());  // whatever waits for an answer gets it now
    auto addresses = [] {
        std::map<std::string, std::string> out;  // by interface
        std::vector<IpAdapterInfo> list;
        EXPECT_EQ(platform().system().adaptersInfo(list), err::Success);
        for (const auto& a : list)
            if (a.description.rfind("Network interface", 0) != 0) out[a.description] = a.ipAddress + "/" + a.ipMask;
        return out;
    };
    EXPECT_EQ(addresses(),
              (std::map<std::string, std::string>{{"eth9.5", "0.0.0.0/0.0.0.0"}, {"lab7", "0.0.0.0/0.0.0.0"}}));
    m.kernel.addresses["eth9.5"] = {"192.0.2.1", "255.255.255.0"};
    m.kernel.addresses["lab7"] = {"198.51.100.7", "255.255.255.128"};
    // Seen by the running machine, whose state did not change.
    EXPECT_EQ(addresses(), (std::map<std::string, std::string>{{"eth9.5", "192.0.2.1/255.255.255.0"},
                                                               {"lab7", "198.51.100.7/255.255.255.128"}}));
}

// The running kernel's answer: the loopback's address, none for an interface it does not have.
TEST(HostVlans, RunningKernelGivesAnInterfacesAddress) {
    sim::useHostVlanKernel(nullptr);
    const auto lo = sim::hostVlanKernel().ipv4("lo");
    if (!lo) GTEST_SKIP() << "the loopback interface has no IPv4 address here";
    EXPECT_EQ(lo->address, "127.0.0.1");
    EXPECT_EQ(lo->mask, "255.0.0.0");
    EXPECT_FALSE(sim::hostVlanKernel().ipv4("qoranosuch0"));
    EXPECT_FALSE(sim::hostVlanKernel().ipv4("a-name-longer-than-the-kernel-takes"));
}

// The profile "machine --from-host" writes carries the kernel's VLANs on its interfaces as the
// machine's opening records them: opened, it lists the same VLANs (same IDs, names and
// services) as the host machine does, with nothing left for the opening to add or change.
TEST(HostVlans, ProfileFromTheHostCarriesItsVlans) {
    HostVlanMachine m;
    m.kernel.links["eth9.20"] = {"eth9.20", "eth9", "Lab", 30, 2, 20};
    m.kernel.links["v30"] = {"v30", "eth9", "", 31, 2, 30};
    m.kernel.links["other.40"] = {"other.40", "other", "", 32, 3, 40};  // not on one of its interfaces
    auto vlans = [&] {
        AdapterTreeModel tree;
        std::vector<std::string> out;
        for (TreeItemId v : vlan::VlanChildren(tree, m.fill(tree)))
            out.push_back(tree.item(v)->text + " " + tree.record(v)->serviceName);
        return out;
    };
    m.machine.reopen();  // the host machine's own opening records them
    const std::vector<std::string> opened = vlans();
    ASSERT_EQ(opened.size(), 2u);

    sim::HostInterfaceInfo eth9;
    eth9.name = "eth9";
    eth9.mac = "02-00-00-00-00-09";
    nlohmann::json profile = sim::hostProfile({eth9});
    sim::addHostVlans(profile);
    std::vector<std::string> links;
    for (const auto& c : profile["components"])
        if (c.contains("hostLink")) links.push_back(c["hostLink"]);
    EXPECT_EQ(links, (std::vector<std::string>{"eth9.20", "v30"}));
    const std::string path = m.dir.path() + "/from-host.json";
    std::ofstream(path) << profile.dump(2);

    test::TempMachine written(path);
    EXPECT_EQ(written.context().state->generation(), 0u) << "the opening had to change what the profile made";
    EXPECT_EQ(vlans(), opened);
    EXPECT_EQ(m.idList(), "00200030");
    EXPECT_TRUE(RepairVlanState().empty());
    // Without the VLANs in the kernel, the profile's go as the kernel's would.
    m.kernel.links.clear();
    written.reopen();
    EXPECT_TRUE(vlans().empty());
}

// A machine state made before its host adapters carried VLANs gets their capability when it
// is opened; a tagging switch of its own is left as it is.
TEST(HostVlans, OlderStateGetsTheCapability) {
    HostVlanMachine m;
    const std::string key = DriverInstanceKey(osInfo(), 1);
    IRegistry& r = platform().registry();
    ASSERT_EQ(r.deleteValue(Hive::LocalMachine, key, "VLANID"), err::Success);
    ASSERT_EQ(reg::writeString(r, Hive::LocalMachine, key, "8021pqtag", "0"), err::Success);
    m.machine.reopen();
    AdapterTreeModel tree;
    EXPECT_NE(tree.record(m.fill(tree))->vlanFlag, 0u);
    std::string tag;
    EXPECT_TRUE(reg::readString(platform().registry(), Hive::LocalMachine, key, "8021pqtag", tag, 16));
    EXPECT_EQ(tag, "0");
}

// The interface list leaves out the VLAN interfaces of listed interfaces: they are VLANs.
TEST(HostVlans, VlanInterfacesAreNotAdapters) {
    std::vector<sim::HostInterfaceInfo> list(3);
    list[0].name = "eth0";
    list[1].name = "eth0.5";
    list[2].name = "lab";
    sim::dropVlanInterfaces(list, {{"eth0.5", "eth0", "", 3, 2, 5}, {"lab", "gone", "", 4, 9, 6}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "eth0");
    EXPECT_EQ(list[1].name, "lab");  // its interface is not listed: an adapter of its own
}
