#include "sim/host/NetlinkSocket.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace qora::host {

NetlinkSocket::NetlinkSocket(int protocol) {
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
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

NetlinkSocket::~NetlinkSocket() {
    if (m_fd >= 0) ::close(m_fd);
}

bool NetlinkSocket::send(const std::vector<std::uint8_t>& m) const {
    if (m_fd < 0) return false;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(m_fd, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
           static_cast<ssize_t>(m.size());
}

std::vector<std::uint8_t> NetlinkSocket::receive() const {
    std::vector<std::uint8_t> buffer(64 * 1024);
    // An answer may be larger than that (a driver's whole string set): its length first, so
    // it is never cut.
    if (m_fd < 0) {
        errno = EBADF;
        return {};
    }
    ssize_t whole = -1;
    do whole = ::recv(m_fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    while (whole < 0 && errno == EINTR);
    if (whole < 0) return {};
    if (static_cast<std::size_t>(whole) > buffer.size()) buffer.resize(static_cast<std::size_t>(whole));
    const long n = receiveInto(buffer, true);
    buffer.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return buffer;
}

long NetlinkSocket::receiveInto(std::vector<std::uint8_t>& buffer, bool wait) const {
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (buffer.size() < 64 * 1024) buffer.resize(64 * 1024);  // a dump's datagrams are up to 32 KiB
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), wait ? 0 : MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

bool NetlinkSocket::join(unsigned group) const {
    return m_fd >= 0 && ::setsockopt(m_fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) == 0;
}

}  // namespace qora::host
