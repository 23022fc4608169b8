#pragma once
// The remote tools' pages for the adapter property view.

namespace qora {
// Registers the Wake-up Packet page's creator.
void installRemotePages();
}  // namespace qora
