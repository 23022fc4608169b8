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
bool hasChildItems(const NicRecord& record) {
    CMainFrame* frame = CMainFrame::instance();
    if (!frame || !frame->tree()) return false;
    AdapterTreeModel& model = frame->tree()->model();
    std::vector<TreeItemId> pending = model.children(NoItem);
    while (!pending.empty()) {
        const TreeItemId id = pending.back();
        pending.pop_back();
        const std::vector<TreeItemId> kids = model.children(id);
        if (model.record(id) == &record) return !kids.empty();
        pending.insert(pending.end(), kids.begin(), kids.end());
    }
    return false;
}

}  // namespace

void installDiagnosticsPages() {
    setPageCreator(PageSlot::Diagnostics, [](NicRecord& record, QWidget* parent) -> CPropertyViewPage* {
        return new CDiagnosticsPage(record, hasChildItems(record), parent);
    });
    CMainFrame::setCommandHandler(ids::ID_PHY_ID, [](TreeItemId) { diag::PhyIdCommand(); });
}

}  // namespace qora
