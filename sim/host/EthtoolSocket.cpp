/*
 * Sends ethtool generic-netlink requests and passes each answer to the parsers of EthtoolMessages.
 * The family number is found once, by asking the generic-netlink controller for the ethtool family
 * by name, and then kept for the process. GET reads go through ask, which reuses one socket per
 * thread. sendSet opens a new socket for each SET and leaves the acknowledgement to readAck. When
 * an exchange comes back empty, the caller gets the errno seen at that moment, or EIO when errno
 * is zero.
 */
#include "sim/host/EthtoolSocket.h"

#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/host/NetlinkSocket.h"
#include "sim/host/RouteLink.h"

namespace qora::host {

namespace {

struct GenericSocket : NetlinkSocket {
    GenericSocket() : NetlinkSocket(NETLINK_GENERIC) {}
};

// CTRL_CMD_GETFAMILY for "ethtool": the answer's CTRL_ATTR_FAMILY_ID.
int resolveFamily() {
    // The buffer starts with room for both headers. The netlink header is copied in last, once the
    // message's full length is known.
    Bytes req(NLMSG_HDRLEN + GENL_HDRLEN);
    nlmsghdr h{};
    h.nlmsg_type = GENL_ID_CTRL;
    h.nlmsg_flags = NLM_F_REQUEST;
    h.nlmsg_seq = 1;
    genlmsghdr g{};
    g.cmd = CTRL_CMD_GETFAMILY;
    g.version = 1;
    std::memcpy(req.data() + NLMSG_HDRLEN, &g, sizeof g);
    const char name[] = ETHTOOL_GENL_NAME;
    nlattr a{};
    // sizeof name includes the terminating zero, which the controller expects. For "ethtool" that
    // is 8 bytes, plus the 4-byte attribute header, giving 12.
    a.nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + sizeof name);
    a.nla_type = CTRL_ATTR_FAMILY_NAME;
    const std::size_t at = req.size();
    // The attribute is padded to a 4-byte boundary. A length of 12 is already aligned.
    req.resize(at + NLA_ALIGN(a.nla_len));
    std::memcpy(req.data() + at, &a, sizeof a);
    std::memcpy(req.data() + at + NLA_HDRLEN, name, sizeof name);
    h.nlmsg_len = static_cast<std::uint32_t>(req.size());
    std::memcpy(req.data(), &h, sizeof h);
    GenericSocket s;
    const Bytes d = s.exchange(req);
    if (d.size() < NLMSG_HDRLEN + GENL_HDRLEN) return -1;
    std::memcpy(&h, d.data(), sizeof h);
    // An error answer carries the NLMSG_ERROR type, not GENL_ID_CTRL, so it ends here with -1. So
    // does a length claiming more bytes than were received.
    if (h.nlmsg_type != GENL_ID_CTRL || h.nlmsg_len > d.size()) return -1;
    for (std::size_t off = NLMSG_HDRLEN + GENL_HDRLEN; off + NLA_HDRLEN <= h.nlmsg_len;) {
        std::memcpy(&a, d.data() + off, sizeof a);
        // Any attribute shorter than its own header, or one that runs past the message, abandons
        // the search.
        if (a.nla_len < NLA_HDRLEN || off + a.nla_len > h.nlmsg_len) return -1;
        // The mask strips the nested and byte-order flag bits. The family id is a u16, so at least
        // 2 payload bytes are needed.
        if ((a.nla_type & NLA_TYPE_MASK) == CTRL_ATTR_FAMILY_ID && a.nla_len >= NLA_HDRLEN + 2) {
            std::uint16_t id = 0;
            std::memcpy(&id, d.data() + off + NLA_HDRLEN, 2);
            return id;
        }
        off += NLA_ALIGN(a.nla_len);
    }
    return -1;
}

// One request to the ethtool family, its answer read by parse.
template <typename Build, typename Parse>
ParseResult ask(Build build, Parse parse) {
    const int family = ethtoolFamily();
    // A kernel without the family is reported as EOPNOTSUPP with ok false, the same answer a
    // driver gives when it lacks the facility.
    if (family < 0) {
        ParseResult r;
        r.kernelError = EOPNOTSUPP;
        return r;
    }
    thread_local GenericSocket s;  // one per thread: a listing asks for every interface
    const Bytes d = s.exchange(build(static_cast<std::uint16_t>(family)));
    if (d.empty()) {
        ParseResult r;
        // Mapping errno 0 to EIO makes sure a failed exchange never reports kernelError 0.
        r.kernelError = errno ? errno : EIO;
        return r;
    }
    return parse(d.data(), d.size());
}

template <typename T, typename Parse>
ParseResult get(std::uint8_t command, const std::string& ifname, T& out, Parse parse) {
    return ask([&](std::uint16_t family) { return buildGetRequest(family, command, ifname, 1); },
               [&](const std::uint8_t* d, std::size_t n) { return parse(d, n, out); });
}

}  // namespace

int ethtoolFamily() {
    // A function-local static is initialised once, even when several threads call this at the same
    // time. A -1 result is cached too, so resolution is never retried.
    static const int family = resolveFamily();  // fixed for the kernel's lifetime
    return family;
}

ParseResult readWakeOnLan(const std::string& ifname, WakeOnLan& out) {
    return get(ETHTOOL_MSG_WOL_GET, ifname, out, parseWakeOnLan);
}
ParseResult readLinkModes(const std::string& ifname, LinkModes& out) {
    return get(ETHTOOL_MSG_LINKMODES_GET, ifname, out, parseLinkModes);
}
ParseResult readPause(const std::string& ifname, PauseSettings& out) {
    return get(ETHTOOL_MSG_PAUSE_GET, ifname, out, parsePause);
}
ParseResult readRings(const std::string& ifname, RingSizes& out) {
    return get(ETHTOOL_MSG_RINGS_GET, ifname, out, parseRings);
}

ParseResult readStringSet(const std::string& ifname, std::uint32_t setId, std::vector<std::string>& out) {
    return ask([&](std::uint16_t family) { return buildStringSetRequest(family, ifname, 1, setId); },
               [&](const std::uint8_t* d, std::size_t n) { return parseStringSet(d, n, setId, out); });
}

int sendSet(const Bytes& request, std::string& reason) {
    GenericSocket s;
    const Bytes d = s.exchange(request);
    if (d.empty()) {
        const int e = errno ? errno : EIO;
        reason = std::strerror(e);
        return e;
    }
    return readAck(d.data(), d.size(), reason);
}

}  // namespace qora::host
