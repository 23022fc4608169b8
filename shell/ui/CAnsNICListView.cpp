/*
 * Sets up the Management NIC list as a wrapped-name, 32-pixel icon grid of 150 by 60 cells that
 * re-lays out on resize, and fills it from the tree's VLAN-capable adapters.
 */
#include "resources/AccessibleNames.h"
#include "shell/ui/CAnsNICListView.h"

#include "resources/StringTable.h"
#include "shell/ui/CNICTreeView.h"

CAnsNICListView::CAnsNICListView(QWidget* parent) : CTreeEntryListView(parent) {
    setObjectName("CAnsNICListView");
    setAccessibleName(QString::fromStdString(qora::str(qora::a11y::AdapterList)));
    setViewMode(QListView::IconMode);
    setIconSize(QSize(32, 32));
    setWordWrap(true);
    setGridSize(QSize(150, 60));
    setResizeMode(QListView::Adjust);
}

void CAnsNICListView::rebuild(CNICTreeView& tree) {
    // Each rebuild refills the list from the model's current VLAN-capable adapter ids.
    fill(tree, tree.model().vlanCapableAdapterIds());
}
