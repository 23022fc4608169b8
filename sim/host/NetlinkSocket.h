#pragma once
// A plain netlink socket to the kernel (rtnetlink, generic netlink): one request sent, its
// first answer received. The kernel's reason for a refusal comes with its answer.

#include <cstdint>
#include <vector>

namespace qora::host {

class NetlinkSocket {
public:
    explicit NetlinkSocket(int protocol);
    ~NetlinkSocket();
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    bool valid() const { return m_fd >= 0; }
    bool send(const std::vector<std::uint8_t>& message) const;
    // One datagram (several messages); empty on error, with errno set.
    std::vector<std::uint8_t> receive() const;
    // send, then receive: empty when either fails.
    std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& message) const {
        return send(message) ? receive() : std::vector<std::uint8_t>{};
    }
    // One datagram into buffer (its size is the room, kept for the next one): its length, or -1
    // with errno set. wait = false: -1 with EAGAIN when nothing is queued.
    long receiveInto(std::vector<std::uint8_t>& buffer, bool wait) const;
    // Joins a multicast group (RTNLGRP_*): its notices are queued with the answers from then on.
    bool join(unsigned group) const;

private:
    int m_fd = -1;
};

}  // namespace qora::host
