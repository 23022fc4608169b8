#pragma once
// Netlink messages built in the tests from the kernel's uapi layout (not with the code under
// test): generic-netlink replies with nested attributes, and error answers.

#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qora::test {

using Bytes = std::vector<std::uint8_t>;

// A netlink message under construction: attributes nest by begin/end.
struct Msg {
    Bytes b;
    std::vector<std::size_t> open;
    explicit Msg(std::uint8_t cmd, std::uint16_t type = 20) {
        b.resize(NLMSG_HDRLEN + GENL_HDRLEN);
        b[4] = static_cast<std::uint8_t>(type);
        b[5] = static_cast<std::uint8_t>(type >> 8);
        b[NLMSG_HDRLEN] = cmd;
        b[NLMSG_HDRLEN + 1] = 1;
    }
    Msg& attr(std::uint16_t type, const void* data, std::size_t n) {
        const std::size_t at = b.size();
        b.resize(at + NLA_ALIGN(NLA_HDRLEN + n));
        const auto len = static_cast<std::uint16_t>(NLA_HDRLEN + n);
        std::memcpy(&b[at], &len, 2);
        std::memcpy(&b[at + 2], &type, 2);
        if (n) std::memcpy(&b[at + NLA_HDRLEN], data, n);
        return *this;
    }
    Msg& u8(std::uint16_t t, std::uint8_t v) { return attr(t, &v, 1); }
    Msg& u32(std::uint16_t t, std::uint32_t v) { return attr(t, &v, 4); }
    Msg& flag(std::uint16_t t) { return attr(t, nullptr, 0); }
    Msg& begin(std::uint16_t t) {
        open.push_back(b.size());
        return attr(t | NLA_F_NESTED, nullptr, 0);
    }
    Msg& end() {
        const std::size_t at = open.back();
        open.pop_back();
        const auto len = static_cast<std::uint16_t>(b.size() - at);
        std::memcpy(&b[at], &len, 2);
        return *this;
    }
    Bytes done() {
        const auto len = static_cast<std::uint32_t>(b.size());
        std::memcpy(b.data(), &len, 4);
        return b;
    }
};

// One attribute appended in the kernel's layout (padded to its alignment).
inline void addAttr(Bytes& b, std::uint16_t type, const void* data, std::size_t n) {
    nlattr a{static_cast<std::uint16_t>(NLA_HDRLEN + n), type};
    const std::size_t at = b.size();
    b.resize(at + NLA_ALIGN(a.nla_len));
    std::memcpy(&b[at], &a, sizeof a);
    if (n) std::memcpy(&b[at + NLA_HDRLEN], data, n);
}

// The message header written over the first bytes of b, its length being b's.
inline void setHeader(Bytes& b, std::uint16_t type, std::uint16_t flags, std::uint32_t seq) {
    nlmsghdr h{};
    h.nlmsg_len = static_cast<std::uint32_t>(b.size());
    h.nlmsg_type = type;
    h.nlmsg_flags = flags;
    h.nlmsg_seq = seq;
    std::memcpy(b.data(), &h, sizeof h);
}

inline Bytes errorAnswer(int error) {
    Bytes b(NLMSG_HDRLEN + sizeof(nlmsgerr), 0);
    nlmsghdr h{};
    h.nlmsg_len = static_cast<std::uint32_t>(b.size());
    h.nlmsg_type = NLMSG_ERROR;
    std::memcpy(b.data(), &h, sizeof h);
    const int e = -error;
    std::memcpy(b.data() + NLMSG_HDRLEN, &e, sizeof e);
    return b;
}

}  // namespace qora::test
