#include "shell/ui/CAnsNICListView.h"

#include <QMouseEvent>

#include "shell/ui/CNICTreeView.h"
#include "widgets/CMenuIcons.h"

namespace {
constexpr int IdRole = Qt::UserRole + 1;
}

CAnsNICListView::CAnsNICListView(QWidget* parent) : QListWidget(parent) {
    setObjectName("CAnsNICListView");
    setViewMode(QListView::IconMode);
    setIconSize(QSize(32, 32));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMovement(QListView::Static);
    setWordWrap(true);
    setGridSize(QSize(150, 60));
    setResizeMode(QListView::Adjust);
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) {
        emit entryChosen(it->data(IdRole).toULongLong());
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QListWidgetItem* it = itemAt(pos))
            emit entryContextMenu(it->data(IdRole).toULongLong(), viewport()->mapToGlobal(pos));
    });
}

void CAnsNICListView::mousePressEvent(QMouseEvent* e) {
    // The highlight shows the tree's selection; a right-click only opens a menu.
    if (e->button() == Qt::RightButton) {
        e->accept();
        return;
    }
    QListWidget::mousePressEvent(e);
}

qora::TreeItemId CAnsNICListView::idAt(int row) const {
    QListWidgetItem* it = item(row);
    return it ? it->data(IdRole).toULongLong() : qora::NoItem;
}

void CAnsNICListView::rebuild(CNICTreeView& tree) {
    const QSignalBlocker block(this);
    clear();
    const qora::TreeItemId selected = tree.selectedId();
    for (qora::TreeItemId id : tree.adapterIds()) {
        const auto* mi = tree.model().item(id);
        if (!mi || !mi->record) continue;
        if (!mi->record->vlanFlag) continue;
        auto* it = new QListWidgetItem(CMenuIcons::treeImage(mi->image), QString::fromStdString(mi->text), this);
        it->setData(IdRole, QVariant::fromValue<qulonglong>(id));
        if (id == selected) setCurrentItem(it);
    }
}
