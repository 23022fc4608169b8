// The machine's state file, as another (or a killed) process may have left it.
#include <cstdint>

#include "sim/Machine.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/MachineWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string state = qora::fuzz::scratchDir() + "/state";
    qora::fuzz::freshDir(state);
    qora::fuzz::writeFile(state + "/state.json", data, size);
    try {
        qora::sim::Machine machine("default", state);
        qora::fuzz::walkMachine(machine);
    } catch (const qora::MachineError&) {
        // An unreadable state is reported, never overwritten.
    }
    return 0;
}
