#include "sim/host/LinkSnapshot.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sim/host/NetlinkAttributes.h"
#include "sim/host/NetlinkSocket.h"
#include "sim/host/RouteLink.h"

namespace qora::host {

namespace {

// Counts the forks this process made itself from: a child's snapshot socket is its parent's,
// and the notices it read there would be lost to the parent.
std::atomic<unsigned> g_forks{0};

class KernelChannel : public RouteChannel {
public:
    KernelChannel() : m_socket(NETLINK_ROUTE) { m_watches = m_socket.valid() && m_socket.join(RTNLGRP_LINK); }
    bool watches() const override { return m_watches; }
    bool send(const Bytes& request) override { return m_socket.send(request); }
    long receive(Bytes& buffer, bool wait) override { return m_socket.receiveInto(buffer, wait); }

private:
    NetlinkSocket m_socket;
    bool m_watches = false;
};

}  // namespace

bool linkIdentity(const std::uint8_t* p, std::size_t n, int& index, std::string& name) {
    if (!p || n < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
    nlmsghdr h;
    std::memcpy(&h, p, sizeof h);
    if ((h.nlmsg_type != RTM_NEWLINK && h.nlmsg_type != RTM_DELLINK) || h.nlmsg_len > n) return false;
    ifinfomsg i;
    std::memcpy(&i, p + NLMSG_HDRLEN, sizeof i);
    index = i.ifi_index;
    name.clear();
    const std::size_t head = NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifinfomsg)));
    thread_local std::vector<Attr> attrs;  // kept: a dump reads a thousand of them
    // What precedes a malformed attribute counts.
    (void)attributes(p + head, h.nlmsg_len > head ? h.nlmsg_len - head : 0, attrs);
    if (const Attr* a = find(attrs, IFLA_IFNAME)) name = text(*a);
    return true;
}

DumpStep readDumpDatagram(const std::uint8_t* d, std::size_t n, std::uint32_t seq, std::vector<Bytes>& links,
                          std::vector<LinkNotice>& notices, bool& interrupted) {
    if (!d || n < sizeof(nlmsghdr)) return DumpStep::Failed;
    for (std::size_t off = 0; off + sizeof(nlmsghdr) <= n;) {
        nlmsghdr h;
        std::memcpy(&h, d + off, sizeof h);
        if (h.nlmsg_len < sizeof h || h.nlmsg_len > n - off) return DumpStep::Failed;  // cut short
        if (h.nlmsg_seq == seq) {
            if (h.nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (h.nlmsg_type == NLMSG_DONE) return DumpStep::Done;
            if (h.nlmsg_type == NLMSG_ERROR) return DumpStep::Failed;
            if (h.nlmsg_type == RTM_NEWLINK) links.emplace_back(d + off, d + off + h.nlmsg_len);
        } else {
            LinkNotice notice;
            if (linkIdentity(d + off, h.nlmsg_len, notice.index, notice.name)) notices.push_back(std::move(notice));
        }
        off += NLMSG_ALIGN(h.nlmsg_len);
    }
    return DumpStep::More;
}

struct LinkSnapshots::Snapshot {
    long long at = 0;
    unsigned forks = 0;
    std::unique_ptr<RouteChannel> channel;  // the link notices since the dump come on it
    std::shared_ptr<const std::vector<Bytes>> messages;
    std::unordered_map<std::string, std::size_t> byName;  // unchanged links only
    std::unordered_map<int, std::string> nameOf;          // by index, as dumped
    bool complete = true;                                 // every link as of one moment
    bool changed = false;                                 // a link changed, came or went since
    Bytes buffer;
};

LinkSnapshots::LinkSnapshots(OpenChannel open, long long freshNs, long long structureFreshNs)
    : m_open(std::move(open)), m_freshNs(freshNs), m_structureFreshNs(structureFreshNs) {}

LinkSnapshots::~LinkSnapshots() = default;

std::size_t LinkSnapshots::dumps() const {
    std::lock_guard lock(m_mutex);
    return m_dumps;
}

void LinkSnapshots::dropStale(long long now, long long fresh) {
    if (m_snap && (now < m_snap->at || now - m_snap->at > fresh || m_snap->forks != g_forks.load())) m_snap.reset();
}

void LinkSnapshots::forget(const LinkNotice& notice) {
    m_snap->changed = true;
    m_snap->byName.erase(notice.name);
    // A renamed link: its old name goes as well.
    if (auto it = m_snap->nameOf.find(notice.index); it != m_snap->nameOf.end()) m_snap->byName.erase(it->second);
}

void LinkSnapshots::drainNotices() {
    while (m_snap) {
        Bytes& b = m_snap->buffer;
        const long n = m_snap->channel->receive(b, false);
        if (n < 0) {
            // Notices lost (ENOBUFS) or a broken socket: nothing here can be vouched for.
            if (errno != EAGAIN && errno != EWOULDBLOCK) m_snap.reset();
            return;
        }
        const auto size = static_cast<std::size_t>(n);
        for (std::size_t off = 0; off + sizeof(nlmsghdr) <= size;) {
            nlmsghdr h;
            std::memcpy(&h, b.data() + off, sizeof h);
            if (h.nlmsg_len < sizeof h || h.nlmsg_len > size - off) {
                m_snap.reset();
                return;
            }
            LinkNotice notice;
            if (linkIdentity(b.data() + off, h.nlmsg_len, notice.index, notice.name)) forget(notice);
            off += NLMSG_ALIGN(h.nlmsg_len);
        }
    }
}

std::shared_ptr<const std::vector<Bytes>> LinkSnapshots::take(long long now) {
    m_snap.reset();
    auto channel = m_open ? m_open() : nullptr;
    if (!channel) {
        m_unusableAt = now;
        return nullptr;
    }
    ++m_dumps;
    if (++m_seq == 0) ++m_seq;  // 0 is the notices' own
    const std::uint32_t seq = m_seq;
    auto messages = std::make_shared<std::vector<Bytes>>();
    if (!channel->send(linkDumpRequest(seq))) {
        m_unusableAt = now;
        return messages;
    }
    auto snap = std::make_unique<Snapshot>();
    std::vector<LinkNotice> notices;
    bool interrupted = false;
    DumpStep step = DumpStep::More;
    while (step == DumpStep::More) {
        const long n = channel->receive(snap->buffer, true);
        step = n < 0 ? DumpStep::Failed
                     : readDumpDatagram(snap->buffer.data(), static_cast<std::size_t>(n), seq, *messages, notices,
                                        interrupted);
    }
    // A dump cut short, or one that no notices would correct, serves its asker only; the walk
    // goes on by name for a while rather than dumping again for each interface.
    if (step != DumpStep::Done || !channel->watches()) {
        m_unusableAt = now;
        return messages;
    }
    m_linksKnown = messages->size();
    m_unusableAt.reset();
    snap->at = now;
    snap->forks = g_forks.load();
    snap->channel = std::move(channel);
    snap->complete = !interrupted;
    snap->byName.reserve(messages->size());
    for (std::size_t i = 0; i < messages->size(); ++i) {
        int index = 0;
        std::string name;
        const Bytes& m = (*messages)[i];
        if (!linkIdentity(m.data(), m.size(), index, name) || name.empty()) continue;
        snap->nameOf[index] = name;
        snap->byName[std::move(name)] = i;
    }
    snap->messages = messages;
    m_snap = std::move(snap);
    for (const auto& notice : notices) forget(notice);  // changed while the dump was under way
    return messages;
}

std::size_t LinkSnapshots::askedEnough() const {
    // A walk over a sixteenth of the links within the freshness time takes a dump (which costs
    // the kernel about what half its links asked one by one cost); a few adapters refreshed on a
    // host of many interfaces keep their own requests.
    return std::max<std::size_t>(2, m_linksKnown / 16);
}

bool LinkSnapshots::link(const std::string& ifname, long long now, Bytes& message) {
    std::lock_guard lock(m_mutex);
    dropStale(now, m_freshNs);
    m_asked.emplace_back(now, ifname);
    ++m_askedNames[ifname];
    while (!m_asked.empty() && (now - m_asked.front().first > m_freshNs || now < m_asked.front().first)) {
        auto it = m_askedNames.find(m_asked.front().second);
        if (it != m_askedNames.end() && --it->second == 0) m_askedNames.erase(it);
        m_asked.pop_front();
    }
    const bool lately = m_unusableAt && now >= *m_unusableAt && now - *m_unusableAt <= m_freshNs;
    if (!m_snap && !lately && m_askedNames.size() >= askedEnough()) take(now);
    drainNotices();
    if (!m_snap) return false;
    auto it = m_snap->byName.find(ifname);
    if (it == m_snap->byName.end()) return false;
    message = (*m_snap->messages)[it->second];
    return true;
}

bool LinkSnapshots::listed(const std::string& ifname, long long now) {
    std::lock_guard lock(m_mutex);
    dropStale(now, m_freshNs);
    drainNotices();
    return m_snap && m_snap->byName.count(ifname) > 0;
}

std::shared_ptr<const std::vector<Bytes>> LinkSnapshots::whole(long long now) {
    std::lock_guard lock(m_mutex);
    dropStale(now, m_structureFreshNs);
    drainNotices();
    if (m_snap && m_snap->complete && !m_snap->changed) return m_snap->messages;
    return take(now);
}

LinkSnapshots& hostLinkSnapshots() {
    static LinkSnapshots* snapshots = [] {
        (void)::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); });
        return new LinkSnapshots([] { return std::make_unique<KernelChannel>(); });  // lives to the end
    }();
    return *snapshots;
}

long long hostSteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace qora::host
