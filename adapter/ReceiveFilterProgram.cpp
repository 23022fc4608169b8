/*
 * Builds a receive filter as a list of BPF instructions from fixed blocks, one per filter kind.
 * Each block tests frame bytes and either returns Accept or falls through to a final reject.
 * AddReceiveFilterKind chains blocks by dropping the program's last instruction before appending,
 * so a frame one block rejects runs into the next block.
 */
#include "adapter/ReceiveFilterProgram.h"

#include "platform/Types.h"

namespace qora {

namespace {

using I = BpfInstruction;
// As a BPF return value this keeps the whole frame, while 0 drops it.
constexpr std::uint32_t Accept = 0xFFFFFFFF;

// EtherType `type` at 12, or 802.2 SNAP with organisation `org` (24 bits) and type `type`.
std::vector<I> etherOrSnap(std::uint32_t type, std::uint32_t org) {
    // Jump offsets count from the next instruction: at 1, jt 13 lands on 15. Every SNAP mismatch
    // also lands on 15, whose EtherType test compares the length value, at most 0x05DC, with type.
    return {
        {bpf::LdH, 0, 0, 12},      {bpf::JgtK, 13, 0, 0x05DC},  // 1: a type, not a length: test the EtherType (15)
        {bpf::LdB, 0, 0, 14},      {bpf::JeqK, 0, 11, 0xAA},    // 3
        {bpf::LdB, 0, 0, 15},      {bpf::JeqK, 0, 9, 0xAA},     // 5
        {bpf::LdB, 0, 0, 16},      {bpf::JeqK, 0, 7, 0x03},     // 7
        {bpf::LdB, 0, 0, 17},      {bpf::JeqK, 0, 5, (org >> 16) & 0xFF},  // 9
        {bpf::LdH, 0, 0, 18},      {bpf::JeqK, 0, 3, org & 0xFFFF},        // 11
        {bpf::LdH, 0, 0, 20},      {bpf::JeqK, 0, 1, type},                // 13
        {bpf::RetK, 0, 0, Accept},                                         // 14
        {bpf::LdH, 0, 0, 12},                                              // 15
        {bpf::JeqK, 0, 1, type},                                           // 16
        {bpf::RetK, 0, 0, Accept},                                         // 17
        {bpf::RetK, 0, 0, 0},                                              // 18
    };
}

// 802.2 SNAP only.
std::vector<I> snapOnly(std::uint32_t type, std::uint32_t org) {
    // Same SNAP checks as etherOrSnap, but a type field above 0x05DC and every mismatch jump to
    // the reject at 15.
    return {
        {bpf::LdH, 0, 0, 12},      {bpf::JgtK, 13, 0, 0x05DC},
        {bpf::LdB, 0, 0, 14},      {bpf::JeqK, 0, 11, 0xAA},
        {bpf::LdB, 0, 0, 15},      {bpf::JeqK, 0, 9, 0xAA},
        {bpf::LdB, 0, 0, 16},      {bpf::JeqK, 0, 7, 0x03},
        {bpf::LdB, 0, 0, 17},      {bpf::JeqK, 0, 5, (org >> 16) & 0xFF},
        {bpf::LdH, 0, 0, 18},      {bpf::JeqK, 0, 3, org & 0xFFFF},
        {bpf::LdH, 0, 0, 20},      {bpf::JeqK, 0, 1, type},
        {bpf::RetK, 0, 0, Accept}, {bpf::RetK, 0, 0, 0},
    };
}

// 802.3 length frame whose bytes 14 and 15 both equal `sap`.
std::vector<I> lengthFrameSap(std::uint32_t sap) {
    // A type field above 0x05DC, or either byte differing, jumps to the reject at 7.
    return {
        {bpf::LdH, 0, 0, 12}, {bpf::JgtK, 5, 0, 0x05DC}, {bpf::LdB, 0, 0, 14},      {bpf::JeqK, 0, 3, sap},
        {bpf::LdB, 0, 0, 15}, {bpf::JeqK, 0, 1, sap},    {bpf::RetK, 0, 0, Accept}, {bpf::RetK, 0, 0, 0},
    };
}

// IPv4 (EtherType) with the given protocol byte; the six-instruction template of kinds 7-10.
std::vector<I> ipProtocol(std::uint32_t protocol) {
    std::vector<I> t = {
        {bpf::LdH, 0, 0, 12},      {bpf::JeqK, 0, 3, 0x0800},
        {bpf::LdB, 0, 0, 23},      {bpf::JeqK, 0, 1, 0},  // protocol patched below
        {bpf::RetK, 0, 0, Accept}, {bpf::RetK, 0, 0, 0},
    };
    // Byte 23 is the IPv4 protocol field: 14 header bytes plus offset 9.
    t[3].k = protocol;
    return t;
}

std::vector<I> blockFor(int kind) {
    switch (kind) {
        case 1:
            return etherOrSnap(0x0800, 0x000000);
        case 2:
            return etherOrSnap(0x0806, 0x000000);
        case 3:
            return etherOrSnap(0x8035, 0x000000);
        case 4:
            return lengthFrameSap(0xF0);
        case 5:
            return snapOnly(0x809B, 0x080007);
        case 6:
            return lengthFrameSap(0xFF);
        case 7:
            return ipProtocol(6);
        case 8:
            return ipProtocol(17);
        case 9:
            return ipProtocol(1);
        case 10:
            return ipProtocol(2);
        case 11:
            return etherOrSnap(0x6000, 0x000000);
        case 12:
            return {
                {bpf::LdH, 0, 0, 12},
                {bpf::JeqK, 0, 1, 0x5047},
                {bpf::RetK, 0, 0, Accept},
                {bpf::RetK, 0, 0, 0},
            };
        default:
            return {};
    }
}

}  // namespace

int AddReceiveFilterKind(ReceiveFilterProgram* program, int kind) {
    if (!program) return static_cast<int>(err::InvalidParameter);
    std::vector<I> block = blockFor(kind);
    // An unknown kind such as 0 or 13 gives no block and error 22, leaving the program unchanged.
    if (block.empty()) return 22;
    // Dropping the last reject makes the previous block's jumps to it land on the new block's
    // first instruction. With kinds 7 then 8, the reject at 5 is replaced by block 8's load, so a
    // frame that fails kind 7 is tested against kind 8.
    if (!program->instructions.empty()) program->instructions.pop_back();  // the final reject
    program->instructions.insert(program->instructions.end(), block.begin(), block.end());
    return 0;
}

}  // namespace qora
