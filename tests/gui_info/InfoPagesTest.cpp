// The property views' pages per system, and the General and Statistics pages live on a
// simulated adapter: address, lamps following the link, timers only while visible.
#include <QTabBar>
#include <QTreeWidget>
#include <QtTest>

#include "adapter/AdapterSession.h"
#include "adapter/NicRecord.h"
#include "info/ui/CNICPageGeneral.h"
#include "info/ui/CNICPageStatistics.h"
#include "info/ui/CNICPropertyView.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/ui/AppServices.h"
#include "sim/qorapkt/SimControls.h"
#include "tests/support/ShippedProfiles.h"
#include "tests/support/TempMachine.h"
#include "widgets/CStripChart.h"

using namespace qora;
using namespace qora::info;

namespace {

QStringList tabTitles(const CPropertyView& v) {
    // Titles are read from the tab widget in index order, one for each page the view counts.
    QStringList out;
    for (int i = 0; i < v.pageCount(); ++i) out << v.tabWidget()->tabText(i);
    return out;
}

NicRecord adapterRecord(const char* service, const char* name) {
    // Only kind and the two names are set; every other field keeps the record's defaults.
    NicRecord r;
    r.kind = NicRecord::KindAdapter;
    NicRecord::setText(r.serviceName, service);
    NicRecord::setText(r.displayName, name);
    return r;
}

}  // namespace

class InfoPagesTest : public QObject {
    Q_OBJECT
private slots:
    void pageOrderPerSystem_data();
    void pageOrderPerSystem();
    void anAreasOwnTabComesLastWhereItsCreatorGivesOne();
    void generalPageFollowsTheLink();
    void statisticsTimersRunOnlyWhileVisible();
};

void InfoPagesTest::pageOrderPerSystem_data() {
    // In the rows below, nt4 drops "Setting". Off nt4, VLANs drop "Wake-up Packet". The analysis
    // page, when registered, comes last.
    QTest::addColumn<bool>("nt4");
    QTest::addColumn<bool>("vlans");
    QTest::addColumn<bool>("analysisTab");  // an analysis page shown as a tab by its option
    QTest::addColumn<QStringList>("tabs");
    QTest::newRow("xp") << false << false << false
                        << QStringList{"General", "Setting", "Statistics", "Diagnostics", "Wake-up Packet"};
    QTest::newRow("xp with VLANs") << false << true << false
                                   << QStringList{"General", "Setting", "Statistics", "Diagnostics"};
    QTest::newRow("nt4") << true << false << false
                         << QStringList{"General", "Statistics", "Diagnostics", "Wake-up Packet"};
    QTest::newRow("nt4 with VLANs") << true << true << false
                                    << QStringList{"General", "Statistics", "Diagnostics", "Wake-up Packet"};
    QTest::newRow("xp with VLANs and the analysis tab")
        << false << true << true << QStringList{"General", "Setting", "Statistics", "Diagnostics", "Analysis"};
    QTest::newRow("nt4 with VLANs and the analysis tab")
        << true << true << true << QStringList{"General", "Statistics", "Diagnostics", "Wake-up Packet", "Analysis"};
}

void InfoPagesTest::pageOrderPerSystem() {
    QFETCH(bool, nt4);
    QFETCH(bool, vlans);
    QFETCH(bool, analysisTab);
    QFETCH(QStringList, tabs);
    test::TempMachine machine("default");
    AppServices services;
    if (analysisTab) {
        // Both a creator and a shown rule are registered for the CableAnalysis slot; rows without
        // them expect no Analysis tab.
        services.pages.setCreator(PageSlot::CableAnalysis,
                                  [](NicRecord&, QWidget*) { return new CPlaceholderPage("Analysis"); });
        services.pages.setShownRule(PageSlot::CableAnalysis, [](const NicRecord&) { return true; });
    }
    NicRecord rec = adapterRecord(test::kDefaultGigabit, "QORA GE1001 Gigabit Ethernet Adapter");
    CNICPropertyView view(rec, nt4, services);
    // Pages are built here and not in the constructor, and the vlans flag is what changes the
    // adapter's page set.
    view.firstUpdate(vlans);
    QCOMPARE(tabTitles(view), tabs);
    // Each tab's tooltip must equal its title.
    for (int i = 0; i < view.pageCount(); ++i) QCOMPARE(view.tabWidget()->tabBar()->tabToolTip(i), tabs[i]);

    // A copy of the adapter record with its kind set to VLAN. The VLAN view lists the same four
    // tabs in every row, even though the shown rule above returns true for any record.
    NicRecord vlan = rec;
    vlan.kind = NicRecord::KindVlan;
    CVLANPropertyView vview(vlan, services);
    vview.firstUpdate();
    QCOMPARE(tabTitles(vview), (QStringList{"General", "Statistics", "Diagnostics", "Wake-up Packet"}));
}

// A tab added without a slot: last in the adapter's view, absent from the VLAN's, whose
// record the creator declines.
void InfoPagesTest::anAreasOwnTabComesLastWhereItsCreatorGivesOne() {
    // The creator decides per record: it returns nullptr for anything that is not an adapter, and
    // the VLAN view then shows no tab for it.
    test::TempMachine machine("default");
    AppServices services;
    services.pages.addTab([](NicRecord& r, QWidget*) -> CPropertyViewPage* {
        return r.kind == NicRecord::KindAdapter ? new CPlaceholderPage("Extra") : nullptr;
    });
    NicRecord rec = adapterRecord(test::kDefaultGigabit, "QORA GE1001 Gigabit Ethernet Adapter");
    CNICPropertyView view(rec, false, services);
    view.firstUpdate(false);
    QCOMPARE(tabTitles(view),
             (QStringList{"General", "Setting", "Statistics", "Diagnostics", "Wake-up Packet", "Extra"}));
    NicRecord vlan = rec;
    vlan.kind = NicRecord::KindVlan;
    CVLANPropertyView vview(vlan, services);
    vview.firstUpdate();
    QCOMPARE(tabTitles(vview), (QStringList{"General", "Statistics", "Diagnostics", "Wake-up Packet"}));
}

void InfoPagesTest::generalPageFollowsTheLink() {
    test::TempMachine machine("default");
    NicRecord rec = adapterRecord(test::kDefaultGigabit, "QORA GE1001 Gigabit Ethernet Adapter");
    // The session is opened before the view is built and closed at the end, so the page reads live
    // values from the simulated adapter.
    QCOMPARE(AdapterSession::Open(rec), 1);
    AppServices services;
    CNICPropertyView view(rec, false, services);
    view.firstUpdate(false);
    view.show();
    auto* general = qobject_cast<CNICPageGeneral*>(view.page(0));
    QVERIFY(general);
    // The page's timer is running once the view is shown.
    QVERIFY(general->timerRunning());
    QTreeWidgetItem* root = general->infoTree()->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), QString("QORA GE1001 Gigabit Ethernet Adapter"));
    // Children are matched by index: 0 is the address, 2 the speed and 3 the duplex mode; child 1
    // is not checked.
    QCOMPARE(root->child(0)->text(0), QString("MAC Address : [00:1F:3D:10:01:01]"));
    QCOMPARE(root->child(2)->text(0), QString("Link Speed : 1000 Mbps"));
    QCOMPARE(root->child(3)->text(0), QString("Duplex Mode : Full"));
    QVERIFY(general->lamp(Lamp::Link)->isLit());
    // The chart's full scale follows the 1000 Mbps link speed shown in the tree.
    QCOMPARE(general->chart()->fullScaleCaption(), QString("1000"));

    pkt::AdapterEntry entry;
    // The simulated adapter is found by the same service name as the record, so traffic and link
    // changes made through the entry reach this page.
    QVERIFY(pkt::findSimAdapter(test::kDefaultGigabit, entry));
    // Background traffic moves the chart without frames being sent: 10 MB/s received is 8 of
    // the gigabit chart's 100.
    pkt::prepareTraffic(entry, "1000,10000,1000000,10000000")();
    // A tick that comes late under load covers more than a second; an on-time one shows 8.
    QTRY_VERIFY_WITH_TIMEOUT(general->chart()->series(1).back() >= 7 && general->chart()->series(1).back() <= 9, 5000);

    // The trailing call runs the change that prepareLink returns, as it does for prepareTraffic
    // above.
    pkt::prepareLink(entry, "down")();
    QTRY_VERIFY_WITH_TIMEOUT(!general->lamp(Lamp::Link)->isLit(), 5000);
    QCOMPARE(general->lamp(Lamp::Link)->toolTip(), QString("Media Disconnected"));
    // The duplex child is the same tree item as before, so the page rewrites items in place rather
    // than rebuilding the tree.
    QCOMPARE(root->child(3)->text(0), QString("Duplex Mode : Unknown"));
    // Without a link nothing flows.
    QTRY_VERIFY_WITH_TIMEOUT(general->chart()->series(1).back() == 0, 5000);
    AdapterSession::Close(rec);
}

void InfoPagesTest::statisticsTimersRunOnlyWhileVisible() {
    test::TempMachine machine("default");
    NicRecord rec = adapterRecord(test::kDefaultGigabit, "QORA GE1001 Gigabit Ethernet Adapter");
    QCOMPARE(AdapterSession::Open(rec), 1);
    AppServices services;
    CNICPropertyView view(rec, false, services);
    view.firstUpdate(false);
    view.show();
    auto* stats = qobject_cast<CNICPageStatistics*>(view.page(2));
    QVERIFY(stats);
    // Timer 258 does not run while the Statistics page is not the active one, even though the view
    // is shown.
    QVERIFY(!stats->timerRunning(258));
    QVERIFY(view.setActivePage(2));
    QVERIFY(stats->timerRunning(258));
    // The driver name, the 19 General rows and the 7 IEEE rows are what the default machine's
    // simulated adapter reports.
    QCOMPARE(stats->driverNameText(), QString("GET5 Gigabit NDIS Driver"));
    QCOMPARE(stats->list(Tab::General)->topLevelItemCount(), 19);
    QVERIFY(!stats->list(Tab::Ieee));  // created on first selection only
    // Selecting the second inner tab creates the IEEE list and moves the running timer from 258 to
    // 259.
    stats->tabs()->setCurrentIndex(1);
    QCOMPARE(stats->list(Tab::Ieee)->topLevelItemCount(), 7);
    QVERIFY(stats->timerRunning(259));
    QVERIFY(!stats->timerRunning(258));
    // The counters move on their own while the list is shown.
    stats->tabs()->setCurrentIndex(0);
    // The value in column 1 of row 1 is captured so the timed check can see it change without any
    // test action.
    const QString rx = stats->list(Tab::General)->topLevelItem(1)->text(1);
    QTRY_VERIFY_WITH_TIMEOUT(stats->list(Tab::General)->topLevelItem(1)->text(1) != rx, 5000);
    // Leaving the page stops both timers, whichever inner tab was shown.
    QVERIFY(view.setActivePage(0));
    QVERIFY(!stats->timerRunning(258));
    QVERIFY(!stats->timerRunning(259));
    AdapterSession::Close(rec);
}

QTEST_MAIN(InfoPagesTest)
#include "InfoPagesTest.moc"
