// The shared widgets' own rules: page switching, hidden pages, link colours, slider views.
#include <QtTest>

#include "widgets/CCaptionView.h"
#include "widgets/CHyperLink.h"
#include "widgets/CPropertyView.h"
#include "widgets/CWndSliderView.h"

namespace {

// Page records each view callback in the shared log as "active:", "update:" or "gone:" plus its
// title, so a test can read back which hooks the view called and in what order.
class Page : public CPropertyViewPage {
public:
    // The log is held by reference and must outlive the page. When allowLeave is given it is read
    // at every leave attempt, so a test can flip it between calls.
    Page(const QString& t, QStringList& log, bool* allowLeave = nullptr)
        : CPropertyViewPage(t), m_log(log), m_allow(allowLeave) {}
    ~Page() override { m_log << "gone:" + title(); }
    void onSetActive() override { m_log << "active:" + title(); }
    // With no flag the page always lets the view switch away.
    bool onKillActive() override { return m_allow ? *m_allow : true; }
    void onUpdate() override { m_log << "update:" + title(); }

private:
    QStringList& m_log;
    bool* m_allow;
};

}  // namespace

class WidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void pageRefusingToLeaveKeepsItsTab();
    void hiddenPagesAreOwnedButNotShown();
    void linkColours_data();
    void linkColours();
    void sliderShowsOneViewAtATime();
    void captionViewReplacesContent();
};

void WidgetsTest::pageRefusingToLeaveKeepsItsTab() {
    QStringList log;
    bool allow = false;
    CPropertyView view;
    view.addPage(new Page("A", log, &allow));
    view.addPage(new Page("B", log));
    // Adding the first page activates it at once; adding the second does not, so only one entry is
    // logged.
    QCOMPARE(log, QStringList{"active:A"});
    QVERIFY(!view.setActivePage(1));  // A refuses
    // The refused switch leaves index 0 current and logs no "active:B".
    QCOMPARE(view.activeIndex(), 0);
    allow = true;
    QVERIFY(view.setActivePage(1));
    QCOMPARE(log.last(), QString("active:B"));
    view.updateAllPages();
    QVERIFY(log.contains("update:A") && log.contains("update:B"));
    // Removing a page before the current one leaves the current one in charge.
    allow = false;
    // C goes after B, so once A is removed B sits at index 0 and C at index 1, which is why the
    // later setActivePage(1) lands on C.
    view.addPage(new Page("C", log));
    // The count is taken before the removal so the check below shows that removing a page ahead of
    // the current one does not activate B again.
    const int activations = log.count("active:B");
    view.removePage(view.page(0));
    QCOMPARE(view.activePage()->title(), QString("B"));
    QCOMPARE(log.count("active:B"), activations);
    QVERIFY(view.setActivePage(1));
    QCOMPARE(log.last(), QString("active:C"));
}

void WidgetsTest::hiddenPagesAreOwnedButNotShown() {
    QStringList log;
    {
        CPropertyView view;
        view.addPage(new Page("Shown", log));
        auto* hidden = new Page("Kept", log);
        view.addPage(hidden, false);
        // A page added with false is not counted by pageCount, yet its view() still points at the
        // view.
        QCOMPARE(view.pageCount(), 1);
        QCOMPARE(hidden->view(), &view);
        view.removePage(hidden);
        // Removing the hidden page deletes it, which its destructor logs.
        QVERIFY(log.contains("gone:Kept"));
        // This hidden page is left in place to show that destroying the view also deletes hidden
        // pages.
        view.addPage(new Page("Kept2", log), false);
    }
    QVERIFY(log.contains("gone:Shown") && log.contains("gone:Kept2"));
}

void WidgetsTest::linkColours_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("link") << "0,0,238" << QColor(0, 0, 238);
    // Spaces around the parts are accepted. The rows below expect an invalid QColor for fewer than
    // three parts, a part above 255, non-numeric parts and empty text.
    QTest::newRow("spaces") << " 85, 26 ,139" << QColor(85, 26, 139);
    QTest::newRow("two parts") << "0,150" << QColor();
    QTest::newRow("out of range") << "0,256,0" << QColor();
    QTest::newRow("not numbers") << "red,green,blue" << QColor();
    QTest::newRow("empty") << "" << QColor();
}

void WidgetsTest::linkColours() {
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QCOMPARE(CHyperLink::parseColour(text), colour);
}

void WidgetsTest::sliderShowsOneViewAtATime() {
    CWndSliderView slider;
    auto* a = new QWidget;
    auto* b = new QWidget;
    slider.addView("A", a);
    slider.addView("B", b);
    slider.show();
    // The first view added is current, and the views are only visible once the slider is shown.
    QVERIFY(a->isVisible() && !b->isVisible());
    // The spy is made after setup, so it counts only the changes made from here on.
    QSignalSpy spy(&slider, &CWndSliderView::currentChanged);
    slider.setCurrent(1);
    QVERIFY(!a->isVisible() && b->isVisible());
    slider.setCurrent(5);  // no such view: nothing changes
    QCOMPARE(slider.current(), 1);
    // The single signal comes from setCurrent(1); the out-of-range index changed nothing and
    // emitted nothing.
    QCOMPARE(spy.count(), 1);
}

void WidgetsTest::captionViewReplacesContent() {
    CCaptionView view("Caption");
    // QPointer turns null when its widget is deleted, so the isNull check proves that setContent
    // deletes the content it replaces.
    QPointer<QWidget> first = new QWidget;
    view.setContent(first);
    view.setContent(new QWidget);
    QVERIFY(first.isNull());
    // Passing nullptr leaves the view with no content.
    view.setContent(nullptr);
    QVERIFY(!view.content());
}

QTEST_MAIN(WidgetsTest)
#include "WidgetsTest.moc"
