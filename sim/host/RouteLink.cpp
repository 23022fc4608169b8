/*
 * Builds rtnetlink requests as byte vectors and reads the kernel's answers into RouteLinkInfo and
 * RouteAddressInfo records. Each request starts from linkRequest (a zeroed header and interface
 * record), gets attributes appended with putAttr, and is closed with finish, which writes the
 * final size into the header, so finish must come after the last attribute. readLink,
 * dumpIpv4Addresses and changeLink each open their own socket, send one request and read datagrams
 * with receive, while dumpLinks parses the messages held by the shared link snapshot. changeLink
 * first resolves the name to an index with readLink, then sends buildLinkChange and turns the
 * NLMSG_ERROR answer into an errno and a reason with readAck.
 */
#include "sim/host/RouteLink.h"

#include <linux/capability.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/host/LinkSnapshot.h"
#include "sim/host/NetlinkAttributes.h"
#include "sim/host/NetlinkSocket.h"

namespace qora::host {

namespace {

// rtnetlink; a dump's large answers are read one datagram at a time.
struct Socket : NetlinkSocket {
    Socket() : NetlinkSocket(NETLINK_ROUTE) {}
};

// The header's rta_len is the unpadded RTA_LENGTH(n), but the buffer grows by its aligned size so
// the next attribute starts on a 4-byte boundary; resize zero-fills the padding. Example: "eth0"
// with its NUL is 5 bytes, so rta_len is 9 and the buffer grows by 12.
void putAttr(std::vector<std::uint8_t>& b, std::uint16_t type, const void* data, std::size_t n) {
    const std::size_t at = b.size();
    b.resize(at + RTA_ALIGN(RTA_LENGTH(n)));
    rtattr a{};
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(n));
    a.rta_type = type;
    std::memcpy(&b[at], &a, sizeof a);
    // A zero-length attribute may pass null data; the copy is skipped then.
    if (n) std::memcpy(&b[at + RTA_LENGTH(0)], data, n);
}

}  // namespace

// nlmsg_len is left at zero here and only set by finish; zero ifi_flags and ifi_change ask for no
// flag change.
std::vector<std::uint8_t> linkRequest(std::uint16_t type, std::uint16_t flags, int ifindex, std::uint32_t seq) {
    std::vector<std::uint8_t> b(NLMSG_LENGTH(sizeof(ifinfomsg)));
    nlmsghdr h{};
    h.nlmsg_type = type;
    h.nlmsg_flags = flags;
    h.nlmsg_seq = seq;
    std::memcpy(b.data(), &h, sizeof h);
    ifinfomsg i{};
    i.ifi_family = AF_UNSPEC;
    i.ifi_index = ifindex;
    std::memcpy(b.data() + NLMSG_HDRLEN, &i, sizeof i);
    return b;
}

// nlmsg_len is the first field of nlmsghdr, so the buffer's size goes into its first 4 bytes.
void finish(std::vector<std::uint8_t>& b) {
    const auto len = static_cast<std::uint32_t>(b.size());
    std::memcpy(b.data(), &len, 4);
}

std::vector<std::uint8_t> linkRequestByName(const std::string& ifname, std::uint32_t seq) {
    auto req = linkRequest(RTM_GETLINK, NLM_F_REQUEST, 0, seq);
    // The size counts the terminating NUL.
    putAttr(req, IFLA_IFNAME, ifname.c_str(), ifname.size() + 1);
    const std::uint32_t mask = RTEXT_FILTER_SKIP_STATS;
    putAttr(req, IFLA_EXT_MASK, &mask, sizeof mask);
    finish(req);
    return req;
}

std::vector<std::uint8_t> linkDumpRequest(std::uint32_t seq) {
    auto req = linkRequest(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, 0, seq);
    const std::uint32_t mask = RTEXT_FILTER_SKIP_STATS;
    putAttr(req, IFLA_EXT_MASK, &mask, sizeof mask);
    finish(req);
    return req;
}

namespace {

// An RTM_NEWLINK message into info; false when it is not a well-formed one.
bool parseLink(const std::uint8_t* p, std::size_t n, RouteLinkInfo& info) {
    // n bounds every read, since nlmsg_len is not consulted here; a message too short for the
    // header and interface record leaves info untouched.
    if (n < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
    ifinfomsg i;
    std::memcpy(&i, p + NLMSG_HDRLEN, sizeof i);
    info.index = i.ifi_index;
    info.type = i.ifi_type;
    info.up = (i.ifi_flags & IFF_UP) != 0;
    std::size_t off = NLMSG_LENGTH(sizeof(ifinfomsg));
    off = NLMSG_ALIGN(off);
    while (off + sizeof(rtattr) <= n) {
        rtattr a;
        std::memcpy(&a, p + off, sizeof a);
        // An attribute shorter than its own header, or running past n, rejects the whole message,
        // though fields read before it are already set in info.
        if (a.rta_len < sizeof a || off + a.rta_len > n) return false;
        const std::uint8_t* d = p + off + RTA_LENGTH(0);
        const std::size_t len = a.rta_len - RTA_LENGTH(0);
        // A value shorter than 4 bytes leaves the field as it was, so a missing limit stays 0.
        auto u32 = [&](std::uint32_t& v) {
            if (len >= 4) std::memcpy(&v, d, 4);
        };
        switch (a.rta_type) {
            case IFLA_IFNAME:
                // The name ends at the first NUL or at the attribute's end, whichever comes first.
                info.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), len));
                break;
            case IFLA_MTU:
                u32(info.mtu);
                break;
            case IFLA_MIN_MTU:
                u32(info.minMtu);
                break;
            case IFLA_MAX_MTU:
                u32(info.maxMtu);
                break;
            case IFLA_ADDRESS:
                // The length is kept for any address, but the bytes are copied only for a 6-byte
                // one; otherwise address stays zeroed.
                info.addressLength = len;
                if (len == 6) std::memcpy(info.address.data(), d, 6);
                break;
            case IFLA_PARENT_DEV_NAME:
                // Only the attribute's presence is used, not its contents.
                info.parentDevice = true;
                break;
            case IFLA_LINKINFO: {
                // The nested IFLA_INFO_KIND names the link type (what precedes a malformed one counts).
                std::vector<Attr> nested;
                (void)attributes(d, len, nested);
                if (const Attr* k = find(nested, IFLA_INFO_KIND)) info.kind = text(*k);
                break;
            }
            case IFLA_PERM_ADDRESS:
                if (len == 6) {
                    std::array<std::uint8_t, 6> perm{};
                    std::memcpy(perm.data(), d, 6);
                    info.permanentAddress = perm;
                }
                break;
            default:
                break;
        }
        // Trailing bytes too few for an attribute header end the loop without an error.
        off += RTA_ALIGN(a.rta_len);
    }
    return true;
}

}  // namespace

// emplace keeps the first record when two messages carry the same name; malformed or nameless ones
// are dropped. No snapshot yields an empty map.
std::unordered_map<std::string, RouteLinkInfo> dumpLinks() {
    std::unordered_map<std::string, RouteLinkInfo> out;
    const auto messages = hostLinkSnapshots().whole(hostSteadyNs());
    if (!messages) return out;
    for (const Bytes& m : *messages) {
        RouteLinkInfo info;
        if (parseLink(m.data(), m.size(), info) && !info.name.empty()) out.emplace(info.name, std::move(info));
    }
    return out;
}

// Reads datagrams until NLMSG_DONE, an error message, a failed receive or a malformed header; each
// of these returns what was collected so far.
std::vector<RouteAddressInfo> dumpIpv4Addresses() {
    std::vector<RouteAddressInfo> out;
    Socket s;
    if (!s.valid()) return out;
    std::vector<std::uint8_t> req(NLMSG_LENGTH(sizeof(ifaddrmsg)));
    nlmsghdr h{};
    h.nlmsg_type = RTM_GETADDR;
    h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // The sequence number is fixed and answers are not matched against it.
    h.nlmsg_seq = 1;
    std::memcpy(req.data(), &h, sizeof h);
    ifaddrmsg m{};
    m.ifa_family = AF_INET;
    std::memcpy(req.data() + NLMSG_HDRLEN, &m, sizeof m);
    finish(req);
    if (!s.send(req)) return out;
    for (;;) {
        const auto d = s.receive();
        if (d.empty()) return out;
        for (std::size_t off = 0; off + sizeof(nlmsghdr) <= d.size();) {
            std::memcpy(&h, d.data() + off, sizeof h);
            if (h.nlmsg_len < sizeof h || off + h.nlmsg_len > d.size()) return out;
            if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR) return out;
            if (h.nlmsg_type == RTM_NEWADDR && h.nlmsg_len >= NLMSG_LENGTH(sizeof(ifaddrmsg))) {
                std::memcpy(&m, d.data() + off + NLMSG_HDRLEN, sizeof m);
                RouteAddressInfo a;
                a.index = static_cast<int>(m.ifa_index);
                a.prefixLength = m.ifa_prefixlen;
                bool haveLocal = false, haveAddress = false;
                // Attributes start after the aligned header and address record: 16 + 8 = 24 bytes
                // in.
                const std::size_t head = NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifaddrmsg)));
                std::vector<Attr> attrs;  // what precedes a malformed attribute counts
                (void)attributes(d.data() + off + head, h.nlmsg_len > head ? h.nlmsg_len - head : 0, attrs);
                for (const Attr& r : attrs) {
                    // The local address wins over the prefix address (the peer's on a point-to-point link).
                    if (r.type == IFA_LOCAL && r.size == 4) {
                        std::memcpy(a.address, r.data, 4);
                        haveLocal = true;
                    } else if (r.type == IFA_ADDRESS && r.size == 4 && !haveLocal) {
                        std::memcpy(a.address, r.data, 4);
                        haveAddress = true;
                    } else if (r.type == IFA_LABEL) {
                        a.label = text(r);
                    }
                }
                // Entries with neither a local nor a prefix address are skipped.
                if (m.ifa_family == AF_INET && (haveLocal || haveAddress)) out.push_back(std::move(a));
            }
            off += NLMSG_ALIGN(h.nlmsg_len);
        }
    }
}

std::optional<RouteLinkInfo> readLink(const std::string& ifname) {
    Socket s;
    // Names that are empty or too long for IFNAMSIZ with its NUL are refused before anything is
    // sent.
    if (!s.valid() || ifname.empty() || ifname.size() >= IFNAMSIZ) return std::nullopt;
    if (!s.send(linkRequestByName(ifname, 1))) return std::nullopt;
    const auto d = s.receive();
    RouteLinkInfo info;
    nlmsghdr h{};
    if (d.size() < sizeof h) return std::nullopt;
    std::memcpy(&h, d.data(), sizeof h);
    // Only the first message of the first datagram is read; an NLMSG_ERROR answer, such as for an
    // unknown name, gives nullopt, and nlmsg_len bounds the parse so later messages are ignored.
    if (h.nlmsg_type != RTM_NEWLINK || h.nlmsg_len > d.size() || !parseLink(d.data(), h.nlmsg_len, info))
        return std::nullopt;
    return info;
}

std::vector<std::uint8_t> buildLinkChange(int ifindex, const LinkChange& change, std::uint32_t seq) {
    auto b = linkRequest(RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK, ifindex, seq);
    if (change.up) {
        ifinfomsg i;
        std::memcpy(&i, b.data() + NLMSG_HDRLEN, sizeof i);
        i.ifi_flags = *change.up ? IFF_UP : 0;
        // ifi_change limits the kernel to the IFF_UP bit; when up is unset both stay zero and the
        // flags are left alone.
        i.ifi_change = IFF_UP;
        std::memcpy(b.data() + NLMSG_HDRLEN, &i, sizeof i);
    }
    // The MTU goes in as a 4-byte host-order value.
    if (change.mtu) putAttr(b, IFLA_MTU, &*change.mtu, 4);
    if (change.address) putAttr(b, IFLA_ADDRESS, change.address->data(), 6);
    finish(b);
    return b;
}

// Returns the kernel's negative error as a positive errno, or EPROTO when the message is not a
// complete NLMSG_ERROR.
int readAck(const std::uint8_t* msg, std::size_t length, std::string& reason) {
    reason.clear();
    nlmsghdr h{};
    if (!msg || length < sizeof h) return EPROTO;
    std::memcpy(&h, msg, sizeof h);
    if (h.nlmsg_type != NLMSG_ERROR || h.nlmsg_len > length || h.nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
        return EPROTO;
    nlmsgerr e;
    std::memcpy(&e, msg + NLMSG_HDRLEN, sizeof e);
    // Extended answer: after the error record and (unless capped) the whole request, TLVs.
    std::size_t off = NLMSG_HDRLEN + sizeof e;
    // A refusal without NLM_F_CAPPED echoes the whole request after the int error, so the
    // attributes follow it: a 32-byte request puts them at 16 + 4 + 32 = 52. A capped answer
    // echoes only the header: 16 + 20 = 36. A success echoes only the header as well.
    if (!(h.nlmsg_flags & NLM_F_CAPPED) && e.error != 0)
        off = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(int)) + e.msg.nlmsg_len;
    else if (h.nlmsg_flags & NLM_F_CAPPED)
        off = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof e);
    if (h.nlmsg_flags & NLM_F_ACK_TLVS) {
        while (off + NLA_HDRLEN <= h.nlmsg_len) {
            nlattr a;
            std::memcpy(&a, msg + off, sizeof a);
            // A malformed attribute stops the scan, keeping any reason already found.
            if (a.nla_len < NLA_HDRLEN || off + a.nla_len > h.nlmsg_len) break;
            // NLA_TYPE_MASK strips the nested and byte-order flag bits before the type is
            // compared.
            if ((a.nla_type & NLA_TYPE_MASK) == NLMSGERR_ATTR_MSG)
                reason.assign(reinterpret_cast<const char*>(msg + off + NLA_HDRLEN),
                              strnlen(reinterpret_cast<const char*>(msg + off + NLA_HDRLEN), a.nla_len - NLA_HDRLEN));
            off += NLA_ALIGN(a.nla_len);
        }
    }
    // On success the reason stays empty; on a refusal without kernel text it falls back to
    // strerror.
    if (reason.empty() && e.error != 0) reason = std::strerror(-e.error);
    return -e.error;
}

// Two sockets are used, one inside readLink for the lookup and one for the change; failures before
// the kernel answers report the socket's errno.
int changeLink(const std::string& ifname, const LinkChange& change, std::string& reason) {
    const auto link = readLink(ifname);
    if (!link) {
        reason = "the interface " + ifname + " no longer exists";
        return ENODEV;
    }
    Socket s;
    if (!s.valid()) {
        reason = std::strerror(errno);
        return errno;
    }
    if (!s.send(buildLinkChange(link->index, change, 2))) {
        reason = std::strerror(errno);
        return errno;
    }
    const auto d = s.receive();
    return readAck(d.data(), d.size(), reason);
}

bool mayChangeInterfaces() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // Version 3 fills two 32-bit words; a capability's word is its number divided by 32 and its
    // bit the remainder. Only the effective set is checked, and a failed capget counts as not
    // permitted.
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}

// The message is the same whatever the process's capabilities are.
std::string changePermissionMessage(const std::string& ifname) {
    return "Changing " + ifname +
           " needs the CAP_NET_ADMIN capability: run as root, or grant it once with "
           "'setcap cap_net_admin,cap_net_raw+ep <program>' (qoractl, QORADiag). Nothing was changed.";
}

}  // namespace qora::host
