#pragma once
// The echo test's frames on the wire: discovery, server reply, client stop, test frame and
// echo, and the checks a receiver makes on them. Test id, frame size and sequence number
// are little-endian; the type field is big-endian as Ethernet reads it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qora::nettest {

constexpr std::uint16_t kTestType = 0x5047;
constexpr std::uint16_t kDiscoveryType = 0x0806;
constexpr std::uint16_t kTestId = 255;
constexpr std::uint16_t kClientFrameSize = 1514;
constexpr std::size_t kHeaderLength = 30;  // up to the payload of a test frame
constexpr std::size_t kMaxFrame = 1514;
constexpr std::size_t kDiscoveryLength = 166;
constexpr std::size_t kReplyLength = 164;
constexpr std::size_t kStopLength = 60;
constexpr std::size_t kPatternLength = 1756;
// The part of a discovery or reply frame handed to the panel: bytes 14-165.
constexpr std::size_t kDetailsOffset = 14;
constexpr std::size_t kDetailsLength = 152;

enum class Tag { None = 0, Discovery = 1, Reply = 2, Stop = 3, Test = 4, Echo = 5 };

using Mac = std::array<std::uint8_t, 6>;

// What a side puts about itself into its frames.
struct Identity {
    Mac mac{};
    std::array<std::uint8_t, 4> ip{};
    std::array<char, 16> name{};  // NUL-padded, at most 15 characters
    std::uint16_t testId = kTestId;
    void setName(const std::string& text);
};

// byte i is i mod 256.
const std::uint8_t* payloadPattern();

// Each writes the whole frame into out (room for kMaxFrame) and returns its length.
std::size_t buildDiscovery(std::uint8_t* out, const Identity& client, std::uint16_t frameSize);
std::size_t buildReply(std::uint8_t* out, const Identity& server, const Mac& clientMac);
std::size_t buildTestFrame(std::uint8_t* out, const Identity& client, const Mac& serverMac, std::uint32_t sequence,
                           std::uint16_t frameSize);
// The echo of a received frame (length at least 24, at most kMaxFrame): same length.
std::size_t buildEcho(std::uint8_t* out, const std::uint8_t* received, std::size_t length, const Mac& serverMac);
std::size_t buildStop(std::uint8_t* out, const Identity& client, const Mac& serverMac);

// Reading a received frame; callers check the length first (at least kMinCheckedLength).
constexpr std::size_t kMinCheckedLength = 26;  // up to the test id
std::uint16_t typeOf(const std::uint8_t* frame);
Tag tagOf(const std::uint8_t* frame);
std::uint16_t testIdOf(const std::uint8_t* frame);
std::uint32_t sequenceOf(const std::uint8_t* frame);  // test and echo frames, length >= 30
// Bytes 26-31 (the sender's MAC in discovery and reply) equal bytes 6-11 (its source).
bool announcesItsSource(const std::uint8_t* frame);
// The payload after offset 30 equals the pattern from the sequence number's low byte.
bool payloadIntact(const std::uint8_t* frame, std::size_t length);

// A peer as the panels show it: from the handed-over bytes 14-165 of a discovery (name at
// frame offset 38) or reply frame (name at 36).
struct PeerDetails {
    std::string name;
    std::string mac;  // "%02X:..."
    std::string ip;   // "%d:%d:%d:%d"
};
PeerDetails detailsFromDiscovery(const std::uint8_t* details);
PeerDetails detailsFromReply(const std::uint8_t* details);
std::string formatMac(const std::uint8_t* mac);
std::string formatIpv4(const std::uint8_t* ip);

}  // namespace qora::nettest
