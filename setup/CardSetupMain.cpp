// CardSetup: the driver kit's launcher for every Windows version.
#include "setup/CardSetup.h"
#include "setup/ProgramStartup.h"
#include "shell/osinfo/OSInfo.h"

int main(int argc, char** argv) {
    using namespace qora;
    if (!setup::startProgram(argc, argv)) return 1;
    Platform& p = platform();
    setup::CardSetup program(p, osInfo(), setup::programDirectory(p));
    return program.run(setup::argumentText(argc, argv));
}
