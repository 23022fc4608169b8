#pragma once

namespace qora {

struct AppServices;

// Registers the Diagnostics page with the property views and the PHY ID command with the
// main frame. Called once by the program's start-up.
void installDiagnosticsPages(AppServices& services);

}  // namespace qora
