#include "sim/qorapkt/FilterProgram.h"

#include <pcap/pcap.h>

#include <cstring>

namespace qora::pkt {

static_assert(sizeof(BpfInstruction) == sizeof(struct bpf_insn), "driver instructions are the library's");

namespace {

bool knownOpcode(std::uint16_t code) {
    static constexpr std::uint8_t known[] = {
        0x00, 0x20, 0x28, 0x30, 0x40, 0x48, 0x50, 0x60, 0x80,                    // loads into A
        0x01, 0x61, 0x81, 0xb1,                                                  // loads into X
        0x02, 0x03,                                                              // stores
        0x04, 0x14, 0x24, 0x34, 0x44, 0x54, 0x64, 0x74, 0x84, 0x94, 0xa4,        // arithmetic with k
        0x0c, 0x1c, 0x2c, 0x3c, 0x4c, 0x5c, 0x6c, 0x7c, 0x9c, 0xac,              // arithmetic with X
        0x05, 0x15, 0x25, 0x35, 0x45, 0x1d, 0x2d, 0x3d, 0x4d,                    // jumps
        0x06, 0x16,                                                              // returns
        0x07, 0x87,                                                              // register moves
    };
    for (std::uint8_t k : known)
        if (code == k) return true;
    return false;
}

}  // namespace

bool acceptFilterProgram(const void* program, std::uint32_t lengthBytes, std::vector<BpfInstruction>& out) {
    if (!program || lengthBytes == 0 || lengthBytes % 8 != 0 || lengthBytes / 8 > kMaxBpfInstructions) return false;
    std::vector<BpfInstruction> insns(lengthBytes / 8);
    std::memcpy(insns.data(), program, lengthBytes);
    // The library's check passes some opcodes its interpreter does not know (bits above the
    // eighth, undefined load sizes and modes), and the interpreter aborts the process on them:
    // only the opcodes it runs are taken.
    for (std::size_t i = 0; i < insns.size(); ++i) {
        if (!knownOpcode(insns[i].code)) return false;
        // An unconditional jump must land inside the program: the library's check lets an offset
        // wrap around to the jump itself, and such a program never ends.
        if (insns[i].code == 0x05 && insns[i].k >= insns.size() - i - 1) return false;
    }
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
