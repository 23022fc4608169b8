// What a screen reader finds on every page of the main window, offscreen: each tree item is
// selected in turn and each of its pages shown, and the window's accessibility tree is walked.
// Every visible interactive control and every widget of our own must have a name; the
// lamps and the traffic chart must also give a value.
#include <QAccessible>
#include <QtTest>
#include <memory>

#include "cable/ui/CablePages.h"
#include "config/DeviceRestart.h"
#include "config/ui/ConfigPages.h"
#include "diagnostics/ui/CDiagnosticsPage.h"
#include "diagnostics/ui/DiagnosticsPages.h"
#include "info/ui/CNICDetailsDlg.h"
#include "info/ui/CNICPageGeneral.h"
#include "info/ui/InfoPages.h"
#include "remote/ui/RemotePages.h"
#include "resources/StringTable.h"
#include "shell/AppLifecycle.h"
#include "shell/InternalOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/ui/AppServices.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"
#include "tests/support/GuiPrograms.h"
#include "tests/support/TempMachine.h"
#include "widgets/CPropertyView.h"
#include "widgets/CStripChart.h"

using namespace qora;

namespace {

AppServices& services() {
    return test::allAreasServices();
}

// Roles a screen reader user would reach or need read out; progress bars, charts and indicators
// are listed as well, so they need a name too. Any other role is checked only when the class is
// one of ours.
bool interactive(QAccessible::Role role) {
    switch (role) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::Link:
        case QAccessible::PageTab:
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::Tree:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::ProgressBar:
        case QAccessible::Chart:
        case QAccessible::Indicator:
            return true;
        default:
            return false;
    }
}

// A widget class of our own (the toolkit's start with Q).
bool ours(const QObject* o) {
    // A null object gives false. For example, a class name of "CStripChart" counts as ours and
    // "QLabel" does not.
    return o && o->metaObject()->className()[0] != 'Q';
}

// Produces a line such as "CStripChart 'chart' role 0x…" with the role in base 16; an interface
// without an object shows "?" and an empty object name.
QString describe(QAccessibleInterface* a) {
    QObject* o = a->object();
    return QString("%1 '%2' role 0x%3")
        .arg(o ? o->metaObject()->className() : "?", o ? o->objectName() : QString())
        .arg(static_cast<int>(a->role()), 0, 16);
}

// Unnamed elements under a, with where they are.
void walk(QAccessibleInterface* a, const QString& where, QStringList& problems, int depth = 0) {
    // Stops at a null interface, below 41 levels of depth, and at anything the reader is told is
    // invisible, so hidden pages and all their children are never checked.
    if (!a || depth > 40 || a->state().invisible) return;
    QObject* o = a->object();
    // Only elements backed by a widget are judged; items with no widget of their own, such as rows
    // inside a list, are not reported, though their children are still walked.
    const bool widget = o && o->isWidgetType();
    // A name of only spaces counts as missing because of the trim, so a label filled with blanks
    // still fails.
    if (widget && (interactive(a->role()) || ours(o)) && a->text(QAccessible::Name).trimmed().isEmpty())
        problems << where + ": unnamed " + describe(a);
    // The value check does not trim, so a value of spaces passes here, unlike the name check
    // above.
    if (widget && (a->role() == QAccessible::Chart || a->role() == QAccessible::Indicator) &&
        a->text(QAccessible::Value).isEmpty())
        problems << where + ": no value " + describe(a);
    // The same label is passed to every child, so each problem found deep in the window still
    // names the tree item and tab it was seen on.
    for (int i = 0; i < a->childCount(); ++i) walk(a->child(i), where, problems, depth + 1);
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    // Called before any test so the services exist before the first frame is built.
    void initTestCase() { services(); }
    void everyPageIsNamed_data();
    void everyPageIsNamed();
    void lampsAndChartReadTheirState();
};

// Each row runs the whole page walk again on a machine of that profile.
void AccessibilityTest::everyPageIsNamed_data() {
    QTest::addColumn<QString>("profile");
    QTest::newRow("default") << "default";
    QTest::newRow("win98se") << "win98se";
}

void AccessibilityTest::everyPageIsNamed() {
    QFETCH(QString, profile);
    // The profile's machine lives for this test only; the OS information is reset after it so it
    // is read from this machine, and again at the end so the next row starts fresh.
    test::TempMachine machine(profile.toStdString());
    resetOsInfo();
    InternalOptions::setShowAllNics(false);
    // A scripted user answers any message box, so no page can block the walk waiting for input.
    platform().setUi(std::make_unique<ScriptedUserInteraction>());
    auto life = std::make_unique<AppLifecycle>(WindowSpace::current());
    auto frame = std::make_unique<CMainFrame>(*life, services());
    QVERIFY(frame->create());
    frame->show();

    QStringList problems;
    int pages = 0;
    CNICTreeView& tree = *frame->tree();
    // The order is the root, then each adapter followed at once by its own VLANs, which is the
    // order the pages are visited.
    std::vector<TreeItemId> items{tree.model().rootId()};
    for (TreeItemId a : tree.model().adapterIds()) {
        items.push_back(a);
        for (TreeItemId v : tree.model().vlanIdsOf(a)) items.push_back(v);
    }
    for (TreeItemId id : items) {
        tree.selectId(id);
        // Lets the selection replace the right-hand view before that view is searched for property
        // views.
        QCoreApplication::processEvents();
        const QString item = QString::fromStdString(tree.model().item(id)->text);
        // With no right view the list stays empty, and the item is treated as one plain page.
        const QList<CPropertyView*> views =
            frame->rightView() ? frame->rightView()->findChildren<CPropertyView*>() : QList<CPropertyView*>{};
        // An item without property views, such as a plain summary, is walked once as a whole and
        // counted as one page.
        if (views.isEmpty()) {
            walk(QAccessible::queryAccessibleInterface(frame.get()), item, problems);
            ++pages;
        }
        for (CPropertyView* view : views)
            for (int i = 0; i < view->pageCount(); ++i) {
                // Each tab is made active before the walk because hidden tabs are skipped as
                // invisible; the label becomes "item / tab".
                view->setActivePage(i);
                QCoreApplication::processEvents();
                walk(QAccessible::queryAccessibleInterface(frame.get()), item + " / " + view->tabWidget()->tabText(i),
                     problems);
                ++pages;
            }
    }
    // More than three pages must have been walked, so an empty tree or a view that was not found
    // fails here instead of passing with nothing checked.
    QVERIFY(pages > 3);
    // A line repeats only when the same label and widget meet twice, such as two items with the
    // same text; those collapse into one.
    problems.removeDuplicates();
    // Each problem is printed before the verdict because the failure message itself is fixed text.
    for (const QString& p : problems) qWarning("%s", qPrintable(p));
    QVERIFY2(problems.isEmpty(), "unnamed elements (listed above)");
    // The frame goes first, then the helper library and the OS information, so no page still holds
    // them when they are released.
    frame.reset();
    DeviceRestart::FreeHelperLibrary();
    resetOsInfo();
}

// The values follow what is drawn: a lamp lit or dark, the chart's newest samples scaled
// to its full-scale caption.
void AccessibilityTest::lampsAndChartReadTheirState() {
    CIndicatorLamp lamp(Qt::green);
    lamp.setAccessibleName("Link");
    CStripChart chart(100);
    QAccessibleInterface* l = QAccessible::queryAccessibleInterface(&lamp);
    QAccessibleInterface* c = QAccessible::queryAccessibleInterface(&chart);
    QCOMPARE(l->role(), QAccessible::Indicator);
    // A new lamp starts dark and reads the string table entry for that state; lighting it switches
    // to the other entry and sets the checked state.
    QCOMPARE(l->text(QAccessible::Value), QString::fromStdString(str(61205)));
    lamp.setLit(true);
    QCOMPARE(l->text(QAccessible::Value), QString::fromStdString(str(61204)));
    QVERIFY(l->state().checked);

    QCOMPARE(c->role(), QAccessible::Chart);
    // Worked scaling: range 0 to 100 with "1000" as the full-scale caption, so a sample of 50
    // reads 50 / 100 × 1000 = 500 and 2.5 reads 25. The series appear in the order they were
    // added, each with the unit caption.
    chart.setRange(0, 100);
    chart.addSeries("Send", Qt::red);
    chart.addSeries("Receive", Qt::blue);
    chart.setCaptions("Mbps", "1000", "100 Seconds");
    chart.pushSample({50, 2.5});
    QCOMPARE(c->text(QAccessible::Value), QString("Send 500 Mbps, Receive 25 Mbps"));
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
