#pragma once
// One link dump of the kernel kept for a short while, so that a walk over many interfaces costs
// one exchange instead of one per interface, and so that the readers of a machine's opening
// share it. The dump is taken on a socket that listens to the kernel's link notices: a link
// that changed, came or went since is not answered from it (its reader asks the kernel by
// name), so only its counters may be as old as the freshness rule allows.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qora::host {

using Bytes = std::vector<std::uint8_t>;

// How long one reading of a link's counters serves.
inline constexpr long long kLinkFreshNs = 100'000'000;
// How long a dump serves the readers of names, kinds, VLANs, flags, MTU and addresses (no
// counters): the kernel tells of each change of these, so the bound is only for what it might not.
inline constexpr long long kStructureFreshNs = 1'000'000'000;

// The rtnetlink socket a snapshot is taken on and learns of changes through.
class RouteChannel {
public:
    virtual ~RouteChannel() = default;
    // Whether the kernel's link notices come on it (without them a dump is used once only).
    virtual bool watches() const = 0;
    virtual bool send(const Bytes& request) = 0;
    // The next datagram into buffer: its length, or -1 with errno set (wait = false: EAGAIN
    // when nothing is queued; ENOBUFS: notices were lost).
    virtual long receive(Bytes& buffer, bool wait) = 0;
};

// A link's identity in a message (RTM_NEWLINK or RTM_DELLINK): false when it is not a link
// message of that layout.
bool linkIdentity(const std::uint8_t* message, std::size_t length, int& index, std::string& name);

// A link that changed, came or went (from a notice).
struct LinkNotice {
    int index = 0;
    std::string name;
};

// One datagram of the answer to the link dump `seq`: its RTM_NEWLINK messages appended to
// links (each copied whole), the notices queued among them to notices. interrupted: the
// kernel flagged the dump as changed while under way.
enum class DumpStep { More, Done, Failed };
DumpStep readDumpDatagram(const std::uint8_t* data, std::size_t length, std::uint32_t seq, std::vector<Bytes>& links,
                          std::vector<LinkNotice>& notices, bool& interrupted);

class LinkSnapshots {
public:
    using OpenChannel = std::function<std::unique_ptr<RouteChannel>()>;
    explicit LinkSnapshots(OpenChannel open, long long freshNs = kLinkFreshNs,
                           long long structureFreshNs = kStructureFreshNs);
    ~LinkSnapshots();
    LinkSnapshots(const LinkSnapshots&) = delete;
    LinkSnapshots& operator=(const LinkSnapshots&) = delete;

    // The kernel's message for ifname from a fresh snapshot, one taken now when interfaces
    // enough were asked for within the freshness time. False: ask the kernel by name (a single
    // interface, one not in the snapshot, or one that changed since).
    bool link(const std::string& ifname, long long nowNs, Bytes& message);
    // True when a fresh snapshot holds ifname unchanged: it exists. False: not known here.
    bool listed(const std::string& ifname, long long nowNs);
    // Every link's message for readers that take no counters: the snapshot's while nothing
    // changed since (within the structure's freshness), else a new dump.
    // Empty when the kernel cannot be asked; what came before a failure when the dump broke off.
    std::shared_ptr<const std::vector<Bytes>> whole(long long nowNs);

    // Dumps taken so far (for the tests).
    std::size_t dumps() const;

private:
    struct Snapshot;
    // All under m_mutex.
    void dropStale(long long nowNs, long long freshNs);
    void drainNotices();
    void forget(const LinkNotice& notice);
    std::shared_ptr<const std::vector<Bytes>> take(long long nowNs);
    std::size_t askedEnough() const;

    OpenChannel m_open;
    const long long m_freshNs, m_structureFreshNs;
    mutable std::mutex m_mutex;                              // guards everything below
    std::unique_ptr<Snapshot> m_snap;                        // null: none fresh
    std::deque<std::pair<long long, std::string>> m_asked;   // link asks within the freshness time
    std::unordered_map<std::string, unsigned> m_askedNames;  // distinct names among them
    std::size_t m_linksKnown = 0;                            // in the last whole dump
    std::optional<long long> m_unusableAt;                   // when the last dump could not be kept
    std::uint32_t m_seq = 0;
    std::size_t m_dumps = 0;
};

// The process's snapshots of the running kernel's links.
LinkSnapshots& hostLinkSnapshots();
// The steady clock the host readings are timed by.
long long hostSteadyNs();

}  // namespace qora::host
