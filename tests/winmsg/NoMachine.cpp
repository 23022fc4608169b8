// Stand-in for builds without the simulated machine: these programs address window
// folders explicitly and never need one.
#include "platform/Platform.h"

namespace qora {
std::unique_ptr<Platform> openMachine(const std::string& machine, const std::string&) {
    throw MachineError(machine, 0, 0, "no simulated machine in this build");
}
}  // namespace qora
