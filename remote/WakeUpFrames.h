#pragma once
// Wake-up frames: the page's input cells, their normalisation and validation, and the four
// frames built byte by byte in a zeroed 128-byte buffer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qora::wake {

using Mac = std::array<std::uint8_t, 6>;
using Ipv4 = std::array<std::uint8_t, 4>;

enum class PacketType { Magic = 0, Arp = 1, DirectedIp = 2, NbtName = 3 };

// Validation results; 0 is success.
enum Code : int {
    Ok = 0,
    MacIncomplete = 1,
    MacBroadcast = 2,
    MacInvalid = 3,
    IpIncomplete = 17,
    IpInvalid = 18,
    NameMissing = 33,
};
// The string-table text shown for a code (0 for Ok).
unsigned messageId(int code);

constexpr std::size_t kMaxNameLength = 15;
constexpr std::size_t kBufferSize = 128;

// What the page's controls hold: six MAC cells, four IP cells and the computer name.
struct Inputs {
    std::array<std::string, 6> macCells;
    std::array<std::string, 4> ipCells;
    std::string computerName;
};

// A cell's text once its editing ends; an empty cell stays empty.
std::string normaliseMacCell(const std::string& text);  // hex, low 8 bits, "%02X"
std::string normaliseIpCell(const std::string& text);   // decimal, low 8 bits, "%d"
// What the name edit keeps of typed text: upper case, at most 15 characters.
std::string normaliseComputerName(const std::string& text);

// Splits "00:1F:3D:10:01:01" / "00-1f-3d-10-01-01" into cells; nullopt when not six parts.
std::optional<std::array<std::string, 6>> splitMac(const std::string& text);
// Splits "192.168.10.21" into four cells; nullopt when not four parts.
std::optional<std::array<std::string, 4>> splitIpv4(const std::string& text);
// Why splitMac / splitIpv4 refused a text: Incomplete when parts are only missing (fewer parts
// or an empty one), Malformed when a part is no byte (a letter, above 255) or one too many.
enum class TextFault { Incomplete, Malformed };
TextFault macTextFault(const std::string& text);
TextFault ipv4TextFault(const std::string& text);
// Reads dotted text as four decimal numbers separated by single characters; false when malformed.
bool parseDottedIpv4(const std::string& text, Ipv4& out);

// Checks the inputs the type needs, in the page's order, and reads them: the first
// failing code, or Ok with remoteMac / remoteIp filled as the type uses them.
int validate(PacketType type, const Inputs& in, Mac& remoteMac, Ipv4& remoteIp);

struct Frame {
    std::array<std::uint8_t, kBufferSize> bytes{};
    std::uint32_t length = 0;
};

// secureOn: 4 or 6 password bytes appended after the sixteen repetitions, or empty.
Frame buildMagicPacket(const Mac& local, const Mac& remote, const std::string& secureOn = {});
Frame buildArpRequest(const Mac& local, const Ipv4& localIp, const Ipv4& remoteIp);
Frame buildDirectedIp(const Mac& local, const Mac& remote, const Ipv4& remoteIp);
Frame buildNbtNameQuery(const Mac& local, const Ipv4& localIp, const std::string& computerName);

// The 32 letters of a NetBIOS name as the name query carries it (suffix 0x1B).
std::array<char, 32> encodeNetbiosName(const std::string& computerName);

// A Magic Packet password: six hex bytes (":" or "-" between) or four or six dotted
// decimal bytes. nullopt when malformed.
std::optional<std::string> parseSecureOn(const std::string& text);

}  // namespace qora::wake
