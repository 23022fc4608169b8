/*
 * Carries out the feature and cable-test exchanges with the kernel's ethtool generic-netlink
 * family. readFeature and setFeature each send one request and read one answer through the shared
 * family lookup and socket helpers. runCableTest finds the family's monitor group, joins it on its
 * own socket, sends the test request, and then reads datagrams until the completed notice for the
 * asked interface arrives or the deadline passes. Every function maps failures to an errno-style
 * code, with EOPNOTSUPP when the family or group cannot be found.
 */
#include "sim/host/EthtoolDiagSocket.h"

#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "sim/host/EthtoolSocket.h"
#include "sim/host/NetlinkSocket.h"

namespace qora::host {

namespace {

// The ethtool family's "monitor" group, where cable-test results are announced.
std::optional<std::uint32_t> monitorGroup() {
    // Sequence number 1 and controller version 1. An empty or error answer makes
    // parseMulticastGroup return nullopt.
    GenlWriter w(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, 1, NLM_F_REQUEST, 1);
    w.string(CTRL_ATTR_FAMILY_NAME, ETHTOOL_GENL_NAME);
    NetlinkSocket s(NETLINK_GENERIC);
    const Bytes d = s.exchange(w.done());
    return parseMulticastGroup(d.data(), d.size(), ETHTOOL_MCGRP_MONITOR_NAME);
}

// A generic-netlink socket that also hears one multicast group.
class GroupSocket {
public:
    explicit GroupSocket(std::uint32_t group) {
        // On any failure the object holds -1, so callers must check fd() before use.
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
        if (m_fd < 0) return;
        int one = 1;
        (void)::setsockopt(m_fd, SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // A zeroed local address lets the kernel pick the port id. Failing to bind or to join
        // closes the socket again.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0 ||
            ::setsockopt(m_fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~GroupSocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Not copyable, so the descriptor is closed exactly once, by the destructor.
    GroupSocket(const GroupSocket&) = delete;
    GroupSocket& operator=(const GroupSocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Falls back when the failing call left errno at 0.
int errnoOr(int fallback) {
    return errno ? errno : fallback;
}

}  // namespace

ParseResult readFeature(const std::string& ifname, const std::string& name, FeatureState& out) {
    ParseResult r;
    const int family = ethtoolFamily();
    if (family < 0) {
        // kernelError is set while ok stays unset, which reports the failure with EOPNOTSUPP.
        r.kernelError = EOPNOTSUPP;
        return r;
    }
    NetlinkSocket s(NETLINK_GENERIC);
    const Bytes d = s.exchange(buildFeaturesGet(static_cast<std::uint16_t>(family), ifname, 1));
    // An empty answer is reported with errno, or EIO when errno is 0.
    if (d.empty()) {
        r.kernelError = errnoOr(EIO);
        return r;
    }
    return parseFeature(d.data(), d.size(), name, out);
}

int setFeature(const std::string& ifname, const std::string& name, bool on, std::string& reason) {
    const int family = ethtoolFamily();
    if (family < 0) return EOPNOTSUPP;
    return sendSet(buildFeatureSet(static_cast<std::uint16_t>(family), ifname, 1, name, on), reason);
}

int runCableTest(const std::string& ifname, int timeoutMs, CableTestReport& out, std::string& problem) {
    const int family = ethtoolFamily();
    const auto group = family < 0 ? std::nullopt : monitorGroup();
    if (!group) return EOPNOTSUPP;
    // Joined before the test starts, so that no notice of it can pass unheard.
    GroupSocket s(*group);
    if (s.fd() < 0) return errnoOr(EIO);
    // The request uses sequence number 7.
    const Bytes act = buildCableTestAct(static_cast<std::uint16_t>(family), ifname, 7);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(s.fd(), act.data(), act.size(), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return errnoOr(EIO);
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once; each poll waits only for the time left, so retries after EINTR
    // do not extend the total wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Bytes buffer(64 * 1024);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ETIMEDOUT;
        pollfd p{s.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // Zero ready descriptors means the remaining time ran out.
        if (ready <= 0) return ready == 0 ? ETIMEDOUT : errnoOr(EIO);
        const ssize_t n = ::recv(s.fd(), buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoOr(EIO);
        }
        // One datagram may carry several messages.
        for (std::size_t off = 0; off + NLMSG_HDRLEN <= static_cast<std::size_t>(n);) {
            nlmsghdr h{};
            std::memcpy(&h, buffer.data() + off, sizeof h);
            // A length that is too short or runs past the datagram ends this datagram's scan.
            // Waiting then continues with the next datagram.
            if (h.nlmsg_len < NLMSG_HDRLEN || off + h.nlmsg_len > static_cast<std::size_t>(n)) break;
            const std::uint8_t* m = buffer.data() + off;
            off += NLMSG_ALIGN(h.nlmsg_len);
            if (h.nlmsg_type == NLMSG_ERROR) {
                // A successful acknowledgement of the request keeps the wait going. An error
                // acknowledgement, such as EOPNOTSUPP, ends the call with that errno.
                const ParseResult a = parseAck(m, h.nlmsg_len);
                if (!a.ok) return a.kernelError ? a.kernelError : EPROTO;
                continue;
            }
            // The group also carries the family's other notices.
            if (h.nlmsg_type != family || h.nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN ||
                m[NLMSG_HDRLEN] != ETHTOOL_MSG_CABLE_TEST_NTF)
                continue;
            CableTestReport rep;
            const ParseResult r = parseCableTestNtf(m, h.nlmsg_len, rep);
            // A malformed cable-test notice ends the wait with EPROTO, even when it concerns
            // another interface.
            if (!r.ok) {
                problem = r.problem;
                return EPROTO;
            }
            // STARTED notices, and notices for other interfaces, keep the wait going. The match is
            // by name only, so a notice that carries only an index never completes the wait.
            if (rep.ifname == ifname && rep.completed) {
                out = rep;
                return 0;
            }
        }
    }
}

}  // namespace qora::host
