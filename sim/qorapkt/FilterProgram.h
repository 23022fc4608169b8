#pragma once
// Classic BPF programs handed to the driver: the checks a program passes before a handle
// uses it, and running an accepted one over a frame.

#include <cstdint>
#include <vector>

namespace qora::pkt {

struct BpfInstruction {
    std::uint16_t code;
    std::uint8_t jt, jf;
    std::uint32_t k;
};

constexpr std::uint32_t kMaxBpfInstructions = 4096;

// lengthBytes: a whole number of 8-byte instructions, at most kMaxBpfInstructions.
// False for a program that is missing, cut short, too long or invalid (jumps out of the
// program, bad opcodes, no final return, ...); out is left alone then.
bool acceptFilterProgram(const void* program, std::uint32_t lengthBytes, std::vector<BpfInstruction>& out);

// Bytes of the frame the accepted program keeps (0: dropped), never more than length.
std::uint32_t runFilterProgram(const std::vector<BpfInstruction>& program, const std::uint8_t* frame,
                               std::uint32_t length);

}  // namespace qora::pkt
