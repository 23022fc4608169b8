#pragma once
// Plugs the configuration area into the main program: the Setting page, the VLAN items
// of the adapter tree and the three VLAN commands.

namespace qora {
struct AppServices;
void installConfigPages(AppServices& services);
}  // namespace qora
