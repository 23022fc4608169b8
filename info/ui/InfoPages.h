#pragma once
// The information area's installer: the adapter and VLAN property views and the NIC Details
// dialog, given to the program's services.

namespace qora {

struct AppServices;

// Installs CNICPropertyView / CVLANPropertyView as the adapter and VLAN views and the NIC
// Details dialog as the services' details opener.
void installInfoPages(AppServices& services);

}  // namespace qora
