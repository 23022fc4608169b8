/*
 * Reads the MIB-II interface and IPv4 address tables from an SNMP extension agent into a list of
 * entries. initialize loads the agent's module and starts the agent, and refresh then rebuilds the
 * list through build, so refresh returns false until initialize has succeeded. build walks the
 * interface columns in lockstep, then the address columns, joining each address to its interface
 * by index. It then drops rows without a usable hardware address, and the lookups read the rows
 * that remain.
 */
#include "adapter/SnmpInterfaceTable.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "platform/Platform.h"

namespace qora {

namespace {

using Oid = std::vector<std::uint32_t>;
const Oid kIfNumber = {1, 3, 6, 1, 2, 1, 2, 1};
const Oid kIfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const Oid kIpAddrEntry = {1, 3, 6, 1, 2, 1, 4, 20, 1};
// Caps both walks, so an agent that never leaves a column cannot loop forever.
constexpr std::size_t kMaxRows = 1024;  // whatever the agent says, the walk stops here

Oid column(const Oid& entry, std::uint32_t c) {
    Oid o = entry;
    o.push_back(c);
    return o;
}

SnmpVarBind at(const Oid& oid) {
    SnmpVarBind vb;
    vb.oid = oid;
    return vb;
}

// The walk has left a column once getNext returns a later column's OID or EndOfMib, so membership
// needs both the prefix and at least one index part.
bool inColumn(const SnmpVarBind& vb, const Oid& col) {
    return vb.kind != SnmpVarBind::EndOfMib && vb.oid.size() > col.size() &&
           std::equal(col.begin(), col.end(), vb.oid.begin());
}

}  // namespace

bool SnmpInterfaceTable::initialize() {
    m_agent = nullptr;
    // A result below 32 counts as failure; m_agent stays null, so refresh returns false.
    if (platform().modules().load("INETMIB1.DLL") < 32) return false;
    ISnmpAgent* agent = platform().system().snmpAgent();
    if (!agent || !agent->init(platform().system().tickCount())) return false;
    m_agent = agent;
    return true;
}

bool SnmpInterfaceTable::refresh() {
    return m_agent && build(*m_agent);
}

bool SnmpInterfaceTable::build(ISnmpAgent& agent) {
    // Cleared first, so a failed walk leaves no entries behind.
    m_entries.clear();
    SnmpVarBind count;
    count.oid = kIfNumber;
    if (!agent.getNext(count) || count.kind != SnmpVarBind::Integer) return false;
    // ifNumber 3 gives 3 rows; 0, a negative value or 5000 gives 1024.
    const std::size_t limit = count.integer > 0 && static_cast<std::size_t>(count.integer) < kMaxRows
                                  ? static_cast<std::size_t>(count.integer)
                                  : kMaxRows;

    // Interface rows: ifIndex, ifDescr, ifType, ifPhysAddress side by side.
    const Oid cIndex = column(kIfEntry, 1), cDescr = column(kIfEntry, 2), cType = column(kIfEntry, 3),
              cPhys = column(kIfEntry, 6);
    // Each var bind starts at its bare column OID, so the first getNext yields row one and each
    // later call continues from the OID it returned.
    SnmpVarBind vIndex = at(cIndex), vDescr = at(cDescr), vType = at(cType), vPhys = at(cPhys);
    std::vector<SnmpInterfaceEntry> rows;
    while (rows.size() < limit) {
        if (!agent.getNext(vIndex) || !agent.getNext(vDescr) || !agent.getNext(vType) || !agent.getNext(vPhys))
            return false;
        // Only the type and address columns end the table; a missing index or description leaves 0
        // or an empty text.
        if (!inColumn(vType, cType) || !inColumn(vPhys, cPhys)) break;
        SnmpInterfaceEntry e;
        e.index = inColumn(vIndex, cIndex) ? static_cast<std::uint32_t>(vIndex.integer) : 0;
        e.physLength = static_cast<std::uint8_t>(vPhys.bytes.size() < 14 ? vPhys.bytes.size() : 14);
        if (e.physLength) std::memcpy(e.phys, vPhys.bytes.data(), e.physLength);
        if (inColumn(vDescr, cDescr)) {
            // At most 63 bytes, so the zeroed 64th byte keeps the text terminated.
            std::size_t n = vDescr.bytes.size() < 63 ? vDescr.bytes.size() : 63;
            if (n) std::memcpy(e.description, vDescr.bytes.data(), n);
        }
        rows.push_back(e);
    }

    // Address rows: ipAdEntAddr, ipAdEntIfIndex, ipAdEntNetMask, joined by interface index.
    const Oid cAddr = column(kIpAddrEntry, 1), cIfIndex = column(kIpAddrEntry, 2), cMask = column(kIpAddrEntry, 3);
    SnmpVarBind vAddr = at(cAddr), vIfIndex = at(cIfIndex), vMask = at(cMask);
    for (std::size_t n = 0; n < kMaxRows; ++n) {
        // Unlike the interface walk, a failure here ends the join but build still succeeds.
        if (!agent.getNext(vAddr) || !agent.getNext(vIfIndex) || !agent.getNext(vMask)) break;
        if (!inColumn(vAddr, cAddr) || !inColumn(vIfIndex, cIfIndex)) break;
        for (auto& e : rows) {
            if (e.index != static_cast<std::uint32_t>(vIfIndex.integer)) continue;
            // If an interface has several addresses, the last row walked wins.
            if (vAddr.bytes.size() == 4) std::memcpy(e.ip, vAddr.bytes.data(), 4);
            if (inColumn(vMask, cMask) && vMask.bytes.size() == 4) std::memcpy(e.mask, vMask.bytes.data(), 4);
        }
    }

    static const std::uint8_t zero6[6] = {};
    for (const auto& e : rows) {
        // Rows with no address, an address starting "DEST", or six zero bytes are left out.
        if (e.physLength == 0) continue;
        if (e.physLength >= 4 && std::memcmp(e.phys, "DEST", 4) == 0) continue;
        if (e.physLength == 6 && std::memcmp(e.phys, zero6, 6) == 0) continue;
        m_entries.push_back(e);
    }
    return true;
}

const SnmpInterfaceEntry* SnmpInterfaceTable::findByStationAddress(const std::uint8_t mac[6]) const {
    for (const auto& e : m_entries)
        if (e.physLength == 6 && std::memcmp(e.phys, mac, 6) == 0) return &e;
    return nullptr;
}

std::string SnmpInterfaceTable::formatAddress(const SnmpInterfaceEntry* e) {
    if (!e) return "00:00:00:00";
    char text[32];
    std::snprintf(text, sizeof text, "%d:%d:%d:%d", e->ip[0], e->ip[1], e->ip[2], e->ip[3]);
    return text;
}

}  // namespace qora
