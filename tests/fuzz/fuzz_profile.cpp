// Machine profiles: a profile file opened as a machine, with a fresh state folder.
#include <cstdint>

#include "sim/Machine.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/MachineWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = qora::fuzz::scratchDir();
    const std::string profile = dir + "/fuzzed.json";
    const std::string state = dir + "/state";
    qora::fuzz::freshDir(state);
    qora::fuzz::writeFile(profile, data, size);
    try {
        qora::sim::Machine machine(profile, state);
        qora::fuzz::walkMachine(machine);
    } catch (const qora::MachineError&) {
        // Reported to the user with file and position: the expected answer to a bad profile.
    }
    return 0;
}
