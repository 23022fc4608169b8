// The Diagnostics page in the main frame on the default machine, offscreen.
#include <QCheckBox>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "adapter/AdapterSession.h"
#include "adapter/QueryMode.h"
#include "adapter/driver/Ndis.h"
#include "diagnostics/DiagnosticsIds.h"
#include "diagnostics/ui/CDiagnosticsPage.h"
#include "diagnostics/ui/DiagnosticsPages.h"
#include "info/ui/InfoPages.h"
#include "shell/AppLifecycle.h"
#include "shell/BusyState.h"
#include "shell/FrameIds.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/ui/CCaptionTabNICView.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"
#include "sim/qorapkt/FaultSwitches.h"
#include "tests/support/GuiPrograms.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using namespace qora::diag;

namespace {

using test::waitFor;

// The frame on the default machine with the gigabit adapter selected; the adapter's view
// holds a property view with the page the Diagnostics slot makes.
struct PageOn {
    test::TempMachine machine{"default"};
    // Set in the constructor to the scripted UI handed to the platform.
    ScriptedUserInteraction* ui;
    AppServices services;
    std::unique_ptr<AppLifecycle> life;
    std::unique_ptr<CMainFrame> frame;

    // Confirmation questions are answered Yes by default, so Start can go ahead without a queued
    // answer. Only the adapter with the gigabit label is selected; if there is none, no view
    // exists and page() gives null.
    PageOn() {
        resetOsInfo();
        auto scripted = std::make_unique<ScriptedUserInteraction>();
        scripted->defaultAnswer = MbAnswer::Yes;
        ui = scripted.get();
        platform().setUi(std::move(scripted));
        installDiagnosticsPages(services);
        installInfoPages(services);
        life = std::make_unique<AppLifecycle>(WindowSpace::current());
        frame = std::make_unique<CMainFrame>(*life, services);
        if (!frame->create()) throw std::runtime_error("frame not created");
        for (TreeItemId id : frame->tree()->model().adapterIds())
            if (frame->tree()->model().item(id)->text == "QORA GE1001 Gigabit Ethernet Adapter")
                frame->tree()->selectId(id);
    }
    ~PageOn() {
        frame.reset();
        resetOsInfo();
    }
    // Null when the right-hand view is not a tabbed adapter view.
    CPropertyView* view() {
        auto* v = qobject_cast<CCaptionTabNICView*>(frame->rightView());
        return v ? v->propertyView() : nullptr;
    }
    // The Diagnostics tab, brought up.
    CDiagnosticsPage* page() {
        // Has a side effect: the Diagnostics tab becomes the active page.
        CPropertyView* v = view();
        for (int i = 0; v && i < v->pageCount(); ++i)
            if (auto* p = qobject_cast<CDiagnosticsPage*>(v->page(i))) {
                v->setActivePage(i);
                return p;
            }
        return nullptr;
    }
    // Matches the menu text with its "&"; a missing menu reads as disabled.
    bool nicMenuEnabled() {
        for (QAction* a : frame->menuBar()->actions())
            if (a->text() == "&NIC") return a->isEnabled();
        return false;
    }
};

bool adapterInService() {
    // Starts at 1, so a query that fails without writing a status is not read as ready; the
    // adapter must answer 0, report status 0, and be out of query mode.
    std::uint32_t status = 1;
    return AdapterSession::QueryDword(ndis::OID_GEN_HARDWARE_STATUS, status) == 0 && status == 0 && !queryModeFlag();
}

}  // namespace

class DiagnosticsPageTest : public QObject {
    Q_OBJECT
private slots:
    void continuousRunCountsRiseAndStopReturns();
    void runLocksTheTabsAndKeepsItsLiveCounts();
    void pageDestroyedMidRun();
    void phyIdCommandShowsTheRegisters();
    void refusedVendorRequestsFailTheirRows();
};

void DiagnosticsPageTest::continuousRunCountsRiseAndStopReturns() {
    PageOn f;
    CDiagnosticsPage* page = f.page();
    QVERIFY(page);
    QVERIFY(f.nicMenuEnabled());
    auto* list = page->list();
    // Row 2 is the loopback test; rows 0 to 3 are the four checks counted below.
    QCOMPARE(list->topLevelItem(2)->text(0), QString("Loopback"));
    qobject_cast<QCheckBox*>(page->control(ctl::Continuous))->setChecked(true);
    // In continuous mode the slider is disabled.
    QVERIFY(!page->control(ctl::Slider)->isEnabled());
    qobject_cast<QPushButton*>(page->control(ctl::Start))->click();
    // Start asks one question, which the default Yes answers, and the run then locks the NIC menu
    // and the tree.
    QCOMPARE(f.ui->boxes.size(), size_t(1));
    QVERIFY(page->core().running());
    QVERIFY(!f.nicMenuEnabled());
    QVERIFY(!f.frame->tree()->isEnabled());
    QVERIFY(page->control(ctl::Stop)->isEnabled());
    // Counts rise past the ten cycles a counted run would do.
    QVERIFY(waitFor([&] { return page->core().pass(0) >= 3; }, 60000));
    const QString counts = list->topLevelItem(0)->text(2);
    // The counts must read like " 12 / 12" or "3 / 3", and not the unchanged " 0 / 0".
    QVERIFY2(QRegularExpression(R"(^ ?\d+ / ?\d+$)").match(counts).hasMatch() && counts != " 0 / 0",
             qPrintable(counts));
    qobject_cast<QPushButton*>(page->control(ctl::Stop))->click();
    // Stop gives the menu back at once, before the run has ended; the wait below is for the run
    // itself.
    QVERIFY(f.nicMenuEnabled());
    QVERIFY(waitFor([&] { return page->core().runEnded(); }, 30000));
    QCOMPARE(qobject_cast<QPushButton*>(page->control(ctl::Start))->text().remove('&'), QString("Start Diagnose"));
    for (int row = 0; row < 4; ++row) QCOMPARE(page->core().fail(row), 0);
    QVERIFY(adapterInService());
}

void DiagnosticsPageTest::runLocksTheTabsAndKeepsItsLiveCounts() {
    PageOn f;
    CDiagnosticsPage* page = f.page();
    QVERIFY(page);
    CPropertyView* view = f.view();
    // page() has just made the Diagnostics tab active, so its index is the one that must stay.
    const int diagTab = view->activeIndex();
    QCOMPARE(view->tabWidget()->tabText(1), QString("Setting"));
    qobject_cast<QCheckBox*>(page->control(ctl::Continuous))->setChecked(true);
    qobject_cast<QPushButton*>(page->control(ctl::Start))->click();
    QVERIFY(waitFor([&] { return page->core().pass(0) >= 2; }, 60000));

    // Neither a click on the Setting tab, nor Ctrl+Tab, nor a call moves off the running page.
    QTabBar* bar = view->tabWidget()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(view->activeIndex(), diagTab);
    QTest::keyClick(view->tabWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(view->activeIndex(), diagTab);
    // While the run goes on, setActivePage refuses and returns false; after Stop it returns true.
    QVERIFY(!view->setActivePage(1));
    QCOMPARE(view->activeIndex(), diagTab);

    // The page shown again mid-run keeps counting from where it was.
    const int live = page->core().pass(0);
    // Showing the page again mid-run does not reset its counts.
    page->onSetActive();
    QVERIFY(page->core().pass(0) >= live);
    QVERIFY(page->list()->topLevelItem(0)->text(2) != " 0 / 0");

    qobject_cast<QPushButton*>(page->control(ctl::Stop))->click();
    QVERIFY(waitFor([&] { return page->core().runEnded(); }, 30000));
    QVERIFY(view->setActivePage(1));
    QVERIFY(adapterInService());
}

void DiagnosticsPageTest::pageDestroyedMidRun() {
    PageOn f;
    CDiagnosticsPage* page = f.page();
    QVERIFY(page);
    qobject_cast<QCheckBox*>(page->control(ctl::Continuous))->setChecked(true);
    qobject_cast<QPushButton*>(page->control(ctl::Start))->click();
    // The page is deleted while a row is in progress.
    QVERIFY(waitFor([&] { return page->core().currentRow() >= 0; }, 30000));
    delete page;
    // Destroying the page alone must clear the busy state, give the menu back and return the
    // adapter to service.
    QVERIFY(!f.services.busy().busy());
    QVERIFY(f.nicMenuEnabled());
    QVERIFY(adapterInService());
}

void DiagnosticsPageTest::phyIdCommandShowsTheRegisters() {
    PageOn f;
    // The command gives one information box with the two registers, each shown with "0x " and
    // followed by tabs.
    f.frame->onCommand(ids::ID_PHY_ID);
    QCOMPARE(f.ui->boxes.size(), size_t(1));
    QCOMPARE(QString::fromStdString(f.ui->boxes[0].text), QString("PHY Reg0x2 = 0x 001f\t\t\nPHY Reg0x3 = 0x 3d10"));
    QCOMPARE(QString::fromStdString(f.ui->boxes[0].caption), QString("PHY ID"));
    QCOMPARE(f.ui->boxes[0].icon, MbIcon::Information);
}

QTEST_MAIN(DiagnosticsPageTest)
#include "DiagnosticsPageTest.moc"

// The maker's adapter whose driver refuses register access, loopback mode and the media
// request: every row fails, with its counts, also when the adapter is shown again; nothing
// reads "Not supported".
void DiagnosticsPageTest::refusedVendorRequestsFailTheirRows() {
    PageOn f;
    std::string error;
    // The fault is on before Start, so the whole single run meets the refused requests.
    QVERIFY2(pkt::applyFaultSwitch("{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}", "no-vendor-requests", error),
             error.c_str());
    CDiagnosticsPage* page = f.page();
    QVERIFY(page);
    qobject_cast<QPushButton*>(page->control(ctl::Start))->click();
    QVERIFY(waitFor([&] { return page->core().runEnded(); }, 60000));
    // After the run, and again once another adapter and then this one were selected.
    const auto& model = f.frame->tree()->model();
    // 0 means not found here; each adapter is assigned to self or to other by its label, so other
    // ends as the last adapter without that label.
    TreeItemId self = 0, other = 0;
    for (TreeItemId id : model.adapterIds())
        (model.item(id)->text == "QORA GE1001 Gigabit Ethernet Adapter" ? self : other) = id;
    QVERIFY(other != 0);
    // First pass right after the run; second pass after selecting another adapter and then this
    // one again, with the page looked up afresh rather than reusing the earlier pointer.
    for (const bool shownAgain : {false, true}) {
        if (shownAgain) {
            f.frame->tree()->selectId(other);
            f.frame->tree()->selectId(self);
            page = f.page();
            QVERIFY(page);
        }
        auto* list = page->list();
        for (int row = 0; row < 4; ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            // No result text such as "Not supported" appears; the counts read " 0 / 5" and the
            // tooltip gives the failure count.
            QCOMPARE(item->text(1), QString());
            QCOMPARE(item->text(2), QString(" 0 / 5"));
            // A refused request is a failure, and the row says so.
            QVERIFY2(item->toolTip(1).startsWith("Failed 5 of 5 times"), qPrintable(item->toolTip(1)));
        }
    }
}
