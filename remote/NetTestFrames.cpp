/*
 * Builds and reads the echo test's raw Ethernet frames. Each builder writes a shared header and
 * then its own body: destination, source, big-endian type, a nine-byte prefix plus a tag digit,
 * and the little-endian test id at 24–25. The readers take those fields back from the same
 * offsets. Test frames carry a sequence number at 26 and a payload copied from a repeating byte
 * ramp that starts at the sequence's low byte, so a receiver can check it without keeping state.
 * Echoes are built in place from a received frame.
 */
#include "remote/NetTestFrames.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace qora::nettest {

namespace {

constexpr char kTagPrefix[] = "ZEBNICPG0";  // followed by the tag's digit

// The tag is written as an ASCII digit after the prefix; Tag::Stop (3) becomes '3'.
void header(std::uint8_t* out, const std::uint8_t* dst, const std::uint8_t* src, std::uint16_t type, Tag tag,
            std::uint16_t testId) {
    std::memcpy(out, dst, 6);
    std::memcpy(out + 6, src, 6);
    out[12] = static_cast<std::uint8_t>(type >> 8);
    out[13] = static_cast<std::uint8_t>(type);
    std::memcpy(out + 14, kTagPrefix, 9);
    out[23] = static_cast<std::uint8_t>('0' + static_cast<int>(tag));
    out[24] = static_cast<std::uint8_t>(testId);
    out[25] = static_cast<std::uint8_t>(testId >> 8);
}

void putLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::string nameAt(const std::uint8_t* p) {
    const char* s = reinterpret_cast<const char*>(p);
    // The bound of 16 stops the name even when all 16 bytes are used and no NUL follows.
    return std::string(s, strnlen(s, 16));
}

}  // namespace

// The array is zeroed first, so the name always ends in NUL. A 20-character name keeps its first
// 15 bytes, and byte 15 stays 0.
void Identity::setName(const std::string& text) {
    name.fill(0);
    std::memcpy(name.data(), text.data(), std::min<std::size_t>(text.size(), 15));
}

const std::uint8_t* payloadPattern() {
    // The table is longer than 256 bytes so that every start offset from 0 to 255 plus the longest
    // payload fits: 255 + (1514 − 30) = 1739, which is at most 1756.
    static const auto table = [] {
        std::array<std::uint8_t, kPatternLength> t{};
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i);
        return t;
    }();
    return table.data();
}

std::size_t buildDiscovery(std::uint8_t* out, const Identity& client, std::uint16_t frameSize) {
    static const Mac broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The whole frame is zeroed first, so the bytes after the name, from 54 up to 166, go out as
    // zeros.
    std::memset(out, 0, kDiscoveryLength);
    header(out, broadcast.data(), client.mac.data(), kDiscoveryType, Tag::Discovery, client.testId);
    std::memcpy(out + 26, client.mac.data(), 6);
    std::memcpy(out + 32, client.ip.data(), 4);
    putLe16(out + 36, frameSize);
    std::memcpy(out + 38, client.name.data(), 16);
    return kDiscoveryLength;
}

std::size_t buildReply(std::uint8_t* out, const Identity& server, const Mac& clientMac) {
    std::memset(out, 0, kReplyLength);
    // A reply goes straight to the client's MAC and has no frame-size field, so its name sits at
    // 36 rather than 38.
    header(out, clientMac.data(), server.mac.data(), kTestType, Tag::Reply, server.testId);
    std::memcpy(out + 26, server.mac.data(), 6);
    std::memcpy(out + 32, server.ip.data(), 4);
    std::memcpy(out + 36, server.name.data(), 16);
    return kReplyLength;
}

std::size_t buildTestFrame(std::uint8_t* out, const Identity& client, const Mac& serverMac, std::uint32_t sequence,
                           std::uint16_t frameSize) {
    // A frameSize of 20 still gives a full 30-byte header with no payload. 1514 gives 1484 payload
    // bytes, and larger sizes are cut to 1514.
    const std::size_t length = std::clamp<std::size_t>(frameSize, kHeaderLength, kMaxFrame);
    header(out, serverMac.data(), client.mac.data(), kTestType, Tag::Test, client.testId);
    // The sequence is copied in native byte order; the assertion below pins that order to
    // little-endian, which matches sequenceOf().
    std::memcpy(out + 26, &sequence, 4);
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(out + kHeaderLength, payloadPattern() + (sequence & 0xFF), length - kHeaderLength);
    return length;
}

std::size_t buildEcho(std::uint8_t* out, const std::uint8_t* received, std::size_t length, const Mac& serverMac) {
    length = std::min(length, kMaxFrame);
    // The received frame may sit in out itself: its source goes first, before the tag is written.
    std::uint8_t source[6];
    std::memcpy(source, received + 6, 6);
    // Bytes from 24 onward (test id, sequence, payload) are echoed unchanged. When out is the
    // received buffer they are already in place, and only the header before them is rewritten.
    if (out != received) std::memcpy(out + 24, received + 24, length - 24);
    std::memcpy(out, source, 6);
    // Destination and source are swapped relative to the received frame. The test id is not
    // rewritten, so the echo keeps the sender's.
    std::memcpy(out + 6, serverMac.data(), 6);
    out[12] = static_cast<std::uint8_t>(kTestType >> 8);
    out[13] = static_cast<std::uint8_t>(kTestType);
    std::memcpy(out + 14, kTagPrefix, 9);
    out[23] = static_cast<std::uint8_t>('0' + static_cast<int>(Tag::Echo));
    return length;
}

std::size_t buildStop(std::uint8_t* out, const Identity& client, const Mac& serverMac) {
    // The frame is zeroed first, so everything after the header is zero.
    std::memset(out, 0, kStopLength);
    header(out, serverMac.data(), client.mac.data(), kTestType, Tag::Stop, client.testId);
    return kStopLength;
}

std::uint16_t typeOf(const std::uint8_t* frame) {
    return static_cast<std::uint16_t>(frame[12] << 8 | frame[13]);
}

Tag tagOf(const std::uint8_t* frame) {
    // A frame of the right type but with a different prefix, or a digit outside 1–5, reads as
    // Tag::None.
    if (std::memcmp(frame + 14, kTagPrefix, 9) != 0) return Tag::None;
    const int digit = frame[23] - '0';
    return digit >= 1 && digit <= 5 ? static_cast<Tag>(digit) : Tag::None;
}

std::uint16_t testIdOf(const std::uint8_t* frame) {
    return static_cast<std::uint16_t>(frame[24] | frame[25] << 8);
}

std::uint32_t sequenceOf(const std::uint8_t* frame) {
    return static_cast<std::uint32_t>(frame[26]) | static_cast<std::uint32_t>(frame[27]) << 8 |
           static_cast<std::uint32_t>(frame[28]) << 16 | static_cast<std::uint32_t>(frame[29]) << 24;
}

bool announcesItsSource(const std::uint8_t* frame) {
    return std::memcmp(frame + 26, frame + 6, 6) == 0;
}

bool payloadIntact(const std::uint8_t* frame, std::size_t length) {
    if (length != kClientFrameSize) return false;
    // The pattern start is frame[26], the low byte of the little-endian sequence: sequence 0x0102
    // checks the payload against the pattern from byte 2 on.
    return std::memcmp(frame + kHeaderLength, payloadPattern() + frame[26], length - kHeaderLength) == 0;
}

std::string formatMac(const std::uint8_t* mac) {
    char s[18];
    std::snprintf(s, sizeof s, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return s;
}

std::string formatIpv4(const std::uint8_t* ip) {
    char s[16];
    std::snprintf(s, sizeof s, "%d:%d:%d:%d", ip[0], ip[1], ip[2], ip[3]);
    return s;
}

// Subtracting kDetailsOffset turns frame offsets into indexes of d: the name at 38 is d[24], the
// MAC at 26 is d[12] and the IP at 32 is d[18].
PeerDetails detailsFromDiscovery(const std::uint8_t* d) {
    // d holds the frame from offset 14 on.
    return {nameAt(d + 38 - kDetailsOffset), formatMac(d + 26 - kDetailsOffset), formatIpv4(d + 32 - kDetailsOffset)};
}

PeerDetails detailsFromReply(const std::uint8_t* d) {
    // Reply frames keep the name two bytes earlier, at frame offset 36, which is d[22].
    return {nameAt(d + 36 - kDetailsOffset), formatMac(d + 26 - kDetailsOffset), formatIpv4(d + 32 - kDetailsOffset)};
}

}  // namespace qora::nettest
