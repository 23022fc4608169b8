#include "sim/host/EthtoolSocket.h"

#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/host/RouteLink.h"

namespace qora::host {

namespace {

class GenericSocket {
public:
    GenericSocket() {
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
        if (m_fd < 0) return;
        int one = 1;
        (void)::setsockopt(m_fd, SOL_NETLINK, NETLINK_EXT_ACK, &one, sizeof one);  // reasons with refusals
        (void)::setsockopt(m_fd, SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);  // no echo of the request
        timeval limit{2, 0};  // a kernel that does not answer is not waited on forever
        (void)::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~GenericSocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    GenericSocket(const GenericSocket&) = delete;
    GenericSocket& operator=(const GenericSocket&) = delete;

    // Sends one request; the first answer (empty with errno on failure).
    Bytes exchange(const Bytes& request) {
        if (m_fd < 0) return {};
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
            static_cast<ssize_t>(request.size()))
            return {};
        Bytes answer(64 * 1024);
        for (;;) {
            const ssize_t n = ::recv(m_fd, answer.data(), answer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            answer.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
            return answer;
        }
    }

private:
    int m_fd = -1;
};

// CTRL_CMD_GETFAMILY for "ethtool": the answer's CTRL_ATTR_FAMILY_ID.
int resolveFamily() {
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
    a.nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + sizeof name);
    a.nla_type = CTRL_ATTR_FAMILY_NAME;
    const std::size_t at = req.size();
    req.resize(at + NLA_ALIGN(a.nla_len));
    std::memcpy(req.data() + at, &a, sizeof a);
    std::memcpy(req.data() + at + NLA_HDRLEN, name, sizeof name);
    h.nlmsg_len = static_cast<std::uint32_t>(req.size());
    std::memcpy(req.data(), &h, sizeof h);
    GenericSocket s;
    const Bytes d = s.exchange(req);
    if (d.size() < NLMSG_HDRLEN + GENL_HDRLEN) return -1;
    std::memcpy(&h, d.data(), sizeof h);
    if (h.nlmsg_type != GENL_ID_CTRL || h.nlmsg_len > d.size()) return -1;
    for (std::size_t off = NLMSG_HDRLEN + GENL_HDRLEN; off + NLA_HDRLEN <= h.nlmsg_len;) {
        std::memcpy(&a, d.data() + off, sizeof a);
        if (a.nla_len < NLA_HDRLEN || off + a.nla_len > h.nlmsg_len) return -1;
        if ((a.nla_type & NLA_TYPE_MASK) == CTRL_ATTR_FAMILY_ID && a.nla_len >= NLA_HDRLEN + 2) {
            std::uint16_t id = 0;
            std::memcpy(&id, d.data() + off + NLA_HDRLEN, 2);
            return id;
        }
        off += NLA_ALIGN(a.nla_len);
    }
    return -1;
}

template <typename T, typename Parse>
ParseResult get(std::uint8_t command, const std::string& ifname, T& out, Parse parse) {
    const int family = ethtoolFamily();
    if (family < 0) {
        ParseResult r;
        r.kernelError = EOPNOTSUPP;
        return r;
    }
    thread_local GenericSocket s;  // one per thread: a listing asks for every interface
    const Bytes d = s.exchange(buildGetRequest(static_cast<std::uint16_t>(family), command, ifname, 1));
    if (d.empty()) {
        ParseResult r;
        r.kernelError = errno ? errno : EIO;
        return r;
    }
    return parse(d.data(), d.size(), out);
}

}  // namespace

int ethtoolFamily() {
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
