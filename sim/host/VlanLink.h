#pragma once
// 802.1Q VLAN interfaces of the kernel through rtnetlink: the requests that create one on a
// physical interface, delete it and set its alias (where the VLAN's name is kept), and the
// reading of a link dump into the VLANs it holds. The builders and the reader take and give
// bytes only, so they are checked against messages laid out as the kernel lays them out.

#include <cstdint>
#include <string>
#include <vector>

namespace qora::host {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kVlanProtocol8021Q = 0x8100;

// One link of a dump; the VLAN fields are set for a link of kind "vlan".
struct LinkEntry {
    int index = 0;
    std::string name;
    int parentIndex = 0;  // IFLA_LINK (0: none)
    std::string kind;     // IFLA_INFO_KIND ("" for a plain device)
    std::uint16_t vlanId = 0;
    std::uint16_t vlanProtocol = 0;  // host order; 0x8100 for 802.1Q
    std::string alias;               // IFLA_IFALIAS
};

// An 802.1Q VLAN interface and the interface it sits on.
struct VlanLinkInfo {
    std::string name, parent, alias;
    int index = 0, parentIndex = 0;
    std::uint16_t id = 0;
};

// Requests (each asks for an acknowledgement).
// A new 802.1Q interface `ifname` with VLAN `id` on the interface `parentIndex`, brought up
// at once, with `alias` as its interface alias (none when empty).
Bytes buildVlanCreate(int parentIndex, std::uint16_t id, const std::string& ifname, const std::string& alias,
                      std::uint32_t seq);
Bytes buildLinkDelete(int ifindex, std::uint32_t seq);
Bytes buildAliasChange(int ifindex, const std::string& alias, std::uint32_t seq);
Bytes buildLinkDump(std::uint32_t seq);

// The RTM_NEWLINK messages of one dump datagram appended to `out`. False when the datagram
// ends the dump (NLMSG_DONE or an error) or is malformed.
bool readLinkDump(const std::uint8_t* data, std::size_t length, std::vector<LinkEntry>& out);
// The 802.1Q links among them, each with its parent's name (an empty name when the parent
// is in another namespace).
std::vector<VlanLinkInfo> vlanLinksOf(const std::vector<LinkEntry>& links);

// The interface name a VLAN gets on `parent`: "<parent>.<id>", the parent's name shortened
// when the whole would not fit the kernel's 15 characters.
std::string vlanInterfaceName(const std::string& parent, std::uint16_t id);

// The kernel's words for a refusal, made plain where they are terse: a kernel built without
// 802.1Q support answers "Unknown device type".
std::string vlanRefusalText(int error, const std::string& kernelReason);

// Against the running kernel: 0, or the errno it answered with its reason.
std::vector<VlanLinkInfo> dumpVlanLinks();
int createVlanLink(const std::string& parent, std::uint16_t id, const std::string& ifname, const std::string& alias,
                   std::string& reason);
int deleteLink(const std::string& ifname, std::string& reason);
int setLinkAlias(const std::string& ifname, const std::string& alias, std::string& reason);

}  // namespace qora::host
