/*
 * Mirrors an AdapterTreeModel into a QTreeWidget. The model's observer callbacks create, delete,
 * relabel, expand and select widget items, and m_items maps each model id to its widget item,
 * which also carries the id under IdRole. When the user moves the current item, the new item's id
 * is passed back to the model through select(). m_syncing is raised around each widget change the
 * view makes itself, so the currentItemChanged handler does not echo that change back. refresh()
 * re-enumerates adapters into the model and then mirrors the model's selection.
 */
#include "shell/ui/CNICTreeView.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "adapter/EnumerateAdapters.h"
#include "resources/AccessibleNames.h"
#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "shell/osinfo/OSInfo.h"
#include "widgets/CMenuIcons.h"
#include "widgets/TextFit.h"

using qora::NicRecord;
using qora::TreeItemId;

namespace {
// Holds the model's TreeItemId as a qulonglong; idOf reads it back.
constexpr int IdRole = Qt::UserRole + 1;
}

CNICTreeView::CNICTreeView(const qora::AppServices& services, QWidget* parent)
    : QTreeWidget(parent), m_services(services) {
    setObjectName("CNICTreeView");
    setAccessibleName(QString::fromStdString(qora::str(qora::a11y::AdapterTree)));
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The pane grows with the window; a name longer than it is cut, and carried whole by its
    // tooltip and, when selected, the status bar.
    header()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textfit::carryCutCells(this);
    // Each lambda captures this, so the observer must be removed, by the handle kept in
    // m_observer, before the view goes away.
    qora::AdapterTreeModel::Observer o;
    o.inserted = [this](TreeItemId id) { onInserted(id); };
    o.removing = [this](TreeItemId id) { onRemoving(id); };
    o.selectionChanged = [this](TreeItemId a, TreeItemId b) { onModelSelection(a, b); };
    o.expanded = [this](TreeItemId id) {
        // itemOf returns null for ids that never got a widget item, so events for them are
        // ignored.
        if (auto* it = itemOf(id)) it->setExpanded(true);
    };
    o.relabelled = [this](TreeItemId id) {
        if (auto* it = itemOf(id)) it->setText(0, QString::fromStdString(m_model.item(id)->text));
    };
    m_observer = m_model.addObserver(std::move(o));

    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
        // A change made while m_syncing is set came from mirroring the model, so reselecting it
        // would loop. cur is null when the tree empties.
        if (m_syncing || !cur) return;
        const TreeItemId id = idOf(cur);
        // Selects only on a real change, which avoids a redundant selection report.
        if (id != m_model.selected()) m_model.select(id);
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* it = itemAt(pos);
        QPoint at = pos;
        if (!it) {
            // The context-menu key: the current item, at its own position.
            it = currentItem();
            if (!it) return;
            at = visualItemRect(it).center();
        }
        // itemAt and visualItemRect work in viewport coordinates, so the point is mapped from the
        // viewport to global coordinates.
        emit contextMenuWanted(idOf(it), viewport()->mapToGlobal(at));
    });
}

CNICTreeView::~CNICTreeView() {
    // The model is cleared while the observer is still attached, so its callbacks still reach this
    // view; only then is the observer detached.
    teardown();
    m_model.removeObserver(m_observer);
}

void CNICTreeView::mousePressEvent(QMouseEvent* e) {
    // The press is swallowed, so the base class neither moves the current item nor the selection;
    // the menu still comes through customContextMenuRequested.
    if (e->button() == Qt::RightButton) {
        e->accept();
        return;
    }
    QTreeWidget::mousePressEvent(e);
}

TreeItemId CNICTreeView::idOf(const QTreeWidgetItem* item) const {
    // A null item gives NoItem. An item without IdRole data gives 0.
    return item ? item->data(0, IdRole).toULongLong() : qora::NoItem;
}

void CNICTreeView::onInserted(TreeItemId id) {
    const auto* mi = m_model.item(id);
    if (!mi) return;
    auto* it = new QTreeWidgetItem;
    it->setText(0, QString::fromStdString(mi->text));
    it->setIcon(0, CMenuIcons::treeImage(mi->image));
    it->setData(0, IdRole, QVariant::fromValue<qulonglong>(id));
    // Same position as in the model (adapters are inserted sorted).
    const auto siblings = m_model.children(mi->parent);
    // Counts only the earlier model siblings that already have widget items. Example: the model
    // children are [A, B, C], only A and C exist, and B is inserted. A is counted and the loop
    // stops at B, so index 1 places B between A and C.
    int index = 0;
    for (TreeItemId s : siblings) {
        if (s == id) break;
        if (m_items.contains(s)) ++index;
    }
    // Inserting the first item may make it current and emit currentItemChanged; the flag keeps
    // that from reaching the model.
    m_syncing = true;
    // A parent without a widget item, such as NoItem, makes this a top-level item.
    if (QTreeWidgetItem* parentItem = itemOf(mi->parent)) {
        parentItem->insertChild(index, it);
    } else {
        insertTopLevelItem(index, it);
    }
    m_syncing = false;
    // The item is recorded only after it is placed, so later siblings count it in their index.
    m_items.insert(id, it);
}

void CNICTreeView::onRemoving(TreeItemId id) {
    // take() drops the mapping first, and an unknown id is ignored.
    QTreeWidgetItem* it = m_items.take(id);
    if (!it) return;
    m_syncing = true;
    // Children are removed by the model first; anything left goes with the item.
    delete it;
    m_syncing = false;
}

void CNICTreeView::onModelSelection(TreeItemId oldItem, TreeItemId newItem) {
    // If newItem has no widget item, the widget stays as it is, but the signal is still emitted.
    if (QTreeWidgetItem* it = itemOf(newItem); it && currentItem() != it) {
        m_syncing = true;
        setCurrentItem(it);
        m_syncing = false;
    }
    emit selectionMoved(oldItem, newItem);
}

void CNICTreeView::refresh(bool showAllNics, const std::function<void()>& beforeVlans) {
    qora::EnumerateOptions options;
    options.os = qora::osInfo();
    options.showAllNic = showAllNics;
    options.buildMenu = [&](qora::AdapterTreeModel&) {
        // beforeVlans may be empty; it is then skipped.
        if (beforeVlans) beforeVlans();
    };
    // Otherwise options keeps its own default for addVlanItems.
    if (m_services.addVlanItems) options.addVlanItems = m_services.addVlanItems;
    qora::EnumerateAdapters(m_model, options);
    // The model may have been rebuilt without a selection report: mirror its selection.
    if (QTreeWidgetItem* it = itemOf(m_model.selected()); it && currentItem() != it) {
        m_syncing = true;
        setCurrentItem(it);
        m_syncing = false;
    }
}

void CNICTreeView::teardown() {
    m_model.setRefreshMark(true);
    m_model.clear();
    m_model.setRefreshMark(false);
}
