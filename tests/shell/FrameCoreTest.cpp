// The main window's logic without a window: removal, address-watch rounds and the current
// adapter, on simulated machines with scripted message boxes.
#include <gtest/gtest.h>

#include <algorithm>

#include "adapter/AdapterSession.h"
#include "adapter/EnumerateAdapters.h"
#include "config/DeviceRestart.h"
#include "resources/StringTable.h"
#include "shell/FrameCore.h"
#include "shell/FrameIds.h"
#include "shell/OSInfo.h"
#include "sim/DeviceState.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

const char* kGe1001 = "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_01\\4&2A8C1B5&0&18F0";
const char* kFe1002 = "PCI\\VEN_1F3D&DEV_1002&SUBSYS_00011F3D&REV_02\\4&2A8C1B5&0&20F0";

struct RecordingHost : IFrameHost {
    int listRebuilds = 0;
    int rightRefreshes = 0;
    void rebuildLists() override { ++listRebuilds; }
    void refreshRightView() override { ++rightRefreshes; }
};

// A tree as the frame builds it, and the core on top.
struct CoreOn {
    test::TempMachine machine;
    ScriptedUserInteraction* ui;
    AdapterTreeModel tree;
    RecordingHost host;
    std::unique_ptr<FrameCore> core;

    explicit CoreOn(const char* profile) : machine(profile) {
        resetOsInfo();
        auto scripted = std::make_unique<ScriptedUserInteraction>();
        ui = scripted.get();
        platform().setUi(std::move(scripted));
        EnumerateOptions options;
        options.os = osInfo();
        EnumerateAdapters(tree, options);
        core = std::make_unique<FrameCore>(tree, host);
        core->onCreate();
    }
    ~CoreOn() {
        core.reset();
        tree.clear();
        resetOsInfo();
    }
    TreeItemId adapterNamed(const std::string& text) const {
        for (TreeItemId id : tree.adapterIds())
            if (tree.item(id)->text == text) return id;
        return NoItem;
    }
    bool progressSaid(unsigned textId) const {
        const auto& log = ui->progressLog;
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
        CoreOn f(c.profile);
        const TreeItemId item = f.adapterNamed(c.adapter);
        ASSERT_NE(item, NoItem);
        f.tree.select(item);
        f.core->openAdapterOf(item);
        f.core->watchAddresses({item});
        f.ui->answers = {c.answer};

        EXPECT_EQ(f.core->removeAdapter(item), c.answer == MbAnswer::Yes);
        ASSERT_EQ(f.ui->boxes.size(), 1u);
        EXPECT_EQ(f.ui->boxes[0].text, str(sid::ConfirmRemoveNic));
        EXPECT_EQ(f.ui->boxes[0].buttons, MbButtons::YesNo);
        EXPECT_FALSE(f.core->removalInProgress());
        EXPECT_EQ(f.progressSaid(sid::RemovingNicDone), c.progress);
        EXPECT_EQ(f.adapterNamed(c.adapter) == NoItem, c.removed);
        EXPECT_EQ(f.core->addressWatch().contains(item), c.answer != MbAnswer::Yes);
        if (c.device) {
            EXPECT_EQ(sim::devicePresent(f.machine.context(), c.device), !c.removed);
        }
        if (c.removed) {
            // The selected adapter went: the computer is selected and its page reread.
            EXPECT_EQ(f.tree.selected(), f.tree.rootId());
            EXPECT_FALSE(AdapterSession::isOpen());
            EXPECT_EQ(f.host.rightRefreshes, 1);
        }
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
    ASSERT_TRUE(f.core->removeAdapter(gone));
    EXPECT_EQ(f.tree.selected(), keep);
    EXPECT_NE(f.tree.record(keep)->handle, -1) << "the current adapter stays open";
    EXPECT_EQ(f.host.rightRefreshes, 0);

    f.ui->boxes.clear();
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
        ASSERT_TRUE(f.core->watchAddresses({dhcp, fixed, /* a gone item */ 999}));

        EXPECT_FALSE(f.core->runAddressWatchRound());
        EXPECT_TRUE(f.core->addressWatch().empty());
        EXPECT_EQ(sim::deviceRestartGeneration(f.machine.context(), kGe1001), dhcpBefore) << "DHCP adapter restarted";
        EXPECT_GT(sim::deviceRestartGeneration(f.machine.context(), kFe1002), fixedBefore);
        EXPECT_EQ(f.host.rightRefreshes, c.rightRefreshes);
    }
    // An empty tree ends the watch without reading anything.
    f.core->watchAddresses({fixed});
    f.tree.clear();
    EXPECT_FALSE(f.core->runAddressWatchRound());
    EXPECT_TRUE(f.core->addressWatch().empty());
}

TEST(FrameCore, CurrentAdapterFollowsSelection) {
    CoreOn f("default");
    const TreeItemId a = f.adapterNamed(kGeName);
    const TreeItemId b = f.adapterNamed(kFeName);
    f.core->selectionMoved(NoItem, a);
    EXPECT_NE(f.tree.record(a)->handle, -1);
    f.core->selectionMoved(a, b);
    EXPECT_EQ(f.tree.record(a)->handle, -1);
    EXPECT_NE(f.tree.record(b)->handle, -1);
    EXPECT_EQ(f.core->onPowerBroadcast(ids::PBT_APMRESUMESUSPEND, b), 1);
    EXPECT_NE(f.tree.record(b)->handle, -1);
    f.core->selectionMoved(b, f.tree.rootId());
    EXPECT_FALSE(AdapterSession::isOpen());
    EXPECT_EQ(f.core->contextMenuIdFor(f.tree.rootId()), ids::IDR_POPUP_COMPUTER_VLAN);
    EXPECT_EQ(f.core->contextMenuIdFor(999), 0u);
}
