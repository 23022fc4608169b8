// The configuration area's widgets inside the main frame, offscreen.
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "adapter/EnumerateAdapters.h"
#include "adapter/QueryAdapterOnce.h"
#include "config/DeviceRestart.h"
#include "config/PlatformVlanHost.h"
#include "config/VlanModel.h"
#include "config/VlanWorkflow.h"
#include "config/access/NetCfgAccess.h"
#include "config/ui/CAddRemoveVLANDlg.h"
#include "config/ui/CNICPageSetting.h"
#include "config/ui/CVLANPropertyDlg.h"
#include "config/ui/ConfigPages.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "platform/WindowMessaging.h"
#include "resources/StringTable.h"
#include "shell/AppLifecycle.h"
#include "shell/FrameIds.h"
#include "shell/InternalOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/ui/CAnsVLANListView.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"
#include "sim/SimDhcp.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

// The adapter is found by this label in the tree.
constexpr const char* kGigabit = "QORA GE1001 Gigabit Ethernet Adapter";

// One main frame on a temporary machine for one test. The machine is declared first, so it is
// built first and destroyed last, after the frame.
struct FrameOn {
    test::TempMachine machine;
    ScriptedUserInteraction* ui = nullptr;
    AppServices services;
    std::unique_ptr<AppLifecycle> life;
    std::unique_ptr<CMainFrame> frame;

    // beforeFrame runs after the machine and scripted UI are ready but before the pages and frame,
    // so its changes are already on the machine when the frame first builds its tree. A frame that
    // cannot be created throws, which ends the test.
    explicit FrameOn(const char* profile, const std::function<void()>& beforeFrame = {}) : machine(profile) {
        resetOsInfo();
        InternalOptions::setShowAllNics(false);
        auto scripted = std::make_unique<ScriptedUserInteraction>();
        ui = scripted.get();
        platform().setUi(std::move(scripted));
        if (beforeFrame) beforeFrame();
        installConfigPages(services);
        life = std::make_unique<AppLifecycle>(WindowSpace::current());
        frame = std::make_unique<CMainFrame>(*life, services);
        if (!frame->create()) throw std::runtime_error("frame not created");
    }
    // The frame is destroyed explicitly before the helper library is freed and the OS information
    // reset.
    ~FrameOn() {
        frame.reset();
        DeviceRestart::FreeHelperLibrary();
        resetOsInfo();
    }
    AdapterTreeModel& model() { return frame->tree()->model(); }
    // Searched again on each call, so it follows the current tree; gives NoItem when no adapter
    // has that label.
    TreeItemId gigabit() {
        for (TreeItemId id : frame->tree()->model().adapterIds())
            if (model().item(id)->text == kGigabit) return id;
        return NoItem;
    }
    // Labels come in the order the tree lists the VLANs, which is the order the tests compare
    // against.
    QStringList vlanLabels() {
        QStringList out;
        for (TreeItemId v : frame->tree()->model().vlanIdsOf(gigabit()))
            out << QString::fromStdString(model().item(v)->text);
        return out;
    }
};

// A VLAN added through the workflow before the program starts.
void addVlanHeadless(std::uint32_t id, const char* name) {
    // Works on a tree of its own, not the frame's, so the frame only learns of the change through
    // the machine.
    AdapterTreeModel tree;
    EnumerateOptions o;
    o.os = osInfo();
    // With the VLANs already there: a tree without them is a stale view, which is not written from.
    o.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    EnumerateAdapters(tree, o);
    // Only adapters under the first top-level item with the gigabit label get the VLAN; if none
    // matches, nothing is added and nothing fails.
    for (TreeItemId a : tree.children(tree.children(NoItem).front()))
        if (tree.item(a)->text == kGigabit) {
            VlanEditList list(tree, a, 32);
            // An empty result means the ID and name were accepted; otherwise QVERIFY marks the
            // test failed and returns from this helper.
            QVERIFY(list.add(id, name).empty());
            PlatformVlanHost host(tree);
            ApplyVlanEdits(tree, list, host, osInfo());
        }
}

void removeVlanHeadless(std::uint32_t id) {
    AdapterTreeModel tree;
    EnumerateOptions o;
    o.os = osInfo();
    o.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    EnumerateAdapters(tree, o);
    // The VLAN is found by its ID on any adapter; only the first match is removed, and an ID not
    // present does nothing.
    for (TreeItemId a : tree.adapterIds())
        for (TreeItemId v : tree.vlanIdsOf(a))
            if (tree.record(v)->vlanFlag == id) {
                PlatformVlanHost host(tree);
                // Every question the removal asks is answered Yes.
                host.answerFor = [](const std::string&) { return std::optional<MbAnswer>(MbAnswer::Yes); };
                QVERIFY(RemoveVlanCommand(tree, v, host, osInfo()));
                return;
            }
}

// Runs fn on the next modal dialog once it is shown.
void onNextDialog(const std::function<void(QWidget*)>& fn) {
    // A zero-delay single shot runs once the event loop turns, which happens inside the dialog's
    // own loop after it opens; if no modal dialog is up then, fn is never called.
    QTimer::singleShot(0, qApp, [fn] {
        QWidget* w = QApplication::activeModalWidget();
        if (w) fn(w);
    });
}

}  // namespace

class ConfigUiTest : public QObject {
    Q_OBJECT
private slots:
    void closingKeepsTheDriverWhileAVlanExists();
    void addRemoveDialogCreatesAndRemovesVlans();
    void changeDialogValidatesAndRelabels();
    void treeFollowsOtherProgramsAndNeverWritesFromAStaleView();
    void settingPageAppliesAndRestarts();
    void settingPageShowsARefusedRestart();
};

void ConfigUiTest::closingKeepsTheDriverWhileAVlanExists() {
    FrameOn f("default", [] { addVlanHeadless(5, "Sales"); });
    // The VLAN added before start is already shown, and the intermediate protocol stays installed
    // even after the window closes.
    QCOMPARE(f.vlanLabels(), QStringList{"Sales (VLAN ID : 5)"});
    QVERIFY(NetCfgIsInstalled(kIntermediateProtocolId));
    f.frame->close();
    QVERIFY(NetCfgIsInstalled(kIntermediateProtocolId));
}

void ConfigUiTest::addRemoveDialogCreatesAndRemovesVlans() {
    FrameOn f("default");
    const TreeItemId adapter = f.gigabit();
    QVERIFY(adapter != NoItem);
    f.frame->tree()->selectId(adapter);
    // The VLAN pane starts empty for this adapter.
    QCOMPARE(f.frame->vlanList()->count(), 0);
    // Add 5 and 100; an ID of 0 with no name is refused with both messages first.
    onNextDialog([](QWidget* w) {
        auto* dlg = qobject_cast<CAddRemoveVLANDlg*>(w);
        QVERIFY(dlg);
        dlg->selectRoot();
        dlg->setFields(0, "");
        dlg->addVlan();
        dlg->setFields(5, "Sales");
        dlg->addVlan();
        dlg->selectRoot();
        dlg->setFields(100, "Eng");
        dlg->addVlan();
        dlg->accept();
    });
    // Opens the dialog; the queued lambda above fills and accepts it before this call returns.
    f.frame->onContextCommand(ids::ID_NIC_VLAN, adapter);
    // The refused first add gives one box holding both reasons, joined by a line break.
    QCOMPARE(f.ui->boxes.size(), size_t(1));
    QCOMPARE(QString::fromStdString(f.ui->boxes[0].text),
             QString::fromStdString(str(config::sid::BadId) + "\n" + str(config::sid::NoName)));
    QCOMPARE(f.vlanLabels(), (QStringList{"Eng (VLAN ID : 100)", "Sales (VLAN ID : 5)"}));
    // Each new VLAN is put on the address watch as soon as it is created.
    for (TreeItemId v : f.frame->tree()->model().vlanIdsOf(adapter)) QVERIFY(f.frame->addressWatch().contains(v));
    // The new VLANs wait for their addresses: the watch keeps them (and its timer) until
    // the DHCP answer has come.
    sim::dhcp::hold(f.machine.context(), true);
    f.frame->runAddressWatchRound();
    QVERIFY(f.frame->addressTimerActive());
    for (TreeItemId v : f.frame->tree()->model().vlanIdsOf(adapter)) QVERIFY(f.frame->addressWatch().contains(v));
    // Once the answer has come, the next round drops both VLANs and stops the timer.
    sim::dhcp::hold(f.machine.context(), false);
    sim::dhcp::answerNow(f.machine.context());
    f.frame->runAddressWatchRound();
    QVERIFY(!f.frame->addressTimerActive());
    for (TreeItemId v : f.frame->tree()->model().vlanIdsOf(adapter)) QVERIFY(!f.frame->addressWatch().contains(v));
    QCOMPARE(f.frame->vlanList()->count(), 2);  // the VLAN pane follows the tree

    // Remove on the Sales item: asks first (Yes), then the other VLAN stays.
    const TreeItemId sales = f.frame->tree()->model().vlanIdsOf(adapter).back();
    // One queued Yes answers the confirmation the removal asks.
    f.ui->answers = {MbAnswer::Yes};
    f.frame->onContextCommand(ids::ID_VLAN_REMOVE, sales);
    QCOMPARE(f.vlanLabels(), QStringList{"Eng (VLAN ID : 100)"});
    std::vector<std::string> bindings;
    QVERIFY(reg::readMultiString(platform().registry(), Hive::LocalMachine,
                                 vlan::AdaptersKeyOf(f.model().record(adapter)->serviceName), "UpperBindings",
                                 bindings));
    // With one VLAN left, the adapter's upper bindings hold a single entry.
    QCOMPARE(bindings.size(), size_t(1));
}

void ConfigUiTest::changeDialogValidatesAndRelabels() {
    FrameOn f("default", [] {
        addVlanHeadless(5, "Sales");
        addVlanHeadless(7, "Ops");
    });
    // The last VLAN under the adapter is Sales here; this item is later renamed "Sale".
    const TreeItemId sales = f.frame->tree()->model().vlanIdsOf(f.gigabit()).back();
    onNextDialog([](QWidget* w) {
        auto* dlg = qobject_cast<CVLANPropertyDlg*>(w);
        QVERIFY(dlg);
        // ID 7 is already used by Ops, so the first accept shows one box and leaves the dialog
        // open for the second set of fields.
        dlg->setFields(7, "Sales");
        dlg->accept();  // refused: 7 is taken
        dlg->setFields(9, "Sale");
        dlg->accept();
    });
    f.frame->onContextCommand(ids::ID_VLAN_PROPERTIES, sales);
    QCOMPARE(f.ui->boxes.size(), size_t(1));
    QCOMPARE(QString::fromStdString(f.ui->boxes[0].text), QString::fromStdString(str(792)));
    QCOMPARE(f.vlanLabels(), (QStringList{"Ops (VLAN ID : 7)", "Sale (VLAN ID : 9)"}));
    // The same tree item gets the new label, so an item's ID survives the edit.
    QCOMPARE(f.frame->tree()->itemOf(sales)->text(0), QString("Sale (VLAN ID : 9)"));
}

// Another program's changes: the tree follows them by itself; a command started from a view
// that is out of date says so and refreshes instead of writing (no ID of a VLAN that is gone
// reaches the adapter's list).
void ConfigUiTest::treeFollowsOtherProgramsAndNeverWritesFromAStaleView() {
    FrameOn f("default", [] {
        addVlanHeadless(5, "Sales");
        addVlanHeadless(7, "Ops");
    });
    // This VLAN is added while the frame is already running; the tree must pick it up by itself
    // within 10 seconds.
    addVlanHeadless(8, "Late");
    QTRY_COMPARE_WITH_TIMEOUT(f.vlanLabels().size(), 3, 10000);

    const TreeItemId ops = f.frame->tree()->model().vlanIdsOf(f.gigabit()).at(1);
    QCOMPARE(f.model().item(ops)->text, std::string("Ops (VLAN ID : 7)"));
    // Both VLANs are removed behind the frame's back, so its Ops item is now out of date.
    removeVlanHeadless(7);
    removeVlanHeadless(8);
    onNextDialog([](QWidget* w) {
        auto* dlg = qobject_cast<CVLANPropertyDlg*>(w);
        QVERIFY(dlg);
        dlg->setFields(9, "Ops");
        dlg->accept();
    });
    f.frame->onContextCommand(ids::ID_VLAN_PROPERTIES, ops);
    QCOMPARE(f.ui->boxes.size(), size_t(1));
    // The stale view brings up one box with this string table entry instead of writing, and the
    // tree then refreshes to Sales alone.
    QCOMPARE(QString::fromStdString(f.ui->boxes[0].text), QString::fromStdString(str(20603)));
    QTRY_COMPARE(f.vlanLabels(), QStringList{"Sales (VLAN ID : 5)"});
    std::vector<std::uint8_t> ids;
    QVERIFY(reg::readBinary(platform().registry(), Hive::LocalMachine,
                            "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001",
                            "VLANIDList", ids));
    // The list holds "0005" followed by 124 zeros, 128 characters in all, so none of 7, 8 or the 9
    // typed in the dialog reached it.
    QCOMPARE(std::string(ids.begin(), ids.end()), "0005" + std::string(124, '0'));
}

void ConfigUiTest::settingPageAppliesAndRestarts() {
    FrameOn f("default");
    NicRecord* rec = f.model().record(f.gigabit());
    // The page is built straight from the record, outside the frame; onUpdate fills its tree.
    CNICPageSetting page(*rec);
    page.onUpdate();
    auto* tree = page.findChild<QTreeWidget*>(config::controlName(config::ctl::setting::Tree));
    auto* combo = page.findChild<QComboBox*>(config::controlName(config::ctl::setting::Combo));
    auto* apply = page.findChild<QPushButton*>(config::controlName(config::ctl::setting::Apply));
    QVERIFY(tree && combo && apply);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QCOMPARE(root->text(0), QString(kGigabit));
    QTreeWidgetItem* speed = nullptr;
    for (int k = 0; k < root->childCount(); ++k)
        if (root->child(k)->text(0).startsWith("Link Speed & Duplex : ")) speed = root->child(k);
    QVERIFY(speed);
    tree->setCurrentItem(speed);
    // Apply stays disabled until a value changes.
    QVERIFY(!apply->isEnabled());
    combo->setCurrentText("100Mbps/Full Duplex");
    // textActivated is emitted by hand because setCurrentText does not emit it; the page reacts
    // only to that signal.
    emit combo->textActivated("100Mbps/Full Duplex");
    QCOMPARE(speed->text(0), QString("Link Speed & Duplex : 100Mbps/Full Duplex"));
    QVERIFY(apply->isEnabled());
    apply->click();
    std::uint32_t value = 0, needed = 0;
    // The adapter is asked again after Apply, and the test expects 1000000; Apply is disabled
    // again once the change is written.
    QVERIFY(QueryAdapterOnce(rec->serviceName, 0x00010107, &value, 4, needed));
    QCOMPARE(value, 1000000u);
    QVERIFY(!apply->isEnabled());
}

// A device whose restart is refused (as the kernel refuses a host interface's value): the page
// shows the reason in an error box.
void ConfigUiTest::settingPageShowsARefusedRestart() {
    FrameOn f("default");
    // Only enabling a device is refused, with code 31 and the reason text; other state changes
    // pass with 0.
    f.machine.context().beforeDeviceStateChange = [](const std::string&, std::uint32_t change, std::string& reason) {
        if (change != dics::Enable) return 0u;
        reason = "The kernel refused the largest frame: Invalid argument.";
        return 31u;
    };
    NicRecord* rec = f.model().record(f.gigabit());
    CNICPageSetting page(*rec);
    page.onUpdate();
    auto* tree = page.findChild<QTreeWidget*>(config::controlName(config::ctl::setting::Tree));
    auto* spin = page.findChild<QSpinBox*>(config::controlName(config::ctl::setting::Spin));
    auto* apply = page.findChild<QPushButton*>(config::controlName(config::ctl::setting::Apply));
    QVERIFY(tree && spin && apply);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QTreeWidgetItem* frame = nullptr;
    for (int k = 0; k < root->childCount(); ++k)
        if (root->child(k)->text(0).startsWith("Jumbo Frame : ")) frame = root->child(k);
    QVERIFY(frame);
    tree->setCurrentItem(frame);
    // Changing the jumbo frame value enables Apply.
    spin->setValue(4014);
    QVERIFY(apply->isEnabled());
    // Earlier boxes are cleared, so only the one from Apply is counted.
    f.ui->boxes.clear();
    apply->click();
    QCOMPARE(f.ui->boxes.size(), std::size_t{1});
    // The box shows a fixed lead-in followed by the reason given by the hook.
    QCOMPARE(f.ui->boxes[0].text,
             std::string("The device did not take the new parameters: The kernel refused the largest frame: Invalid "
                         "argument."));
    QVERIFY(f.ui->boxes[0].icon == MbIcon::Error);
    // The hook is removed so it is not called when the frame is torn down in ~FrameOn.
    f.machine.context().beforeDeviceStateChange = nullptr;
}

QTEST_MAIN(ConfigUiTest)
#include "ConfigUiTest.moc"
