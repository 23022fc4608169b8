#include "diagnostics/ui/DiagnosticsPages.h"

#include "adapter/AdapterTreeModel.h"
#include "diagnostics/PhyIdCommand.h"
#include "diagnostics/ui/CDiagnosticsPage.h"
#include "info/ui/PageSlots.h"
#include "shell/FrameIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CNICTreeView.h"

namespace qora {

void installDiagnosticsPages() {
    setPageCreator(PageSlot::Diagnostics, [](NicRecord& record, QWidget* parent) -> CPropertyViewPage* {
        return new CDiagnosticsPage(record, CMainFrame::carriesVlanItems(parent, record), parent);
    });
    CMainFrame::setCommandHandler(ids::ID_PHY_ID, [](CMainFrame&, TreeItemId) { diag::PhyIdCommand(); });
}

}  // namespace qora
