// The two analysis pages in a property view, offscreen. With QORA_CABLE_SHOTS set to a
// folder the test also leaves pictures of the pages and the summary there.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "adapter/AdapterSession.h"
#include "adapter/QueryMode.h"
#include "cable/CableIds.h"
#include "cable/ui/CablePages.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"
#include "shell/ui/AppServices.h"
#include "sim/cable/CableModel.h"
#include "sim/qorapkt/FaultSwitches.h"
#include "tests/support/TempMachine.h"
#include "widgets/CPropertyView.h"

using namespace qora;

namespace {

// Pictures are taken only when the variable names a folder; the save result is ignored, so a
// folder that cannot be written does not fail the test.
void shot(QWidget* w, const char* name) {
    const QByteArray dir = qgetenv("QORA_CABLE_SHOTS");
    if (!dir.isEmpty()) w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// The pages name each list "list" and its control number.
QTreeWidget* listOf(QWidget* page, unsigned list) {
    // For example, list 1234 is looked up as "list1234"; a missing list gives null.
    return page->findChild<QTreeWidget*>(QStringLiteral("list") + QString::number(list));
}

// Gives an empty string when the list or row is not there yet, so the QTRY checks can poll until
// the measurement fills the rows without touching a null item.
QString cell(QWidget* page, unsigned list, int row, int column) {
    auto* tree = listOf(page, list);
    return tree && tree->topLevelItem(row) ? tree->topLevelItem(row)->text(column) : QString();
}

}  // namespace

class CablePagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempMachine> machine;
    // Points into the object handed to platform().setUi in openView; it is read after each action
    // to see which boxes and progress texts appeared.
    ScriptedUserInteraction* ui = nullptr;
    // Kept as a member because cleanup closes the adapter session on the same record.
    NicRecord record;
    // Holds the two pages; link and cable point into it and are only used while it exists.
    std::unique_ptr<CPropertyView> view;
    CNICPageCableLink* link = nullptr;
    CCableAnalysisPage* cable = nullptr;
    AppServices services;

    // The order matters: machine, then scripted UI, then any simulated fault, then the session and
    // pages, so the first measurement made when the view is shown already runs against that fault.
    void openView(const std::string& simKey = {}, const std::string& simValue = {}) {
        machine = std::make_unique<test::TempMachine>("default");
        auto scripted = std::make_unique<ScriptedUserInteraction>();
        ui = scripted.get();
        platform().setUi(std::move(scripted));
        if (!simKey.empty()) {
            bool handled = false;
            std::string error;
            QVERIFY(
                sim::cable::applySimKey("{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}", simKey, simValue, handled, error));
        }
        record = NicRecord{};
        record.kind = NicRecord::KindAdapter;
        NicRecord::setText(record.serviceName, "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}");
        // Exactly one open session is expected; cleanup closes it again.
        QCOMPARE(AdapterSession::Open(record), 1);
        installCablePages(services);
        view = std::make_unique<CPropertyView>();
        // The casts rely on the slot creators making these two page types; each page is made with
        // the view as its parent.
        link = static_cast<CNICPageCableLink*>(services.pages.creator(PageSlot::LinkAnalysis)(record, view.get()));
        cable = static_cast<CCableAnalysisPage*>(services.pages.creator(PageSlot::CableAnalysis)(record, view.get()));
        view->addPage(link);
        view->addPage(cable);
        // A fixed size keeps the saved pictures the same size from run to run.
        view->resize(900, 620);
        view->show();
    }

private slots:
    // The view and its pages are destroyed before the session closes, and the query mode flag must
    // then be clear, so no test may leave the driver in query mode.
    void cleanup() {
        view.reset();
        AdapterSession::Close(record);
        QVERIFY(!queryModeFlag());
        machine.reset();
    }

    void firstDisplayMeasuresTheLinkAndSummaryShowsBothRates() {
        openView();
        // The fourth channel row filling in is the sign that the first measurement has finished.
        QTRY_VERIFY(!cell(link, cable::ids::kChannelList, 3, 1).isEmpty());
        QVERIFY(cell(link, cable::ids::kChannelList, 0, 1).endsWith("(m)"));
        QVERIFY(cell(link, cable::ids::kChannelList, 0, 2).endsWith("(dB)"));
        QCOMPARE(listOf(link, cable::ids::kChannelList)->topLevelItem(0)->background(2).color(), QColor(Qt::green));
        QVERIFY(link->findChild<QLineEdit*>("edit1182")->text().startsWith("50."));
        // The progress log stores each entry as "text:", the title, a CR LF pair and then the
        // message.
        const std::string waitText =
            "text:" + str(cable::ids::kLinkAnalysis) + "\r\n" + str(cable::ids::kWaitLinkQuality);
        QVERIFY(std::find(ui->progressLog.begin(), ui->progressLog.end(), waitText) != ui->progressLog.end());
        QVERIFY(ui->boxes.empty());
        shot(view.get(), "link-analysis");

        QString summaryBer, summaryFlr;
        // The analyses run first; the dialog is answered once it is up.
        QTimer poll;
        // The summary button runs a modal dialog and click does not return until it closes, so
        // this timer, firing every 20 ms inside the dialog's own loop, finds it and answers it. It
        // stops on the first hit so it acts only once.
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* dlg = QApplication::activeModalWidget();
            if (!dlg || dlg->objectName() != "CAnalysisSummaryDlg") return;
            poll.stop();
            const auto edits = dlg->findChildren<QLineEdit*>();
            // Only a dialog with seven fields is read, where fields 3 and 4 hold the two rates;
            // any other count leaves summaryBer empty and the check below fails.
            if (edits.size() == 7) {
                summaryBer = edits[3]->text();
                summaryFlr = edits[4]->text();
            }
            shot(dlg, "analysis-summary");
            dlg->findChild<QPushButton*>("button1198")->click();
        });
        poll.start(20);
        link->findChild<QPushButton*>("button1179")->click();
        QVERIFY(!summaryBer.isEmpty());
        // The bit error rate under its own label, the frame loss rate under the next one.
        QCOMPARE(summaryBer, QString::number(cell(link, cable::ids::kQualityList, 0, 1).toDouble(), 'g', 2));
        QCOMPARE(summaryFlr, QString::number(cell(link, cable::ids::kQualityList, 1, 1).toDouble(), 'g', 2));
        QVERIFY(summaryFlr.toDouble() > summaryBer.toDouble());
    }

    void kindsRefillThePairsAndShowTheStoredResults() {
        openView();
        // Tab 1 is the cable page, whose stored results fill in on its own; the wait ends once row
        // 0 says yes.
        view->setActivePage(1);
        QTRY_COMPARE(cell(cable, cable::ids::kLossList, 0, 4), QString::fromStdString(str(cable::ids::kYes)));
        shot(view.get(), "cable-analysis");
        auto* kind = cable->findChild<QComboBox*>("combo1165");
        auto* pair = cable->findChild<QComboBox*>("combo1166");
        // Kind 2 gives six pairs starting with "Pair 12 36"; going back to kind 0 gives four pairs
        // and selects the first again.
        kind->setCurrentIndex(2);
        QTRY_COMPARE(cell(cable, cable::ids::kLossList, 0, 0), QString("Pair 12 36"));
        QCOMPARE(pair->count(), 6);
        shot(view.get(), "cable-analysis-next");
        kind->setCurrentIndex(0);
        QCOMPARE(pair->count(), 4);
        QCOMPARE(pair->currentText(), QString("Pair 1 2"));
    }

    void openPairShowsTerminationUnderChangedHeaders() {
        // The simulated pair 2 is open at 12 m, so row 1 shows "Open" with that distance and the
        // column header changes; exactly one message box comes up.
        openView("pair2", "open@12");
        QTRY_COMPARE(cell(link, cable::ids::kChannelList, 1, 1), QString("Open"));
        QCOMPARE(cell(link, cable::ids::kChannelList, 1, 2), QString("12.00(m)"));
        QCOMPARE(listOf(link, cable::ids::kChannelList)->headerItem()->text(1), QString("Termination Status"));
        QCOMPARE(ui->boxes.size(), std::size_t(1));
        shot(view.get(), "link-termination");
    }

    // A driver that refuses query mode lets nothing be measured: the page's row and the
    // summary say "not measured", never "Yes" or a margin of zeros.
    void refusedQueryModeShowsNothingAsMeasured() {
        openView();
        std::string error;
        // The fault is switched on after the view opens but before the cable page is shown, so
        // that page's measurement sees the refusal.
        QVERIFY(pkt::applyFaultSwitch("{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}", "query-mode-refused", error));
        view->setActivePage(1);
        const QString notMeasured = QString::fromStdString(str(cable::ids::kNotMeasured));
        QTRY_COMPARE(cell(cable, cable::ids::kLossList, 0, 4), notMeasured);
        // No margin is shown at all, not even zeros.
        QCOMPARE(cell(cable, cable::ids::kLossList, 0, 3), QString());

        QStringList values;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* dlg = QApplication::activeModalWidget();
            if (!dlg || dlg->objectName() != "CAnalysisSummaryDlg") return;
            poll.stop();
            for (QLineEdit* e : dlg->findChildren<QLineEdit*>()) values << e->text();
            shot(dlg, "analysis-summary-not-measured");
            dlg->findChild<QPushButton*>("button1198")->click();
        });
        poll.start(20);
        cable->findChild<QPushButton*>("button1179")->click();
        // The values are checked after click returns, since the lambda only collects them; all
        // seven fields must read the same "not measured" text.
        QCOMPARE(values.size(), 7);
        for (const QString& v : values) QCOMPARE(v, notMeasured);
        QCOMPARE(cell(cable, cable::ids::kLossList, 0, 4), notMeasured);
    }
};

QTEST_MAIN(CablePagesTest)
#include "CablePagesTest.moc"
