// Wake-up frames byte for byte, the cells' normalisation and the validation order.
#include <gtest/gtest.h>

#include <vector>

#include "remote/WakeUpFrames.h"
#include "tests/remote/HexBytes.h"

using namespace qora;
using namespace qora::wake;
using qora::test::hexBytes;
using qora::test::zeros;

namespace {

// The local address is the source in every frame and the remote one the target; in the hex below
// they read 001F3D100101 and 001F3D200101.
const Mac kLocal{0x00, 0x1F, 0x3D, 0x10, 0x01, 0x01};
const Mac kRemote{0x00, 0x1F, 0x3D, 0x20, 0x01, 0x01};
const Ipv4 kLocalIp{192, 168, 10, 21};
const Ipv4 kRemoteIp{10, 0, 0, 99};

// Joins n copies of s; n of zero gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    while (n--) out += s;
    return out;
}

// The whole 128-byte buffer must match: the frame, then zeros.
void expectFrame(const Frame& f, const std::string& hex) {
    // The length is checked against the expected bytes before padding, so a frame that has the
    // right content but the wrong length still fails here.
    std::vector<std::uint8_t> want = hexBytes(hex);
    ASSERT_EQ(f.length, want.size());
    // Padding the expectation to the full buffer makes any stray byte past f.length a mismatch
    // too.
    want.resize(kBufferSize, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(f.bytes.begin(), f.bytes.end()), want);
}

TEST(WakeUpFrames, FourKindsByteForByte) {
    struct Case {
        const char* what;
        Frame frame;
        std::string hex;
    };
    // The ARP frame is 14 header bytes plus 28 ARP bytes plus 18 zeros, and the directed frame is
    // 14 + 16 + 4 + 26; both come to the 60-byte Ethernet minimum. The NBT name is the "AB"
    // encoding of the next test, written as ASCII hex, after its length byte 20 (32 letters).
    const std::vector<Case> cases = {
        {"magic", buildMagicPacket(kLocal, kRemote),
         "FFFFFFFFFFFF 001F3D100101 FFFFFFFFFFFF" + repeat("001F3D200101", 16)},
        {"magic with password", buildMagicPacket(kLocal, kRemote, std::string("\x11\x22\x33\x44\x55\x66", 6)),
         "FFFFFFFFFFFF 001F3D100101 FFFFFFFFFFFF" + repeat("001F3D200101", 16) + "112233445566"},
        {"arp", buildArpRequest(kLocal, kLocalIp, kRemoteIp),
         "FFFFFFFFFFFF 001F3D100101 0806 0001 0800 06 04 0001 001F3D100101 C0A80A15 000000000000 0A000063" + zeros(18)},
        {"arp without local address", buildArpRequest(kLocal, Ipv4{}, kRemoteIp),
         "FFFFFFFFFFFF 001F3D100101 0806 0001 0800 06 04 0001 001F3D100101 00000000 000000000000 0A000063" + zeros(18)},
        {"directed ip", buildDirectedIp(kLocal, kRemote, kRemoteIp),
         "001F3D200101 001F3D100101 0800" + zeros(16) + "0A000063" + zeros(26)},
        {"nbt", buildNbtNameQuery(kLocal, kLocalIp, "AB"),
         "FFFFFFFFFFFF 001F3D100101 0800 45 00 004E 172A 0000 80 11 0558 C0A80A15 C0A8CFFF"
         " 0089 0089 003A C6DD 83EA 0110 0001 000000000000 20"
         " 4542 4543" +
             repeat("4341", 13) + "424C 00 0020 0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectFrame(c.frame, c.hex);
    }
}

// Each character becomes two letters and the name is padded to fifteen characters with "CA" pairs.
// "BL" always follows, so "" gives 15 × 2 + 2 = 32 letters.
TEST(WakeUpFrames, NetbiosNameEncoding) {
    struct Case {
        const char* name;
        std::string letters;
    } cases[] = {
        {"AB", "EBEC" + repeat("CA", 13) + "BL"},
        {"", repeat("CA", 15) + "BL"},
        {"ABCDEFGHIJKLMNO", "EBECEDEEEFEGEHEIEJEKELEMENEOEP" + std::string("BL")},
        // A sixteenth character has no pair left: the suffix pair is always BL.
        {"ABCDEFGHIJKLMNOP", "EBECEDEEEFEGEHEIEJEKELEMENEOEP" + std::string("BL")},
    };
    for (const Case& c : cases) {
        const auto enc = encodeNetbiosName(c.name);
        EXPECT_EQ(std::string(enc.begin(), enc.end()), c.letters) << c.name;
    }
}

// A MAC cell keeps the last two hex digits of its leading hex run ("fff" gives FF, "255" gives
// 55). An IP cell wraps past 255, so "300" gives 44, that is 300 − 256. Parsing stops at the first
// non-digit ("1G", "2.9"), and an empty cell stays empty.
TEST(WakeUpFrames, CellsNormaliseWhenEditingEnds) {
    struct Case {
        const char* typed;
        const char* mac;
        const char* ip;
    } cases[] = {
        {"fff", "FF", "0"}, {"1G", "01", "1"}, {"300", "00", "44"}, {"2.9", "02", "2"},
        {"a", "0A", "0"},   {"zz", "00", "0"}, {"", "", ""},        {"255", "55", "255"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normaliseMacCell(c.typed), c.mac) << c.typed;
        EXPECT_EQ(normaliseIpCell(c.typed), c.ip) << c.typed;
    }
    // Computer names are upper-cased and cut to 15 characters.
    EXPECT_EQ(normaliseComputerName("office-pc-number-9"), "OFFICE-PC-NUMBE");
}

TEST(WakeUpFrames, ValidationCodesInThePagesOrder) {
    const std::array<std::string, 6> good{"00", "1F", "3D", "20", "01", "01"};
    const std::array<std::string, 6> group{"01", "00", "5E", "00", "00", "01"};
    // The mixed case and the three-digit "fff" still count as broadcast, so validation looks at
    // the normalised cells.
    const std::array<std::string, 6> bcast{"FF", "ff", "FF", "FF", "FF", "fff"};
    const std::array<std::string, 6> zero{"0", "0", "0", "0", "0", "00"};
    const std::array<std::string, 6> gap{"00", "1F", "", "20", "01", "01"};
    const std::array<std::string, 4> ip{"10", "0", "0", "99"};
    const std::array<std::string, 4> ipGap{"10", "0", "", "99"};
    const std::array<std::string, 4> ipAll{"255", "255", "255", "255"};
    const std::array<std::string, 4> ipNone{"0", "0", "0", "0"};
    struct Case {
        PacketType type;
        std::array<std::string, 6> mac;
        std::array<std::string, 4> ip;
        const char* name;
        int code;
    } cases[] = {
        {PacketType::Magic, good, {}, "", Ok},
        {PacketType::Magic, gap, {}, "", MacIncomplete},
        {PacketType::Magic, bcast, {}, "", MacBroadcast},
        {PacketType::Magic, zero, {}, "", MacInvalid},
        {PacketType::Magic, group, {}, "", MacInvalid},
        {PacketType::DirectedIp, group, ip, "", Ok},  // no group-bit check here
        {PacketType::DirectedIp, bcast, ip, "", MacBroadcast},
        {PacketType::DirectedIp, gap, ipGap, "", MacIncomplete},  // MAC first
        {PacketType::DirectedIp, good, ipGap, "", IpIncomplete},
        {PacketType::DirectedIp, good, ipNone, "", IpInvalid},
        {PacketType::Arp, gap, ip, "", Ok},  // the MAC is not looked at
        {PacketType::Arp, good, ipAll, "", IpInvalid},
        {PacketType::Arp, good, {}, "", IpIncomplete},
        {PacketType::NbtName, gap, ipGap, "X", Ok},
        {PacketType::NbtName, good, ip, "", NameMissing},
    };
    // The cases check order as well as result. The MAC is checked before the IP, so gap with ipGap
    // gives MacIncomplete. Only Magic rejects a group or all-zero MAC, ARP ignores the MAC, and
    // NbtName needs only a name.
    for (const Case& c : cases) {
        Inputs in{c.mac, c.ip, c.name};
        Mac mac{};
        Ipv4 addr{};
        // The message includes the case's index in the table.
        EXPECT_EQ(validate(c.type, in, mac, addr), c.code) << static_cast<int>(c.type) << " case " << (&c - cases);
    }
    // Only these two codes are pinned to their message ids.
    EXPECT_EQ(messageId(MacBroadcast), 853u);
    EXPECT_EQ(messageId(NameMissing), 857u);
}

TEST(WakeUpFrames, CommandLineForms) {
    EXPECT_TRUE(splitMac("00:1f:3d:20:01:01"));
    EXPECT_TRUE(splitMac("00-1F-3D-20-1-1"));
    EXPECT_FALSE(splitMac("00:1f:3d:20:01"));
    EXPECT_FALSE(splitMac("00:1f:3d:20:01:0g"));
    EXPECT_FALSE(splitIpv4("10.0.0"));
    EXPECT_FALSE(splitIpv4("10.0.0.256"));
    // What a refused text lacks: parts only (the page's "full address" message), or form.
    for (const char* t : {"00:1f:3d:20:01", "00:1f::20:01:01", ""})
        EXPECT_EQ(macTextFault(t), TextFault::Incomplete) << t;
    for (const char* t : {"00:1f:3d:20:01:0g", "00:1f:3d:20:01:01:02", "00:1f:3d:200:01:01"})
        EXPECT_EQ(macTextFault(t), TextFault::Malformed) << t;
    for (const char* t : {"10.0.0", "10..0.1"}) EXPECT_EQ(ipv4TextFault(t), TextFault::Incomplete) << t;
    for (const char* t : {"10.0.0.256", "10.0.x.1", "10.0.0.1.2"})
        EXPECT_EQ(ipv4TextFault(t), TextFault::Malformed) << t;
    Ipv4 ip{};
    EXPECT_TRUE(parseDottedIpv4("192.168.10.21", ip));
    EXPECT_EQ(ip, (Ipv4{192, 168, 10, 21}));
    EXPECT_FALSE(parseDottedIpv4("192.168.10", ip));
    // A SecureOn password is taken in MAC form as 6 bytes or in dotted form as 4 bytes. Any short
    // or out-of-range form is refused.
    EXPECT_EQ(parseSecureOn("11:22:33:44:55:66"), std::string("\x11\x22\x33\x44\x55\x66", 6));
    EXPECT_EQ(parseSecureOn("1.2.3.4"), std::string("\x01\x02\x03\x04", 4));
    EXPECT_FALSE(parseSecureOn("1.2.3"));
    EXPECT_FALSE(parseSecureOn("11:22:33:44:55"));
    EXPECT_FALSE(parseSecureOn("1.2.3.400"));
}

}  // namespace
