/*
 * Answers get-next walks over a table keyed by OID vectors. The table is built from
 * SimSystemInfo::interfaces() and rebuilt whenever the machine state's generation differs from the
 * one it was built from. std::map orders vector keys lexicographically, so the entry after any OID
 * is one upper_bound away. Nothing is answered until init has been called.
 */
#include "sim/SimSnmpAgent.h"

#include <arpa/inet.h>

#include <cstring>

#include "sim/SimSystemInfo.h"

namespace qora::sim {

namespace {

using Oid = std::vector<std::uint32_t>;

const Oid kIfNumber = {1, 3, 6, 1, 2, 1, 2, 1, 0};
const Oid kIfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const Oid kIpAddrEntry = {1, 3, 6, 1, 2, 1, 4, 20, 1};

Oid join(const Oid& base, std::initializer_list<std::uint32_t> tail) {
    Oid o = base;
    o.insert(o.end(), tail);
    return o;
}

SnmpVarBind integer(std::int64_t v) {
    SnmpVarBind b;
    b.kind = SnmpVarBind::Integer;
    b.integer = v;
    return b;
}

SnmpVarBind octets(const std::vector<std::uint8_t>& bytes) {
    SnmpVarBind b;
    b.kind = SnmpVarBind::OctetString;
    b.bytes = bytes;
    return b;
}

bool ipBytes(const std::string& text, std::uint8_t out[4]) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    std::memcpy(out, &a, 4);
    return true;
}

}  // namespace

bool SimSnmpAgent::init(DWORD) {
    std::lock_guard lock(m_mutex);
    m_initialized = true;
    // The all-ones stamp makes the next getNext rebuild the table.
    m_builtAt = ~std::uint64_t{0};
    return true;
}

void SimSnmpAgent::rebuildLocked() {
    const std::uint64_t gen = m_ctx.state->generation();
    if (gen == m_builtAt) return;
    m_builtAt = gen;
    m_mib.clear();
    auto ifs = m_system.interfaces();
    m_mib[kIfNumber] = integer(static_cast<std::int64_t>(ifs.size()));
    for (const auto& i : ifs) {
        const std::uint32_t x = i.index;
        m_mib[join(kIfEntry, {1, x})] = integer(x);
        m_mib[join(kIfEntry, {2, x})] = octets(std::vector<std::uint8_t>(i.description.begin(), i.description.end()));
        m_mib[join(kIfEntry, {3, x})] = integer(i.loopback ? 24 : 6);
        m_mib[join(kIfEntry, {4, x})] = integer(i.loopback ? 1520 : 1500);
        // Only the low 32 bits of the speed are kept.
        m_mib[join(kIfEntry, {5, x})] = integer(static_cast<std::int64_t>(i.speedBps & 0xFFFFFFFF));
        m_mib[join(kIfEntry, {6, x})] = octets(i.address);
        m_mib[join(kIfEntry, {7, x})] = integer(1);
        m_mib[join(kIfEntry, {8, x})] = integer(i.up ? 1 : 2);
        std::uint8_t ip[4], mask[4];
        if (i.ip.empty() || !ipBytes(i.ip, ip) || (ip[0] | ip[1] | ip[2] | ip[3]) == 0) continue;
        if (!ipBytes(i.mask, mask)) std::memset(mask, 0, 4);
        auto addr = [&](const std::uint8_t* b) {
            SnmpVarBind v;
            v.kind = SnmpVarBind::IpAddress;
            v.bytes.assign(b, b + 4);
            return v;
        };
        auto row = [&](std::uint32_t col) {
            Oid o = join(kIpAddrEntry, {col});
            o.insert(o.end(), {ip[0], ip[1], ip[2], ip[3]});
            return o;
        };
        m_mib[row(1)] = addr(ip);
        m_mib[row(2)] = integer(x);
        m_mib[row(3)] = addr(mask);
        m_mib[row(4)] = integer(1);
    }
}

bool SimSnmpAgent::getNext(SnmpVarBind& vb) {
    std::lock_guard lock(m_mutex);
    if (!m_initialized) return false;
    rebuildLocked();
    // upper_bound is strictly greater, so an OID that is in the table returns the one after it,
    // and an empty OID returns the first entry.
    auto it = m_mib.upper_bound(vb.oid);
    if (it == m_mib.end()) {
        // Past the last entry the call still succeeds with EndOfMib and leaves the OID as it was
        // asked.
        vb.kind = SnmpVarBind::EndOfMib;
        vb.integer = 0;
        vb.bytes.clear();
        return true;
    }
    vb = it->second;
    vb.oid = it->first;
    return true;
}

}  // namespace qora::sim
