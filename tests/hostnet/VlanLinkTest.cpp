// The rtnetlink messages of 802.1Q VLAN interfaces: requests read back attribute by attribute,
// and link dumps built in the kernel's layout read into the VLANs they hold.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "NetlinkTestMessages.h"
#include "sim/host/VlanLink.h"

using namespace qora::host;

namespace {

// Attributes of a region by type (the nested flag masked off), each as its payload.
std::map<int, Bytes> attrs(const std::uint8_t* p, std::size_t n) {
    std::map<int, Bytes> out;
    std::size_t off = 0;
    while (off + sizeof(nlattr) <= n) {
        nlattr a;
        std::memcpy(&a, p + off, sizeof a);
        EXPECT_GE(a.nla_len, NLA_HDRLEN);
        EXPECT_LE(off + a.nla_len, n);
        if (a.nla_len < NLA_HDRLEN || off + a.nla_len > n) break;
        out[a.nla_type & NLA_TYPE_MASK] = Bytes(p + off + NLA_HDRLEN, p + off + a.nla_len);
        off += NLA_ALIGN(a.nla_len);
    }
    return out;
}

std::map<int, Bytes> attrs(const Bytes& b) {
    return attrs(b.data(), b.size());
}

std::string text(const Bytes& b) {
    if (b.empty()) return {};
    return std::string(reinterpret_cast<const char*>(b.data()),
                       strnlen(reinterpret_cast<const char*>(b.data()), b.size()));
}

// An attribute in the kernel's layout.
void add(Bytes& b, std::uint16_t type, const void* data, std::size_t n) {
    qora::test::addAttr(b, type, data, n);
}
void addText(Bytes& b, std::uint16_t type, const std::string& s) {
    add(b, type, s.c_str(), s.size() + 1);
}
void addNest(Bytes& b, std::uint16_t type, const Bytes& inner) {
    add(b, type | NLA_F_NESTED, inner.data(), inner.size());
}

struct Link {
    int index;
    std::string name;
    int parent = 0;
    std::string kind;
    std::uint16_t id = 0, protocol = 0x8100;
    std::string alias;
    bool otherNamespace = false;
};

// One RTM_NEWLINK message as a dump carries it.
Bytes newlink(const Link& l) {
    Bytes body(sizeof(ifinfomsg));
    ifinfomsg i{};
    i.ifi_family = AF_UNSPEC;
    i.ifi_index = l.index;
    i.ifi_flags = IFF_UP;
    std::memcpy(body.data(), &i, sizeof i);
    addText(body, IFLA_IFNAME, l.name);
    const std::uint32_t mtu = 1500;
    add(body, IFLA_MTU, &mtu, 4);
    if (l.parent) {
        const std::uint32_t p = static_cast<std::uint32_t>(l.parent);
        add(body, IFLA_LINK, &p, 4);
    }
    if (l.otherNamespace) {
        const std::int32_t ns = 0;
        add(body, IFLA_LINK_NETNSID, &ns, 4);
    }
    if (!l.alias.empty()) addText(body, IFLA_IFALIAS, l.alias);
    if (!l.kind.empty()) {
        Bytes info;
        addText(info, IFLA_INFO_KIND, l.kind);
        if (l.kind == "vlan") {
            Bytes data;
            add(data, IFLA_VLAN_ID, &l.id, 2);
            const ifla_vlan_flags flags{0, 0};
            add(data, IFLA_VLAN_FLAGS, &flags, sizeof flags);
            const std::uint16_t proto = htons(l.protocol);
            add(data, IFLA_VLAN_PROTOCOL, &proto, 2);
            addNest(info, IFLA_INFO_DATA, data);
        }
        addNest(body, IFLA_LINKINFO, info);
    }
    Bytes msg(NLMSG_HDRLEN);
    nlmsghdr h{};
    h.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + body.size());
    h.nlmsg_type = RTM_NEWLINK;
    h.nlmsg_flags = NLM_F_MULTI;
    std::memcpy(msg.data(), &h, sizeof h);
    msg.insert(msg.end(), body.begin(), body.end());
    msg.resize(NLMSG_ALIGN(msg.size()));
    return msg;
}

Bytes done() {
    Bytes msg(NLMSG_LENGTH(sizeof(int)));
    nlmsghdr h{};
    h.nlmsg_len = static_cast<std::uint32_t>(msg.size());
    h.nlmsg_type = NLMSG_DONE;
    h.nlmsg_flags = NLM_F_MULTI;
    std::memcpy(msg.data(), &h, sizeof h);
    return msg;
}

}  // namespace

// The creation request carries the parent, the name, the alias and, nested twice, the kind
// "vlan" with the ID and the 802.1Q protocol; it asks for a new link (never an existing one)
// that comes up at once.
TEST(VlanLinkMessages, CreateRequestInTheKernelLayout) {
    const Bytes b = buildVlanCreate(7, 100, "eth0.100", "Sales", 42);
    nlmsghdr h;
    std::memcpy(&h, b.data(), sizeof h);
    EXPECT_EQ(h.nlmsg_len, b.size());
    EXPECT_EQ(h.nlmsg_type, RTM_NEWLINK);
    EXPECT_EQ(h.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    EXPECT_EQ(h.nlmsg_seq, 42u);
    ifinfomsg i;
    std::memcpy(&i, b.data() + NLMSG_HDRLEN, sizeof i);
    EXPECT_EQ(i.ifi_index, 0);
    EXPECT_EQ(i.ifi_flags & IFF_UP, IFF_UP);
    EXPECT_EQ(i.ifi_change & IFF_UP, IFF_UP);

    const std::size_t at = NLMSG_LENGTH(sizeof(ifinfomsg));
    auto top = attrs(b.data() + at, b.size() - at);
    std::uint32_t parent = 0;
    std::memcpy(&parent, top[IFLA_LINK].data(), 4);
    EXPECT_EQ(parent, 7u);
    EXPECT_EQ(text(top[IFLA_IFNAME]), "eth0.100");
    EXPECT_EQ(text(top[IFLA_IFALIAS]), "Sales");
    auto info = attrs(top[IFLA_LINKINFO]);
    EXPECT_EQ(text(info[IFLA_INFO_KIND]), "vlan");
    auto data = attrs(info[IFLA_INFO_DATA]);
    ASSERT_EQ(data[IFLA_VLAN_ID].size(), 2u);
    std::uint16_t id = 0, proto = 0;
    std::memcpy(&id, data[IFLA_VLAN_ID].data(), 2);
    std::memcpy(&proto, data[IFLA_VLAN_PROTOCOL].data(), 2);
    EXPECT_EQ(id, 100);
    EXPECT_EQ(ntohs(proto), 0x8100);
}

// Delete names the link by index; an alias change carries the alias, or an empty one to clear it.
TEST(VlanLinkMessages, DeleteAndAliasRequests) {
    const Bytes del = buildLinkDelete(12, 3);
    nlmsghdr h;
    std::memcpy(&h, del.data(), sizeof h);
    EXPECT_EQ(h.nlmsg_type, RTM_DELLINK);
    EXPECT_EQ(h.nlmsg_len, del.size());
    ifinfomsg i;
    std::memcpy(&i, del.data() + NLMSG_HDRLEN, sizeof i);
    EXPECT_EQ(i.ifi_index, 12);

    for (const std::string alias : {"Engineering", ""}) {
        const Bytes b = buildAliasChange(12, alias, 4);
        std::memcpy(&h, b.data(), sizeof h);
        EXPECT_EQ(h.nlmsg_type, RTM_NEWLINK);
        EXPECT_EQ(h.nlmsg_flags & NLM_F_CREATE, 0);
        const std::size_t at = NLMSG_LENGTH(sizeof(ifinfomsg));
        auto a = attrs(b.data() + at, b.size() - at);
        ASSERT_TRUE(a.count(IFLA_IFALIAS)) << alias;
        EXPECT_EQ(text(a[IFLA_IFALIAS]), alias);
    }
}

// A dump across datagrams: only 802.1Q VLANs come out, each with its parent's name; a VLAN
// of the 802.1ad protocol, a veth, and a VLAN whose parent is in another namespace are not ones
// this namespace's adapters carry.
TEST(VlanLinkMessages, DumpReadIntoTheVlansOfEachInterface) {
    Bytes first = newlink({1, "lo"});
    const Bytes veth = newlink({2, "qa", 9, "veth", 0, 0, "", true});
    first.insert(first.end(), veth.begin(), veth.end());
    const Bytes vlan5 = newlink({3, "qa.5", 2, "vlan", 5, 0x8100, "Sales"});
    first.insert(first.end(), vlan5.begin(), vlan5.end());
    Bytes second = newlink({4, "lab", 2, "vlan", 4094});
    const Bytes qinq = newlink({5, "qa.7", 2, "vlan", 7, 0x88A8});
    second.insert(second.end(), qinq.begin(), qinq.end());
    const Bytes away = newlink({6, "far.9", 2, "vlan", 9, 0x8100, "", true});
    second.insert(second.end(), away.begin(), away.end());
    const Bytes end = done();

    std::vector<LinkEntry> links;
    EXPECT_TRUE(readLinkDump(first.data(), first.size(), links));
    EXPECT_TRUE(readLinkDump(second.data(), second.size(), links));
    EXPECT_FALSE(readLinkDump(end.data(), end.size(), links));  // the dump has ended
    ASSERT_EQ(links.size(), 6u);
    EXPECT_EQ(links[1].kind, "veth");
    EXPECT_EQ(links[2].alias, "Sales");

    const auto vlans = vlanLinksOf(links);
    ASSERT_EQ(vlans.size(), 3u);
    EXPECT_EQ(vlans[0].name, "qa.5");
    EXPECT_EQ(vlans[0].parent, "qa");
    EXPECT_EQ(vlans[0].id, 5);
    EXPECT_EQ(vlans[0].alias, "Sales");
    EXPECT_EQ(vlans[1].name, "lab");
    EXPECT_EQ(vlans[1].id, 4094);
    EXPECT_EQ(vlans[1].alias, "");
    EXPECT_EQ(vlans[2].name, "far.9");
    EXPECT_EQ(vlans[2].parent, "");  // its parent is not this namespace's

    // A message cut short is not read past its end.
    Bytes cut(vlan5.begin(), vlan5.end() - 8);
    nlmsghdr h;
    std::memcpy(&h, cut.data(), sizeof h);
    h.nlmsg_len = static_cast<std::uint32_t>(vlan5.size());
    std::memcpy(cut.data(), &h, sizeof h);
    std::vector<LinkEntry> none;
    EXPECT_FALSE(readLinkDump(cut.data(), cut.size(), none));
    EXPECT_TRUE(none.empty());
}

TEST(VlanLinkMessages, InterfaceNamesAndRefusals) {
    const struct {
        const char* parent;
        std::uint16_t id;
        const char* name;
    } names[] = {
        {"eth0", 5, "eth0.5"},
        {"enp0s31f6", 4094, "enp0s31f6.4094"},
        {"enx00e04c680001", 100, "enx00e04c68.100"},  // 15 characters at most
    };
    for (const auto& n : names) EXPECT_EQ(vlanInterfaceName(n.parent, n.id), n.name);

    EXPECT_NE(vlanRefusalText(EOPNOTSUPP, "Unknown device type").find("no 802.1Q VLAN support"), std::string::npos);
    EXPECT_EQ(vlanRefusalText(EEXIST, "8021q: VLAN device already exists"), "8021q: VLAN device already exists");
    EXPECT_EQ(vlanRefusalText(EPERM, ""), "Operation not permitted");
}
