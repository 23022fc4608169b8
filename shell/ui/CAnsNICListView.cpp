#include "shell/ui/CAnsNICListView.h"

#include "shell/ui/CNICTreeView.h"

CAnsNICListView::CAnsNICListView(QWidget* parent) : CTreeEntryListView(parent) {
    setObjectName("CAnsNICListView");
    setViewMode(QListView::IconMode);
    setIconSize(QSize(32, 32));
    setWordWrap(true);
    setGridSize(QSize(150, 60));
    setResizeMode(QListView::Adjust);
}

void CAnsNICListView::rebuild(CNICTreeView& tree) {
    std::vector<qora::TreeItemId> vlanCapable;
    for (qora::TreeItemId id : tree.adapterIds()) {
        const auto* mi = tree.model().item(id);
        if (mi && mi->record && mi->record->vlanFlag) vlanCapable.push_back(id);
    }
    fill(tree, vlanCapable);
}
