/*
 * Plugs the Diagnostics page creator and the PHY ID command into the shared application services.
 */
#include "diagnostics/ui/DiagnosticsPages.h"

#include "diagnostics/PhyIdCommand.h"
#include "diagnostics/ui/CDiagnosticsPage.h"
#include "shell/FrameIds.h"
#include "shell/ui/AppServices.h"

namespace qora {

void installDiagnosticsPages(AppServices& services) {
    // services is captured by reference, so it must outlive every page this creator makes.
    services.pages.setCreator(
        PageSlot::Diagnostics, [&services](NicRecord& record, QWidget* parent) -> CPropertyViewPage* {
            return new CDiagnosticsPage(record, services.carriesVlanItems(record), services, parent);
        });
    services.commands.set(ids::ID_PHY_ID, [](CMainFrame&, TreeItemId) { diag::PhyIdCommand(); });
}

}  // namespace qora
