/*
 * Turns the wake-up page's text cells into bytes, checks them, and builds four kinds of wake
 * frames in a Frame whose 128-byte buffer starts zeroed, so every byte a builder does not write
 * goes out as zero. Cells are tidied one by one as editing ends, pasted addresses are split into
 * cells, and a refused text is classified as incomplete or malformed. At send time validate reads
 * the cells the chosen type needs and returns the first failing code, which messageId maps to a
 * message. Only on Ok are the filled remoteMac and remoteIp handed to a builder.
 */
#include "remote/WakeUpFrames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "remote/RemoteIds.h"

namespace qora::wake {

namespace {

constexpr Mac kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Mac kZeroMac{};
constexpr Ipv4 kBroadcastIp{0xFF, 0xFF, 0xFF, 0xFF};
constexpr Ipv4 kZeroIp{};

bool blank(const std::string& s) {
    return s.empty();
}

// Hex text as the cell reads it: leading digits only, none gives 0; low 8 bits.
std::uint8_t readHexByte(const std::string& text) {
    // For example "1ff" reads as 0x1FF and keeps 0xFF, and "zz" reads as 0.
    return static_cast<std::uint8_t>(std::strtoul(text.c_str(), nullptr, 16) & 0xFF);
}

// Decimal text: fractions dropped, low 8 bits.
std::uint8_t readDecimalByte(const std::string& text) {
    // The cast to unsigned long makes negatives wrap: "-1" gives 255, "300" gives 300 & 0xFF = 44,
    // and "12.7" stops at the dot and gives 12.
    return static_cast<std::uint8_t>(static_cast<unsigned long>(std::strtol(text.c_str(), nullptr, 10)) & 0xFF);
}

// Always returns at least one part, because it starts from one empty string: "" gives one empty
// part, "a::b" gives "a", "" and "b", and a trailing separator adds a final empty part, so the
// part count tells a missing byte from a missing separator.
std::vector<std::string> splitOn(const std::string& text, const char* separators) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (std::strchr(separators, c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Only one or two hex digits pass, so "001" is refused here even though readHexByte would read it.
bool allHex(const std::string& s) {
    return !s.empty() && s.size() <= 2 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Accepts up to three digits with a value of at most 255: "007" passes as 7, while "256", "-1" and
// "1a" fail; out is written only on success.
bool decimalByte(const std::string& s, std::uint8_t& out) {
    if (s.empty() || s.size() > 3 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const int v = std::atoi(s.c_str());
    if (v > 255) return false;
    out = static_cast<std::uint8_t>(v);
    return true;
}

void put(Frame& f, std::size_t offset, const void* bytes, std::size_t n) {
    std::memcpy(f.bytes.data() + offset, bytes, n);
}
void put(Frame& f, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), f.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Stops at the first blank cell with MacIncomplete and leaves later cells unread; a cell that is
// not blank but has no hex digits reads as 0 and can fail only through the all-zero check.
int readMac(const Inputs& in, Mac& mac) {
    for (std::size_t i = 0; i < 6; ++i) {
        if (blank(in.macCells[i])) return MacIncomplete;
        mac[i] = readHexByte(in.macCells[i]);
    }
    // Broadcast is tested first, so FF:FF:FF:FF:FF:FF reports MacBroadcast rather than falling
    // under the group-address rule validate applies to a Magic Packet.
    if (mac == kBroadcastMac) return MacBroadcast;
    if (mac == kZeroMac) return MacInvalid;
    return Ok;
}

int readIp(const Inputs& in, Ipv4& ip) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (blank(in.ipCells[i])) return IpIncomplete;
        ip[i] = readDecimalByte(in.ipCells[i]);
    }
    if (ip == kBroadcastIp || ip == kZeroIp) return IpInvalid;
    return Ok;
}

}  // namespace

// Codes outside the six failures, Ok included, map to 0.
unsigned messageId(int code) {
    switch (code) {
        case MacIncomplete:
            return remote::sid::EnterFullMac;
        case MacBroadcast:
            return remote::sid::NoBroadcastMac;
        case MacInvalid:
            return remote::sid::BadMac;
        case IpIncomplete:
            return remote::sid::EnterFullIp;
        case IpInvalid:
            return remote::sid::BadIp;
        case NameMissing:
            return remote::sid::EnterComputerName;
        default:
            return 0;
    }
}

// Produces two upper-case hex digits from the cell's leading hex digits: "a" becomes "0A", "1ff"
// becomes "FF" and "zz" becomes "00". The out buffer holds the two digits and the terminator.
std::string normaliseMacCell(const std::string& text) {
    if (text.empty()) return text;
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char out[4];
    std::snprintf(out, sizeof out, "%02X", readHexByte(upper));
    return out;
}

// Text with no leading digits becomes "0", and large values wrap, so "300" becomes "44".
std::string normaliseIpCell(const std::string& text) {
    if (text.empty()) return text;
    return std::to_string(readDecimalByte(text));
}

std::string normaliseComputerName(const std::string& text) {
    // The text is cut before it is upper-cased, so input of any length yields at most
    // kMaxNameLength characters.
    std::string name = text.substr(0, kMaxNameLength);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Exactly six parts are needed, but empty parts are kept as blank cells. "00::3D:10:01:01" is
// therefore accepted with a blank second cell, and validate later reports MacIncomplete.
std::optional<std::array<std::string, 6>> splitMac(const std::string& text) {
    auto parts = splitOn(text, ":-");
    if (parts.size() != 6) return std::nullopt;
    std::array<std::string, 6> cells;
    for (std::size_t i = 0; i < 6; ++i) {
        if (!parts[i].empty() && !allHex(parts[i])) return std::nullopt;
        cells[i] = parts[i];
    }
    return cells;
}

// Each non-empty part must pass decimalByte; empty parts pass through as blank cells for readIp to
// report.
std::optional<std::array<std::string, 4>> splitIpv4(const std::string& text) {
    auto parts = splitOn(text, ".");
    if (parts.size() != 4) return std::nullopt;
    std::array<std::string, 4> cells;
    std::uint8_t ignored;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!parts[i].empty() && !decimalByte(parts[i], ignored)) return std::nullopt;
        cells[i] = parts[i];
    }
    return cells;
}

// Applies to a text splitMac refused. More than six parts, or any non-empty part that is not one
// or two hex digits, is Malformed; anything else (too few parts, or six with one empty) is
// Incomplete.
TextFault macTextFault(const std::string& text) {
    const auto parts = splitOn(text, ":-");
    if (parts.size() > 6) return TextFault::Malformed;
    for (const auto& p : parts)
        if (!p.empty() && !allHex(p)) return TextFault::Malformed;
    return TextFault::Incomplete;
}

TextFault ipv4TextFault(const std::string& text) {
    const auto parts = splitOn(text, ".");
    if (parts.size() > 4) return TextFault::Malformed;
    std::uint8_t ignored;
    for (const auto& p : parts)
        if (!p.empty() && !decimalByte(p, ignored)) return TextFault::Malformed;
    return TextFault::Incomplete;
}

bool parseDottedIpv4(const std::string& text, Ipv4& out) {
    unsigned v[4];
    char sep[3];
    int used = 0;
    if (std::sscanf(text.c_str(), "%u%c%u%c%u%c%u%n", &v[0], &sep[0], &v[1], &sep[1], &v[2], &sep[2], &v[3], &used) !=
        7)
        return false;
    for (int i = 0; i < 4; ++i) {
        // When a part above 255 makes this return false, the bytes before it have already been
        // written to out.
        if (v[i] > 255) return false;
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v[i]);
    }
    return true;
}

// remoteMac is written only for Magic and DirectedIp, and remoteIp only for Arp and DirectedIp;
// whichever a type does not use keeps what the caller passed.
int validate(PacketType type, const Inputs& in, Mac& remoteMac, Ipv4& remoteIp) {
    int code = Ok;
    switch (type) {
        case PacketType::Magic:
            if ((code = readMac(in, remoteMac)) != Ok) return code;
            // A group address cannot name one sleeping adapter.
            return (remoteMac[0] & 0x01) ? MacInvalid : Ok;
        case PacketType::Arp:
            return readIp(in, remoteIp);
        case PacketType::DirectedIp:
            if ((code = readMac(in, remoteMac)) != Ok) return code;
            return readIp(in, remoteIp);
        case PacketType::NbtName:
            // Only emptiness is checked here; the name is upper-cased and cut to 15 characters
            // when the name query is built.
            return in.computerName.empty() ? NameMissing : Ok;
    }
    // Reached only for a value outside the four enumerators.
    return Ok;
}

// Lays out a broadcast destination, the local source, six 0xFF bytes, then sixteen copies of the
// remote MAC from offset 18, giving 18 + 16 × 6 = 114 bytes. Up to six password bytes follow, so a
// six-byte password makes 120, still within the 128-byte buffer.
Frame buildMagicPacket(const Mac& local, const Mac& remote, const std::string& secureOn) {
    Frame f;
    put(f, 0, kBroadcastMac.data(), 6);
    put(f, 6, local.data(), 6);
    put(f, 12, kBroadcastMac.data(), 6);  // synchronisation stream, no EtherType
    for (std::size_t i = 0; i < 16; ++i) put(f, 18 + 6 * i, remote.data(), 6);
    f.length = 114;
    // Longer passwords are cut to six bytes; an empty one adds nothing and leaves the length at
    // 114.
    const std::size_t extra = std::min<std::size_t>(secureOn.size(), 6);
    put(f, 114, secureOn.data(), extra);
    f.length += static_cast<std::uint32_t>(extra);
    return f;
}

// Builds a broadcast request from the local MAC and IPv4 address to remoteIp. The target hardware
// address at 32–37 keeps the buffer's zeros, and the length is padded to the 60-byte Ethernet
// minimum.
Frame buildArpRequest(const Mac& local, const Ipv4& localIp, const Ipv4& remoteIp) {
    Frame f;
    put(f, 0, kBroadcastMac.data(), 6);
    put(f, 6, local.data(), 6);
    put(f, 12, {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01});
    put(f, 22, local.data(), 6);
    put(f, 28, localIp.data(), 4);
    put(f, 38, remoteIp.data(), 4);
    f.length = 60;
    return f;
}

// Sends unicast to the remote MAC with only the EtherType and the destination address filled in;
// bytes 14–29 and 34–59 stay zero.
Frame buildDirectedIp(const Mac& local, const Mac& remote, const Ipv4& remoteIp) {
    Frame f;
    put(f, 0, remote.data(), 6);
    put(f, 6, local.data(), 6);
    put(f, 12, {0x08, 0x00});
    put(f, 30, remoteIp.data(), 4);  // where an IPv4 header keeps its destination
    f.length = 60;
    return f;
}

// Turns each character into two letters, its high and low nibble each added to 'A', so 'P' (0x50)
// gives "FA". Unused positions keep "CA", which is what the loop would produce for a space (0x20).
// n is at most 15, so only indices 0–29 can be written, and 30–31 always hold the suffix letters.
std::array<char, 32> encodeNetbiosName(const std::string& computerName) {
    std::array<char, 32> out;
    for (std::size_t i = 0; i < 16; ++i) out[2 * i] = 'C', out[2 * i + 1] = 'A';
    const std::size_t n = std::min(computerName.size(), kMaxNameLength);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(computerName[i]);
        out[2 * i] = static_cast<char>(((c >> 4) & 0x0F) + 'A');
        out[2 * i + 1] = static_cast<char>((c & 0x0F) + 'A');
    }
    out[30] = 'B', out[31] = 'L';  // suffix 0x1B
    return out;
}

// The fixed header bytes do not depend on the name, because the encoded name is always 32 letters.
// The local IPv4 address goes at 26, the source field of the IPv4 header that starts at 14.
Frame buildNbtNameQuery(const Mac& local, const Ipv4& localIp, const std::string& computerName) {
    Frame f;
    put(f, 0, kBroadcastMac.data(), 6);
    put(f, 6, local.data(), 6);
    put(f, 12, {0x08, 0x00, 0x45, 0x00, 0x00, 0x4E, 0x17, 0x2A, 0x00, 0x00, 0x80, 0x11, 0x05, 0x58});
    put(f, 26, localIp.data(), 4);
    // Destination, ports, UDP length and checksum, transaction id, flags, question count.
    put(f, 30,
        {0xC0, 0xA8, 0xCF, 0xFF, 0x00, 0x89, 0x00, 0x89, 0x00, 0x3A, 0xC6, 0xDD, 0x83, 0xEA, 0x01, 0x10, 0x00, 0x01});
    f.bytes[54] = 0x20;
    const auto name = encodeNetbiosName(computerName);
    // The 32 letters fill 55–86; byte 87 keeps its zero before the four bytes at 88, and the frame
    // ends at 92.
    put(f, 55, name.data(), name.size());
    put(f, 88, {0x00, 0x20, 0x00, 0x01});
    f.length = 92;
    return f;
}

std::optional<std::string> parseSecureOn(const std::string& text) {
    std::string bytes;
    if (text.find_first_of(":-") != std::string::npos) {
        auto cells = splitMac(text);
        if (!cells) return std::nullopt;
        for (const auto& c : *cells) {
            if (c.empty()) return std::nullopt;
            bytes += static_cast<char>(readHexByte(c));
        }
        return bytes;
    }
    auto parts = splitOn(text, ".");
    if (parts.size() != 4 && parts.size() != 6) return std::nullopt;
    for (const auto& p : parts) {
        std::uint8_t b;
        if (!decimalByte(p, b)) return std::nullopt;
        bytes += static_cast<char>(b);
    }
    return bytes;
}

}  // namespace qora::wake
