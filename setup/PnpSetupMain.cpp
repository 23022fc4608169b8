// PnpSetup: installs, updates or removes the adapter driver (Windows 2000 and later).
#include "setup/PnpSetup.h"
#include "setup/ProgramStartup.h"
#include "shell/osinfo/OSInfo.h"

int main(int argc, char** argv) {
    using namespace qora;
    if (!setup::startProgram(argc, argv)) return 1;
    Platform& p = platform();
    setup::PnpSetup program(p, osInfo(), setup::programDirectory(p));
    return program.run(setup::argumentText(argc, argv));
}
