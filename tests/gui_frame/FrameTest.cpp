// The main frame on simulated machines, offscreen.
#include <QCheckBox>
#include <QDialog>
#include <QMenuBar>
#include <QProcess>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"
#include "config/DeviceRestart.h"
#include "config/access/NetCfgAccess.h"
#include "config/VlanModel.h"
#include "info/ui/CNICPropertyView.h"
#include "info/ui/InfoPages.h"
#include "monitor/MonitorIds.h"
#include "platform/WindowMessaging.h"
#include "resources/ProgramMessages.h"
#include "resources/StringTable.h"
#include "shell/AppLifecycle.h"
#include "shell/BusyState.h"
#include "shell/FrameIds.h"
#include "shell/InternalOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/ui/CAnsNICListView.h"
#include "shell/ui/CCaptionComputerView.h"
#include "shell/ui/CCaptionTabNICView.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"
#include "sim/DeviceState.h"
#include "sim/SimDhcp.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

// A frame on a fresh machine, with scripted message boxes.
struct FrameOn {
    test::TempMachine machine;
    // Non-owning pointer: the constructor hands ownership to platform(). Tests queue answers on it
    // and read the boxes and progress log it records.
    ScriptedUserInteraction* ui;
    AppServices services;
    // Declared before frame because the frame is built from *life. Members are destroyed in
    // reverse order, so the frame also goes before the lifecycle.
    std::unique_ptr<AppLifecycle> life;
    std::unique_ptr<CMainFrame> frame;

    // Clears the OS info cache and both internal options so each frame starts from the profile
    // alone and not from what an earlier FrameOn left behind. The scripted interaction is
    // installed before the frame is built, so the frame uses it from its first call onward. A
    // failed create() throws, so no test runs against a half-built frame.
    explicit FrameOn(const char* profile) : machine(profile) {
        resetOsInfo();
        InternalOptions::setOidTooltips(false);
        InternalOptions::setShowAllNics(false);
        auto scripted = std::make_unique<ScriptedUserInteraction>();
        ui = scripted.get();
        platform().setUi(std::move(scripted));
        life = std::make_unique<AppLifecycle>(WindowSpace::current());
        frame = std::make_unique<CMainFrame>(*life, services);
        if (!frame->create()) throw std::runtime_error("frame not created");
    }
    // The frame is reset first, so its teardown runs while the helper library and OS info are
    // still in place. Both are then released, so the next FrameOn, possibly on another profile,
    // starts fresh.
    ~FrameOn() {
        frame.reset();
        DeviceRestart::FreeHelperLibrary();
        resetOsInfo();
    }

    // Dereferences without a check. This is only valid because the constructor throws when
    // create() fails.
    CNICTreeView& tree() { return *frame->tree(); }
    // A handle of -1 on the returned record means the adapter is not open; the tests read it after
    // each selection change.
    NicRecord* record(TreeItemId id) { return tree().model().record(id); }
    std::vector<TreeItemId> adapters() { return tree().model().adapterIds(); }
    // Linear scan comparing item text exactly; the first match wins. NoItem when nothing matches,
    // which is how the tests assert that an adapter is gone.
    TreeItemId adapterNamed(const char* text) {
        for (TreeItemId id : adapters())
            if (tree().model().item(id)->text == text) return id;
        return NoItem;
    }
    // Menu-bar titles with "-" in front of the greyed ones.
    QStringList bar() {
        QStringList out;
        // Example: at My Computer on "default" this yields {"&My Computer", "-&NIC", "-&VLAN",
        // "&Help"}.
        for (QAction* a : frame->menuBar()->actions()) out << (a->isEnabled() ? "" : "-") + a->text();
        return out;
    }
};

// Declared here and defined in the second unnamed namespace below. Both blocks are the same
// namespace within this file, so the tests above the definitions can call them.
bool waitFor(const std::function<bool()>& cond, int ms);
QProcessEnvironment envFor(const test::TempMachine& m);

// Device instance paths of the two simulated adapters, used to ask the simulated machine about
// device presence and restarts directly rather than through the tree.
const char* kGe1001 = "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_01\\4&2A8C1B5&0&18F0";
const char* kFe1002 = "PCI\\VEN_1F3D&DEV_1002&SUBSYS_00011F3D&REV_02\\4&2A8C1B5&0&20F0";

}  // namespace

// Each private slot is one QtTest case. A slot ending in _data supplies the rows for the slot of
// the same name without that suffix.
class FrameTest : public QObject {
    Q_OBJECT
private slots:
    void treeShowsComputerAndAdapters();
    void menusFollowSelectionPerSystem_data();
    void menusFollowSelectionPerSystem();
    void contextMenuTargets_data();
    void contextMenuTargets();
    void selectionOpensAndClosesTheCurrentAdapter();
    void removeFromContextMenuActsOnItsTarget();
    void rightClickOpensMenuWithoutMovingSelection();
    void removeAnsweredNoOrOnNT4RemovesNothing();
    void removeOn98GoesThroughHelperLibrary();
    void restartAndResumeKeepCurrentAdapterUsable();
    void trayCheckFollowsMonitor();
    void addressWatchRound();
    void refreshKeepsSelectionAndWatch();
    void busyGreysTreeAndAdapterMenu();
    void vlanCarryingAdapterViewHasNoWakeUpTabAndTheFramesFont();
    void showAllNicsOptionRefreshesTree();
    void acceleratorOpensInternalSettingOnce();
    void trayToggleStartsAndClosesTheRealMonitor();
    void closeRemovesUnusedIntermediateDriver();
    void secondInstanceEndsAndFirstStays();
    void strangerTitledWindowDoesNotStopStart();
    void programsRefuseToStartWithout_data();
    void programsRefuseToStartWithout();
    void controlItemStartsTheMainProgram();
};

void FrameTest::treeShowsComputerAndAdapters() {
    FrameOn f("default");
    const TreeItemId root = f.tree().model().rootId();
    QVERIFY(root != NoItem);
    QCOMPARE(QString::fromStdString(f.tree().model().item(root)->text), QString("My Computer"));
    QVERIFY(f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter") != NoItem);
    QVERIFY(f.adapterNamed("QORA FE1002 Fast Ethernet Adapter") != NoItem);
    // The Qt tree mirrors the model item for item.
    QCOMPARE(f.tree().topLevelItemCount(), 1);
    // The single top-level item is the root, so its child count must equal the model's adapter
    // count.
    QCOMPARE(f.tree().topLevelItem(0)->childCount(), int(f.adapters().size()));
    // The root's first child is selected at start, and its view fills the right pane.
    QCOMPARE(f.tree().selectedId(), f.tree().model().children(root).front());
    QVERIFY(qobject_cast<CCaptionTabNICView*>(f.frame->rightView()));
    QCOMPARE(f.frame->windowTitle(), QString("PELTRO"));
    QCOMPARE(f.frame->size(), QSize(640, 472));
}

// One row per profile. On "win98se" the VLAN menu disappears entirely, and on "nt4" the NIC menu
// does too. The VLAN panes show only where a VLAN menu exists.
void FrameTest::menusFollowSelectionPerSystem_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("atComputer");
    QTest::addColumn<QStringList>("atAdapter");
    QTest::addColumn<bool>("vlanPanes");
    QTest::newRow("default") << "default" << QStringList{"&My Computer", "-&NIC", "-&VLAN", "&Help"}
                             << QStringList{"-&My Computer", "&NIC", "-&VLAN", "&Help"} << true;
    // Its one adapter can carry VLANs.
    QTest::newRow("win2000") << "win2000" << QStringList{"&My Computer", "-&NIC", "-&VLAN", "&Help"}
                             << QStringList{"-&My Computer", "&NIC", "-&VLAN", "&Help"} << true;
    QTest::newRow("win98se") << "win98se" << QStringList{"&My Computer", "-&NIC", "&Help"}
                             << QStringList{"-&My Computer", "&NIC", "&Help"} << false;
    QTest::newRow("nt4") << "nt4" << QStringList{"&My Computer", "&Help"} << QStringList{"-&My Computer", "&Help"}
                         << false;
}

void FrameTest::menusFollowSelectionPerSystem() {
    QFETCH(QString, profile);
    QFETCH(QStringList, atComputer);
    QFETCH(QStringList, atAdapter);
    QFETCH(bool, vlanPanes);
    // The temporary string lives until the end of the full expression, so the c_str pointer is
    // valid for the whole constructor call.
    FrameOn f(profile.toStdString().c_str());
    // isVisibleTo compares against the frame itself, so the check holds even though the frame is
    // never shown in this test.
    QCOMPARE(f.frame->vlanPanes()->isVisibleTo(f.frame.get()), vlanPanes);
    f.tree().selectId(f.tree().model().rootId());
    QCOMPARE(f.bar(), atComputer);
    f.tree().selectId(f.adapters().front());
    QCOMPARE(f.bar(), atAdapter);
    // find returns null where the bar has no NIC menu ("nt4"), and the source check is skipped
    // there.
    if (auto* nic = f.frame->menuRules().find(TopMenu::Nic)) {
        // The adapter menu is the adapter's context menu.
        NicRecord* r = f.record(f.adapters().front());
        QCOMPARE(nic->source, r->vlanFlag ? ids::IDR_POPUP_NIC_VLAN : ids::IDR_POPUP_NIC);
    }
}

// The adapter text differs per profile ("[1]" before or after the name), so each row gives the
// exact item text. An adapterMenu of 0 means the item has no context menu.
void FrameTest::contextMenuTargets_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<unsigned>("computerMenu");
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<unsigned>("adapterMenu");
    QTest::newRow("default, vlan-capable") << "default" << ids::IDR_POPUP_COMPUTER_VLAN
                                           << "QORA GE1001 Gigabit Ethernet Adapter" << ids::IDR_POPUP_NIC_VLAN;
    QTest::newRow("default, plain") << "default" << ids::IDR_POPUP_COMPUTER_VLAN << "QORA FE1002 Fast Ethernet Adapter"
                                    << ids::IDR_POPUP_NIC;
    QTest::newRow("win98se") << "win98se" << ids::IDR_POPUP_COMPUTER << "[1] QORA FE1002 Fast Ethernet Adapter"
                             << ids::IDR_POPUP_NIC;
    QTest::newRow("nt4") << "nt4" << ids::IDR_POPUP_COMPUTER << "QORA FE1002 Fast Ethernet Adapter [1]" << 0u;
}

void FrameTest::contextMenuTargets() {
    QFETCH(QString, profile);
    QFETCH(unsigned, computerMenu);
    QFETCH(QString, adapter);
    QFETCH(unsigned, adapterMenu);
    FrameOn f(profile.toStdString().c_str());
    QCOMPARE(f.frame->contextMenuIdFor(f.tree().model().rootId()), computerMenu);
    const TreeItemId item = f.adapterNamed(adapter.toStdString().c_str());
    QVERIFY(item != NoItem);
    QCOMPARE(f.frame->contextMenuIdFor(item), adapterMenu);
}

void FrameTest::selectionOpensAndClosesTheCurrentAdapter() {
    FrameOn f("default");
    const TreeItemId a = f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter");
    const TreeItemId b = f.adapterNamed("QORA FE1002 Fast Ethernet Adapter");
    // Selecting an adapter opens it; selecting another closes the first. Only the current adapter
    // holds a handle, and the session is open only while an adapter is selected.
    f.tree().selectId(a);
    QVERIFY(f.record(a)->handle != -1);
    QVERIFY(AdapterSession::isOpen());
    f.tree().selectId(b);
    QCOMPARE(f.record(a)->handle, -1);
    QVERIFY(f.record(b)->handle != -1);
    auto* view = qobject_cast<CCaptionTabNICView*>(f.frame->rightView());
    QVERIFY(view);
    QCOMPARE(&view->record(), f.record(b));
    f.tree().selectId(f.tree().model().rootId());
    QCOMPARE(f.record(b)->handle, -1);
    QVERIFY(!AdapterSession::isOpen());
    QVERIFY(qobject_cast<CCaptionComputerView*>(f.frame->rightView()));
    // Choosing an entry of the Management NIC list selects its item in the tree.
    auto* list = f.frame->nicList();
    QVERIFY(list->count() >= 1);
    // Emitting the signal directly has the same effect as the user choosing the entry in the list.
    emit list->entryChosen(list->idAt(0));
    QCOMPARE(f.tree().selectedId(), list->idAt(0));
    // An item deleted while selected takes its view with it.
    f.tree().model().remove(list->idAt(0));
    QCOMPARE(f.tree().selectedId(), NoItem);
    QVERIFY(!qobject_cast<CCaptionTabNICView*>(f.frame->rightView()));
}

void FrameTest::removeFromContextMenuActsOnItsTarget() {
    FrameOn f("default");
    const TreeItemId keep = f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter");
    const TreeItemId gone = f.adapterNamed("QORA FE1002 Fast Ethernet Adapter");
    f.tree().selectId(keep);
    // The adapter to be removed is put on the address watch first, so the test can show that
    // removal also takes it off the watch.
    f.frame->watchAddresses({gone});
    // One scripted Yes answers the single confirmation box checked below.
    f.ui->answers = {MbAnswer::Yes};
    f.frame->onContextCommand(ids::ID_NIC_REMOVE, gone);

    QCOMPARE(f.ui->boxes.size(), size_t(1));
    QCOMPARE(f.ui->boxes[0].text, str(sid::ConfirmRemoveNic));
    QVERIFY(f.ui->boxes[0].icon == MbIcon::Question);
    // Progress log entries carry a "text:" prefix for text updates; the done message must be among
    // them.
    QVERIFY(std::find(f.ui->progressLog.begin(), f.ui->progressLog.end(), "text:" + str(sid::RemovingNicDone)) !=
            f.ui->progressLog.end());
    QCOMPARE(f.tree().selectedId(), keep);  // the selection stays
    QVERIFY(f.record(keep)->handle != -1);
    QCOMPARE(f.adapterNamed("QORA FE1002 Fast Ethernet Adapter"), NoItem);
    QVERIFY(!f.frame->addressWatch().contains(gone));
    QVERIFY(!sim::devicePresent(f.machine.context(), kFe1002));
    // The packet driver no longer lists it either.
    f.frame->onCommand(ids::ID_REFRESH_NIC_LIST);
    QCOMPARE(f.adapterNamed("QORA FE1002 Fast Ethernet Adapter"), NoItem);
    QVERIFY(f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter") != NoItem);

    // Removing the selected adapter moves the selection to My Computer first.
    f.ui->answers = {MbAnswer::Yes};
    const TreeItemId selected = f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter");
    f.tree().selectId(selected);
    // onCommand carries no target, so it acts on the current selection; the selection moves to the
    // root before the item is removed.
    f.frame->onCommand(ids::ID_NIC_REMOVE);
    QCOMPARE(f.tree().selectedId(), f.tree().model().rootId());
    QVERIFY(qobject_cast<CCaptionComputerView*>(f.frame->rightView()));
    QCOMPARE(f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter"), NoItem);
}

void FrameTest::rightClickOpensMenuWithoutMovingSelection() {
    FrameOn f("default");
    // The frame is shown so the tree has real item geometry and the popup can become active.
    f.frame->show();
    const TreeItemId selected = f.adapterNamed("QORA FE1002 Fast Ethernet Adapter");
    const TreeItemId clicked = f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter");
    f.tree().selectId(selected);
    QString menuName;
    // Acts once the menu is up (the menu runs its own event loop).
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) return;
        poll.stop();
        menuName = popup->objectName();
        auto* menu = qobject_cast<QMenu*>(popup);
        // Menu actions are named "action<command id>", which lets the remove entry be found
        // without relying on its text.
        for (QAction* a : menu->actions())
            if (a->objectName() == QString("action%1").arg(ids::ID_NIC_REMOVE)) {
                f.ui->answers = {MbAnswer::Yes};
                a->trigger();
            }
        // Closing the popup ends the menu's loop, so sendEvent returns and the checks below run.
        popup->close();
    });
    poll.start();
    const QRect rect = f.tree().visualItemRect(f.tree().itemOf(clicked));
    // The right click on its own must not move the selection. The context-menu event is then
    // delivered explicitly at the same point to open the menu.
    QTest::mouseClick(f.tree().viewport(), Qt::RightButton, {}, rect.center());
    QContextMenuEvent ev(QContextMenuEvent::Mouse, rect.center(), f.tree().viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(f.tree().viewport(), &ev);
    // Popups are named "contextMenu<resource id>". The clicked adapter is VLAN-capable on
    // "default", so it gets the VLAN variant.
    QCOMPARE(menuName, QString("contextMenu%1").arg(ids::IDR_POPUP_NIC_VLAN));
    QCOMPARE(f.tree().selectedId(), selected);
    QCOMPARE(f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter"), NoItem);
    QVERIFY(f.adapterNamed("QORA FE1002 Fast Ethernet Adapter") != NoItem);
}

void FrameTest::removeAnsweredNoOrOnNT4RemovesNothing() {
    {
        FrameOn f("default");
        const auto before = f.adapters().size();
        f.ui->answers = {MbAnswer::No};
        f.frame->onContextCommand(ids::ID_NIC_REMOVE, f.adapters().back());
        QCOMPARE(f.adapters().size(), before);
        // Answering No leaves no progress shown, nothing removed, and no removal left marked as in
        // progress.
        QVERIFY(f.ui->progressLog.empty());
        QVERIFY(!f.frame->removalInProgress());
    }
    {
        FrameOn f("nt4");
        const auto before = f.adapters().size();
        f.ui->answers = {MbAnswer::Yes};
        f.frame->onContextCommand(ids::ID_NIC_REMOVE, f.adapters().front());
        // On "nt4" the confirmation and the progress both appear, yet the adapter count does not
        // change.
        QCOMPARE(f.ui->boxes.size(), size_t(1));
        QVERIFY(!f.ui->progressLog.empty());
        QCOMPARE(f.adapters().size(), before);
    }
}

void FrameTest::removeOn98GoesThroughHelperLibrary() {
    FrameOn f("win98se");
    // On this profile the helper library is loaded while the frame is up. Closing the frame must
    // release it back to 0, as the last check shows.
    QVERIFY(DeviceRestart::HelperLibrary() >= 32);
    f.ui->answers = {MbAnswer::Yes};
    f.frame->onContextCommand(ids::ID_NIC_REMOVE, f.adapters().front());
    // Removing the front adapter empties the list, so this profile lists exactly one adapter, the
    // one at kFe1002.
    QVERIFY(f.adapters().empty());
    QVERIFY(!sim::devicePresent(f.machine.context(), kFe1002));
    f.frame->onCommand(ids::ID_REFRESH_NIC_LIST);
    QVERIFY(f.adapters().empty());
    f.frame->close();
    QCOMPARE(DeviceRestart::HelperLibrary(), ModuleHandle(0));
}

void FrameTest::restartAndResumeKeepCurrentAdapterUsable() {
    FrameOn f("default");
    const TreeItemId a = f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter");
    f.tree().selectId(a);
    NicRecord* r = f.record(a);
    QCOMPARE(DeviceRestart::Restart(*r), 1);
    QVERIFY(r->handle != -1);
    std::uint32_t v = 0;
    // A status of 0 is success. The same query is repeated after suspend to show the handle became
    // invalid.
    QCOMPARE(AdapterSession::QueryDword(0x00010103, v), 0u);
    // The machine sleeps and wakes through its power broadcast (a real window message from
    // another process): sleeping drops the open handle, only the frame's reopen on resume
    // makes the adapter answer again.
    auto power = [&](const char* event) {
        QProcess sim;
        sim.setProcessEnvironment(envFor(f.machine));
        sim.start(QORACTL_PROGRAM, {"sim", r->serviceName, QString("power=") + event});
        QVERIFY(waitFor([&] { return sim.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(sim.exitCode(), 0);
    };
    power("suspend");
    QCOMPARE(AdapterSession::QueryDword(0x00010103, v), ndis::NDIS_STATUS_INVALID_HANDLE);
    power("resume");
    QVERIFY(r->handle != -1);
    QCOMPARE(AdapterSession::QueryDword(0x00010103, v), 0u);
    // The frame answers the suspend query with 1.
    QCOMPARE(f.frame->onPowerBroadcast(4 /* suspend query */), 1L);
}

void FrameTest::addressWatchRound() {
    FrameOn f("default");
    const TreeItemId dhcp = f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter");
    const TreeItemId fixed = f.adapterNamed("QORA FE1002 Fast Ethernet Adapter");
    f.tree().selectId(fixed);
    f.frame->watchAddresses({dhcp, fixed});
    // Adding items to the watch starts the address timer.
    QVERIFY(f.frame->addressTimerActive());
    const auto dhcpBefore = sim::deviceRestartGeneration(f.machine.context(), kGe1001);
    const auto before = sim::deviceRestartGeneration(f.machine.context(), kFe1002);
    // One round without waiting for the timer: the DHCP adapter is left alone and the fixed one is
    // restarted. The watch is then empty, so the timer stops.
    f.frame->runAddressWatchRound();
    // Both leave the watch; only the fixed-address adapter is restarted, and it stays usable.
    QVERIFY(f.frame->addressWatch().empty());
    QVERIFY(!f.frame->addressTimerActive());
    QCOMPARE(sim::deviceRestartGeneration(f.machine.context(), kGe1001), dhcpBefore);
    QVERIFY(sim::deviceRestartGeneration(f.machine.context(), kFe1002) > before);
    QVERIFY(f.record(fixed)->handle != -1);
}

// "Refresh NIC List" from My Computer stays there, and an adapter still waiting for its
// DHCP address stays watched under its new item.
void FrameTest::refreshKeepsSelectionAndWatch() {
    FrameOn f("default");
    // Holding DHCP keeps the restarted adapter without an address, so it is still on the watch
    // when the list is refreshed.
    sim::dhcp::hold(f.machine.context(), true);
    const TreeItemId dhcp = f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter");
    QVERIFY(DeviceRestart::Restart(*f.record(dhcp)) != 0);
    f.frame->watchAddresses({dhcp});
    f.tree().selectId(f.tree().model().rootId());
    f.frame->onCommand(ids::ID_REFRESH_NIC_LIST);
    QCOMPARE(f.tree().selectedId(), f.tree().model().rootId());
    QVERIFY(qobject_cast<CCaptionComputerView*>(f.frame->rightView()));
    const TreeItemId again = f.adapterNamed("QORA GE1001 Gigabit Ethernet Adapter");
    // Refreshing rebuilds the tree, so the same adapter comes back under a new id. The watch must
    // follow it to that id.
    QVERIFY(again != dhcp);
    QCOMPARE(f.frame->addressWatch().items(), std::vector<TreeItemId>{again});
    QVERIFY(f.frame->addressTimerActive());
    sim::dhcp::hold(f.machine.context(), false);
    // Releasing the hold and answering at once lets the next round find the address and clear the
    // watch.
    sim::dhcp::answerNow(f.machine.context());
    f.frame->runAddressWatchRound();
    QVERIFY(f.frame->addressWatch().empty());
}

void FrameTest::busyGreysTreeAndAdapterMenu() {
    FrameOn f("default");
    f.tree().selectId(f.adapters().front());
    QVERIFY(f.bar().contains("&NIC"));
    // Setting busy greys the NIC menu and disables the tree; clearing it restores both.
    f.services.busy().set(true);
    QVERIFY(f.bar().contains("-&NIC"));
    QVERIFY(!f.tree().isEnabled());
    f.services.busy().set(false);
    QVERIFY(f.bar().contains("&NIC"));
    QVERIFY(f.tree().isEnabled());
}

void FrameTest::vlanCarryingAdapterViewHasNoWakeUpTabAndTheFramesFont() {
    FrameOn f("default");
    // Info pages and the VLAN reader are installed on the services, so the refresh below builds
    // VLAN items and property pages.
    installInfoPages(f.services);
    f.services.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    QProcess ctl;
    QProcessEnvironment env = envFor(f.machine);
    env.insert("QORA_TIME_SCALE", "1000");
    ctl.setProcessEnvironment(env);
    // Adds VLAN 5 named "Sales" to the GE1001 adapter through the control program in a child
    // process on the same machine. "--yes" is passed with the arguments.
    ctl.start(QORACTL_PROGRAM, {"vlan", "add", "QORA GE1001 Gigabit Ethernet Adapter", "5", "Sales", "--yes"});
    QVERIFY(ctl.waitForFinished(60000));
    QCOMPARE(ctl.exitCode(), 0);
    QFont distinct = f.frame->font();
    // Five points larger than the frame's own font, so the check below can only pass if the views
    // take the frame's font.
    distinct.setPointSize(distinct.pointSize() + 5);
    f.frame->setFont(distinct);
    // Refreshing after the VLAN add and the font change makes the views created below reflect
    // both.
    f.frame->onCommand(ids::ID_REFRESH_NIC_LIST);

    const struct {
        const char* adapter;
        bool wakeUp;
    } cases[] = {{"QORA GE1001 Gigabit Ethernet Adapter", false}, {"QORA FE1002 Fast Ethernet Adapter", true}};
    for (const auto& c : cases) {
        const TreeItemId id = f.adapterNamed(c.adapter);
        QVERIFY2(id != NoItem, c.adapter);
        f.tree().selectId(id);
        auto* caption = qobject_cast<CCaptionTabNICView*>(f.frame->rightView());
        QVERIFY(caption);
        auto* view = qobject_cast<CNICPropertyView*>(caption->propertyView());
        QVERIFY(view);
        QStringList tabs;
        for (int i = 0; i < view->pageCount(); ++i) tabs << view->tabWidget()->tabText(i);
        QCOMPARE(tabs.contains("Wake-up Packet"), c.wakeUp);
        QCOMPARE(view->font().pointSize(), distinct.pointSize());
        QCOMPARE(view->page(0)->font().pointSize(), distinct.pointSize());
    }
}

void FrameTest::showAllNicsOptionRefreshesTree() {
    FrameOn f("default");
    QCOMPARE(f.adapterNamed("Generic PCI Fast Ethernet Adapter"), NoItem);
    // The first argument is the OID tooltip option and the second is show-all. Enabling show-all
    // refreshes the tree at once, bringing in the generic adapter while keeping a selection.
    f.frame->setOptions(false, true);
    QVERIFY(f.adapterNamed("Generic PCI Fast Ethernet Adapter") != NoItem);
    QVERIFY(f.tree().selectedId() != NoItem);
    f.frame->setOptions(true, false);
    QVERIFY(f.frame->oidTooltips());
    QCOMPARE(f.adapterNamed("Generic PCI Fast Ethernet Adapter"), NoItem);
}

void FrameTest::acceleratorOpensInternalSettingOnce() {
    FrameOn f("default");
    f.frame->show();
    // The frame must be exposed and active for the Ctrl+Alt+S key click to reach its shortcut.
    QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
    f.frame->activateWindow();
    int opened = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Waits until the modal dialog named CInternalSettingDlg is up; any other modal is
        // ignored.
        if (!modal || modal->objectName() != "CInternalSettingDlg") return;
        poll.stop();
        ++opened;
        // A second request while the dialog is open does nothing.
        f.frame->onCommand(ids::ID_INTERNAL_SETTING);
        auto* box = modal->findChildren<QCheckBox*>().at(1);
        box->setChecked(true);  // "Show all NIC ..."
        // Accepting applies the checked option, which the checks after the key click observe
        // through showAllNics and the tree.
        qobject_cast<QDialog*>(modal)->accept();
    });
    poll.start();
    QTest::keyClick(f.frame.get(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    // The nested request inside the dialog did not open a second one, so the count stays 1.
    QCOMPARE(opened, 1);
    QVERIFY(f.frame->showAllNics());
    QVERIFY(f.adapterNamed("Generic PCI Fast Ethernet Adapter") != NoItem);
}

void FrameTest::trayCheckFollowsMonitor() {
    FrameOn f("default");
    QAction* tray = f.frame->action(ids::ID_TRAY_ICON);
    QVERIFY(tray);
    // Atomic because the endpoint runs its handler on its own thread.
    std::atomic<int> closes{0};
    // A threaded window titled "QORAMon" answers the check-monitor message with the presence
    // answer and counts close-monitor messages whose wParam is 0.
    auto monitor = std::make_unique<WindowEndpoint>(
        "QORAMon",
        [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
            if (msg == AppLifecycle::checkMonMessage()) return msg::PresenceAnswer;
            if (msg == AppLifecycle::closeMonMessage() && w == 0) ++closes;
            return 0;
        },
        WindowEndpoint::Mode::Threaded);
    QMenu* computerMenu = f.frame->menuBar()->actions().front()->menu();
    // The tray check is set when the My Computer menu is about to show, from whether a monitor
    // answers at that moment.
    emit computerMenu->aboutToShow();
    QVERIFY(tray->isChecked());
    // Triggering while checked asks the monitor to close; exactly one close message must arrive.
    tray->trigger();
    QCOMPARE(closes.load(), 1);
    monitor.reset();
    // With the window gone, no monitor answers, so the check clears.
    emit computerMenu->aboutToShow();
    QVERIFY(!tray->isChecked());
}

void FrameTest::trayToggleStartsAndClosesTheRealMonitor() {
    FrameOn f("default");
    QAction* tray = f.frame->action(ids::ID_TRAY_ICON);
    QVERIFY(!f.life->monitorRunning());
    tray->trigger();  // starts the monitor program found beside this one
    // The monitor starts asynchronously, so its presence is polled for up to 30 seconds; its exit
    // is polled the same way.
    QVERIFY(waitFor([&] { return f.life->monitorRunning(); }, 30000));
    tray->trigger();  // and closes it again
    QVERIFY(waitFor([&] { return !f.life->monitorRunning(); }, 30000));
}

void FrameTest::closeRemovesUnusedIntermediateDriver() {
    FrameOn f("default");
    // 0 means the install succeeded. The driver is installed with nothing using it, and closing
    // the frame must remove it.
    QCOMPARE(InstallIntermediateDriver(), 0);
    QVERIFY(NetCfgIsInstalled(kIntermediateProtocolId));
    f.frame->close();
    QVERIFY(!NetCfgIsInstalled(kIntermediateProtocolId));
}

namespace {

QProcessEnvironment envFor(const test::TempMachine& m) {
    // Starts from the test's own environment, so a child sees the same simulated machine profile
    // and state directory and runs offscreen. Callers may override or remove these entries
    // afterward.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QORA_MACHINE", QString::fromStdString(m.profile()));
    env.insert("QORA_STATE_DIR", QString::fromStdString(m.stateDir()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Polls every 50 ms with qWait, which keeps processing events, so signals and window messages
// reach the frame while waiting. A last cond() after the deadline counts a condition that turned
// true at the end. With ms = 30000 it polls about 600 times.
bool waitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (cond()) return true;
        QTest::qWait(50);
    }
    return cond();
}

}  // namespace

void FrameTest::secondInstanceEndsAndFirstStays() {
    test::TempMachine m("default");
    AppLifecycle life(WindowSpace::current());
    QProcess first;
    first.setProcessEnvironment(envFor(m));
    first.start(QORADIAG_PROGRAM, {});
    QVERIFY(first.waitForStarted());
    // runningInstance becomes non-zero once the first program's window answers.
    QVERIFY(waitFor([&] { return life.runningInstance() != 0; }, 30000));

    QProcess second;
    second.setProcessEnvironment(envFor(m));
    second.start(QORADIAG_PROGRAM, {});
    // The second start must end on its own, with a normal exit and code 0, while the first keeps
    // running.
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    const HWND w = life.runningInstance();
    QVERIFY(w != 0);

    // "CloseExitQORADiag" ends the first.
    WindowSpace::current().postMessage(w, AppLifecycle::closeDiagMessage(), 0, 0);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
}

void FrameTest::strangerTitledWindowDoesNotStopStart() {
    test::TempMachine m("default");
    AppLifecycle life(WindowSpace::current());
    auto stranger = std::make_unique<WindowEndpoint>(
        "PELTRO", [](UINT, WPARAM, LPARAM) -> LRESULT { return 1; }, WindowEndpoint::Mode::Threaded);
    QProcess diag;
    diag.setProcessEnvironment(envFor(m));
    diag.start(QORADIAG_PROGRAM, {});
    QVERIFY(diag.waitForStarted());
    // The program opens its own window beside the stranger's: another window of that title,
    // which answers the presence query as only the program does.
    const HWND strangerWindow = stranger->handle();
    // Scans the window directory for ".title" files containing "PELTRO". Each file stem is read as
    // a hexadecimal window handle, the stranger's own handle is skipped, and the first remaining
    // window that answers the check message with the presence answer within 2 seconds is returned.
    // Returns 0 if none does.
    auto startedWindow = [&]() -> HWND {
        std::error_code ec;
        const std::string dir = WindowSpace::current().windowsDir();
        for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec)) {
            if (it->path().extension() != ".title") continue;
            QFile title(QString::fromStdString(it->path().string()));
            if (!title.open(QIODevice::ReadOnly) || title.readAll() != "PELTRO") continue;
            bool ok = false;
            const HWND w = QString::fromStdString(it->path().stem().string()).toLongLong(&ok, 16);
            if (!ok || w == strangerWindow) continue;
            auto answer = WindowSpace::current().sendMessage(w, AppLifecycle::checkDiagMessage(), 0, 0, 2000);
            if (answer && *answer == msg::PresenceAnswer) return w;
        }
        return 0;
    };
    QVERIFY(waitFor([&] { return startedWindow() != 0; }, 30000));
    QCOMPARE(diag.state(), QProcess::Running);
    // Once the stranger is gone, the started program is the one that answers.
    stranger.reset();
    // With the stranger closed, the lifecycle's lookup finds the started program, which is then
    // closed through its own message.
    QVERIFY(waitFor([&] { return life.runningInstance() != 0; }, 30000));
    WindowSpace::current().postMessage(life.runningInstance(), AppLifecycle::closeDiagMessage(), 0, 0);
    QVERIFY(diag.waitForFinished(30000));
}

void FrameTest::programsRefuseToStartWithout_data() {
    QTest::addColumn<QString>("program");
    // An entry such as "QORA_MACHINE=/x" sets the variable; a bare "DISPLAY" removes it.
    QTest::addColumn<QStringList>("environment");  // NAME=value sets, NAME alone removes
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");  // the start of what standard error says
    const QString noMachine = "QORA_MACHINE=/nonexistent/machine.json";
    // Keeps only the text before the first "%s". For example, "Cannot open %s" becomes "Cannot
    // open ", so the test compares the fixed part of the message.
    const auto upTo = [](unsigned id) { return QString::fromStdString(str(id)).section("%s", 0, 0); };
    QTest::newRow("QORADiag, no display")
        << QORADIAG_PROGRAM << QStringList{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"} << 2
        << QString::fromStdString(str(sid::NeedsDisplay));
    QTest::newRow("QORADiag, no machine")
        << QORADIAG_PROGRAM << QStringList{noMachine} << 1 << upTo(sid::MachineFailed);
#ifdef QORAMON_PROGRAM
    QTest::newRow("QORAMon, no machine") << QORAMON_PROGRAM << QStringList{noMachine} << 1
                                         << upTo(mon::sid::MachineError);
#endif
}

void FrameTest::programsRefuseToStartWithout() {
    QFETCH(QString, program);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    test::TempMachine m("default");
    QProcessEnvironment env = envFor(m);
    for (const QString& e : environment) {
        if (e.contains('=')) {
            // section('=', 1) runs to the end of the string, so a value that itself contains '='
            // is kept whole.
            env.insert(e.section('=', 0, 0), e.section('=', 1));
        } else {
            env.remove(e);
        }
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, {});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
    // A program that refused to start must leave no window answering as a running instance.
    QCOMPARE(AppLifecycle(WindowSpace::current()).runningInstance(), HWND(0));
}

void FrameTest::controlItemStartsTheMainProgram() {
#ifdef QORAMON_PROGRAM
    // "control" is built with the monitor, beside the programs; its item names the program.
    const QString control = QFileInfo(QORADIAG_PROGRAM).dir().filePath("control");
    test::TempMachine m("default");
    AppLifecycle life(WindowSpace::current());
    QProcess p;
    p.setProcessEnvironment(envFor(m));
    // The started program inherits these; pipes would close under it when control ends.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // "QORADiag.CPL" names the item to open; control must exit with 0 after starting the main
    // program.
    p.start(control, {"QORADiag.CPL"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(waitFor([&] { return life.runningInstance() != 0; }, 30000));
    WindowSpace::current().postMessage(life.runningInstance(), AppLifecycle::closeDiagMessage(), 0, 0);
    // The posted close must end the started program, so its window stops answering within the
    // wait.
    QVERIFY(waitFor([&] { return life.runningInstance() == 0; }, 30000));
#else
    QSKIP("the control program is built with the monitor");
#endif
}

// QTEST_MAIN builds the application object and runs every FrameTest slot. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(FrameTest)
#include "FrameTest.moc"
