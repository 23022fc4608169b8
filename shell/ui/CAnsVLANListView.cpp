/*
 * Shows a small-icon list of the VLAN items under the adapter that owns the tree's selected item,
 * refilled on each rebuild.
 */
#include "shell/ui/CAnsVLANListView.h"

#include "shell/ui/CNICTreeView.h"

CAnsVLANListView::CAnsVLANListView(QWidget* parent) : CTreeEntryListView(parent) {
    setObjectName("CAnsVLANListView");
    setViewMode(QListView::ListMode);
    setIconSize(QSize(16, 16));
}

void CAnsVLANListView::rebuild(CNICTreeView& tree) {
    const qora::AdapterTreeModel& model = tree.model();
    // adapterOf maps the selection to its adapter, so a selected VLAN lists itself and its
    // siblings.
    fill(tree, model.vlanIdsOf(model.adapterOf(model.selected())));
}
