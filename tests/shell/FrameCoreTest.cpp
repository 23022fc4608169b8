// The main window's logic without a window: removal, address-watch rounds and the current
// adapter, on simulated machines with scripted message boxes.
#include <gtest/gtest.h>

#include <algorithm>

#include "adapter/AdapterSession.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/ProcessMibTable.h"
#include "config/DeviceRestart.h"
#include "config/access/NetCfgAccess.h"
#include "config/PlatformVlanHost.h"
#include "config/VlanModel.h"
#include "config/VlanWorkflow.h"
#include "resources/StringTable.h"
#include "shell/FrameCore.h"
#include "shell/FrameIds.h"
#include "shell/osinfo/OSInfo.h"
#include "sim/DeviceState.h"
#include "sim/SimDhcp.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

// Exercises FrameCore, the main window's logic, on simulated machines with no real window. It
// covers adapter removal with its confirmation box, rounds of the address watch, opening the
// current adapter as the selection moves, and rebuilding the tree after a refresh. CoreOn builds
// one fixture per case: a temporary machine, optionally on a manual clock, and a
// ScriptedUserInteraction that answers message boxes from a queue and logs progress texts. It adds
// an adapter tree filled the way the frame's refresh fills it, and a FrameCore reporting to a
// RecordingHost. The two device instance strings name the gigabit and fast adapters in the
// simulated device state.
const char* kGe1001 = "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_01\\4&2A8C1B5&0&18F0";
const char* kFe1002 = "PCI\\VEN_1F3D&DEV_1002&SUBSYS_00011F3D&REV_02\\4&2A8C1B5&0&20F0";

// Counts host callbacks instead of redrawing, so tests can check how often FrameCore asked for a
// list rebuild or a right-view refresh.
struct RecordingHost : IFrameHost {
    int listRebuilds = 0;
    int rightRefreshes = 0;
    void rebuildLists() override { ++listRebuilds; }
    void refreshRightView() override { ++rightRefreshes; }
};

// A tree as the frame builds it, and the core on top.
struct CoreOn {
    // Declared first, so it is destroyed last, after the core and tree that use its machine.
    test::TempMachine machine;
    // Non-owning pointer to the interaction object handed over to platform(), kept to queue
    // answers and read the recorded boxes and progress log.
    ScriptedUserInteraction* ui;
    AdapterTreeModel tree;
    RecordingHost host;
    std::unique_ptr<FrameCore> core;

    // withClock: time stands still unless the code sleeps, so only the DHCP switch decides
    // when an address arrives.
    explicit CoreOn(const char* profile, bool withClock = false) : machine(profile) {
        // Installed before enumeration and onCreate, so all later code sees the manual clock.
        if (withClock) machine.machine().useClock(std::make_unique<test::ManualClock>());
        // Clears cached OS information, so osInfo() follows this machine's profile rather than one
        // from a previous fixture.
        resetOsInfo();
        auto scripted = std::make_unique<ScriptedUserInteraction>();
        ui = scripted.get();
        // Ownership moves to the platform; ui stays usable only while the platform keeps this
        // object.
        platform().setUi(std::move(scripted));
        enumerate();
        core = std::make_unique<FrameCore>(tree, host);
        core->onCreate();
    }
    // What "Refresh NIC List" runs: adapters, then their VLANs.
    void enumerate() {
        EnumerateOptions options;
        options.os = osInfo();
        // VLAN items are added through the callback after the adapters, in the same order a
        // refresh uses.
        options.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
        EnumerateAdapters(tree, options);
    }
    std::string addressOf(TreeItemId item) {
        const std::uint8_t none[6] = {};
        return AdapterIpAddressText(tree.record(item)->serviceName, none, osInfo());
    }
    std::optional<AddressAssignment> stateOf(TreeItemId item) { return AdapterAddressAssignment(*tree.record(item)); }
    // Destroys the core before clearing the tree it refers to, then clears cached OS info so the
    // next fixture starts fresh.
    ~CoreOn() {
        core.reset();
        tree.clear();
        resetOsInfo();
    }
    // Linear search of the top-level adapters by displayed text; it returns NoItem when none
    // matches, which is how the tests detect a removal.
    TreeItemId adapterNamed(const std::string& text) const {
        for (TreeItemId id : tree.adapterIds())
            if (tree.item(id)->text == text) return id;
        return NoItem;
    }
    bool progressSaid(unsigned textId) const {
        const auto& log = ui->progressLog;
        // The scripted UI logs each progress text as "text:" followed by the string, so a match
        // means that text was shown.
        return std::find(log.begin(), log.end(), "text:" + str(textId)) != log.end();
    }
};

const std::string kGeName = "QORA GE1001 Gigabit Ethernet Adapter";
const std::string kFeName = "QORA FE1002 Fast Ethernet Adapter";

}  // namespace

TEST(FrameCore, RemovalAsksThenRemovesPerSystem) {
    struct Case {
        const char* profile;
        const char* adapter;
        const char* device;
        MbAnswer answer;
        bool removed, progress;
    } cases[] = {
        {"default", "QORA FE1002 Fast Ethernet Adapter", kFe1002, MbAnswer::Yes, true, true},
        {"default", "QORA FE1002 Fast Ethernet Adapter", kFe1002, MbAnswer::No, false, false},
        // NT 4 cannot remove devices: the progress runs, the adapter stays.
        {"nt4", "QORA FE1002 Fast Ethernet Adapter [1]", nullptr, MbAnswer::Yes, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.answer == MbAnswer::Yes ? " yes" : " no"));
        // Each case gets a fresh fixture, so boxes, counters and removed devices never carry over.
        CoreOn f(c.profile);
        const TreeItemId item = f.adapterNamed(c.adapter);
        ASSERT_NE(item, NoItem);
        f.tree.select(item);
        f.core->openAdapterOf(item);
        f.core->watchAddresses({item});
        // Queues the single answer for the one confirmation box that removeAdapter shows.
        f.ui->answers = {c.answer};

        // Returns true exactly when the user said Yes, even on NT 4, where the adapter stays.
        EXPECT_EQ(f.core->removeAdapter(item), c.answer == MbAnswer::Yes);
        ASSERT_EQ(f.ui->boxes.size(), 1u);
        EXPECT_EQ(f.ui->boxes[0].text, str(sid::ConfirmRemoveNic));
        EXPECT_EQ(f.ui->boxes[0].buttons, MbButtons::YesNo);
        EXPECT_FALSE(f.core->removalInProgress());
        // The completion text appears only after a Yes, including on NT 4, where no device is
        // removed.
        EXPECT_EQ(f.progressSaid(sid::RemovingNicDone), c.progress);
        EXPECT_EQ(f.adapterNamed(c.adapter) == NoItem, c.removed);
        // A Yes drops the item from the address watch even when the adapter is not removed; a No
        // leaves the watch untouched.
        EXPECT_EQ(f.core->addressWatch().contains(item), c.answer != MbAnswer::Yes);
        // The NT 4 case has no device string, so the simulated device check is skipped for it.
        if (c.device) {
            EXPECT_EQ(sim::devicePresent(f.machine.context(), c.device), !c.removed);
        }
        if (c.removed) {
            // The selected adapter went: the computer is selected and its page reread.
            EXPECT_EQ(f.tree.selected(), f.tree.rootId());
            EXPECT_FALSE(AdapterSession::isOpen());
            EXPECT_EQ(f.host.rightRefreshes, 1);
        }
        // Lists are rebuilt once after a Yes and never after a No.
        EXPECT_EQ(f.host.listRebuilds, c.answer == MbAnswer::Yes ? 1 : 0);
    }
}

TEST(FrameCore, RemovalKeepsAnotherSelectionAndRefusesNonAdapters) {
    CoreOn f("default");
    const TreeItemId keep = f.adapterNamed(kGeName);
    const TreeItemId gone = f.adapterNamed(kFeName);
    f.tree.select(keep);
    f.core->openAdapterOf(keep);
    f.ui->answers = {MbAnswer::Yes};
    // Removing an adapter that is not selected leaves the selection, its open handle and the right
    // view alone.
    ASSERT_TRUE(f.core->removeAdapter(gone));
    EXPECT_EQ(f.tree.selected(), keep);
    EXPECT_NE(f.tree.record(keep)->handle, -1) << "the current adapter stays open";
    EXPECT_EQ(f.host.rightRefreshes, 0);

    f.ui->boxes.clear();
    // The computer root is not an adapter, so removal is refused before any box is shown.
    EXPECT_FALSE(f.core->removeAdapter(f.tree.rootId()));
    EXPECT_FALSE(f.core->removeAdapter(gone)) << "already gone";
    EXPECT_TRUE(f.ui->boxes.empty()) << "nothing to ask about";
}

TEST(FrameCore, AddressWatchRestartsOnlyFixedAddressAdapters) {
    CoreOn f("default");
    const TreeItemId dhcp = f.adapterNamed(kGeName);
    const TreeItemId fixed = f.adapterNamed(kFeName);
    struct Case {
        const char* name;
        TreeItemId selected;
        int rightRefreshes;
    } cases[] = {{"fixed selected", fixed, 1}, {"dhcp selected", dhcp, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.host.rightRefreshes = 0;
        f.tree.select(c.selected);
        const auto dhcpBefore = sim::deviceRestartGeneration(f.machine.context(), kGe1001);
        const auto fixedBefore = sim::deviceRestartGeneration(f.machine.context(), kFe1002);
        // The watch is accepted although 999 names no tree item; the round passes over it.
        ASSERT_TRUE(f.core->watchAddresses({dhcp, fixed, /* a gone item */ 999}));

        // One round empties the watch: the fixed-address adapter is restarted once and leaves, and
        // the DHCP adapter, which already holds an address, leaves without a restart.
        EXPECT_FALSE(f.core->runAddressWatchRound());
        EXPECT_TRUE(f.core->addressWatch().empty());
        EXPECT_EQ(sim::deviceRestartGeneration(f.machine.context(), kGe1001), dhcpBefore) << "DHCP adapter restarted";
        EXPECT_GT(sim::deviceRestartGeneration(f.machine.context(), kFe1002), fixedBefore);
        // The right view is refreshed only when the restarted adapter is the selected one, giving
        // 1 or 0 across the two cases.
        EXPECT_EQ(f.host.rightRefreshes, c.rightRefreshes);
    }
    // An empty tree ends the watch without reading anything.
    f.core->watchAddresses({fixed});
    f.tree.clear();
    // With no items left in the tree, the round returns false and clears the watch.
    EXPECT_FALSE(f.core->runAddressWatchRound());
    EXPECT_TRUE(f.core->addressWatch().empty());
}

TEST(FrameCore, CurrentAdapterFollowsSelection) {
    CoreOn f("default");
    const TreeItemId a = f.adapterNamed(kGeName);
    const TreeItemId b = f.adapterNamed(kFeName);
    // Selecting an adapter opens its record's handle; moving on resets the previous handle to -1
    // and opens the new one.
    f.core->selectionMoved(NoItem, a);
    EXPECT_NE(f.tree.record(a)->handle, -1);
    f.core->selectionMoved(a, b);
    EXPECT_EQ(f.tree.record(a)->handle, -1);
    EXPECT_NE(f.tree.record(b)->handle, -1);
    // A resume broadcast is answered with 1 and leaves the current adapter open.
    EXPECT_EQ(f.core->onPowerBroadcast(ids::PBT_APMRESUMESUSPEND, b), 1);
    EXPECT_NE(f.tree.record(b)->handle, -1);
    f.core->selectionMoved(b, f.tree.rootId());
    // Selecting the computer closes the adapter session altogether.
    EXPECT_FALSE(AdapterSession::isOpen());
    EXPECT_EQ(f.core->contextMenuIdFor(f.tree.rootId()), ids::IDR_POPUP_COMPUTER_VLAN);
    // An id that is not in the tree gets no context menu, reported as 0.
    EXPECT_EQ(f.core->contextMenuIdFor(999), 0u);
}

// A restart (as Apply on the Setting page does) drops a DHCP adapter's address until the
// server answers; the watch keeps the adapter until then and restarts nothing. A fixed
// address survives the restart, and the watch gives it its one more restart.
TEST(FrameCore, AddressWatchFollowsRestartsWithDhcpAndFixedAddresses) {
    CoreOn f("default", /*withClock=*/true);
    const TreeItemId dhcp = f.adapterNamed(kGeName);
    const TreeItemId fixed = f.adapterNamed(kFeName);
    ASSERT_EQ(f.addressOf(dhcp), "192.168.10.21");
    // Holding DHCP keeps the server silent, so a restarted DHCP adapter has no address until the
    // hold is released.
    sim::dhcp::hold(f.machine.context(), true);
    f.tree.select(dhcp);
    f.core->openAdapterOf(dhcp);
    // Both adapters are restarted before watching, as Apply would do; each call returns nonzero
    // here.
    ASSERT_NE(DeviceRestart::Restart(*f.tree.record(dhcp)), 0);
    ASSERT_NE(DeviceRestart::Restart(*f.tree.record(fixed)), 0);
    EXPECT_EQ(f.stateOf(dhcp), AddressAssignment::DhcpWithoutAddress);
    EXPECT_EQ(f.addressOf(dhcp), "0.0.0.0");
    EXPECT_EQ(f.stateOf(fixed), AddressAssignment::Fixed);
    EXPECT_EQ(f.addressOf(fixed), "10.0.0.12");

    const auto dhcpGeneration = sim::deviceRestartGeneration(f.machine.context(), kGe1001);
    const auto fixedGeneration = sim::deviceRestartGeneration(f.machine.context(), kFe1002);
    ASSERT_TRUE(f.core->watchAddresses({dhcp, fixed}));
    // While the server is held, each round returns true and keeps only the DHCP adapter; the fixed
    // one leaves after the first round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(f.core->runAddressWatchRound());
        EXPECT_EQ(f.core->addressWatch().items(), std::vector<TreeItemId>{dhcp});
    }
    // Across the three rounds, the fixed adapter was restarted exactly once more.
    EXPECT_EQ(sim::deviceRestartGeneration(f.machine.context(), kFe1002), fixedGeneration + 1);
    EXPECT_EQ(f.addressOf(fixed), "10.0.0.12");

    // The server answers: the adapter has its address back and leaves without a restart.
    sim::dhcp::hold(f.machine.context(), false);
    // Once the server answers, the round finds the address, removes the last item and returns
    // false.
    EXPECT_FALSE(f.core->runAddressWatchRound());
    EXPECT_TRUE(f.core->addressWatch().empty());
    EXPECT_EQ(f.stateOf(dhcp), AddressAssignment::DhcpWithAddress);
    EXPECT_EQ(f.addressOf(dhcp), "192.168.10.21");
    EXPECT_EQ(sim::deviceRestartGeneration(f.machine.context(), kGe1001), dhcpGeneration);
    EXPECT_NE(f.tree.record(dhcp)->handle, -1) << "the restarted current adapter is open again";
}

// A VLAN added through the command is watched until its address arrives; refreshing the
// adapter list meanwhile keeps the VLAN in the tree and in the watch.
TEST(FrameCore, RefreshKeepsAddedVlanAndItsWatch) {
    CoreOn f("default", /*withClock=*/true);
    ASSERT_EQ(InstallIntermediateDriver(), 0);
    sim::dhcp::hold(f.machine.context(), true);
    TreeItemId adapter = f.adapterNamed(kGeName);
    ASSERT_NE(adapter, NoItem);
    f.tree.select(adapter);
    {
        // The edit list's capacity comes from the adapter's VLAN maximum; add returns an empty
        // string when the entry is accepted.
        VlanEditList list(f.tree, adapter, VlanCapacity(vlan::QueryVlanMaximum(f.tree.record(adapter)->serviceName)));
        ASSERT_EQ(list.add(5, "Sales"), "");
        PlatformVlanHost host(f.tree);
        // These callbacks route watch changes from the apply step into the core's address watch.
        host.onWatchAdd = [&](TreeItemId id) { f.core->watchAddresses({id}); };
        host.onWatchRemove = [&](TreeItemId id) { f.core->addressWatch().remove(id); };
        // The block scope ends the list and the host before the tree is inspected.
        ApplyVlanEdits(f.tree, list, host, osInfo());
    }
    ASSERT_EQ(f.tree.vlanIdsOf(adapter).size(), 1u);
    const TreeItemId vlanBefore = f.tree.vlanIdsOf(adapter).front();
    const std::string vlanService = f.tree.record(vlanBefore)->serviceName;
    EXPECT_EQ(f.core->addressWatch().items(), std::vector<TreeItemId>{vlanBefore});
    EXPECT_EQ(f.stateOf(vlanBefore), AddressAssignment::DhcpWithoutAddress);
    // The server is held, so the new VLAN has no address and the round keeps it in the watch.
    EXPECT_TRUE(f.core->runAddressWatchRound());

    // A watched fixed-address adapter is carried over as well, and so is the selection.
    f.core->watchAddresses({f.adapterNamed(kFeName)});
    f.tree.select(vlanBefore);
    // The callback rereads the tree; the result carries the watch and the selection over to the
    // rebuilt items, and watchDue is set with two items still watched.
    const FrameCore::Rebuilt rebuilt = f.core->rebuildTree([&] { f.enumerate(); });
    EXPECT_TRUE(rebuilt.watchDue);
    adapter = f.adapterNamed(kGeName);
    ASSERT_EQ(f.tree.vlanIdsOf(adapter).size(), 1u);
    const TreeItemId vlan = f.tree.vlanIdsOf(adapter).front();
    EXPECT_EQ(f.tree.item(vlan)->text, "Sales (VLAN ID : 5)");
    // The rebuilt VLAN keeps the same service name and display text as before the refresh.
    EXPECT_EQ(f.tree.record(vlan)->serviceName, vlanService);
    EXPECT_EQ(rebuilt.selection, vlan);
    const auto watched = f.core->addressWatch().items();
    // After the rebuild, the watch lists the VLAN before the fixed adapter.
    EXPECT_EQ(watched, (std::vector<TreeItemId>{vlan, f.adapterNamed(kFeName)}));

    EXPECT_TRUE(f.core->runAddressWatchRound());
    EXPECT_EQ(f.core->addressWatch().items(), std::vector<TreeItemId>{vlan}) << "the fixed adapter left";
    sim::dhcp::hold(f.machine.context(), false);
    EXPECT_FALSE(f.core->runAddressWatchRound());
    EXPECT_EQ(f.stateOf(vlan), AddressAssignment::DhcpWithAddress);
    // The VLAN's simulated address differs from its parent's address.
    EXPECT_EQ(f.addressOf(vlan), "169.254.0.5");
    EXPECT_EQ(f.addressOf(adapter), "192.168.10.21") << "the parent keeps its own address";
}
