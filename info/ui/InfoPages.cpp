/*
 * Registers the information area's factories with the program services. Each adapter or VLAN view
 * is created and then given its one-time first update before it is returned. The details opener is
 * set to the NIC Details dialog.
 */
#include "info/ui/InfoPages.h"

#include "info/ui/CNICDetailsDlg.h"
#include "info/ui/CNICPropertyView.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/ui/AppServices.h"

namespace qora {

void installInfoPages(AppServices& services) {
    // The lambdas capture services by reference, so the services object must outlive every later
    // view creation.
    services.pages.adapterView = [&services](NicRecord& record, QWidget* parent) -> CPropertyView* {
        auto* view = new CNICPropertyView(record, osInfo().isNT4OrEarlier(), services, parent);
        view->firstUpdate(services.carriesVlanItems(record));
        return view;
    };
    services.pages.vlanView = [&services](NicRecord& record, QWidget* parent) -> CPropertyView* {
        auto* view = new CVLANPropertyView(record, services, parent);
        view->firstUpdate();
        return view;
    };
    // The caption bars and the General page's adapter picture open it.
    services.openDetails = showNicDetails;
}

}  // namespace qora
