// "control NAME.CPL": opens one of our control-panel items, which here means starting the
// program of the same name beside us (QORADiag.CPL starts QORADiag). The monitor's launch
// command goes through it.
#include <cstdio>
#include <string>

#include "monitor/MonitorIds.h"
#include "platform/Processes.h"
#include "platform/Types.h"
#include "resources/StringTable.h"

int main(int argc, char** argv) {
    using namespace qora;
    if (argc < 2) {
        std::fprintf(stderr, "%s\n", loadString(mon::sid::ControlUsage));
        return 2;
    }
    std::string item = argv[1];
    if (item.size() <= 4 || !iequals(item.substr(item.size() - 4), ".cpl")) {
        std::fprintf(stderr, "%s\n", loadString(mon::sid::ControlUsage));
        return 2;
    }
    std::string program = item.substr(0, item.size() - 4) + ".EXE";
    DWORD r = hostProcesses().winExec(program, mon::SW_SHOWDEFAULT);
    if (r <= 31) {
        std::fprintf(stderr, loadString(mon::sid::ControlFailed), program.c_str(), static_cast<unsigned>(r));
        std::fprintf(stderr, "\n");
        return 1;
    }
    return 0;
}
