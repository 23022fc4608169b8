#pragma once
// Classic BPF receive filters built from fixed blocks by kind. Each block ends in
// "accept" paths and one final "reject"; appending a block replaces the program's final
// reject with the block's first instruction, so the program accepts a frame that any of
// its kinds accepts.
//
// Kinds: 1 IP, 2 ARP, 3 RARP (EtherType or 802.2 SNAP with organisation 00-00-00);
// 4 802.3 frames with bytes 14-15 = F0 F0; 5 SNAP 08-00-07 type 0x809B; 6 802.3 frames
// with bytes 14-15 = FF FF; 7-10 IP with protocol 6, 17, 1, 2; 11 as 1 for 0x6000;
// 12 the network-test frames (EtherType 0x5047).

#include <cstdint>
#include <vector>

namespace qora {

struct BpfInstruction {
    std::uint16_t code;
    std::uint8_t jt;
    std::uint8_t jf;
    std::uint32_t k;
    bool operator==(const BpfInstruction&) const = default;
};
static_assert(sizeof(BpfInstruction) == 8);

class ReceiveFilterProgram {
public:
    std::vector<BpfInstruction> instructions;

    std::uint32_t count() const { return static_cast<std::uint32_t>(instructions.size()); }
    std::uint32_t sizeBytes() const { return count() * 8; }
    const void* data() const { return instructions.data(); }
};

// Adds a kind's block: 0 on success, 22 for a kind outside 1-12 (program unchanged),
// 87 when there is no program.
int AddReceiveFilterKind(ReceiveFilterProgram* program, int kind);

// The BPF opcodes the blocks use.
namespace bpf {
constexpr std::uint16_t LdH = 0x28;  // load half-word, absolute
constexpr std::uint16_t LdB = 0x30;  // load byte, absolute
constexpr std::uint16_t JeqK = 0x15;
constexpr std::uint16_t JgtK = 0x25;
constexpr std::uint16_t RetK = 0x06;
}  // namespace bpf

}  // namespace qora
