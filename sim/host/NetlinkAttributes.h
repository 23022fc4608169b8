/*
 * Builds generic-netlink requests as a byte vector and reads the attributes of replies with bounds
 * checks. GenlWriter writes both headers when it is constructed and then appends padded
 * attributes. Nested attributes get their lengths patched by begin and end, and done patches the
 * total length and moves the buffer out, so done must be the last call. attributes splits one
 * level into Attr views that point into the caller's bytes, so those bytes must outlive the views;
 * find, value and text read from the views.
 */
#pragma once
// Generic-netlink messages as plain bytes: a writer for requests with nested attributes,
// and a bounds-checked reader for the attributes of a reply. Shared by the ethtool message
// builders and parsers; no socket here.

#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qora::host {

using Bytes = std::vector<std::uint8_t>;

class GenlWriter {
public:
    GenlWriter(std::uint16_t family, std::uint8_t command, std::uint8_t version, std::uint16_t flags,
               std::uint32_t seq) {
        m_b.resize(NLMSG_HDRLEN + GENL_HDRLEN);
        nlmsghdr h{};
        h.nlmsg_type = family;
        h.nlmsg_flags = flags;
        h.nlmsg_seq = seq;
        std::memcpy(m_b.data(), &h, sizeof h);
        genlmsghdr g{};
        g.cmd = command;
        g.version = version;
        std::memcpy(m_b.data() + NLMSG_HDRLEN, &g, sizeof g);
    }
    std::size_t begin(std::uint16_t type) {
        const std::size_t at = m_b.size();
        // This writes an empty placeholder header with NLA_F_NESTED set. end fills in its length
        // later, using the offset returned here.
        put(type | NLA_F_NESTED, nullptr, 0);
        return at;
    }
    void end(std::size_t at) {
        // The length covers the nest's header and every attribute put since begin, padding
        // included. It is cut to 16 bits.
        const auto len = static_cast<std::uint16_t>(m_b.size() - at);
        std::memcpy(m_b.data() + at, &len, 2);
    }
    void put(std::uint16_t type, const void* data, std::size_t n) {
        nlattr a{};
        // nla_len leaves out the padding. For example, a u8 attribute gets nla_len 5, while the
        // buffer grows by 8.
        a.nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + n);
        a.nla_type = type;
        const std::size_t at = m_b.size();
        m_b.resize(at + NLA_ALIGN(a.nla_len));
        std::memcpy(m_b.data() + at, &a, sizeof a);
        if (n) std::memcpy(m_b.data() + at + NLA_HDRLEN, data, n);
    }
    void u8(std::uint16_t type, std::uint8_t v) { put(type, &v, 1); }
    void u32(std::uint16_t type, std::uint32_t v) { put(type, &v, 4); }
    // The terminating zero is written as part of the payload.
    void string(std::uint16_t type, const std::string& s) { put(type, s.c_str(), s.size() + 1); }
    void flag(std::uint16_t type) { put(type, nullptr, 0); }
    Bytes done() {
        const auto len = static_cast<std::uint32_t>(m_b.size());
        // nlmsg_len is the header's first field, so the total length is patched over the first 4
        // bytes.
        std::memcpy(m_b.data(), &len, 4);
        return std::move(m_b);
    }

private:
    Bytes m_b;
};

struct Attr {
    std::uint16_t type = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The attributes of one level, bounds-checked: false when one runs past its container.
inline bool attributes(const std::uint8_t* p, std::size_t n, std::vector<Attr>& out) {
    out.clear();
    while (n >= NLA_HDRLEN) {
        nlattr a;
        std::memcpy(&a, p, sizeof a);
        // An attribute shorter than its header, or longer than what remains, stops the walk with
        // false. out keeps the attributes read before it.
        if (a.nla_len < NLA_HDRLEN || a.nla_len > n) return false;
        out.push_back({static_cast<std::uint16_t>(a.nla_type & NLA_TYPE_MASK), p + NLA_HDRLEN,
                       static_cast<std::size_t>(a.nla_len - NLA_HDRLEN)});
        // The min allows for a last attribute whose padding is absent. A lone u8 attribute with n
        // = 5 steps 5 rather than 8 and leaves n at 0.
        const std::size_t step = std::min<std::size_t>(NLA_ALIGN(a.nla_len), n);
        p += step;
        n -= step;
    }
    // The result is true only when the bytes were used up exactly. Leftover bytes (1 to 3) too
    // short for a header give false.
    return n == 0;
}

inline const Attr* find(const std::vector<Attr>& list, std::uint16_t type) {
    // Only the first attribute of a type is returned; later duplicates are ignored.
    for (const auto& a : list)
        if (a.type == type) return &a;
    return nullptr;
}

template <typename T>
bool value(const Attr* a, T& v) {
    // When the attribute is missing or too short, v is left untouched. A longer attribute gives
    // only its first sizeof(T) bytes.
    if (!a || a->size < sizeof(T)) return false;
    std::memcpy(&v, a->data, sizeof(T));
    return true;
}

// A string attribute up to its terminating zero (or its end).
inline std::string text(const Attr& a) {
    const char* s = reinterpret_cast<const char*>(a.data);
    // strnlen stops at size, so a payload without a terminating zero is still read within bounds.
    return std::string(s, strnlen(s, a.size));
}

}  // namespace qora::host
