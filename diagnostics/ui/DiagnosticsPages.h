#pragma once

namespace qora {

// Registers the Diagnostics page with the property views and the PHY ID command with the
// main frame. Called once at program start.
void installDiagnosticsPages();

}  // namespace qora
