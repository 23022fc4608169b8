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
    fill(tree, tree.model().vlanCapableAdapterIds());
}
