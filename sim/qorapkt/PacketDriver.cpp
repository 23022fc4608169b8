#include "sim/qorapkt/PacketDriver.h"

#include <linux/if_packet.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "adapter/driver/Ndis.h"
#include "platform/Platform.h"
#include "platform/Types.h"
#include "sim/qorapkt/HostDiagnostics.h"

namespace qora::pkt {

using namespace qora::ndis;

namespace {

bool filterTakes(std::uint32_t filter, bool directed, bool broadcast, bool multicast) {
    return (filter & NDIS_PACKET_TYPE_PROMISCUOUS) ||
           ((filter & NDIS_PACKET_TYPE_ALL_LOCAL) && (directed || broadcast || multicast)) ||
           ((filter & NDIS_PACKET_TYPE_DIRECTED) && directed) || ((filter & NDIS_PACKET_TYPE_BROADCAST) && broadcast) ||
           ((filter & (NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_ALL_MULTICAST)) && multicast);
}

constexpr std::uint32_t kErrorNotReady = 21;
constexpr std::uint32_t kErrorDeviceNotConnected = 1167;

// A read's completion, run in its thread's alertable wait unless the handle was closed meanwhile.
void queueReadCompletion(const PendingRead& r, std::shared_ptr<std::atomic<bool>> alive, std::uint32_t error,
                         std::uint32_t bytes, bool form95) {
    W32N_OVERLAPPED* ov = r.ov;
    W32N_COMPLETION_ROUTINE routine = r.routine;
    queueCompletion(r.thread, [alive = std::move(alive), ov, routine, error, bytes, form95] {
        if (!alive->load()) return;
        if (ov->hEvent) ov->hEvent->set();
        if (!routine) return;
        if (form95)
            reinterpret_cast<W32N_COMPLETION_ROUTINE_95>(reinterpret_cast<void*>(routine))(ov);
        else
            routine(error, bytes, ov);
    });
}

// The adapter went away: its outstanding reads complete with the error, as a removed device's do.
void failReads(OpenHandle& h, std::uint32_t error) {
    std::deque<PendingRead> reads;
    {
        std::lock_guard lock(h.mutex);
        reads.swap(h.reads);
    }
    for (const PendingRead& r : reads) {
        r.ov->Internal = error;
        r.ov->InternalHigh = 0;
        if (r.count) *r.count = 0;
        queueReadCompletion(r, h.alive, error, 0, h.form95);
    }
}
constexpr std::uint32_t kErrorMoreData = 234;
constexpr std::uint32_t kVlanTagSize = 4;

// The steady clock as of its last tick (its own base, a few milliseconds behind at most): enough
// for a link check, which wants the time only for its once-a-millisecond look at the cable.
std::int64_t coarseHostNowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool sameBytes(const std::uint8_t* a, const char* b) {
    return std::memcmp(a, b, 6) == 0;
}

// Whether the interface exists, as if_nametoindex says, without a socket made and closed for
// each of a listing's thousand opens, nor a request each where a fresh dump of the links holds it.
bool interfaceExists(const std::string& name) {
    if (name.empty() || name.size() >= IFNAMSIZ) return false;
    if (hostLinkListed(name)) return true;  // a listing's opens: its dump of the links says
    static const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // lives to the end
    if (fd < 0) return if_nametoindex(name.c_str()) != 0;
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size() + 1);
    return ::ioctl(fd, SIOCGIFINDEX, &request) == 0;
}

std::string stateFileName(const std::string& service) {
    std::string s;
    for (char c : toUpper(service)) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return "qorapkt-" + s + ".hw";
}

}  // namespace

std::uint64_t adapterIdentity(const std::string& machine, const std::string& service) {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : machine + "|" + toUpper(service)) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
    return h;
}

PacketDriver& PacketDriver::instance() {
    // Never destroyed: wire threads may still deliver while the process exits. A forked
    // child starts afresh: its parent's threads and sockets are not its own.
    static std::atomic<PacketDriver*> d{nullptr};
    static std::atomic<pid_t> owner{0};
    static std::atomic<bool> forked{false};
    static std::mutex m;
    static const int atfork = ::pthread_atfork(nullptr, nullptr, [] { forked.store(true); });
    (void)atfork;
    PacketDriver* p = d.load();
    if (p && !forked.load()) return *p;
    std::lock_guard lock(m);
    forked.store(false);
    if (!d.load() || owner.load() != ::getpid()) {
        d.store(new PacketDriver());
        owner.store(::getpid());
    }
    return *d.load();
}

bool PacketDriver::is95Family() {
    return MachineAccess::instance().platformId() == 1;
}

std::shared_ptr<HardwareModel> PacketDriver::modelFor(const AdapterEntry& a, std::uint64_t generation) {
    BuiltModel& built = m_models[toUpper(a.service)];
    // A restarted device's driver has read its parameters again: a new model.
    if (built.model && built.generation == generation) return built.model;
    auto m =
        std::make_shared<HardwareModel>(a, MachineAccess::instance().runtimeDir() + "/" + stateFileName(a.service));
    if (!m->usable()) return nullptr;
    built = BuiltModel{m, generation};
    return m;
}

std::shared_ptr<HardwareModel> PacketDriver::model(const AdapterEntry& a) {
    const std::string machineKey = MachineAccess::instance().machineIdentity();
    std::lock_guard lock(m_mutex);
    if (machineKey != m_machineKey) {
        m_models.clear();
        m_machineKey = machineKey;
    }
    return modelFor(a, MachineAccess::instance().restartGeneration(a.device));
}

std::shared_ptr<HardwareModel> PacketDriver::modelByService(const std::string& service) {
    for (const AdapterEntry& a : MachineAccess::instance().adapters())
        if (toUpper(a.service) == toUpper(service)) return model(a);
    return nullptr;
}

std::int32_t PacketDriver::open(const std::string& adapterName, std::uint32_t& error) {
    const bool form95 = is95Family();
    const bool nt = !form95;
    std::string service = adapterName;
    static const std::string prefix = "\\Device\\";
    if (nt) {
        if (!istartsWith(service, prefix)) {
            error = err::FileNotFound;
            return -1;
        }
        service = service.substr(prefix.size());
    }
    auto& machine = MachineAccess::instance();
    MachineAccess::DeviceStatus device;
    const std::shared_ptr<const AdapterEntry> entry = machine.adapterByService(service, device);
    // A listed adapter whose driver is not loaded cannot be opened.
    if (entry && device.present && device.enabled) {
        const AdapterEntry& a = *entry;
        const std::string machineKey = machine.machineIdentity();
        std::lock_guard lock(m_mutex);
        if (machineKey != m_machineKey) {
            m_models.clear();  // another machine (tests switch machines within one process)
            m_machineKey = machineKey;
        }
        const std::uint64_t generation = device.restartGeneration;
        auto hw = modelFor(a, generation);
        if (!hw) {
            error = err::AccessDenied;
            return -1;
        }
        hw->restartIfNeeded(generation);
        auto h = std::make_shared<OpenHandle>();
        h->id = m_next++;
        if (m_next <= 0) m_next = 1;
        h->hw = hw;
        h->powerEpoch = hw->powerEpoch();
        h->form95 = form95;
        h->identity = adapterIdentity(machineKey, a.service);
        if (a.hostInterface) {
            h->hostInterface = *a.hostInterface;
            // An interface that is gone cannot be opened, as an adapter whose device was removed.
            if (!interfaceExists(h->hostInterface)) {
                error = err::FileNotFound;
                return -1;
            }
        }
        m_handles[h->id] = h;
        ++m_handlesVersion;
        return h->id;
    }
    error = err::FileNotFound;
    return -1;
}

bool PacketDriver::close(std::int32_t id) {
    std::shared_ptr<OpenHandle> h;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_handles.find(id);
        if (it == m_handles.end()) return false;
        h = it->second;
        m_handles.erase(it);
        ++m_handlesVersion;
    }
    {
        // Its reader stops before the reads go; the socket itself goes with the last user of the handle.
        std::lock_guard lock(h->hostMutex);
        if (h->hostPort) h->hostPort->stop();
    }
    std::lock_guard lock(h->mutex);
    h->alive->store(false);  // completions still queued for this handle are dropped
    h->reads.clear();
    return true;
}

WireSegment* PacketDriver::attach(OpenHandle& h) {
    // Handles that only make requests never touch the wire; the first send or read attaches.
    if (h.segment) return h.segment.load();
    const std::string& name = h.hw->entry().segment;
    if (name.empty()) return nullptr;
    WireSegment* seg = WireSegment::get(name);
    if (!seg) return nullptr;
    std::lock_guard lock(m_mutex);
    if (!m_listening[seg]) {
        m_listening[seg] = true;
        seg->setListener([this, seg](const WireFrame& f) {
            FrameTime time;
            dispatch(seg, f, false, time);
        });
    }
    h.segment.store(seg);
    ++m_handlesVersion;
    return seg;
}

std::shared_ptr<OpenHandle> PacketDriver::find(std::int32_t id) {
    // A frame loop calls in with the same handle for every frame: each thread keeps its
    // last answer until a handle comes or goes.
    struct Last {
        const PacketDriver* driver = nullptr;
        std::uint64_t version = 0;
        std::int32_t id = 0;
        std::shared_ptr<OpenHandle> handle;
    };
    thread_local Last last;
    if (last.driver != this || last.id != id || last.version != m_handlesVersion.load()) {
        std::lock_guard lock(m_mutex);
        auto it = m_handles.find(id);
        last = Last{this, m_handlesVersion.load(), id, it == m_handles.end() ? nullptr : it->second};
    }
    // A handle opened before the machine last slept is gone, as the driver dropped it.
    if (!last.handle || last.handle->hw->powerEpoch() != last.handle->powerEpoch) return nullptr;
    return last.handle;
}

std::uint32_t PacketDriver::send(OpenHandle& h, const std::uint8_t* frame, std::uint32_t length) {
    HardwareModel& hw = *h.hw;
    if (!hw.enabled()) return kErrorNotReady;
    if (length < W32N_MIN_FRAME || length > hw.maxTotalSize()) return err::InvalidParameter;
    // A VLAN's virtual adapter puts its 802.1Q tag after the two addresses.
    std::vector<std::uint8_t> tagged;
    if (const std::uint32_t vid = hw.entry().vlanId) {
        tagged.reserve(length + kVlanTagSize);
        tagged.assign(frame, frame + 12);
        tagged.insert(tagged.end(), {0x81, 0x00, static_cast<std::uint8_t>(vid >> 8), static_cast<std::uint8_t>(vid)});
        tagged.insert(tagged.end(), frame + 12, frame + length);
        frame = tagged.data();
        length = static_cast<std::uint32_t>(tagged.size());
    }
    if (!h.hostInterface.empty()) {
        int e = 0;
        HostPort* port = hostPort(h, e);
        if (!port) return e == EPERM || e == EACCES ? err::AccessDenied : kErrorNotReady;
        if (port->send(frame, length) != 0) return kErrorNotReady;  // interface down or gone
        h.counters.sent.fetch_add(1);
        // No looking for the answer here: the kernel wakes a thread asleep on the socket as soon
        // as the answer is there, ahead of most running work, while a thread that yields in a
        // loop waits its turn behind whatever else runs. On a busy machine looking was slower.
        return 0;
    }
    // A segment whose folder was refused (another user's, open to others) cannot carry the
    // frame: that is a failed send, not a frame lost on a quiet cable.
    WireSegment* segment = attach(h);
    if (!segment && !hw.entry().segment.empty() && !hw.loopbackSwitchedOn()) return kErrorNotReady;
    hw.countSent(frame, length);
    h.counters.sent.fetch_add(1);
    // The same key goes with the loopback copy and the wire copy: other processes of this
    // machine with the adapter open see the frame come back on the wire and must not count
    // it again.
    const std::uint64_t key = segment ? segment->nextKey() : 0;
    FrameTime time;
    if (hw.loopbackActive()) {
        std::vector<std::shared_ptr<OpenHandle>> same;
        {
            std::lock_guard lock(m_mutex);
            for (auto& [id, o] : m_handles)
                if (o->hw == h.hw) same.push_back(o);
        }
        if (hw.loopbackCorrupts()) {
            // A bit flipped in the middle of the frame and one near its end.
            std::vector<std::uint8_t> bad(frame, frame + length);
            bad[length / 4] ^= 0x01;
            bad[length - 1] ^= 0x10;
            deliverToAdapter(same, bad.data(), length, key, time);
        } else {
            deliverToAdapter(same, frame, length, key, time);
        }
    }
    // A frame without link goes nowhere, as on a real cable; nor does one sent in loopback
    // mode, which turns round inside the adapter. Other adapters of this process on the
    // segment get it directly: the wire does not send a process its own datagrams.
    // Nothing sent is stamped: without a loopback copy (which read the clock) a coarse reading does.
    if (segment && hw.linkUp(time.ns ? time.ns : coarseHostNowNs()) && !hw.loopbackSwitchedOn()) {
        WireFrame f;
        f.sourceAdapter = h.identity;
        f.data = frame;
        f.length = length;
        f.senderId = static_cast<std::uint32_t>(key >> 32);
        f.sequence = static_cast<std::uint32_t>(key);
        dispatch(segment, f, true, time);
        // Last: once the frame is out the answer may come at once, and this thread should
        // be back in its wait by then rather than still busy here.
        segment->send(h.identity, key, frame, length);
        expectAlertableInput();
    }
    return 0;
}

bool PacketDriver::postRead(OpenHandle& h, const PendingRead& read, std::uint32_t& error) {
    if (!h.hostInterface.empty()) {
        int e = 0;
        HostPort* port = hostPort(h, e);
        if (!port || port->gone()) {
            error = e == EPERM || e == EACCES ? err::AccessDenied : kErrorNotReady;
            return false;
        }
    } else {
        attach(h);
    }
    std::uint32_t capacity = 0;
    std::memcpy(&capacity, read.buffer + W32N_RECV_CAPACITY, 4);
    if (capacity == 0 || capacity > 0x10000) {
        error = err::InvalidParameter;
        return false;
    }
    std::lock_guard lock(h.mutex);
    if (!h.alive->load()) {
        error = err::InvalidHandle;
        return false;
    }
    read.ov->Internal = err::IoPending;
    read.ov->InternalHigh = 0;
    h.reads.push_back(read);
    return true;
}

int PacketDriver::cancelReads(OpenHandle& h, const std::uint8_t* buffer) {
    std::lock_guard lock(h.mutex);
    int n = 0;
    for (auto it = h.reads.begin(); it != h.reads.end();) {
        if (!buffer || it->buffer == buffer) {
            it = h.reads.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

void PacketDriver::dispatch(WireSegment* segment, const WireFrame& f, bool local, FrameTime& time) {
    // Each thread keeps the grouping it used last until a handle comes, goes or attaches.
    struct Last {
        const PacketDriver* driver = nullptr;
        WireSegment* segment = nullptr;
        std::uint64_t version = 0;
        std::shared_ptr<const AdapterGroups> groups;
    };
    thread_local Last last;
    const std::uint64_t version = m_handlesVersion.load();
    if (last.driver != this || last.segment != segment || last.version != version || !last.groups) {
        std::lock_guard lock(m_mutex);
        auto& cached = m_groups[segment];
        if (cached.first != m_handlesVersion || !cached.second) {
            // Group this process's handles on the segment by adapter (few of each: plain vectors).
            auto byAdapter = std::make_shared<AdapterGroups>();
            for (auto& [id, h] : m_handles) {
                if (h->segment.load() != segment) continue;
                HardwareModel* hw = h->hw.get();  // a structured binding cannot be captured by every compiler
                auto it = std::find_if(byAdapter->begin(), byAdapter->end(), [&](auto& g) { return g.first == hw; });
                if (it == byAdapter->end()) {
                    byAdapter->emplace_back(h->hw.get(), std::vector<std::shared_ptr<OpenHandle>>{});
                    it = byAdapter->end() - 1;
                }
                it->second.push_back(h);
            }
            cached = {m_handlesVersion.load(), std::move(byAdapter)};
        }
        last = Last{this, segment, cached.first, cached.second};
    }
    // Delivery queues completions and never comes back here: last stays as it is meanwhile.
    for (auto& [hw, handles] : *last.groups) {
        // The adapter's own frames (sent by another process of this machine) come back
        // only in loopback mode; the link partner echoes nothing.
        if (f.sourceAdapter == handles.front()->identity && (local || !hw->loopbackActive())) continue;
        // An adapter in loopback mode hears only itself.
        if (f.sourceAdapter != handles.front()->identity && (!hw->linkUp(time.get()) || hw->loopbackSwitchedOn()))
            continue;
        deliverToAdapter(handles, f.data, f.length, f.key(), time);
    }
}

void PacketDriver::deliverToAdapter(const std::vector<std::shared_ptr<OpenHandle>>& handles, const std::uint8_t* frame,
                                    std::uint32_t length, std::uint64_t key, FrameTime& time) {
    if (handles.empty()) return;
    HardwareModel& hw = *handles.front()->hw;
    if (!hw.enabled()) return;
    // A VLAN's virtual adapter takes only frames tagged with its ID, and gets them untagged.
    std::vector<std::uint8_t> untagged;
    if (const std::uint32_t vid = hw.entry().vlanId) {
        if (length < 14 + kVlanTagSize || frame[12] != 0x81 || frame[13] != 0x00 ||
            (((frame[14] << 8) | frame[15]) & 0x0FFF) != vid)
            return;
        untagged.assign(frame, frame + 12);
        untagged.insert(untagged.end(), frame + 12 + kVlanTagSize, frame + length);
        frame = untagged.data();
        length = static_cast<std::uint32_t>(untagged.size());
    }
    const auto& mac = hw.entry().mac;
    const bool directed = std::memcmp(frame, mac.data(), 6) == 0;
    const bool broadcast = sameBytes(frame, "\xFF\xFF\xFF\xFF\xFF\xFF");
    const bool multicast = !broadcast && (frame[0] & 1);
    if (directed || broadcast || multicast) hw.countReceived(frame, length, key);
    for (auto& h : handles)
        if (filterTakes(h->counters.packetFilter.load(), directed, broadcast, multicast))
            deliverToHandle(*h, frame, length, time);
}

void PacketDriver::deliverFromHost(OpenHandle& h, const std::uint8_t* frame, std::uint32_t length, int packetType) {
    if (!h.hw->enabled()) return;
    if (filterTakes(h.counters.packetFilter.load(), packetType == PACKET_HOST, packetType == PACKET_BROADCAST,
                    packetType == PACKET_MULTICAST)) {
        FrameTime time;
        deliverToHandle(h, frame, length, time);
    }
}

HostPort* PacketDriver::hostPort(OpenHandle& h, int& error) {
    if (HostPort* ready = h.hostPortReady.load()) {
        error = 0;
        return ready;
    }
    std::lock_guard lock(h.hostMutex);
    if (!h.hostPort && h.hostOpenError == 0) {
        OpenHandle* raw = &h;  // the port is stopped in close() before the handle can go
        auto port = std::make_unique<HostPort>(
            h.hostInterface,
            [this, raw](const std::uint8_t* f, std::uint32_t n, int type) { deliverFromHost(*raw, f, n, type); },
            [raw] { failReads(*raw, kErrorDeviceNotConnected); }, h.hostOpenError);
        if (h.hostOpenError == 0) {
            h.hostPort = std::move(port);
            h.hostPortReady.store(h.hostPort.get());
        }
        if (h.hostOpenError == EPERM || h.hostOpenError == EACCES) {
            static std::once_flag told;
            std::call_once(told,
                           [&] { std::fprintf(stderr, "%s\n", rawFramesPermissionMessage(h.hostInterface).c_str()); });
        }
    }
    error = h.hostOpenError;
    return h.hostPort.get();
}

std::optional<std::uint32_t> PacketDriver::hostRequest(OpenHandle& h, NdisRequestRecord& r) {
    if (h.hostInterface.empty()) return std::nullopt;
    if (auto diag = answerHostDiagnostics(r, h.hostInterface)) return diag;
    // Register access goes to the interface's PHY itself, every time (no reading to reuse).
    if (r.oid == OID_CUSTOM_REGISTER_ACCESS && r.requestType != NdisRequestRecord::Set)
        return answerRegisterAccess(r, h.hostInterface);
    // One reading of the kernel's state serves the requests of one refresh.
    constexpr long long kFreshNs = 100'000'000;
    std::lock_guard lock(h.hostStateMutex);
    const long long now = hostNowNs();
    if (h.hostStateAtNs == 0 || now - h.hostStateAtNs > kFreshNs) {
        h.hostStateParts = 0;
        h.hostStateAtNs = now;
    }
    // Only what this request needs: an open that asks one value reads one part.
    if (const unsigned need = hostPartsFor(r.oid); (h.hostStateParts & need) != need) {
        readHostLinkParts(h.hostInterface, need & ~h.hostStateParts, h.hostState);
        h.hostStateParts |= need;
    }
    return answerFromHost(r, h.hostState);
}

void PacketDriver::deliverToHandle(OpenHandle& h, const std::uint8_t* frame, std::uint32_t length, FrameTime& time) {
    std::unique_lock lock(h.mutex);
    if (!h.alive->load()) return;
    if (h.suppress && h.suppressOffset + h.suppressBytes.size() <= length &&
        std::memcmp(frame + h.suppressOffset, h.suppressBytes.data(), h.suppressBytes.size()) == 0)
        return;
    std::uint32_t take = length;
    if (h.hasProgram) {
        take = runFilterProgram(h.program, frame, length);
        if (take == 0) {
            h.counters.filtered.fetch_add(1);
            return;
        }
    }
    if (h.reads.empty()) {
        h.counters.noRead.fetch_add(1);
        h.hw->count(RxNoBuffer);
        return;
    }
    PendingRead r = h.reads.front();
    h.reads.pop_front();

    std::uint32_t capacity = 0;
    std::memcpy(&capacity, r.buffer + W32N_RECV_CAPACITY, 4);
    std::uint32_t error = 0;
    std::uint32_t stored = take;
    std::uint32_t ignore = 0;
    if (stored > capacity) {
        // Never write past the caller's buffer: keep what fits and mark the read.
        stored = capacity;
        ignore = 1;
        error = kErrorMoreData;
        h.counters.truncated.fetch_add(1);
    }
    const std::uint64_t nowUs = static_cast<std::uint64_t>(time.get() / 1000);
    const std::uint32_t sec = static_cast<std::uint32_t>(nowUs / 1000000),
                        usec = static_cast<std::uint32_t>(nowUs % 1000000);
    std::memcpy(r.buffer + W32N_RECV_TIMESTAMP_SEC, &sec, 4);
    std::memcpy(r.buffer + W32N_RECV_TIMESTAMP_USEC, &usec, 4);
    std::memcpy(r.buffer + W32N_RECV_ORIGINAL_LENGTH, &length, 4);
    std::memcpy(r.buffer + W32N_RECV_IGNORE, &ignore, 4);
    std::memcpy(r.buffer + W32N_RECV_LENGTH, &stored, 4);
    std::memcpy(r.buffer + W32N_RECV_HEADER_SIZE, frame, stored);
    const std::uint32_t bytes = W32N_RECV_HEADER_SIZE + stored;
    if (r.count) *r.count = bytes;
    r.ov->Internal = error;
    r.ov->InternalHigh = bytes;
    if (!error) h.counters.delivered.fetch_add(1);
    auto alive = h.alive;
    const bool form95 = h.form95;
    lock.unlock();
    queueReadCompletion(r, std::move(alive), error, bytes, form95);
}

}  // namespace qora::pkt
