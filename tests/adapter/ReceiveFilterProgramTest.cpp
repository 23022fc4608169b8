// Receive filter programs: each kind accepts its frames and rejects the rest, composed
// programs accept what any of their kinds accepts, and the documented server program comes
// out instruction for instruction.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstring>
#include <vector>

#include "adapter/ReceiveFilterProgram.h"

using namespace qora;

namespace {

// Builds a 64-byte zeroed frame with the EtherType at offsets 12–13. Byte 23 is the IPv4 protocol
// field when a 14-byte Ethernet header comes first.
std::vector<std::uint8_t> ether(std::uint16_t type, std::uint8_t protocol = 0) {
    std::vector<std::uint8_t> f(64, 0);
    f[12] = type >> 8, f[13] = type & 0xFF, f[23] = protocol;
    return f;
}

// Builds an 802.3 frame: a length of 0x40 where the type would be, then an LLC header AA AA 03, a
// 3-byte organisation code at 17–19 and a 2-byte type at 20–21.
std::vector<std::uint8_t> snap(std::uint32_t org, std::uint16_t type) {
    std::vector<std::uint8_t> f(64, 0);
    f[12] = 0x00, f[13] = 0x40;  // a length
    f[14] = 0xAA, f[15] = 0xAA, f[16] = 0x03;
    f[17] = org >> 16, f[18] = (org >> 8) & 0xFF, f[19] = org & 0xFF;
    f[20] = type >> 8, f[21] = type & 0xFF;
    return f;
}

// Builds an 802.3 frame whose DSAP and SSAP, at offsets 14 and 15, are both `b`.
std::vector<std::uint8_t> sap(std::uint8_t b) {
    std::vector<std::uint8_t> f(64, 0);
    f[12] = 0x00, f[13] = 0x40, f[14] = b, f[15] = b;
    return f;
}

// Every program is first checked by libpcap's validator. bpf_filter returns the snapshot length to
// accept and 0 to drop. The frame's size is passed as both the wire length and the buffer length.
bool accepts(const ReceiveFilterProgram& p, const std::vector<std::uint8_t>& f) {
    EXPECT_TRUE(bpf_validate(reinterpret_cast<const bpf_insn*>(p.data()), static_cast<int>(p.count())));
    return bpf_filter(reinterpret_cast<const bpf_insn*>(p.data()), f.data(), static_cast<u_int>(f.size()),
                      static_cast<u_int>(f.size())) != 0;
}

TEST(ReceiveFilterProgram, EachKindAcceptsItsFramesOnly) {
    struct Case {
        int kind;
        std::vector<std::vector<std::uint8_t>> yes, no;
    };
    // Each row lists a kind, the frames it must accept, and the frames it must reject. Each kind
    // is tested alone in a fresh program.
    const std::vector<Case> cases = {
        {1, {ether(0x0800), snap(0, 0x0800)}, {ether(0x0806), snap(0x080007, 0x0800), ether(0x05DC)}},
        {2, {ether(0x0806), snap(0, 0x0806)}, {ether(0x0800), snap(0, 0x0800)}},
        {3, {ether(0x8035), snap(0, 0x8035)}, {ether(0x0806)}},
        {4, {sap(0xF0)}, {sap(0xFF), ether(0x0800)}},
        {5, {snap(0x080007, 0x809B)}, {snap(0, 0x809B), ether(0x809B)}},
        {6, {sap(0xFF)}, {sap(0xF0)}},
        {7, {ether(0x0800, 6)}, {ether(0x0800, 17), ether(0x0806, 6)}},
        {8, {ether(0x0800, 17)}, {ether(0x0800, 6)}},
        {9, {ether(0x0800, 1)}, {ether(0x0800, 2)}},
        {10, {ether(0x0800, 2)}, {ether(0x0800, 1)}},
        {11, {ether(0x6000), snap(0, 0x6000)}, {ether(0x0800)}},
        {12, {ether(0x5047)}, {ether(0x0806), snap(0, 0x5047)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ReceiveFilterProgram p;
        ASSERT_EQ(AddReceiveFilterKind(&p, c.kind), 0);
        for (auto& f : c.yes) EXPECT_TRUE(accepts(p, f));
        for (auto& f : c.no) EXPECT_FALSE(accepts(p, f));
    }
}

TEST(ReceiveFilterProgram, ComposedProgramsAcceptAnyOfTheirKinds) {
    ReceiveFilterProgram p;
    // Kind 12 is added before kind 2. The expected listing below is compared element by element,
    // so the order in which kinds are added shows in the generated program.
    ASSERT_EQ(AddReceiveFilterKind(&p, 12), 0);
    ASSERT_EQ(AddReceiveFilterKind(&p, 2), 0);
    // The server program: 22 instructions as documented.
    using I = BpfInstruction;
    const std::vector<I> server = {
        {0x28, 0, 0, 12},         {0x15, 0, 1, 0x5047},     {0x06, 0, 0, 0xFFFFFFFF}, {0x28, 0, 0, 12},
        {0x25, 13, 0, 0x5DC},     {0x30, 0, 0, 14},         {0x15, 0, 11, 0xAA},      {0x30, 0, 0, 15},
        {0x15, 0, 9, 0xAA},       {0x30, 0, 0, 16},         {0x15, 0, 7, 0x03},       {0x30, 0, 0, 17},
        {0x15, 0, 5, 0x00},       {0x28, 0, 0, 18},         {0x15, 0, 3, 0x0000},     {0x28, 0, 0, 20},
        {0x15, 0, 1, 0x0806},     {0x06, 0, 0, 0xFFFFFFFF}, {0x28, 0, 0, 12},         {0x15, 0, 1, 0x0806},
        {0x06, 0, 0, 0xFFFFFFFF}, {0x06, 0, 0, 0}};
    EXPECT_EQ(p.instructions, server);
    // Each instruction takes 8 bytes, so the 22 instructions make 176 bytes.
    EXPECT_EQ(p.sizeBytes(), 22u * 8);
    for (auto& f : {ether(0x5047), ether(0x0806), snap(0, 0x0806)}) EXPECT_TRUE(accepts(p, f));
    for (auto& f : {ether(0x0800), sap(0xF0)}) EXPECT_FALSE(accepts(p, f));

    ReceiveFilterProgram many;
    // Four kinds added in an unrelated order must still accept each kind's frame. Frames that none
    // of the four accepts must still be rejected.
    for (int k : {7, 4, 11, 5}) ASSERT_EQ(AddReceiveFilterKind(&many, k), 0);
    for (auto& f : {ether(0x0800, 6), sap(0xF0), ether(0x6000), snap(0x080007, 0x809B)}) EXPECT_TRUE(accepts(many, f));
    for (auto& f : {ether(0x0800, 17), sap(0xFF), ether(0x0806)}) EXPECT_FALSE(accepts(many, f));
}

TEST(ReceiveFilterProgram, UnknownKindAndMissingProgramAreRefused) {
    ReceiveFilterProgram p;
    ASSERT_EQ(AddReceiveFilterKind(&p, 12), 0);
    const auto before = p.instructions;
    // Kinds outside 1–12 (0, 13 and -1) return 22 and must leave the instructions already present
    // untouched.
    for (int bad : {0, 13, -1}) EXPECT_EQ(AddReceiveFilterKind(&p, bad), 22);
    EXPECT_EQ(p.instructions, before);
    // A null program returns 87 instead of being dereferenced.
    EXPECT_EQ(AddReceiveFilterKind(nullptr, 1), 87);
}

}  // namespace
