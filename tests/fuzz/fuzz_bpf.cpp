// Classic BPF programs handed to the packet driver: its checks, then the accepted program
// run over frames of several lengths.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/qorapkt/FilterProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8 * (qora::pkt::kMaxBpfInstructions + 1)) return 0;
    std::vector<qora::pkt::BpfInstruction> program;
    if (!qora::pkt::acceptFilterProgram(data, static_cast<std::uint32_t>(size), program)) return 0;
    std::vector<std::uint8_t> frame(1514);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
    for (std::uint32_t length : {0u, 1u, 14u, 60u, 1514u}) {
        const std::uint32_t take = qora::pkt::runFilterProgram(program, frame.data(), length);
        if (take > length) std::abort();
    }
    return 0;
}
