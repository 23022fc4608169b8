#include "sim/qorapkt/FilterProgram.h"

#include <pcap/pcap.h>

#include <cstring>

namespace qora::pkt {

static_assert(sizeof(BpfInstruction) == sizeof(struct bpf_insn), "driver instructions are the library's");

bool acceptFilterProgram(const void* program, std::uint32_t lengthBytes, std::vector<BpfInstruction>& out) {
    if (!program || lengthBytes == 0 || lengthBytes % 8 != 0 || lengthBytes / 8 > kMaxBpfInstructions) return false;
    std::vector<BpfInstruction> insns(lengthBytes / 8);
    std::memcpy(insns.data(), program, lengthBytes);
    // Every defined opcode fits in 8 bits. The library's check looks at the defined bits only,
    // while its interpreter aborts the process on any other bit: such a program is refused here.
    for (const auto& insn : insns)
        if (insn.code > 0xFF) return false;
    if (!bpf_validate(reinterpret_cast<const struct bpf_insn*>(insns.data()), static_cast<int>(insns.size())))
        return false;
    out = std::move(insns);
    return true;
}

std::uint32_t runFilterProgram(const std::vector<BpfInstruction>& program, const std::uint8_t* frame,
                               std::uint32_t length) {
    if (program.empty()) return length;
    const std::uint32_t take =
        bpf_filter(reinterpret_cast<const struct bpf_insn*>(program.data()), frame, length, length);
    return take > length ? length : take;
}

}  // namespace qora::pkt
