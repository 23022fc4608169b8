#pragma once
// The kernel's interfaces through rtnetlink, as plain requests on a raw socket: a dump of
// every interface in one exchange (names, MTU limits) and the changes a device restart makes
// (link down and up, MTU, station address), each answered with the kernel's own reason when
// it refuses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qora::host {

struct RouteLinkInfo {
    std::string name;
    int index = 0;
    bool up = false;
    std::uint32_t mtu = 0, minMtu = 0, maxMtu = 0;  // limits 0 when the kernel does not say
    std::array<std::uint8_t, 6> address{};
    std::optional<std::array<std::uint8_t, 6>> permanentAddress;
    int type = -1;                  // link type (ARPHRD_*)
    std::size_t addressLength = 0;  // of the station address the kernel gave (6 for Ethernet)
    bool parentDevice = false;      // the kernel named a device behind it (newer kernels say so)
    std::string kind;               // its link type ("veth", "bridge"...), "" for a device's own
};

// Every interface of the network namespace by name; empty when the kernel cannot be asked.
std::unordered_map<std::string, RouteLinkInfo> dumpLinks();

// The IPv4 addresses of the namespace's interfaces, in the kernel's order, as the C library's
// interface address list gives them: the local address (the peer's on a point-to-point link is
// not it), the prefix length, and the interface index and label.
struct RouteAddressInfo {
    int index = 0;
    std::string label;          // "" when the kernel gave none (the interface's name then)
    std::uint8_t address[4]{};  // network order
    unsigned prefixLength = 0;
};
std::vector<RouteAddressInfo> dumpIpv4Addresses();

// One interface; nullopt when it is gone.
std::optional<RouteLinkInfo> readLink(const std::string& ifname);

// What a change asks of an interface; unset fields stay as they are.
struct LinkChange {
    std::optional<bool> up;
    std::optional<std::uint32_t> mtu;
    std::optional<std::array<std::uint8_t, 6>> address;
};

// A link request's header and interface record (AF_UNSPEC) with room for attributes after
// them; finish() writes its length once they are in.
std::vector<std::uint8_t> linkRequest(std::uint16_t type, std::uint16_t flags, int ifindex, std::uint32_t seq);
void finish(std::vector<std::uint8_t>& request);
// The finished request for one interface's record, by name (RTM_GETLINK with IFLA_IFNAME).
std::vector<std::uint8_t> linkRequestByName(const std::string& ifname, std::uint32_t seq);
// The finished request for every interface's record (RTM_GETLINK dump).
std::vector<std::uint8_t> linkDumpRequest(std::uint32_t seq);
// Both ask the kernel to leave out what no reader here takes and costs it most to gather
// (the IPv6 statistics summed over every CPU); the link counters stay in the answer.

// The request for that change (RTM_NEWLINK on the interface's index).
std::vector<std::uint8_t> buildLinkChange(int ifindex, const LinkChange& change, std::uint32_t seq);

// Applies a change: 0, or the errno the kernel answered, with its reason in words when it gave one.
int changeLink(const std::string& ifname, const LinkChange& change, std::string& reason);

// The kernel's answer to a request: the errno (0 = done) and its extended reason, if any.
int readAck(const std::uint8_t* msg, std::size_t length, std::string& reason);

// Whether this process may change interfaces (CAP_NET_ADMIN in its effective set), and the
// message for when it may not, naming the capability and how to grant it.
bool mayChangeInterfaces();
std::string changePermissionMessage(const std::string& ifname);

}  // namespace qora::host
