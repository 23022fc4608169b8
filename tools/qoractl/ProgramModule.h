#pragma once
// Modules qoractl loads from its own folder when a command needs them, so that what only one
// command uses (the toolkit that draws charts, the metrics text and server) is not loaded by
// every run.

#include <string>

namespace qoractl {

// The entry point named entry of the module file (e.g. "libqora_metrics.so") beside the running
// program, the module loaded on first use and kept. nullptr when the module cannot be loaded
// or lacks the entry; error then names the module and gives the loader's reason.
void* moduleEntry(const char* module, const char* entry, std::string& error);

}  // namespace qoractl
