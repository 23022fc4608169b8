#include "config/ui/ConfigPages.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <utility>

#include "config/ConfigIds.h"
#include "config/PlatformVlanHost.h"
#include "config/VlanCommands.h"
#include "config/VlanModel.h"
#include "config/VlanRepair.h"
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

// The main frame as the VLAN commands see it: its dialogs, address watch and right-hand view.
class FrameVlanWindow : public IVlanCommandWindow {
public:
    explicit FrameVlanWindow(CMainFrame& frame) : m_frame(&frame) {}

    AdapterTreeModel& tree() override { return m_frame->tree()->model(); }
    bool editVlans(VlanEditList& list, const std::string& adapterText) override {
        CAddRemoveVLANDlg dlg(list, QString::fromStdString(adapterText), m_frame);
        return dlg.exec() == QDialog::Accepted;
    }
    std::optional<VlanProperties> editProperties(TreeItemId vlan) override {
        CVLANPropertyDlg dlg(tree(), vlan, m_frame);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return VlanProperties{dlg.vlanId(), dlg.vlanName()};
    }
    void setCommandBusy(bool busy) override {
        if (m_frame) m_frame->addressWatch().setBusy(busy);
    }
    void connectHost(PlatformVlanHost& host) override {
        QPointer<CMainFrame> f = m_frame;
        host.onWatchAdd = [f](TreeItemId id) {
            if (f) f->watchAddresses({id});
        };
        host.onWatchRemove = [f](TreeItemId id) {
            if (!f) return;
            AddressWatch::Lock lock(f->addressWatch(), config::timer::WatchLockWaitMs);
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
    void vlanItemsChanged() override {
        if (m_frame) m_frame->vlanItemsChanged();
    }

private:
    QPointer<CMainFrame> m_frame;
};

// Follows VLAN changes made by other programs: the tree is read again when it no longer shows
// what the machine holds. Never while a command or a dialog works on the tree's items.
void followVlanChanges(CMainFrame& frameRef) {
    CMainFrame* frame = &frameRef;
    auto* timer = new QTimer(frame);
    QObject::connect(timer, &QTimer::timeout, frame, [frame] {
        if (vlanCommandRunning() || QApplication::activeModalWidget() || frame->removalInProgress()) return;
        if (!vlanTreeCurrent(frame->tree()->model())) frame->refreshNicList();
    });
    timer->start(config::timer::VlanFollowMs);
}

// Each tree fill: the program's first finishes or takes back what an interrupted VLAN command
// recorded in its journal before the VLANs are read, and tells the user afterwards.
void beforeVlanItemsRead() {
    static bool first = true;
    if (!std::exchange(first, false)) return;
    std::vector<std::string> repairs = RepairVlanState();
    if (repairs.empty()) return;
    QTimer::singleShot(0, qApp, [repairs] {
        platform().ui().messageBox(RepairReport(repairs), str(config::sid::ProgramTitle), MbIcon::Information,
                                   MbButtons::Ok);
    });
}

template <void (*Run)(IVlanCommandWindow&, TreeItemId)>
void onFrame(CMainFrame& frame, TreeItemId target) {
    FrameVlanWindow window(frame);
    Run(window, target);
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
    services.frameOpened.push_back(followVlanChanges);
    services.commands.set(ids::ID_NIC_VLAN, onFrame<runAddRemoveVlan>);
    services.commands.set(ids::ID_VLAN_REMOVE, onFrame<runRemoveVlan>);
    services.commands.set(ids::ID_VLAN_PROPERTIES, onFrame<runChangeVlan>);
}

}  // namespace qora
