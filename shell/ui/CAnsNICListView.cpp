#include "shell/ui/CAnsNICListView.h"

#include "resources/StringTable.h"
#include "shell/ui/CNICTreeView.h"

CAnsNICListView::CAnsNICListView(QWidget* parent) : CTreeEntryListView(parent) {
    setObjectName("CAnsNICListView");
    setAccessibleName(QString::fromStdString(qora::str(23901)));
    setViewMode(QListView::IconMode);
    setIconSize(QSize(32, 32));
    setWordWrap(true);
    setGridSize(QSize(150, 60));
    setResizeMode(QListView::Adjust);
}

void CAnsNICListView::rebuild(CNICTreeView& tree) {
    fill(tree, tree.model().vlanCapableAdapterIds());
}
