// Connects the simulated machine to the platform as the program starts. Every program links
// this file as an object of its own (not from an archive), so the linker cannot drop the
// registration below.
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "sim/Machine.h"

namespace {

std::unique_ptr<qora::Platform> openSimulatedMachine(const std::string& machine, const std::string& stateDir) {
    return std::make_unique<qora::sim::Machine>(machine, stateDir);
}

[[maybe_unused]] const bool g_connected = (qora::setMachineFactory(&openSimulatedMachine), true);

}  // namespace
