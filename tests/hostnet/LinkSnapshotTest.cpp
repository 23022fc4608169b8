// One link dump serving many interfaces: a kernel kept in a list answers the dump in its uapi
// layout across datagrams and sends its link notices to every listening socket; the snapshot
// must never answer for a link that changed, came or went since, nor past its freshness.
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "NetlinkTestMessages.h"
#include "sim/host/LinkSnapshot.h"
#include "sim/host/NetlinkAttributes.h"
#include "sim/host/RouteLink.h"

using namespace qora::host;

namespace {

constexpr long long kMs = 1'000'000;

using qora::test::addAttr;
using qora::test::setHeader;

struct KernelLink {
    int index = 0;
    std::uint32_t mtu = 1500;
    std::uint64_t rxPackets = 0;
};

// A link message as the kernel lays it out (answer or notice).
Bytes linkMessage(std::uint16_t type, const std::string& name, const KernelLink& l, std::uint32_t seq,
                  std::uint16_t flags = 0) {
    Bytes b(NLMSG_LENGTH(sizeof(ifinfomsg)));
    ifinfomsg i{};
    i.ifi_family = AF_UNSPEC;
    i.ifi_index = l.index;
    i.ifi_flags = IFF_UP;
    std::memcpy(b.data() + NLMSG_HDRLEN, &i, sizeof i);
    addAttr(b, IFLA_IFNAME, name.c_str(), name.size() + 1);
    addAttr(b, IFLA_MTU, &l.mtu, 4);
    rtnl_link_stats64 s{};
    s.rx_packets = l.rxPackets;
    addAttr(b, IFLA_STATS64, &s, sizeof s);
    setHeader(b, type, flags, seq);
    return b;
}

Bytes doneMessage(std::uint32_t seq) {
    Bytes b(NLMSG_LENGTH(sizeof(int)), 0);
    setHeader(b, NLMSG_DONE, NLM_F_MULTI, seq);
    return b;
}

std::uint32_t mtuOf(const Bytes& m) {
    std::uint32_t mtu = 0;
    for (std::size_t off = NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifinfomsg))); off + NLA_HDRLEN <= m.size();) {
        nlattr a;
        std::memcpy(&a, &m[off], sizeof a);
        if (a.nla_len < NLA_HDRLEN) break;
        if (a.nla_type == IFLA_MTU) std::memcpy(&mtu, &m[off + NLA_HDRLEN], 4);
        off += NLA_ALIGN(a.nla_len);
    }
    return mtu;
}

class FakeChannel;

// The kernel: its links, the answers to dumps, and notices to every listening socket.
struct FakeKernel {
    std::mutex mutex;  // guards everything below (channels are used from several threads)
    std::map<std::string, KernelLink> links;
    std::vector<FakeChannel*> listening;
    int nextIndex = 1;
    std::size_t perDatagram = 3;  // links per dump datagram
    bool cutShort = false;        // the dump's last message claims more than its datagram holds
    bool interrupted = false;     // the dump is flagged as changed under way
    bool noNotices = false;       // the socket cannot join the link group
    Bytes lastDumpRequest;

    void create(const std::string& name, std::uint32_t mtu = 1500);
    void remove(const std::string& name);
    void setMtu(const std::string& name, std::uint32_t mtu);
    void count(const std::string& name, std::uint64_t rx) {  // counters change without notices
        std::lock_guard lock(mutex);
        links[name].rxPackets = rx;
    }
    void notify(const Bytes& notice);  // under mutex
    void overflow();
};

class FakeChannel : public RouteChannel {
public:
    explicit FakeChannel(std::shared_ptr<FakeKernel> k) : m_kernel(std::move(k)) {
        std::lock_guard lock(m_kernel->mutex);
        m_watches = !m_kernel->noNotices;
        if (m_watches) m_kernel->listening.push_back(this);
    }
    ~FakeChannel() override {
        std::lock_guard lock(m_kernel->mutex);
        std::erase(m_kernel->listening, this);
    }
    bool watches() const override { return m_watches; }
    bool send(const Bytes& request) override {
        std::lock_guard lock(m_kernel->mutex);
        nlmsghdr h;
        std::memcpy(&h, request.data(), sizeof h);
        EXPECT_EQ(h.nlmsg_type, RTM_GETLINK);
        EXPECT_TRUE(h.nlmsg_flags & NLM_F_DUMP);
        m_kernel->lastDumpRequest = request;
        Bytes d;
        std::size_t inDatagram = 0;
        const std::uint16_t flags = NLM_F_MULTI | (m_kernel->interrupted ? NLM_F_DUMP_INTR : 0);
        for (const auto& [name, l] : m_kernel->links) {
            const Bytes m = linkMessage(RTM_NEWLINK, name, l, h.nlmsg_seq, flags);
            d.insert(d.end(), m.begin(), m.end());
            if (++inDatagram == m_kernel->perDatagram) {
                m_queue.push_back(std::move(d));
                d.clear();
                inDatagram = 0;
            }
        }
        if (m_kernel->cutShort && !d.empty()) {
            d.resize(d.size() - 8);  // the last message's header claims 8 bytes more
        } else if (m_kernel->cutShort && !m_queue.empty()) {
            m_queue.back().resize(m_queue.back().size() - 8);
        } else {
            const Bytes end = doneMessage(h.nlmsg_seq);
            d.insert(d.end(), end.begin(), end.end());
        }
        if (!d.empty()) m_queue.push_back(std::move(d));
        return true;
    }
    long receive(Bytes& buffer, bool wait) override {
        std::lock_guard lock(m_kernel->mutex);
        (void)wait;  // nothing comes later: waiting would only time out
        if (m_lost) {
            m_lost = false;
            errno = ENOBUFS;
            return -1;
        }
        if (m_queue.empty()) {
            errno = EAGAIN;
            return -1;
        }
        buffer = std::move(m_queue.front());
        m_queue.pop_front();
        return static_cast<long>(buffer.size());
    }
    // Under the kernel's mutex.
    void queue(const Bytes& notice) { m_queue.push_back(notice); }
    void lose() {
        m_queue.clear();
        m_lost = true;
    }

private:
    std::shared_ptr<FakeKernel> m_kernel;
    std::deque<Bytes> m_queue;
    bool m_watches = false;
    bool m_lost = false;
};

void FakeKernel::notify(const Bytes& notice) {
    for (FakeChannel* c : listening) c->queue(notice);
}
void FakeKernel::create(const std::string& name, std::uint32_t mtu) {
    std::lock_guard lock(mutex);
    KernelLink& l = links[name];
    l.index = nextIndex++;
    l.mtu = mtu;
    notify(linkMessage(RTM_NEWLINK, name, l, 0));
}
void FakeKernel::remove(const std::string& name) {
    std::lock_guard lock(mutex);
    notify(linkMessage(RTM_DELLINK, name, links[name], 0));
    links.erase(name);
}
void FakeKernel::setMtu(const std::string& name, std::uint32_t mtu) {
    std::lock_guard lock(mutex);
    links[name].mtu = mtu;
    notify(linkMessage(RTM_NEWLINK, name, links[name], 0));
}
void FakeKernel::overflow() {
    std::lock_guard lock(mutex);
    for (FakeChannel* c : listening) c->lose();
}

struct Fixture {
    std::shared_ptr<FakeKernel> kernel = std::make_shared<FakeKernel>();
    LinkSnapshots snapshots{[k = kernel] { return std::make_unique<FakeChannel>(k); }};
    explicit Fixture(int links) {
        for (int i = 0; i < links; ++i) kernel->create("v" + std::to_string(i));
    }
    // The link message the snapshot answers with; nullopt: ask by name.
    std::optional<Bytes> link(const std::string& name, long long at) {
        Bytes m;
        if (!snapshots.link(name, at, m)) return std::nullopt;
        return m;
    }
};

}  // namespace

// One interface refreshed again and again keeps its own request; a walk over several takes one
// dump, which answers the rest of the walk with the kernel's own messages.
TEST(LinkSnapshot, OneDumpServesAWalkAndNotASingleInterface) {
    Fixture f(8);
    for (long long t = 0; t < 5000 * kMs; t += 1000 * kMs) EXPECT_FALSE(f.link("v1", t));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.link("v1", 6000 * kMs + i * kMs));  // one refresh, several requests
    EXPECT_EQ(f.snapshots.dumps(), 0u);
    EXPECT_FALSE(f.snapshots.listed("v1", 6000 * kMs));  // no snapshot: the caller asks

    EXPECT_FALSE(f.link("v0", 7000 * kMs));  // the first of a walk: by name
    for (int i = 1; i < 8; ++i) {
        const auto m = f.link("v" + std::to_string(i), 7000 * kMs + i * kMs);
        ASSERT_TRUE(m) << i;
        int index = 0;
        std::string name;
        ASSERT_TRUE(linkIdentity(m->data(), m->size(), index, name));
        EXPECT_EQ(name, "v" + std::to_string(i));
        EXPECT_EQ(index, i + 1);
        EXPECT_TRUE(f.snapshots.listed(name, 7000 * kMs + i * kMs));
    }
    EXPECT_EQ(f.snapshots.dumps(), 1u);
    // The dump leaves out the IPv6 statistics the kernel would sum over every CPU.
    const Bytes& request = f.kernel->lastDumpRequest;
    bool masked = false;
    for (std::size_t off = NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifinfomsg))); off + NLA_HDRLEN <= request.size();) {
        nlattr a;
        std::memcpy(&a, &request[off], sizeof a);
        std::uint32_t mask = 0;
        if (a.nla_type == IFLA_EXT_MASK && a.nla_len == NLA_HDRLEN + 4) std::memcpy(&mask, &request[off + 4], 4);
        masked = masked || (mask & RTEXT_FILTER_SKIP_STATS);
        off += NLA_ALIGN(a.nla_len);
    }
    EXPECT_TRUE(masked);
}

// What happened to a link since the dump: created, removed, changed, or renamed; notices lost;
// the snapshot grown stale. Each is answered by the kernel again, never from the snapshot.
TEST(LinkSnapshot, ALinkThatChangedSinceTheDumpIsAskedAgain) {
    Fixture f(6);
    const long long t0 = 1000 * kMs;
    EXPECT_FALSE(f.link("v0", t0));
    ASSERT_TRUE(f.link("v1", t0 + kMs));  // the dump
    f.kernel->create("new0");
    f.kernel->remove("v2");
    f.kernel->setMtu("v3", 9000);
    EXPECT_FALSE(f.link("new0", t0 + 2 * kMs));  // not in the dump
    EXPECT_FALSE(f.snapshots.listed("new0", t0 + 2 * kMs));
    EXPECT_FALSE(f.link("v2", t0 + 2 * kMs));  // gone: the kernel says so by name
    EXPECT_FALSE(f.snapshots.listed("v2", t0 + 2 * kMs));
    EXPECT_FALSE(f.link("v3", t0 + 2 * kMs));  // its MTU changed
    const auto v4 = f.link("v4", t0 + 3 * kMs);
    ASSERT_TRUE(v4);
    EXPECT_EQ(mtuOf(*v4), 1500u);
    EXPECT_EQ(f.snapshots.dumps(), 1u);

    // Notices lost: nothing in the snapshot is vouched for any more; the walk goes on with a new
    // dump, which has the kernel's links as they are now.
    f.kernel->overflow();
    EXPECT_FALSE(f.snapshots.listed("v4", t0 + 4 * kMs));
    EXPECT_TRUE(f.link("v4", t0 + 4 * kMs));
    EXPECT_EQ(f.snapshots.dumps(), 2u);
    EXPECT_FALSE(f.link("v2", t0 + 5 * kMs));
    const auto v3 = f.link("v3", t0 + 5 * kMs);
    ASSERT_TRUE(v3);
    EXPECT_EQ(mtuOf(*v3), 9000u);

    // Stale: counters change without notices, so a snapshot serves its freshness time only.
    Fixture g(4);
    EXPECT_FALSE(g.link("v0", t0));
    ASSERT_TRUE(g.link("v1", t0));
    ASSERT_TRUE(g.link("v3", t0 + kLinkFreshNs / 2));
    g.kernel->count("v2", 42);
    EXPECT_TRUE(g.snapshots.listed("v2", t0 + kLinkFreshNs));
    EXPECT_FALSE(g.snapshots.listed("v2", t0 + kLinkFreshNs + 1));
    const auto again = g.link("v2", t0 + kLinkFreshNs + 1);  // a walk goes on: a new dump
    ASSERT_TRUE(again);
    EXPECT_EQ(g.snapshots.dumps(), 2u);
    rtnl_link_stats64 s{};
    const std::size_t at = again->size() - sizeof s;  // the counters come last
    std::memcpy(&s, again->data() + at, sizeof s);
    EXPECT_EQ(s.rx_packets, 42u);
}

// A dump the kernel cut short, refused, or flagged as changed under way; a socket without
// notices. None of them may stand for the kernel's links afterwards.
TEST(LinkSnapshot, ADumpThatCannotBeTrustedIsNotKept) {
    const long long t0 = 1000 * kMs;
    struct Case {
        const char* what;
        bool cutShort, noNotices;
    } cases[] = {{"cut short", true, false}, {"no notices", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(7);
        f.kernel->cutShort = c.cutShort;
        f.kernel->noNotices = c.noNotices;
        EXPECT_FALSE(f.link("v0", t0));
        for (int i = 1; i < 7; ++i) EXPECT_FALSE(f.link("v" + std::to_string(i), t0 + i * kMs));
        EXPECT_FALSE(f.snapshots.listed("v1", t0 + 7 * kMs));
        EXPECT_EQ(f.snapshots.dumps(), 1u);  // not one per interface of the walk
        // The machine's readers get what came before the break, as from a dump of their own.
        const auto whole = f.snapshots.whole(t0 + 8 * kMs);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->size(), c.cutShort ? 6u : 7u);
        EXPECT_EQ(f.snapshots.dumps(), 2u);
    }

    // Flagged as changed under way: each message stands for its link, but the whole may miss one.
    Fixture f(5);
    f.kernel->interrupted = true;
    EXPECT_FALSE(f.link("v0", t0));
    EXPECT_TRUE(f.link("v1", t0 + kMs));
    ASSERT_TRUE(f.snapshots.whole(t0 + 2 * kMs));
    EXPECT_EQ(f.snapshots.dumps(), 2u);
}

// The machine's opening reads the links for its interfaces and again for their VLANs: one dump
// while nothing changed, a new one after a notice (a rename drops the old name too).
TEST(LinkSnapshot, TheWholeDumpIsSharedUntilALinkChanges) {
    Fixture f(4);
    const long long t0 = 1000 * kMs;
    const auto first = f.snapshots.whole(t0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 4u);
    EXPECT_EQ(f.snapshots.whole(t0 + 10 * kMs), first);
    EXPECT_EQ(f.snapshots.dumps(), 1u);
    {
        // v1 renamed to w1: the kernel's notice carries the new name on the same index.
        std::lock_guard lock(f.kernel->mutex);
        KernelLink l = f.kernel->links["v1"];
        f.kernel->links.erase("v1");
        f.kernel->links["w1"] = l;
        f.kernel->notify(linkMessage(RTM_NEWLINK, "w1", l, 0));
    }
    EXPECT_FALSE(f.snapshots.listed("v1", t0 + 11 * kMs));
    EXPECT_TRUE(f.snapshots.listed("v2", t0 + 11 * kMs));
    const auto second = f.snapshots.whole(t0 + 12 * kMs);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(f.snapshots.dumps(), 2u);
    EXPECT_TRUE(f.snapshots.listed("w1", t0 + 13 * kMs));
    // Its readers take no counters: it serves them longer than the counters' readers.
    const long long t1 = t0 + 12 * kMs;  // second's dump
    EXPECT_EQ(f.snapshots.whole(t1 + kLinkFreshNs + kMs), second);
    EXPECT_NE(f.snapshots.whole(t1 + kStructureFreshNs + kMs), second);
    EXPECT_EQ(f.snapshots.dumps(), 3u);
    const long long t2 = t1 + kStructureFreshNs + kMs;  // the third's
    EXPECT_TRUE(f.snapshots.listed("w1", t2 + kLinkFreshNs));
    EXPECT_FALSE(f.snapshots.listed("w1", t2 + kLinkFreshNs + 1));
}

// On a host of many links a few adapters refreshed together keep their own requests; a walk
// over many of them takes the dump.
TEST(LinkSnapshot, AFewAdaptersOnAHostOfManyLinksAreAskedByName) {
    Fixture f(64);
    const long long t0 = 1000 * kMs;
    ASSERT_TRUE(f.snapshots.whole(t0));  // the opening's: 64 links known
    long long t = t0 + 2 * kLinkFreshNs;
    for (int round = 0; round < 3; ++round, t += 1000 * kMs)
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.link("v" + std::to_string(i), t + i * kMs));
    EXPECT_EQ(f.snapshots.dumps(), 1u);
    int served = 0;
    for (int i = 0; i < 64; ++i) served += f.link("v" + std::to_string(i), t + i * kMs) ? 1 : 0;
    EXPECT_EQ(f.snapshots.dumps(), 2u);
    EXPECT_EQ(served, 64 - 3);  // asked by name until four were asked
}

TEST(LinkSnapshot, DumpDatagramsReadAsTheKernelSendsThem) {
    const KernelLink l{7, 1500, 0};
    const Bytes link = linkMessage(RTM_NEWLINK, "v7", l, 5, NLM_F_MULTI);
    const Bytes notice = linkMessage(RTM_DELLINK, "v8", {8, 1500, 0}, 0);
    const Bytes other = linkMessage(RTM_NEWLINK, "v9", {9, 1500, 0}, 4, NLM_F_MULTI);  // an earlier request's
    const Bytes intr = linkMessage(RTM_NEWLINK, "v7", l, 5, NLM_F_MULTI | NLM_F_DUMP_INTR);
    Bytes error(NLMSG_LENGTH(sizeof(nlmsgerr)), 0);
    nlmsghdr eh{static_cast<std::uint32_t>(error.size()), NLMSG_ERROR, 0, 5, 0};
    std::memcpy(error.data(), &eh, sizeof eh);
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    const struct {
        const char* what;
        Bytes datagram;
        DumpStep step;
        std::size_t links, notices;
        bool interrupted;
    } cases[] = {
        {"links", join({link, link}), DumpStep::More, 2, 0, false},
        {"a notice among them", join({link, notice, link}), DumpStep::More, 2, 1, false},
        {"the end", join({link, doneMessage(5)}), DumpStep::Done, 1, 0, false},
        {"another request's end", join({other, doneMessage(4), link}), DumpStep::More, 1, 1, false},
        {"refused", error, DumpStep::Failed, 0, 0, false},
        {"flagged as changed", join({intr, doneMessage(5)}), DumpStep::Done, 1, 0, true},
        {"cut short", Bytes(link.begin(), link.end() - 4), DumpStep::Failed, 0, 0, false},
        {"shorter than a header", Bytes(8, 0), DumpStep::Failed, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> links;
        std::vector<LinkNotice> notices;
        bool interrupted = false;
        EXPECT_EQ(readDumpDatagram(c.datagram.data(), c.datagram.size(), 5, links, notices, interrupted), c.step);
        EXPECT_EQ(links.size(), c.links);
        EXPECT_EQ(notices.size(), c.notices);
        EXPECT_EQ(interrupted, c.interrupted);
        int index = 0;
        std::string name;
        if (!links.empty()) {
            EXPECT_TRUE(linkIdentity(links.front().data(), links.front().size(), index, name));
            EXPECT_EQ(name, "v7");
            EXPECT_EQ(links.front().size(), link.size());
        }
    }
}

// Threads of one process walk, check and dump at once while the kernel's links change.
TEST(LinkSnapshot, ThreadsShareOneSnapshot) {
    Fixture f(32);
    std::atomic<long long> clock{1000 * kMs};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const long long now = clock.fetch_add(kMs / 4);
                const std::string name = "v" + std::to_string((i * 7 + t) % 32);
                Bytes m;
                if (f.snapshots.link(name, now, m)) {
                    int index = 0;
                    std::string got;
                    EXPECT_TRUE(linkIdentity(m.data(), m.size(), index, got));
                    EXPECT_EQ(got, name);
                }
                (void)f.snapshots.listed(name, now);
                if (i % 50 == 0) (void)f.snapshots.whole(now);
            }
        });
    }
    for (int i = 0; i < 20; ++i) f.kernel->setMtu("v" + std::to_string(i), 1400);
    for (auto& t : threads) t.join();
    EXPECT_GE(f.snapshots.dumps(), 1u);
}

// Against the running kernel, in a network namespace of a child's own (root only): the dump
// keeps the link counters while leaving out the IPv6 statistics, and the kernel's notices
// reach the snapshot's socket, so a link deleted or changed since is not answered from it.
TEST(LinkSnapshot, TheRunningKernelsNoticesReachTheSnapshot) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
        if (std::system("ip link add t0 type veth peer name t1 2>/dev/null && "
                        "ip link add t2 type veth peer name t3 2>/dev/null") != 0)
            ::_exit(77);
        LinkSnapshots& s = hostLinkSnapshots();
        Bytes m;
        if (s.link("t0", hostSteadyNs(), m)) ::_exit(10);   // one interface: by name
        if (!s.link("t1", hostSteadyNs(), m)) ::_exit(11);  // a walk: the dump
        bool stats64 = false, ipv6Stats = false;
        const std::size_t head = NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifinfomsg)));
        std::vector<Attr> attrs, families, inet6;
        (void)attributes(m.data() + head, m.size() - head, attrs);
        stats64 = find(attrs, IFLA_STATS64) != nullptr;
        if (const Attr* spec = find(attrs, IFLA_AF_SPEC); spec && attributes(spec->data, spec->size, families))
            if (const Attr* a6 = find(families, AF_INET6); a6 && attributes(a6->data, a6->size, inet6))
                ipv6Stats = find(inet6, IFLA_INET6_STATS) != nullptr;
        if (!stats64 || ipv6Stats) ::_exit(12);
        if (!s.listed("t2", hostSteadyNs())) ::_exit(13);
        if (std::system("ip link del t2 && ip link set t0 mtu 1400") != 0) ::_exit(77);
        if (s.listed("t2", hostSteadyNs()) || s.listed("t3", hostSteadyNs())) ::_exit(14);
        if (s.link("t3", hostSteadyNs(), m) || s.link("t0", hostSteadyNs(), m)) ::_exit(15);
        if (!s.listed("t1", hostSteadyNs())) ::_exit(16);
        const auto whole = s.whole(hostSteadyNs());  // changed since: a new dump
        bool t0At1400 = false;
        for (const Bytes& l : whole ? *whole : std::vector<Bytes>{}) {
            int index = 0;
            std::string name;
            if (!linkIdentity(l.data(), l.size(), index, name) || name != "t0") continue;
            (void)attributes(l.data() + head, l.size() - head, attrs);
            std::uint32_t mtu = 0;
            t0At1400 = value(find(attrs, IFLA_MTU), mtu) && mtu == 1400;
        }
        ::_exit(t0At1400 ? 0 : 17);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot make a network namespace with veth pairs here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed (see the exits above)";
}
