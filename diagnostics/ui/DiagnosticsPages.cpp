#include "diagnostics/ui/DiagnosticsPages.h"

#include "adapter/AdapterTreeModel.h"
#include "diagnostics/PhyIdCommand.h"
#include "diagnostics/ui/CDiagnosticsPage.h"
#include "info/ui/PageSlots.h"
#include "shell/FrameIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"

namespace qora {

namespace {

// Whether the record's tree item has items under it (an adapter that carries VLANs).
bool hasChildItems(QWidget* parent, const NicRecord& record) {
    CMainFrame* frame = CMainFrame::of(parent);
    if (!frame || !frame->tree()) return false;
    const AdapterTreeModel& model = frame->tree()->model();
    const TreeItemId item = model.itemOf(&record);
    return item != NoItem && !model.children(item).empty();
}

}  // namespace

void installDiagnosticsPages() {
    setPageCreator(PageSlot::Diagnostics, [](NicRecord& record, QWidget* parent) -> CPropertyViewPage* {
        return new CDiagnosticsPage(record, hasChildItems(parent, record), parent);
    });
    CMainFrame::setCommandHandler(ids::ID_PHY_ID, [](CMainFrame&, TreeItemId) { diag::PhyIdCommand(); });
}

}  // namespace qora
