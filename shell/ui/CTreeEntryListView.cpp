/*
 * Base list for panes whose entries stand for tree items. Each entry carries its TreeItemId under
 * IdRole. A click or an activation emits entryChosen with that id, and a context-menu request
 * emits entryContextMenu. fill() rebuilds the entries from the given ids with signals blocked and
 * makes the tree's selected item current. The constructor is protected, so only subclasses create
 * it.
 */
#include "shell/ui/CTreeEntryListView.h"

#include <QMouseEvent>

#include "shell/ui/CNICTreeView.h"
#include "widgets/CMenuIcons.h"
#include "widgets/TextFit.h"

namespace {
// Set to the same value as CNICTreeView's role, but defined separately.
constexpr int IdRole = Qt::UserRole + 1;
}

CTreeEntryListView::CTreeEntryListView(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Static: entries cannot be dragged to new places.
    setMovement(QListView::Static);
    textfit::keepEntriesInView(this);
    textfit::carryCutCells(this);
    // One gesture can emit both itemClicked and itemActivated, so entryChosen may repeat for the
    // same id.
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* it) { emit entryChosen(it->data(IdRole).toULongLong()); });
    // Enter chooses the entry under the keyboard's focus as a click does.
    connect(this, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* it) { emit entryChosen(it->data(IdRole).toULongLong()); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* it = itemAt(pos);
        QPoint at = pos;
        // With no item under the point, it falls back to the current item at its own centre; with
        // neither, nothing is emitted.
        if (!it && (it = currentItem())) at = visualItemRect(it).center();  // the context-menu key
        if (it) emit entryContextMenu(it->data(IdRole).toULongLong(), viewport()->mapToGlobal(at));
    });
}

void CTreeEntryListView::mousePressEvent(QMouseEvent* e) {
    // The highlight shows the tree's selection; a right-click only opens a menu.
    if (e->button() == Qt::RightButton) {
        e->accept();
        return;
    }
    QListWidget::mousePressEvent(e);
}

qora::TreeItemId CTreeEntryListView::idAt(int row) const {
    QListWidgetItem* it = item(row);
    // An out-of-range row gives NoItem.
    return it ? it->data(IdRole).toULongLong() : qora::NoItem;
}

void CTreeEntryListView::fill(CNICTreeView& tree, const std::vector<qora::TreeItemId>& ids) {
    // Keeps clear() and setCurrentItem from emitting selection signals while the list is rebuilt.
    const QSignalBlocker block(this);
    clear();
    const qora::TreeItemId selected = tree.selectedId();
    for (qora::TreeItemId id : ids) {
        const auto* mi = tree.model().item(id);
        // Ids without a model item or record are skipped, so idAt(row) indexes the filled entries,
        // not ids.
        if (!mi || !mi->record) continue;
        auto* it = new QListWidgetItem(CMenuIcons::treeImage(mi->image), QString::fromStdString(mi->text), this);
        it->setData(IdRole, QVariant::fromValue<qulonglong>(id));
        // If the selection is not among ids, no entry becomes current.
        if (id == selected) setCurrentItem(it);
    }
}
