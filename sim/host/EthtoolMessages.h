#pragma once
// The kernel's ethtool generic-netlink messages, built and read as plain bytes: requests for
// an interface's link modes, pause, rings and wake-on-LAN settings, and their replies. No
// socket here: the caller sends and receives, so every reply the code reads can be tested
// with messages built from the kernel's attribute layout.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/NetlinkAttributes.h"

namespace qora::host {

// One speed/duplex mode the interface can run at.
struct LinkMode {
    std::uint32_t speedMbps = 0;
    bool fullDuplex = false;
    bool operator==(const LinkMode&) const = default;
};

struct LinkModes {
    std::optional<bool> autoneg;
    std::optional<std::uint32_t> speedMbps;  // now, when the link says
    std::optional<bool> fullDuplex;
    std::vector<LinkMode> supported;  // the twisted-pair modes (10/100/1000 Mbit/s) the interface offers, sorted
};

struct PauseSettings {
    bool autoneg = false, rx = false, tx = false;
};

struct RingSizes {
    std::uint32_t rxMax = 0, txMax = 0, rx = 0, tx = 0;
};

struct WakeOnLan {
    std::uint32_t supported = 0, active = 0;  // WAKE_* bits of linux/ethtool.h
};

// What a reply said: ok, or why not (a truncated or malformed message, or the kernel's error).
struct ParseResult {
    bool ok = false;
    int kernelError = 0;  // the errno of an error answer (EOPNOTSUPP: the driver does not offer it)
    std::string problem;  // a malformed reply, said in words
};

// A GET request for one interface (by name): command is ETHTOOL_MSG_*_GET.
Bytes buildGetRequest(std::uint16_t family, std::uint8_t command, const std::string& ifname, std::uint32_t seq);
// SET requests. Link modes: autonegotiation on (advertising every supported mode), or a
// forced speed and duplex.
Bytes buildLinkModesSet(std::uint16_t family, const std::string& ifname, std::uint32_t seq,
                        std::optional<LinkMode> forced);
Bytes buildPauseSet(std::uint16_t family, const std::string& ifname, std::uint32_t seq, bool rx, bool tx);
Bytes buildRingsSet(std::uint16_t family, const std::string& ifname, std::uint32_t seq, std::optional<std::uint32_t> rx,
                    std::optional<std::uint32_t> tx);

// A string set of an interface (ETH_SS_TEST, ETH_SS_STATS, ... of linux/ethtool.h): its
// strings in the order the driver numbers them.
Bytes buildStringSetRequest(std::uint16_t family, const std::string& ifname, std::uint32_t seq, std::uint32_t setId);
// The largest set taken (a reply claiming more is refused).
constexpr std::uint32_t kMaxStringSetCount = 1u << 16;

// Replies: one netlink message (header included), as received.
ParseResult parseLinkModes(const std::uint8_t* msg, std::size_t length, LinkModes& out);
ParseResult parsePause(const std::uint8_t* msg, std::size_t length, PauseSettings& out);
ParseResult parseRings(const std::uint8_t* msg, std::size_t length, RingSizes& out);
ParseResult parseWakeOnLan(const std::uint8_t* msg, std::size_t length, WakeOnLan& out);
// The set setId of a string-set reply; empty when the driver has none of that set. A string
// the reply does not give stays empty.
ParseResult parseStringSet(const std::uint8_t* msg, std::size_t length, std::uint32_t setId,
                           std::vector<std::string>& out);
// The netlink and generic headers of a reply checked (an error answer gives the kernel's
// errno); on success its top-level attributes are in attrs.
ParseResult openReply(const std::uint8_t* msg, std::size_t length, std::uint8_t replyCommand, std::vector<Attr>& attrs);

// An acknowledgement or error answer to a SET: ok when the kernel accepted it.
ParseResult parseAck(const std::uint8_t* msg, std::size_t length);

// The text a user reads for a facility the kernel refused: "not supported by the driver of
// eth0" for EOPNOTSUPP, else the errno's reason.
std::string refusalText(const std::string& what, const std::string& ifname, int kernelError);

// The WAKE_* bits as names ("phy", "unicast", "multicast", "broadcast", "arp", "magic", "magicsecure", "filter").
std::vector<std::string> wakeModeNames(std::uint32_t bits);

}  // namespace qora::host
