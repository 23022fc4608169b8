/*
 * Fits long texts into item views and labels. fitColumns attaches a ColumnFitter, which recomputes
 * column widths after model or viewport changes, batched into one pass per event-loop turn.
 * carryCutCells attaches a CellCarrier, which tooltips cut cells and writes the focused row to the
 * main window's status bar. keepEntriesInView caps list entries at the viewport's width, and
 * cellCut decides whether a cell is cut.
 */
#include "widgets/TextFit.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <numeric>

namespace textfit {

QHeaderView* headerOf(const QAbstractItemView* view) {
    if (auto* t = qobject_cast<const QTreeView*>(view)) return t->header();
    if (auto* t = qobject_cast<const QTableView*>(view)) return t->horizontalHeader();
    return nullptr;
}

// Asks the style how wide a header section must be for its caption, so a column is never fitted
// narrower than its title.
int headerNeed(const QHeaderView* h, int section) {
    QStyleOptionHeader opt;
    opt.initFrom(h);
    opt.section = section;
    opt.text = h->model() ? h->model()->headerData(section, h->orientation()).toString() : QString();
    opt.fontMetrics = h->fontMetrics();
    opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.orientation = h->orientation();
    return h->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), h).width();
}

namespace {

class ColumnFitter : public QObject {
public:
    // Parented to the view, so it lives as long as the view does. The last section's stretching is
    // turned off because fit sets every width itself.
    ColumnFitter(QAbstractItemView* view, Columns columns)
        : QObject(view), m_view(view), m_columns(std::move(columns)) {
        QHeaderView* h = headerOf(view);
        h->setStretchLastSection(false);
        h->setSectionResizeMode(QHeaderView::Interactive);
        view->viewport()->installEventFilter(this);
        hook();
        schedule();
    }

    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) schedule();
        return false;
    }

private:
    void hook() {
        QAbstractItemModel* m = m_view->model();
        // Connects a model only the first time it is seen, so the same model's signals are never
        // connected twice. A model that replaced the previous one is picked up on the next fit.
        if (!m || m == m_model) return;
        m_model = m;
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(m, signal, this, [this] { schedule(); });
        connect(m, &QAbstractItemModel::dataChanged, this, [this] { schedule(); });
        connect(m, &QAbstractItemModel::headerDataChanged, this, [this] { schedule(); });
        connect(m, &QAbstractItemModel::modelReset, this, [this] { schedule(); });
        connect(m, &QAbstractItemModel::layoutChanged, this, [this] { schedule(); });
        connect(m, &QAbstractItemModel::columnsInserted, this, [this] { schedule(); });
    }

    void schedule() {
        // A burst of signals, such as one dataChanged per row, costs a single fit, because the
        // flag stays set until the zero-delay timer runs.
        if (m_pending) return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            fit();
        });
    }

    void fit() {
        hook();
        QHeaderView* h = headerOf(m_view);
        QAbstractItemModel* m = m_view->model();
        if (!h || !m) return;
        const int count = m->columnCount();
        if (count <= 0) return;
        std::vector<int> need(static_cast<std::size_t>(count));
        std::vector<int> floor(static_cast<std::size_t>(count));
        for (int c = 0; c < count; ++c) {
            const auto i = static_cast<std::size_t>(c);
            floor[i] = i < m_columns.minimums.size() ? m_columns.minimums[i] : 0;
            if (h->isSectionHidden(c)) {
                need[i] = 0;
                continue;
            }
            const int header = h->isHidden() ? 0 : headerNeed(h, c);
            // Each visible column needs the widest of its minimum, its header caption and its
            // contents. A hidden column needs nothing.
            need[i] = std::max({floor[i], header, m_view->sizeHintForColumn(c)});
        }
        // Out-of-range choices fall back: the last column stretches and the first column yields.
        const int stretch = m_columns.stretch >= 0 && m_columns.stretch < count ? m_columns.stretch : count - 1;
        const int yield = m_columns.yield >= 0 && m_columns.yield < count ? m_columns.yield : 0;
        const int room = m_view->viewport()->width();
        const int total = std::accumulate(need.begin(), need.end(), 0);
        std::vector<int> width = need;
        // Spare room goes to the stretch column: needs of 100, 150 and 50 in a 400-pixel viewport
        // give it 100 extra pixels.
        if (total <= room) {
            width[static_cast<std::size_t>(stretch)] += room - total;
        } else {
            // The yielding column is cut first, then the others, the widest first (their
            // tooltips carry them), none below a few words.
            int excess = total - room;
            std::vector<int> order(static_cast<std::size_t>(count));
            std::iota(order.begin(), order.end(), 0);
            // Puts the yield column first and the rest by need, widest first. stable_sort keeps
            // column order among equal needs.
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                if ((a == yield) != (b == yield)) return a == yield;
                return need[static_cast<std::size_t>(a)] > need[static_cast<std::size_t>(b)];
            });
            for (int c : order) {
                if (excess <= 0) break;
                const auto i = static_cast<std::size_t>(c);
                // A column shrinks no lower than half its minimum or eight average characters,
                // whichever is larger, and never below its own need's cap: a column needing 40
                // pixels stays 40 even when eight characters are 56.
                const int least = std::min(need[i], std::max(floor[i] / 2, h->fontMetrics().averageCharWidth() * 8));
                // With 100 pixels too many and column 0 yielding, a column 0 needing 200 with a
                // least of 56 gives up all 100, and the loop stops.
                const int give = std::min(excess, need[i] - least);
                width[i] -= give;
                excess -= give;
            }
        }
        // Only visible sections whose width actually differs are resized.
        for (int c = 0; c < count; ++c)
            if (!h->isSectionHidden(c) && h->sectionSize(c) != width[static_cast<std::size_t>(c)])
                h->resizeSection(c, width[static_cast<std::size_t>(c)]);
    }

    QAbstractItemView* m_view;
    Columns m_columns;
    QPointer<QAbstractItemModel> m_model;
    bool m_pending = false;
};

// The row's own tooltip on column 0 wins. Otherwise the trimmed, non-empty texts of every column
// are joined, so "Name" and "Up" become "Name : Up".
QString rowText(const QModelIndex& index) {
    const QModelIndex first = index.siblingAtColumn(0);
    const QString own = first.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty()) return own;
    QStringList texts;
    const QAbstractItemModel* m = index.model();
    for (int c = 0; m && c < m->columnCount(index.parent()); ++c) {
        const QString t = index.siblingAtColumn(c).data().toString().trimmed();
        if (!t.isEmpty()) texts << t;
    }
    return texts.join(" : ");
}

class CellCarrier : public QObject {
public:
    explicit CellCarrier(QAbstractItemView* view) : QObject(view), m_view(view), m_viewport(view->viewport()) {
        view->setProperty("carriesCutCells", true);
        view->setTextElideMode(Qt::ElideRight);
        view->viewport()->installEventFilter(this);
        // Two filters: one on the view for focus, one on the viewport for tooltip events.
        view->installEventFilter(this);
        hook();
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        // On gaining focus it hooks again, in case the selection model was replaced, and announces
        // the current row at once.
        if (watched == m_view && e->type() == QEvent::FocusIn) {
            hook();
            tell(m_view->currentIndex());
            return false;
        }
        // The viewport as it was hooked: events still reach the filter while the view is being
        // destroyed, when its scroll-area part is gone and viewport() may not be called.
        if (watched != m_viewport || e->type() != QEvent::ToolTip) return false;
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex i = m_view->indexAt(help->pos());
        if (!i.isValid() || !i.data(Qt::ToolTipRole).toString().isEmpty()) return false;
        // A cell that is not cut shows no tooltip, and the event is consumed so any leftover
        // tooltip is hidden.
        if (!cellCut(m_view, i)) {
            QToolTip::hideText();
            return true;
        }
        // Shows the cell's display text, kept up only while the pointer stays inside the cell's
        // rectangle.
        QToolTip::showText(help->globalPos(), i.data().toString(), m_view->viewport(), m_view->visualRect(i));
        return true;
    }

private:
    void hook() {
        QItemSelectionModel* s = m_view->selectionModel();
        if (!s || s == m_selection) return;
        m_selection = s;
        // Only the view the user is in speaks: others change their current row on their own.
        connect(s, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& now) {
            if (m_view->hasFocus()) tell(now);
        });
        // An edit within the changed rows that touches the focused view's current row announces
        // that row again, so the status bar shows its new text.
        connect(m_view->model(), &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to) {
                    const QModelIndex cur = m_view->currentIndex();
                    if (m_view->hasFocus() && cur.isValid() && cur.parent() == from.parent() &&
                        cur.row() >= from.row() && cur.row() <= to.row())
                        tell(cur);
                });
    }

    void tell(const QModelIndex& index) {
        if (!index.isValid()) return;
        auto* main = qobject_cast<QMainWindow*>(m_view->window());
        if (!main || !main->statusBar()) return;
        const QString text = rowText(index);
        if (!text.isEmpty()) main->statusBar()->showMessage(text);
    }

    QAbstractItemView* m_view;
    QObject* m_viewport;
    QPointer<QItemSelectionModel> m_selection;
};

class InViewDelegate : public QStyledItemDelegate {
public:
    InViewDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // In normal layout the width is capped at the viewport minus spacing on both sides, but
        // not below 16: a 300-pixel viewport with spacing 2 caps entries at 296.
        if (!m_measuring)
            s.setWidth(std::min(s.width(), std::max(m_view->viewport()->width() - 2 * m_view->spacing(), 16)));
        return s;
    }
    // The entry's whole width, for telling whether it is cut.
    int naturalWidth(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        // The flag lifts the cap for one base sizeHint call, which is why it is mutable in a const
        // method.
        m_measuring = true;
        const int w = QStyledItemDelegate::sizeHint(option, index).width();
        m_measuring = false;
        return w;
    }

private:
    QListView* m_view;
    mutable bool m_measuring = false;
};

}  // namespace

void keepEntriesInView(QListView* view) {
    view->setItemDelegate(new InViewDelegate(view));
    // Adjust lays items out again on every resize, so the cap follows the viewport. With no
    // horizontal scroll bar, entries are cut to fit it.
    view->setResizeMode(QListView::Adjust);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void fitColumns(QAbstractItemView* view, Columns columns) {
    if (headerOf(view)) new ColumnFitter(view, std::move(columns));
}

void carryCutCells(QAbstractItemView* view) {
    new CellCarrier(view);
}

bool cellCut(const QAbstractItemView* view, const QModelIndex& index) {
    const QRect rect = view->visualRect(index);
    if (rect.isEmpty()) return false;
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.font = view->font();
    if (index.data(Qt::FontRole).isValid()) opt.font = index.data(Qt::FontRole).value<QFont>();
    opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
    opt.features |= QStyleOptionViewItem::HasDisplay;
    QAbstractItemDelegate* d = view->itemDelegateForIndex(index);
    const auto* inView = dynamic_cast<const InViewDelegate*>(d);
    // An InViewDelegate is asked for the uncapped width, because its sizeHint is already cut to
    // the viewport.
    const int need = inView ? inView->naturalWidth(opt, index) : d->sizeHint(opt, index).width();
    // A cell is cut when its text needs more than the cell's width, or when it runs past the
    // viewport's right edge. One pixel of slack is allowed on each test: a need of 120 in a
    // 100-wide cell is cut.
    return need > rect.width() + 1 || rect.left() + std::min(need, rect.width()) > view->viewport()->width() + 1;
}

}  // namespace textfit

CElidedLabel::CElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setFullText(text);
}

void CElidedLabel::setFullText(const QString& text) {
    m_full = text;
    elide();
    updateGeometry();
}

QSize CElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm = fontMetrics();
    // The minimum is the full text or three M's and an ellipsis, whichever is narrower, so short
    // captions never shrink.
    return {std::min(fm.horizontalAdvance(m_full), fm.horizontalAdvance(QStringLiteral("MMM…"))), fm.height()};
}

QSize CElidedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(m_full) + 2 * margin() + 2, fm.height()};
}

void CElidedLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    elide();
}

void CElidedLabel::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) elide();
}

void CElidedLabel::elide() {
    const int room = contentsRect().width() - 2 * margin();
    // Room is clamped at zero when the margins exceed the width.
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(room, 0));
    QLabel::setText(shown);
    const QString whole = shown == m_full ? QString() : m_full;
    // The tooltip shows the full text only while it is cut, followed by the label's own tip on a
    // new line. An uncut label shows only its own tip.
    setToolTip(whole.isEmpty() ? m_tip : m_tip.isEmpty() ? whole : whole + "\n" + m_tip);
}

void CElidedLabel::setOwnTip(const QString& tip) {
    m_tip = tip;
    elide();
}
