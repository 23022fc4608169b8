// The My Computer page's component tabs, the NIC Details dialog and how it is opened, and
// the MIB-II table the main window loads at start: offscreen, on the built-in machines.
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <memory>

#include "adapter/ProcessMibTable.h"
#include "adapter/SnmpInterfaceTable.h"
#include "config/DeviceRestart.h"
#include "info/ui/CNICDetailsDlg.h"
#include "info/ui/InfoPages.h"
#include "platform/UserInteraction.h"
#include "shell/AppLifecycle.h"
#include "shell/InternalOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/ui/CCaptionComputerView.h"
#include "shell/ui/CCaptionTabNICView.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

// A main window on a fresh machine.
struct Frame {
    // Members are built in declaration order, so the temporary machine exists before the services,
    // lifecycle and frame, and is destroyed after them.
    test::TempMachine machine;
    AppServices services;
    std::unique_ptr<AppLifecycle> life;
    std::unique_ptr<CMainFrame> frame;

    explicit Frame(const QString& profile) : machine(profile.toStdString()) {
        resetOsInfo();
        InternalOptions::setShowAllNics(false);
        // The scripted interaction is installed before the frame is made, so anything the frame
        // asks the user while it is created goes to the script.
        platform().setUi(std::make_unique<ScriptedUserInteraction>());
        life = std::make_unique<AppLifecycle>(WindowSpace::current());
        frame = std::make_unique<CMainFrame>(*life, services);
        // A constructor cannot use QVERIFY, so a failed create throws, and the exception ends the
        // test function.
        if (!frame->create()) throw std::runtime_error("frame not created");
    }
    ~Frame() {
        // The frame is destroyed explicitly, before the helper library is freed and the OS info
        // reset.
        frame.reset();
        DeviceRestart::FreeHelperLibrary();
        resetOsInfo();
    }
    CNICTreeView& tree() { return *frame->tree(); }
    // front() needs the tree to list at least one adapter, so the callers use it only on machines
    // that have one.
    NicRecord& firstAdapter() { return *tree().model().record(tree().model().adapterIds().front()); }
};

// Whether a column's header label lies inside the header's visible part, where the header
// draws it (long values make a column far wider than the view).
bool headerLabelShown(QHeaderView* h, int section) {
    // The label's rectangle is placed inside the section's cell with the header's own alignment. A
    // section scrolled to -40 gives a left edge below 0, and one that runs past the viewport gives
    // a right edge at or beyond its width; both count as not shown.
    const QString text = h->model()->headerData(section, Qt::Horizontal).toString();
    const QRect cell(h->sectionViewportPosition(section), 0, h->sectionSize(section), h->height());
    const QSize size(h->fontMetrics().horizontalAdvance(text), h->fontMetrics().height());
    const QRect label = QStyle::alignedRect(Qt::LeftToRight, h->defaultAlignment(), size, cell);
    return label.left() >= 0 && label.right() < h->viewport()->width();
}

QString firstEntry(CNetComponentPage* page) {
    // A null page or an empty list yields an empty string, which matches the empty expectation of
    // the NT 4 row.
    return page && page->components()->count() ? page->components()->item(0)->text() : QString();
}

}  // namespace

class InventoryUiTest : public QObject {
    Q_OBJECT
private slots:
    void computerPageTabsListEachSystemsComponents_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("nic");       // first NIC entry; empty: no tabs
        QTest::addColumn<QString>("protocol");  // first protocol entry
        QTest::addColumn<int>("propertyRows");
        // An empty nic means no tab is shown and no panel made, so the NT 4 row's other columns go
        // unused.
        QTest::newRow("XP") << "default"
                            << "QORA GE1001 Gigabit Ethernet Adapter"
                            << "Internet Protocol (TCP/IP)" << 7;
        QTest::newRow("2000") << "win2000"
                              << "QORA GE1001 Gigabit Ethernet Adapter"
                              << "Internet Protocol (TCP/IP)" << 7;
        QTest::newRow("98 SE") << "win98se"
                               << "QORA FE1002 Fast Ethernet Adapter"
                               << "Internet Protocol (TCP/IP)" << 9;
        QTest::newRow("95") << "win95"
                            << "QORA FE1002 Fast Ethernet Adapter"
                            << "Internet Protocol (TCP/IP)" << 9;
        QTest::newRow("NT 4") << "nt4"
                              << ""
                              << "" << 0;
    }
    void computerPageTabsListEachSystemsComponents() {
        QFETCH(QString, machine);
        QFETCH(QString, nic);
        QFETCH(QString, protocol);
        QFETCH(int, propertyRows);
        Frame f(machine);
        // Selecting the root item puts the computer view on the right.
        f.tree().selectId(f.tree().model().rootId());
        auto* view = qobject_cast<CCaptionComputerView*>(f.frame->rightView());
        QVERIFY(view);
        CComputerPage* page = view->page();
        QCOMPARE(page->tabs()->isHidden(), nic.isEmpty());
        if (nic.isEmpty()) {
            QVERIFY(!page->panel(0));
            return;
        }
        QCOMPARE(page->tabs()->tabText(0), QString("NIC"));
        QCOMPARE(firstEntry(page->panel(0)), nic);
        // The protocol panel does not exist until its tab is selected below.
        QVERIFY2(!page->panel(1), "a panel is made when its tab is first shown");
        page->tabs()->setCurrentIndex(1);
        CNetComponentPage* protocols = page->panel(1);
        QCOMPARE(firstEntry(protocols), protocol);
        QTableWidget* props = protocols->properties();
        QCOMPARE(props->rowCount(), propertyRows);
        // Row 1, column 1 holds the display name, which equals the first entry in the protocol
        // list.
        QCOMPARE(props->item(1, 1)->text(), protocol);  // Display Name
        f.frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.frame.get()));
        // The table was sized before the window was exposed; calling onShow again resizes its
        // columns to the real width before the headers are checked.
        protocols->onShow();  // sized again at its shown width
        QVERIFY(headerLabelShown(props->horizontalHeader(), 0));
        QVERIFY(headerLabelShown(props->horizontalHeader(), 1));
        // Selecting another NIC entry refills the values of the same rows.
        page->tabs()->setCurrentIndex(0);
        // The NIC panel made earlier is reused; with a single NIC entry there is no second row to
        // pick, hence the guard.
        CNetComponentPage* nics = page->panel(0);
        if (nics->components()->count() > 1) {
            nics->components()->setCurrentRow(1);
            QCOMPARE(nics->properties()->item(1, 1)->text(), nics->components()->item(1)->text());
        }
    }

    void detailsDialogListsTheSystemsSource_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("firstLabel");
        // XP and 98 SE give 27 rows beginning with the instance ID, 95 gives 26 beginning with
        // VendorID, and NT 4 gives none, so its label is not compared.
        QTest::newRow("XP") << "default" << 27 << "Device Instance ID";
        QTest::newRow("98 SE") << "win98se" << 27 << "Device Instance ID";
        QTest::newRow("95") << "win95" << 26 << "VendorID";
        QTest::newRow("NT 4") << "nt4" << 0 << "";
    }
    void detailsDialogListsTheSystemsSource() {
        QFETCH(QString, machine);
        QFETCH(int, rows);
        QFETCH(QString, firstLabel);
        Frame f(machine);
        CNICDetailsDlg dlg(f.firstAdapter());
        QCOMPARE(dlg.windowTitle(), QString("NIC Details"));
        QCOMPARE(dlg.list()->rowCount(), rows);
        if (rows) QCOMPARE(dlg.list()->item(0, 0)->text(), firstLabel);
        QCOMPARE(dlg.okButton()->text(), QString("OK"));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(headerLabelShown(dlg.list()->horizontalHeader(), 0));
        QVERIFY(headerLabelShown(dlg.list()->horizontalHeader(), 1));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        // Clicking OK must close the dialog as accepted.
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void captionBarOfAnAdapterViewOpensTheDetails() {
        Frame f("default");
        // installInfoPages must set openDetails. It is then replaced with a recorder, so the click
        // is observed without opening a dialog.
        installInfoPages(f.services);
        QVERIFY(f.services.openDetails);
        f.services.pages = PageRegistry{};  // an empty tab host is enough here
        NicRecord* opened = nullptr;
        f.services.openDetails = [&](NicRecord& rec, QWidget*) { opened = &rec; };
        const TreeItemId adapter = f.tree().model().adapterIds().front();
        f.tree().selectId(adapter);
        auto* view = qobject_cast<CCaptionTabNICView*>(f.frame->rightView());
        QVERIFY(view);
        QCOMPARE(view->captionBar()->toolTip(), QString("Click to open the NIC Details"));
        QTest::mouseClick(view->captionBar(), Qt::LeftButton);
        // This is a pointer comparison: the callback must receive the model's own record for the
        // selected adapter, not a copy.
        QCOMPARE(opened, f.tree().model().record(adapter));
    }

    // Where the IP helper is missing or not asked (95, NT 4) the address comes from the
    // table the main window loaded at start.
    void mainWindowLoadsTheMibTableAtStart_data() {
        // The address text differs by system: colon-separated on 95 and NT 4, dotted through the
        // IP helper on XP.
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("address");
        QTest::newRow("NT 4") << "nt4"
                              << "00-1F-3D-40-04-01"
                              << "10:0:0:40";
        QTest::newRow("95") << "win95"
                            << "00-1F-3D-30-00-01"
                            << "192:168:10:40";
        QTest::newRow("XP, through the IP helper") << "default"
                                                   << "00-1F-3D-10-02-02"
                                                   << "10.0.0.12";
    }
    void mainWindowLoadsTheMibTableAtStart() {
        QFETCH(QString, machine);
        QFETCH(QString, mac);
        QFETCH(QString, address);
        Frame f(machine);
        // The frame's start loads the table, so it must exist and hold entries before any lookup.
        QVERIFY(ProcessMibTableAvailable());
        QVERIFY(ProcessMibTable() && !ProcessMibTable()->entries().empty());
        NicRecord& rec = f.firstAdapter();
        std::uint8_t station[6] = {};
        const QStringList parts = mac.split('-');
        // The MAC text is split on '-' and each part read as hex, so "00-1F-3D-40-04-01" becomes
        // the bytes 0x00, 0x1F, 0x3D, 0x40, 0x04, 0x01.
        for (int i = 0; i < 6; ++i) station[i] = static_cast<std::uint8_t>(parts[i].toUInt(nullptr, 16));
        QCOMPARE(QString::fromStdString(AdapterIpAddressText(rec.serviceName, station, osInfo())), address);
        const std::uint8_t unknown[6] = {0x02, 0, 0, 0, 0, 1};
        // Only before Windows 2000 is the fallback checked: an unknown service and station give
        // the all-zero text.
        if (!osInfo().isWin2000OrLater())
            QCOMPARE(QString::fromStdString(AdapterIpAddressText("NOSUCH", unknown, osInfo())), QString("00:00:00:00"));
    }
};

QTEST_MAIN(InventoryUiTest)
#include "InventoryUiTest.moc"
