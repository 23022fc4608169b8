#include "config/ui/ConfigPages.h"

#include <QPointer>

#include "config/PlatformVlanHost.h"
#include "config/VlanModel.h"
#include "config/VlanWorkflow.h"
#include "config/ui/CAddRemoveVLANDlg.h"
#include "config/ui/CNICPageSetting.h"
#include "config/ui/CVLANPropertyDlg.h"
#include "info/ui/PageSlots.h"
#include "shell/FrameIds.h"
#include "shell/OSInfo.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"

namespace qora {

namespace {

constexpr DWORD kWatchLockWaitMs = 2000;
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
    ApplyVlanEdits(tree, list, host, osInfo());
    frame->vlanItemsChanged();
}

void removeVlan(CMainFrame& frameRef, TreeItemId target) {
    CMainFrame* frame = &frameRef;
    if (g_commandRunning) return;
    AdapterTreeModel& tree = frame->tree()->model();
    CommandScope busy(frame);
    PlatformVlanHost host(tree);
    wire(host, frame);
    if (RemoveVlanCommand(tree, target, host, osInfo())) frame->vlanItemsChanged();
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
    if (ChangeVlanCommand(tree, target, dlg.vlanId(), dlg.vlanName(), host)) frame->vlanItemsChanged();
}

}  // namespace

void installConfigPages() {
    setPageCreator(PageSlot::Setting, [](NicRecord& record, QWidget* parent) -> CPropertyViewPage* {
        return new CNICPageSetting(record, parent);
    });
    CNICTreeView::setVlanItemSource([](AdapterTreeModel& tree) { vlan::ReadVlanItems(tree, osInfo()); });
    CMainFrame::setCommandHandler(ids::ID_NIC_VLAN, addRemoveVlan);
    CMainFrame::setCommandHandler(ids::ID_VLAN_REMOVE, removeVlan);
    CMainFrame::setCommandHandler(ids::ID_VLAN_PROPERTIES, changeVlan);
}

}  // namespace qora
