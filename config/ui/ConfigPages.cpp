#include "config/ui/ConfigPages.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <utility>

#include "config/PlatformVlanHost.h"
#include "config/VlanModel.h"
#include "config/VlanRepair.h"
#include "config/VlanWorkflow.h"
#include "config/ui/CAddRemoveVLANDlg.h"
#include "config/ui/CNICPageSetting.h"
#include "config/ui/CVLANPropertyDlg.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/ui/AppServices.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"

namespace qora {

namespace {

constexpr DWORD kWatchLockWaitMs = 2000;
constexpr unsigned kStringFrameTitle = 310;
// How often the tree is compared with the VLANs the machine holds (a few registry reads).
constexpr int kVlanFollowMs = 2000;
// Set while a VLAN command shows its progress; the commands do nothing meanwhile.
bool g_commandRunning = false;

// Also keeps the address-watch timer off the watch list while the command edits it: its
// message boxes run the event loop, in which the timer would otherwise fire.
struct CommandScope {
    QPointer<CMainFrame> frame;
    explicit CommandScope(CMainFrame* f) : frame(f) {
        g_commandRunning = true;
        frame->addressWatch().setBusy(true);
    }
    ~CommandScope() {
        g_commandRunning = false;
        if (frame) frame->addressWatch().setBusy(false);
    }
};

// The host of a command run from the main frame: its address watch and right-hand view.
void wire(PlatformVlanHost& host, CMainFrame* frame) {
    QPointer<CMainFrame> f(frame);
    host.onWatchAdd = [f](TreeItemId id) {
        if (f) f->watchAddresses({id});
    };
    host.onWatchRemove = [f](TreeItemId id) {
        if (!f) return;
        AddressWatch::Lock lock(f->addressWatch(), kWatchLockWaitMs);
        f->addressWatch().remove(id);
    };
    host.onRefreshPages = [f] {
        if (f) f->refreshRightView();
    };
    // The tree was out of date: read it again (after the command's message was seen).
    host.onRefreshTree = [f] {
        if (f)
            QTimer::singleShot(0, f.data(), [f] {
                if (f) f->refreshNicList();
            });
    };
}

// True when every VLAN-capable adapter of the tree shows the VLANs the machine holds.
bool treeCurrent(AdapterTreeModel& tree) {
    const auto top = tree.children(NoItem);
    if (top.empty()) return true;
    for (TreeItemId a : tree.children(top.front()))
        if (const NicRecord* r = tree.record(a); r && r->kind == NicRecord::KindAdapter && r->vlanFlag)
            if (!vlan::TreeMatchesStored(tree, a)) return false;
    return true;
}

// Follows VLAN changes made by other programs: the tree is read again when it no longer shows
// what the machine holds. Never while a command or a dialog works on the tree's items.
void followVlanChanges(CMainFrame* frame) {
    auto* timer = new QTimer(frame);
    timer->setObjectName("vlanFollow");
    QObject::connect(timer, &QTimer::timeout, frame, [frame] {
        if (g_commandRunning || QApplication::activeModalWidget() || frame->removalInProgress()) return;
        if (!treeCurrent(frame->tree()->model())) frame->refreshNicList();
    });
    timer->start(kVlanFollowMs);
}

// Each tree fill: the program's first puts right what interrupted VLAN commands left before
// the VLANs are read (and tells the user afterwards); every frame follows later changes.
void beforeVlanItemsRead() {
    static bool first = true;
    std::vector<std::string> repairs;
    if (std::exchange(first, false)) repairs = RepairVlanState();
    QTimer::singleShot(0, qApp, [repairs] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* frame = qobject_cast<CMainFrame*>(w); frame && !frame->findChild<QTimer*>("vlanFollow"))
                followVlanChanges(frame);
        if (!repairs.empty())
            platform().ui().messageBox(RepairReport(repairs), str(kStringFrameTitle), MbIcon::Information,
                                       MbButtons::Ok);
    });
}

void addRemoveVlan(CMainFrame& frameRef, TreeItemId target) {
    CMainFrame* frame = &frameRef;
    if (g_commandRunning) return;
    AdapterTreeModel& tree = frame->tree()->model();
    const NicRecord* r = tree.record(target);
    if (!r || r->kind != NicRecord::KindAdapter || !r->vlanFlag) return;
    VlanEditList list(tree, target, VlanCapacity(vlan::QueryVlanMaximum(r->serviceName)));
    CAddRemoveVLANDlg dlg(list, QString::fromStdString(tree.item(target)->text), frame);
    if (dlg.exec() != QDialog::Accepted) return;
    CommandScope busy(frame);
    PlatformVlanHost host(tree);
    wire(host, frame);
    if (ApplyVlanEdits(tree, list, host, osInfo()) != VlanOutcome::Stale) frame->vlanItemsChanged();
}

void removeVlan(CMainFrame& frameRef, TreeItemId target) {
    CMainFrame* frame = &frameRef;
    if (g_commandRunning) return;
    AdapterTreeModel& tree = frame->tree()->model();
    CommandScope busy(frame);
    PlatformVlanHost host(tree);
    wire(host, frame);
    if (RemoveVlanItem(tree, target, host, osInfo()) == VlanOutcome::Done) frame->vlanItemsChanged();
}

void changeVlan(CMainFrame& frameRef, TreeItemId target) {
    CMainFrame* frame = &frameRef;
    if (g_commandRunning) return;
    AdapterTreeModel& tree = frame->tree()->model();
    const NicRecord* r = tree.record(target);
    if (!r || r->kind != NicRecord::KindVlan) return;
    CVLANPropertyDlg dlg(tree, target, frame);
    if (dlg.exec() != QDialog::Accepted) return;
    CommandScope busy(frame);
    PlatformVlanHost host(tree);
    wire(host, frame);
    if (ChangeVlanItem(tree, target, dlg.vlanId(), dlg.vlanName(), host) == VlanOutcome::Done)
        frame->vlanItemsChanged();
}

}  // namespace

void installConfigPages(AppServices& services) {
    services.pages.setCreator(PageSlot::Setting, [](NicRecord& record, QWidget* parent) -> CPropertyViewPage* {
        return new CNICPageSetting(record, parent);
    });
    services.addVlanItems = [](AdapterTreeModel& tree) {
        beforeVlanItemsRead();
        vlan::ReadVlanItems(tree, osInfo());
    };
    services.commands.set(ids::ID_NIC_VLAN, addRemoveVlan);
    services.commands.set(ids::ID_VLAN_REMOVE, removeVlan);
    services.commands.set(ids::ID_VLAN_PROPERTIES, changeVlan);
}

}  // namespace qora
