#pragma once
// The remote tools' widgets in the main program: the Wake-up Packet page for the adapter
// property view and the network test's panels on the Diagnostics page.

namespace qora {
struct AppServices;
// Registers the Wake-up Packet page's creator and the network-test panels.
void installRemotePages(AppServices& services);
}  // namespace qora
