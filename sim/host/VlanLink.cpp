/*
 * Builds the rtnetlink requests that create an 802.1Q VLAN link, delete a link and set its alias,
 * and reads link dump messages into LinkEntry and VlanLinkInfo records. The builders start from
 * RouteLink's linkRequest and end with its finish; a local putAttr returns each attribute's offset
 * so the nested IFLA_LINKINFO and IFLA_INFO_DATA can be closed once their contents are in.
 * createVlanLink, deleteLink and setLinkAlias resolve names to indexes with readLink, send one
 * request on a new socket through exchange and decode the acknowledgement with readAck.
 * dumpVlanLinks parses the shared link snapshot with readLinkMessage and filters the result
 * through vlanLinksOf.
 */
#include "sim/host/VlanLink.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "sim/host/LinkSnapshot.h"
#include "sim/host/NetlinkAttributes.h"
#include "sim/host/NetlinkSocket.h"
#include "sim/host/RouteLink.h"

namespace qora::host {

namespace {

// Zero bytes may come with null data; nothing is copied then.
void put(Bytes& b, const void* data, std::size_t n, std::size_t at) {
    if (n) std::memcpy(&b[at], data, n);
}

// Appends one attribute; returns where it starts, so that a nest can be closed later.
std::size_t putAttr(Bytes& b, std::uint16_t type, const void* data, std::size_t n) {
    // Called with null data and zero size it writes only the 4-byte header, which opens a nest
    // that closeNest later resizes.
    const std::size_t at = b.size();
    b.resize(at + RTA_ALIGN(RTA_LENGTH(n)));
    rtattr a{};
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(n));
    a.rta_type = type;
    put(b, &a, sizeof a, at);
    put(b, data, n, at + RTA_LENGTH(0));
    return at;
}

void putText(Bytes& b, std::uint16_t type, const std::string& text) {
    putAttr(b, type, text.c_str(), text.size() + 1);
}

// A nest's length covers everything appended since it was opened.
void closeNest(Bytes& b, std::size_t at) {
    // rta_len is the first field of rtattr, so its 2 bytes are overwritten with everything from
    // the nest's header to the buffer's end, padding included. Example: an IFLA_INFO_DATA holding
    // the id (8 bytes padded) and the protocol (8 bytes) measures 4 + 8 + 8 = 20.
    const auto len = static_cast<unsigned short>(b.size() - at);
    std::memcpy(&b[at], &len, sizeof len);
}

Bytes finished(Bytes b) {
    finish(b);
    return b;
}

// One RTM_NEWLINK message into e; false when it is malformed or names no interface.
bool readLinkMessage(const std::uint8_t* p, std::size_t n, LinkEntry& e) {
    if (n < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
    ifinfomsg i;
    std::memcpy(&i, p + NLMSG_HDRLEN, sizeof i);
    e.index = i.ifi_index;
    const std::size_t at = NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifinfomsg)));
    if (at > n) return false;
    std::vector<Attr> attrs, info, data;
    // ok is false on a malformed attribute, yet the fields of the attributes before it are still
    // filled in below.
    const bool ok = attributes(p + at, n - at, attrs);
    bool otherNamespace = false;
    for (const Attr& a : attrs) {
        switch (a.type) {
            case IFLA_IFNAME:
                e.name = text(a);
                break;
            case IFLA_IFALIAS:
                e.alias = text(a);
                break;
            case IFLA_LINK: {
                std::uint32_t parent = 0;
                // A value of the wrong size leaves parentIndex as it was.
                if (value(&a, parent)) e.parentIndex = static_cast<int>(parent);
                break;
            }
            case IFLA_LINK_NETNSID:
                otherNamespace = true;
                break;
            case IFLA_LINKINFO:
                // What precedes a malformed nested attribute counts.
                (void)attributes(a.data, a.size, info);
                if (const Attr* kind = find(info, IFLA_INFO_KIND)) e.kind = text(*kind);
                if (const Attr* d = find(info, IFLA_INFO_DATA)) {
                    (void)attributes(d->data, d->size, data);
                    std::uint16_t v = 0;
                    if (value(find(data, IFLA_VLAN_ID), v)) e.vlanId = v;
                    // The protocol is carried in network order and kept in host order.
                    if (value(find(data, IFLA_VLAN_PROTOCOL), v)) e.vlanProtocol = ntohs(v);
                }
                break;
            default:
                break;
        }
    }
    // A parent in another namespace is not one of ours, whatever its index.
    if (otherNamespace) e.parentIndex = -1;
    return ok && !e.name.empty();
}

}  // namespace

Bytes buildVlanCreate(int parentIndex, std::uint16_t id, const std::string& ifname, const std::string& alias,
                      std::uint32_t seq) {
    // NLM_F_EXCL makes the kernel refuse a name that already exists instead of changing that link;
    // IFF_UP in both flags and change brings the new link up.
    Bytes b = linkRequest(RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL, 0, seq);
    ifinfomsg i;
    std::memcpy(&i, b.data() + NLMSG_HDRLEN, sizeof i);
    i.ifi_flags = IFF_UP;
    i.ifi_change = IFF_UP;
    std::memcpy(b.data() + NLMSG_HDRLEN, &i, sizeof i);
    const auto parent = static_cast<std::uint32_t>(parentIndex);
    putAttr(b, IFLA_LINK, &parent, 4);
    putText(b, IFLA_IFNAME, ifname);
    if (!alias.empty()) putText(b, IFLA_IFALIAS, alias);
    const std::size_t info = putAttr(b, IFLA_LINKINFO | NLA_F_NESTED, nullptr, 0);
    putText(b, IFLA_INFO_KIND, "vlan");
    const std::size_t data = putAttr(b, IFLA_INFO_DATA | NLA_F_NESTED, nullptr, 0);
    // The id is written in host order, the protocol in network order.
    putAttr(b, IFLA_VLAN_ID, &id, 2);
    const std::uint16_t protocol = htons(kVlanProtocol8021Q);
    putAttr(b, IFLA_VLAN_PROTOCOL, &protocol, 2);
    // The inner nest is closed first, so the outer one's length includes the finished inner one.
    closeNest(b, data);
    closeNest(b, info);
    return finished(std::move(b));
}

Bytes buildLinkDelete(int ifindex, std::uint32_t seq) {
    // A delete carries only the index, with no attributes.
    return finished(linkRequest(RTM_DELLINK, NLM_F_REQUEST | NLM_F_ACK, ifindex, seq));
}

Bytes buildAliasChange(int ifindex, const std::string& alias, std::uint32_t seq) {
    Bytes b = linkRequest(RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK, ifindex, seq);
    // An empty alias clears it: the kernel takes a zero length for that.
    if (alias.empty())
        putAttr(b, IFLA_IFALIAS, nullptr, 0);
    else
        putText(b, IFLA_IFALIAS, alias);
    return finished(std::move(b));
}

Bytes buildLinkDump(std::uint32_t seq) {
    return linkDumpRequest(seq);
}

// Entries appended before a false return stay in out; messages of another type or that
// readLinkMessage rejects are skipped without ending the read.
bool readLinkDump(const std::uint8_t* data, std::size_t length, std::vector<LinkEntry>& out) {
    std::size_t off = 0;
    if (!data || length < sizeof(nlmsghdr)) return false;
    while (off + sizeof(nlmsghdr) <= length) {
        nlmsghdr h;
        std::memcpy(&h, data + off, sizeof h);
        if (h.nlmsg_len < sizeof h || off + h.nlmsg_len > length) return false;
        if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR) return false;
        LinkEntry e;
        if (h.nlmsg_type == RTM_NEWLINK && readLinkMessage(data + off, h.nlmsg_len, e)) out.push_back(std::move(e));
        off += NLMSG_ALIGN(h.nlmsg_len);
    }
    return true;
}

// With repeated indexes the first entry is kept. An unreported protocol (0) is taken as 802.1Q,
// any other is skipped, and a parent index not among the links, such as 0 or -1, leaves the parent
// name empty.
std::vector<VlanLinkInfo> vlanLinksOf(const std::vector<LinkEntry>& links) {
    std::unordered_map<int, const LinkEntry*> byIndex;
    for (const auto& l : links) byIndex.emplace(l.index, &l);
    std::vector<VlanLinkInfo> out;
    for (const auto& l : links) {
        if (l.kind != "vlan" || (l.vlanProtocol && l.vlanProtocol != kVlanProtocol8021Q)) continue;
        VlanLinkInfo v;
        v.name = l.name;
        v.alias = l.alias;
        v.index = l.index;
        v.parentIndex = l.parentIndex;
        v.id = l.vlanId;
        if (auto p = byIndex.find(l.parentIndex); p != byIndex.end()) v.parent = p->second->name;
        out.push_back(std::move(v));
    }
    return out;
}

std::string vlanInterfaceName(const std::string& parent, std::uint16_t id) {
    const std::string suffix = "." + std::to_string(id);
    // The suffix is kept whole and the parent trimmed to the remaining room of 15 characters.
    // Example: a 14-character parent with id 100 gets ".100", room 11, so the name has 11 + 4 = 15
    // characters.
    const std::size_t room = IFNAMSIZ - 1 - suffix.size();
    return parent.substr(0, room) + suffix;
}

std::string vlanRefusalText(int error, const std::string& kernelReason) {
    // Only EOPNOTSUPP with that kernel text gets the plain message; otherwise the kernel's words,
    // or strerror when it gave none.
    if (error == EOPNOTSUPP && kernelReason.find("Unknown device type") != std::string::npos)
        return "this kernel has no 802.1Q VLAN support (" + kernelReason + "; the 8021q module is not loaded or built)";
    return kernelReason.empty() ? std::string(std::strerror(error)) : kernelReason;
}

std::vector<VlanLinkInfo> dumpVlanLinks() {
    // The dump the machine's other readers of this moment take serves here too.
    const auto messages = hostLinkSnapshots().whole(hostSteadyNs());
    // Messages readLinkMessage rejects are dropped; no snapshot gives an empty list.
    if (!messages) return {};
    std::vector<LinkEntry> links;
    links.reserve(messages->size());
    for (const Bytes& m : *messages) {
        LinkEntry e;
        if (readLinkMessage(m.data(), m.size(), e)) links.push_back(std::move(e));
    }
    return vlanLinksOf(links);
}

namespace {

int exchange(const Bytes& request, std::string& reason) {
    NetlinkSocket s(NETLINK_ROUTE);
    if (!s.valid() || !s.send(request)) {
        // errno may be 0 when no call failed with it, so EIO stands in to keep the result nonzero.
        const int e = errno ? errno : EIO;
        reason = std::strerror(e);
        return e;
    }
    const auto d = s.receive();
    // A failed receive gives an empty answer, which readAck reports as EPROTO.
    return readAck(d.data(), d.size(), reason);
}

}  // namespace

int createVlanLink(const std::string& parent, std::uint16_t id, const std::string& ifname, const std::string& alias,
                   std::string& reason) {
    const auto p = readLink(parent);
    if (!p) {
        reason = "the interface " + parent + " no longer exists";
        return ENODEV;
    }
    // Only a refusal from the kernel is reworded through vlanRefusalText.
    if (const int e = exchange(buildVlanCreate(p->index, id, ifname, alias, 1), reason); e != 0) {
        reason = vlanRefusalText(e, reason);
        return e;
    }
    // The kernel keeps an alias given with the creation only from some versions on: set again.
    if (alias.empty()) return 0;
    // If the alias cannot be set, the new link is deleted again, and the alias error is returned
    // with a note appended when that deletion fails too.
    if (const int e = setLinkAlias(ifname, alias, reason); e != 0) {
        std::string ignored;
        if (deleteLink(ifname, ignored) != 0) reason += "; the new interface " + ifname + " could not be deleted again";
        return e;
    }
    return 0;
}

int deleteLink(const std::string& ifname, std::string& reason) {
    const auto l = readLink(ifname);
    if (!l) {
        reason = "the interface " + ifname + " no longer exists";
        return ENODEV;
    }
    // The sequence numbers differ by request kind but are not checked against the answer.
    return exchange(buildLinkDelete(l->index, 2), reason);
}

int setLinkAlias(const std::string& ifname, const std::string& alias, std::string& reason) {
    const auto l = readLink(ifname);
    if (!l) {
        reason = "the interface " + ifname + " no longer exists";
        return ENODEV;
    }
    // An empty alias clears the interface's alias.
    return exchange(buildAliasChange(l->index, alias, 3), reason);
}

}  // namespace qora::host
