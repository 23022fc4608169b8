#pragma once
// What both setup programs do before their logic runs: pick the user interaction
// (Qt boxes with a display, the console otherwise), load the machine, and gather the
// argument text. The machine's PCI reader is connected as the program starts.

#include <string>

#include "platform/Platform.h"

namespace qora::setup {

// Loads the machine (message on standard error and false when it cannot be loaded).
bool startProgram(int argc, char** argv);
// The arguments joined by blanks, as the programs scan them.
std::string argumentText(int argc, char** argv);
// The running program's directory in "...\" form.
std::string programDirectory(Platform& platform);

}  // namespace qora::setup
