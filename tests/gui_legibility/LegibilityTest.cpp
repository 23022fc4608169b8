// Every page and dialog of the main window, offscreen, read as a technician reads them: each
// tree item is selected, each of its pages and tabs shown, each dialog opened, at the default
// window size and at 1000 x 720. A visible text (label, button, tab, header, cell, read-only
// box) wider or taller than the place it is given fails the walk unless a tooltip carries it
// whole; so do widgets of one layout that overlap or stick out of their parent. The same
// program runs a second time at twice the scale (QT_SCALE_FACTOR=2, see CMakeLists.txt).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "adapter/EnumerateAdapters.h"
#include "cable/ui/CablePages.h"
#include "config/DeviceRestart.h"
#include "config/PlatformVlanHost.h"
#include "config/VlanModel.h"
#include "config/VlanWorkflow.h"
#include "config/ui/CAddRemoveVLANDlg.h"
#include "config/ui/CVLANPropertyDlg.h"
#include "config/ui/ConfigPages.h"
#include "diagnostics/DiagnosticsIds.h"
#include "diagnostics/ui/CDiagnosticsPage.h"
#include "diagnostics/ui/DiagnosticsPages.h"
#include "info/ui/CNICDetailsDlg.h"
#include "info/ui/InfoPages.h"
#include "remote/ui/RemotePages.h"
#include "resources/StringTable.h"
#include "shell/AppLifecycle.h"
#include "shell/InternalOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/ui/AppServices.h"
#include "shell/ui/CAboutDlg.h"
#include "shell/ui/CInternalSettingDlg.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"
#include "sim/qorapkt/FaultSwitches.h"
#include "tests/support/GuiPrograms.h"
#include "tests/support/TempMachine.h"
#include "widgets/CPropertyView.h"
#include "widgets/TextFit.h"

using namespace qora;

namespace {

AppServices& services() {
    // initTestCase calls this once, so the shared services exist before any test uses them.
    return test::allAreasServices();
}

using test::waitFor;

QString plain(QString s) {
    // A mnemonic's ampersand takes no room.
    s.replace("&&", "\x01");
    s.remove('&');
    s.replace("\x01", "&");
    return s;
}

// The tooltip carries the text whole (the text may be an elided form of it).
bool carried(const QString& tip, const QString& shown) {
    // An empty tooltip never carries a text. An elided text is compared only up to its ellipsis,
    // so "Frames Tx with…" needs a tip containing "Frames Tx with".
    if (tip.isEmpty()) return false;
    QString head = plain(shown);
    const int dots = head.indexOf(QChar(0x2026));
    if (dots >= 0) head = head.left(dots);
    return tip.contains(head.trimmed());
}

QString where(const QWidget* w) {
    // The path runs from the outermost of at most four widgets down to w, each shown as
    // class'objectName'.
    QStringList path;
    for (const QWidget* p = w; p && path.size() < 4; p = p->parentWidget())
        path.prepend(QString("%1'%2'").arg(p->metaObject()->className(), p->objectName()));
    return path.join("/");
}

int widestLine(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

void checkLabel(QLabel* l, QStringList& out) {
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText) return;
    // The margin is taken off all four sides of the contents rectangle before the text is
    // measured.
    const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const QString text = plain(l->text());
    const QFontMetrics fm = l->fontMetrics();
    bool cut;
    // A wrapping label is judged by the height it needs at its width. Other labels are measured
    // line by line, with 1 px of slack in width and 2 px in height; for example, two 15 px lines
    // in a 28 px room need 30, which is not more than 30, so they pass.
    if (l->wordWrap()) {
        cut = l->heightForWidth(l->width()) > l->height() + 1;
    } else {
        cut = widestLine(fm, text) > room.width() + 1 || fm.height() * (text.count('\n') + 1) > room.height() + 2;
    }
    if (cut && !carried(l->toolTip(), l->text())) out << "label cut: \"" + text + "\" in " + where(l);
}

void checkButton(QAbstractButton* b, QStringList& out) {
    if (b->text().isEmpty()) return;
    // Width comes from the full size hint but height from the minimum hint, so a button may be
    // shorter than it would like but not narrower.
    const QSize need(b->sizeHint().width(), b->minimumSizeHint().height());
    if ((need.width() > b->width() + 1 || need.height() > b->height() + 1) && !carried(b->toolTip(), b->text()))
        out << QString("button cut: \"%1\" given %2x%3, needs %4x%5 in %6")
                   .arg(plain(b->text()))
                   .arg(b->width())
                   .arg(b->height())
                   .arg(need.width())
                   .arg(need.height())
                   .arg(where(b));
}

void checkTabs(QTabBar* bar, QStringList& out) {
    for (int i = 0; i < bar->count(); ++i) {
        // Tabs hidden with setTabVisible are skipped.
        if (!bar->isTabVisible(i)) continue;
        const QRect r = bar->tabRect(i);
        const bool outside = r.right() > bar->width() + 1 || r.left() < 0;
        // A tab needs its text width plus half the style's horizontal tab padding. It also fails
        // when its rectangle lies partly outside the bar.
        const int need = bar->fontMetrics().horizontalAdvance(plain(bar->tabText(i))) +
                         bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar) / 2;
        if ((r.width() + 1 < need || outside) && !carried(bar->tabToolTip(i), bar->tabText(i)))
            out << "tab cut: \"" + plain(bar->tabText(i)) + "\" in " + where(bar);
    }
}

void checkHeader(QHeaderView* h, QStringList& out) {
    // Only horizontal headers are checked. Hidden, zero-width and unlabelled sections are skipped
    // below.
    if (!h->model() || h->orientation() != Qt::Horizontal) return;
    for (int i = 0; i < h->count(); ++i) {
        if (h->isSectionHidden(i) || h->sectionSize(i) == 0) continue;
        const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
        if (text.isEmpty()) continue;
        const int need = textfit::headerNeed(h, i);
        // A section also fails when its right edge passes the viewport, even if the section itself
        // is wide enough.
        const int right = h->sectionViewportPosition(i) + h->sectionSize(i);
        const QString tip = h->model()->headerData(i, Qt::Horizontal, Qt::ToolTipRole).toString();
        if ((need > h->sectionSize(i) + 1 || right > h->viewport()->width() + 1) && !carried(tip, text))
            out << QString("header cut: \"%1\" %2 < %3 in %4").arg(text).arg(h->sectionSize(i)).arg(need).arg(where(h));
    }
}

void checkCells(QAbstractItemView* v, QStringList& out) {
    QAbstractItemModel* m = v->model();
    if (!m) return;
    // The walk is a std::function so the lambda can call itself for each row that has children;
    // children hang off the row's column-0 index.
    std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
        for (int r = 0; r < m->rowCount(parent); ++r) {
            for (int c = 0; c < m->columnCount(parent); ++c) {
                const QModelIndex i = m->index(r, c, parent);
                if (v->visualRect(i).isEmpty()) continue;  // a hidden column, or a collapsed branch
                const QString text = i.data().toString();
                if (text.isEmpty()) continue;
                // A view that carries its cut cells shows them whole as tooltips (cutCellsCarriedWhole).
                if (textfit::cellCut(v, i) && !v->property("carriesCutCells").toBool() &&
                    !carried(i.data(Qt::ToolTipRole).toString(), text))
                    out << QString("cell cut: \"%1\" in %2").arg(text, where(v));
            }
            const QModelIndex first = m->index(r, 0, parent);
            if (m->hasChildren(first)) rows(first);
        }
    };
    rows(QModelIndex());
}

void checkReadOnly(QWidget* w, QStringList& out) {
    if (auto* e = qobject_cast<QLineEdit*>(w); e && e->isReadOnly() && !e->text().isEmpty()) {
        const QRect room = e->contentsRect();
        if (e->fontMetrics().horizontalAdvance(e->text()) + 6 > room.width() && !carried(e->toolTip(), e->text()))
            out << "box cut: \"" + e->text() + "\" in " + where(e);
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(w); p && p->isReadOnly() && p->horizontalScrollBar()->maximum() > 0)
        out << "text wider than its box: \"" + p->toPlainText().left(40) + "\" in " + where(p);
    if (auto* c = qobject_cast<QComboBox*>(w); c && !c->currentText().isEmpty()) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        if (c->fontMetrics().horizontalAdvance(c->currentText()) > field.width() + 1 &&
            !carried(c->toolTip(), c->currentText()))
            out << "choice cut: \"" + c->currentText() + "\" in " + where(c);
    }
}

// Widgets one layout places: none overlaps another, none sticks out of its parent.
void checkPlacement(QWidget* w, QStringList& out) {
    // Only widgets with a layout are checked.
    if (!w->layout()) return;
    QList<QWidget*> placed;
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        // Direct children count only if visible, not separate windows, and placed by the layout
        // itself; widgets in nested layouts are collected next.
        if (c && c->isVisible() && !c->isWindow() && w->layout()->indexOf(c) >= 0) placed << c;
    }
    std::function<void(QLayout*)> nested = [&](QLayout* l) {
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem* it = l->itemAt(i);
            if (it->widget() && it->widget()->isVisible() && !placed.contains(it->widget())) placed << it->widget();
            if (it->layout()) nested(it->layout());
        }
    };
    nested(w->layout());
    for (int i = 0; i < placed.size(); ++i) {
        const QRect a = placed[i]->geometry();
        // Parent bounds and overlaps both allow 1 px, so touching edges or one-pixel overlaps from
        // rounding are not reported.
        if (!w->rect().adjusted(-1, -1, 1, 1).contains(a)) out << "sticks out of its parent: " + where(placed[i]);
        for (int j = i + 1; j < placed.size(); ++j)
            if (a.intersected(placed[j]->geometry()).width() > 1 && a.intersected(placed[j]->geometry()).height() > 1)
                out << "overlaps: " + where(placed[i]) + " and " + where(placed[j]);
    }
}

// Every visible text under top.
QStringList cutTexts(QWidget* top) {
    // The top widget is added to its own descendants so it is checked too. Invisible and
    // zero-width widgets are skipped, and a header, though an item view, is checked only as a
    // header.
    QStringList out;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
        if (!w->isVisible() || w->width() <= 0) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) checkLabel(l, out);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) checkButton(b, out);
        if (auto* t = qobject_cast<QTabBar*>(w)) checkTabs(t, out);
        if (auto* h = qobject_cast<QHeaderView*>(w)) checkHeader(h, out);
        if (auto* v = qobject_cast<QAbstractItemView*>(w); v && !qobject_cast<QHeaderView*>(w)) checkCells(v, out);
        // A group box title needs 12 px beyond its text width.
        if (auto* g = qobject_cast<QGroupBox*>(w);
            g && g->fontMetrics().horizontalAdvance(plain(g->title())) + 12 > g->width())
            out << "group title cut: " + g->title();
        checkReadOnly(w, out);
        checkPlacement(w, out);
    }
    return out;
}

void settle() {
    // Several rounds let events posted while handling earlier ones, such as layout and resize, run
    // before anything is measured.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A picture of what was checked, when QORA_LEGIBILITY_SHOTS names a folder (for looking at).
void shoot(QWidget* w, const QString& name) {
    // Nothing is saved unless the variable names a folder. Every run of characters other than
    // letters, digits and x becomes "_", so "640x472 Computer / NIC Details" is saved as
    // "640x472_Computer_NIC_Details.png".
    const QByteArray dir = qgetenv("QORA_LEGIBILITY_SHOTS");
    if (dir.isEmpty()) return;
    QString file = name;
    file.replace(QRegularExpression("[^A-Za-z0-9x]+"), "_");
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + file + ".png");
}

// Each tab of every tab widget under scope in turn (nested ones too), checked at each.
void walkTabs(QWidget* scope, const QString& name, QWidget* top, QStringList& problems) {
    // Only the outermost visible tab widgets under scope are gathered here; nested ones are
    // reached by recursing into each tab's current widget.
    QList<QTabWidget*> tabs;
    for (QTabWidget* t : scope->findChildren<QTabWidget*>()) {
        if (!t->isVisible()) continue;
        bool outer = true;
        for (QWidget* p = t->parentWidget(); p && p != scope; p = p->parentWidget())
            if (qobject_cast<QTabWidget*>(p)) outer = false;
        if (outer) tabs << t;
    }
    // When there is no tab widget left to open, the whole top window is checked under the name
    // built so far, so each innermost tab is checked once.
    if (tabs.isEmpty()) {
        for (const QString& p : cutTexts(top)) problems << name + ": " + p;
        shoot(top, name);
        return;
    }
    for (QTabWidget* t : tabs)
        for (int i = 0; i < t->count(); ++i) {
            t->setCurrentIndex(i);
            settle();
            // A tab the widget refused to switch to is skipped and not checked.
            if (t->currentIndex() != i) continue;
            walkTabs(t->currentWidget(), name + " / " + plain(t->tabText(i)), top, problems);
        }
}

struct Frame {
    // The frame is shown and settled in the constructor, so every walk starts on a laid-out
    // window.
    std::unique_ptr<AppLifecycle> life;
    std::unique_ptr<CMainFrame> frame;

    explicit Frame(bool showAll) {
        resetOsInfo();
        InternalOptions::setShowAllNics(showAll);
        platform().setUi(std::make_unique<ScriptedUserInteraction>());
        life = std::make_unique<AppLifecycle>(WindowSpace::current());
        frame = std::make_unique<CMainFrame>(*life, services());
        if (!frame->create()) throw std::runtime_error("frame not created");
        frame->show();
        settle();
    }
    ~Frame() {
        frame.reset();
        DeviceRestart::FreeHelperLibrary();
        resetOsInfo();
    }
    CNICTreeView& tree() { return *frame->tree(); }
    std::vector<TreeItemId> items() {
        // The root comes first, then each adapter followed directly by its own VLANs, in tree
        // order.
        std::vector<TreeItemId> out{tree().model().rootId()};
        for (TreeItemId a : tree().model().adapterIds()) {
            out.push_back(a);
            for (TreeItemId v : tree().model().vlanIdsOf(a)) out.push_back(v);
        }
        return out;
    }
};

void checkDialog(QDialog& d, const QString& name, QStringList& problems) {
    // The dialog is closed after the check but not destroyed, so the same dialog can be checked
    // again in another state.
    d.show();
    settle();
    for (const QString& p : cutTexts(&d)) problems << name + ": " + p;
    shoot(&d, name);
    d.close();
}

// Every page of every item and every dialog of the frame, at each window size.
QStringList walkFrame(Frame& f) {
    // The two window sizes are the default size and 1000 x 720. Every tree item is selected and
    // walked at each size, and each non-computer item's dialogs are opened over the frame.
    QStringList problems;
    for (QSize size : {QSize(640, 472), QSize(1000, 720)}) {
        f.frame->resize(size);
        settle();
        const QString at = QString("%1x%2 ").arg(size.width()).arg(size.height());
        for (TreeItemId id : f.items()) {
            f.tree().selectId(id);
            settle();
            const QString item = at + QString::fromStdString(f.tree().model().item(id)->text);
            walkTabs(f.frame->rightView(), item, f.frame.get(), problems);
            NicRecord* r = f.tree().model().record(id);
            if (!r || r->kind == NicRecord::KindComputer) continue;
            CNICDetailsDlg details(*r, f.frame.get());
            checkDialog(details, item + " / NIC Details", problems);
            if (r->kind == NicRecord::KindVlan) {
                // A VLAN item gets its property dialog; an adapter gets the add/remove dialog,
                // which is checked once more with its first row selected when it lists any VLANs.
                CVLANPropertyDlg change(f.tree().model(), id, f.frame.get());
                checkDialog(change, item + " / VLAN Property", problems);
            } else {
                VlanEditList list(f.tree().model(), id, 32);
                CAddRemoveVLANDlg vlans(list, QString::fromStdString(f.tree().model().item(id)->text), f.frame.get());
                checkDialog(vlans, item + " / Add / Remove VLAN", problems);
                if (!list.entries().empty()) {
                    vlans.selectRow(0);
                    checkDialog(vlans, item + " / Add / Remove VLAN, a row", problems);
                }
            }
        }
    }
    CInternalSettingDlg internal(false, false, f.frame.get());
    checkDialog(internal, "Internal Setting", problems);
    CAboutDlg about(QString::fromStdString(AppLifecycle::aboutFirstLine(platform().registry())), f.frame.get());
    checkDialog(about, "About", problems);
    // Only identical lines are merged, so the same fault found under different names is still
    // listed each time.
    problems.removeDuplicates();
    return problems;
}

void addVlan(std::uint32_t id, const char* name) {
    // The VLAN is added through a tree model of its own, enumerated with the same OS info and
    // show-all option, so it exists before the Frame enumerates the adapters. The first adapter
    // whose vlanFlag is set carries it, and add() returns an empty text on success.
    AdapterTreeModel tree;
    EnumerateOptions o;
    o.os = osInfo();
    o.showAllNic = InternalOptions::showAllNics();
    o.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    EnumerateAdapters(tree, o);
    TreeItemId carrier = NoItem;  // the first adapter that can carry VLANs
    for (TreeItemId a : tree.adapterIds())
        if (carrier == NoItem && tree.record(a)->vlanFlag) carrier = a;
    QVERIFY(carrier != NoItem);
    VlanEditList list(tree, carrier, 32);
    QVERIFY(list.add(id, name).empty());
    PlatformVlanHost host(tree);
    ApplyVlanEdits(tree, list, host, osInfo());
}

CDiagnosticsPage* diagnosticsOf(Frame& f, TreeItemId adapter) {
    // The adapter is selected, and the first diagnostics page in any property view on the right is
    // made active and returned; nullptr if there is none.
    f.tree().selectId(adapter);
    settle();
    for (CPropertyView* v : f.frame->rightView()->findChildren<CPropertyView*>())
        for (int i = 0; i < v->pageCount(); ++i)
            if (auto* p = qobject_cast<CDiagnosticsPage*>(v->page(i))) {
                v->setActivePage(i);
                settle();
                return p;
            }
    return nullptr;
}

// A run of the page to its end, once, every row checked.
bool runOnce(CDiagnosticsPage& page) {
    // Continuous running is turned off and the count set to 1 before starting. The run fails if
    // start is refused or the run has not ended within 90 seconds.
    page.core().onContinuousToggled(false);
    page.core().onTimesEdited(1);
    if (!page.core().onStart(false)) return false;
    return waitFor([&] { return page.core().runEnded(); }, 90000);
}

// Each row whose status or counts is not a plain pass says why, on the row and, once the row
// is selected, in the status bar.
QStringList unexplainedRows(Frame& f, CDiagnosticsPage& page) {
    // The window is made active and the list given focus because, as the cell test shows, the
    // current row reaches the status bar only while the list has the focus.
    QStringList out;
    QTreeWidget* list = page.list();
    QApplication::setActiveWindow(f.frame.get());
    list->setFocus();
    settle();
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem* it = list->topLevelItem(row);
        // A row needs a reason when column 1 has text, column 2 is empty, or the page counts a
        // failure for it; every such row needs a tooltip on columns 0 to 2, and selecting it must
        // put the column-0 tooltip in the status bar.
        const bool notPlain = !it->text(1).isEmpty() || it->text(2).isEmpty() || page.core().fail(row) > 0;
        if (!notPlain) continue;
        for (int c = 0; c < 3; ++c)
            if (it->toolTip(c).isEmpty())
                out << QString("row %1 column %2 has no reason: %3").arg(it->text(0)).arg(c).arg(it->text(1));
        list->setCurrentItem(it);
        settle();
        const QString status = f.frame->statusBar()->currentMessage();
        if (it->toolTip(0).isEmpty() || status != it->toolTip(0))
            out << "row " + it->text(0) + ": status bar reads \"" + status + "\"";
    }
    return out;
}

// The host's network: a namespace of this process's own with a veth pair, as "ip netns exec" makes it.
bool enterNamespaceWithVeth(QString& why) {
    // Each failed step leaves its reason in why and returns false, via the comma expression. The
    // network namespace is made before the veth pair, so the pair lives inside it, and the rest of
    // the run uses that namespace.
    if (::geteuid() != 0) return why = "making a network namespace needs root", false;
    if (std::system("command -v ip >/dev/null 2>&1") != 0) return why = "the ip tool is not installed", false;
    if (::unshare(CLONE_NEWNET) != 0) return why = "cannot make a network namespace here", false;
    if (std::system("ip link add qa type veth peer name qb 2>/dev/null && ip link set qa up && ip link set qb up") != 0)
        return why = "cannot make a veth pair", false;
    // /sys shows the namespace that mounted it: mount it again, in a mount namespace of our own.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("", "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0 ||
        ::umount2("/sys", MNT_DETACH) != 0 || ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return why = "cannot mount /sys for the namespace", false;
    return true;
}

}  // namespace

class LegibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { services(); }
    void cutCellsCarriedWhole();
    void defaultMachineAndAVlan();
    void rowsSayWhyTheyFailed();
    void hostInterface();
};

// A cell its column cuts shows whole as the tooltip; one that fits shows none; the current
// row goes to the status bar while the list has the focus.
void LegibilityTest::cutCellsCarriedWhole() {
    QMainWindow window;
    // The item widget is the main window's central widget, so the window's status bar is the one
    // that receives the current row.
    auto* list = new QTreeWidget;
    window.setCentralWidget(list);
    list->setColumnCount(2);
    textfit::carryCutCells(list);
    const QString longLabel = "Frames Tx without detection of the collision-detect heartbeat";
    auto* cut = new QTreeWidgetItem(list, {longLabel, "12"});
    auto* whole = new QTreeWidgetItem(list, {"Short", "7"});
    // At 80 px, column 0 cuts the long label but not "Short", which the two cellCut checks confirm
    // before any tooltip is read.
    list->setColumnWidth(0, 80);
    window.resize(300, 200);
    window.show();
    settle();
    QVERIFY(textfit::cellCut(list, list->model()->index(0, 0)));
    QVERIFY(!textfit::cellCut(list, list->model()->index(1, 0)));
    auto tipAt = [&](QTreeWidgetItem* it) {
        // A "-" tip is shown first, so a tip left over from the previous call cannot pass for the
        // new one.
        QToolTip::showText(list->mapToGlobal(QPoint(0, 0)), "-", list);  // what was there before
        const QPoint at = list->visualItemRect(it).topLeft() + QPoint(10, 3);
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        return QToolTip::text();
    };
    QCOMPARE(tipAt(cut), longLabel);
    // The fitting cell's tip must be neither the long label nor its own text.
    QVERIFY(tipAt(whole) != longLabel && tipAt(whole) != "Short");
    QApplication::setActiveWindow(&window);
    list->setFocus();
    list->setCurrentItem(cut);
    settle();
    // The status message joins the row's columns with " : ".
    QCOMPARE(window.statusBar()->currentMessage(), longLabel + " : 12");
}

void LegibilityTest::defaultMachineAndAVlan() {
    test::TempMachine machine("default");
    resetOsInfo();
    InternalOptions::setShowAllNics(false);
    // The VLAN is added before the Frame is built, so the tree lists it.
    addVlan(5, "Sales");
    Frame f(false);
    QVERIFY(f.items().size() >= 4);  // the computer, two adapters, the VLAN
    const QStringList problems = walkFrame(f);
    for (const QString& p : problems) qWarning("%s", qPrintable(p));
    QVERIFY2(problems.isEmpty(), "texts cut (listed above)");
}

void LegibilityTest::rowsSayWhyTheyFailed() {
    test::TempMachine machine("default");
    Frame f(false);
    const auto adapters = f.tree().model().adapterIds();
    QVERIFY(!adapters.empty());
    std::string error;
    NicRecord* r = f.tree().model().record(adapters.front());
    // The fault switch is applied to the first adapter's service before its diagnostics page is
    // opened.
    QVERIFY2(pkt::applyFaultSwitch(r->serviceName, "loopback-lost", error), error.c_str());
    CDiagnosticsPage* page = diagnosticsOf(f, adapters.front());
    QVERIFY(page);
    QVERIFY(runOnce(*page));
    QVERIFY(page->core().fail(diag::RowLoopback) > 0);
    // With a single run the loopback row's reason must begin "Failed 1 of 1 times", and the
    // failing text is printed if it does not.
    QVERIFY2(page->list()->topLevelItem(diag::RowLoopback)->toolTip(0).startsWith("Failed 1 of 1 times: the frames"),
             qPrintable(page->list()->topLevelItem(diag::RowLoopback)->toolTip(0)));
    const QStringList problems = unexplainedRows(f, *page) + cutTexts(f.frame.get());
    shoot(f.frame.get(), "Diagnostics after a failed run");
    for (const QString& p : problems) qWarning("%s", qPrintable(p));
    QVERIFY2(problems.isEmpty(), "rows without their reason (listed above)");
}

void LegibilityTest::hostInterface() {
    QString why;
    // Without root, the ip tool or namespace support the test is skipped with the reason, not
    // failed.
    if (!enterNamespaceWithVeth(why)) QSKIP(qPrintable(why));
    test::TempMachine machine("host");
    // Show-all is set before addVlan so the VLAN's own enumeration lists the veth interface, and
    // the Frame is built with the same setting.
    InternalOptions::setShowAllNics(true);
    addVlan(7, "Lab");
    Frame f(true);
    const auto adapters = f.tree().model().adapterIds();
    QVERIFY2(!adapters.empty(), "the veth interface is not listed");
    // When the item count is only the computer plus the adapters, no VLAN row exists, and the walk
    // goes on without one.
    if (f.items().size() == 1 + adapters.size()) qInfo("no VLAN walked: the kernel refused it (see above)");
    QStringList problems = walkFrame(f);
    // The rows a veth pair's driver cannot run say why.
    CDiagnosticsPage* page = diagnosticsOf(f, adapters.front());
    QVERIFY(page);
    QVERIFY(runOnce(*page));
    problems += unexplainedRows(f, *page);
    problems += cutTexts(f.frame.get());
    shoot(f.frame.get(), "host Diagnostics after a run");
    problems.removeDuplicates();
    for (const QString& p : problems) qWarning("%s", qPrintable(p));
    QVERIFY2(problems.isEmpty(), "texts cut or reasons missing (listed above)");
}

QTEST_MAIN(LegibilityTest)
#include "LegibilityTest.moc"
