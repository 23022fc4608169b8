/*
 * Registers the remote tools with the shared services: a creator that builds a CWakeUpPage for the
 * WakeUp page slot, and a factory for the network-test panels that connects their
 * testRunningChanged signal to the caller's callback.
 */
#include "remote/ui/RemotePages.h"

#include "remote/ui/CNetTestPanels.h"
#include "remote/ui/CWakeUpPage.h"
#include "shell/ui/AppServices.h"

namespace qora {

void installRemotePages(AppServices& services) {
    services.pages.setCreator(PageSlot::WakeUp, [](NicRecord& record, QWidget* parent) -> CPropertyViewPage* {
        return new CWakeUpPage(record, parent);
    });
    services.networkTestPanels = [](NicRecord& record, QWidget* parent,
                                    std::function<void(bool running)> running) -> QWidget* {
        auto* panels = new CNetTestPanels(&record, parent);
        QObject::connect(panels, &CNetTestPanels::testRunningChanged, parent, std::move(running));
        return panels;
    };
}

}  // namespace qora
