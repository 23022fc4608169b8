#include "remote/NetTestRuntime.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "adapter/AdapterName.h"
#include "adapter/EndOfTestCounters.h"
#include "adapter/PacketFilters.h"
#include "platform/Platform.h"
#include "platform/Types.h"
#include "remote/RemoteIds.h"
#include "remote/RemoteLog.h"

namespace qora::nettest {

namespace n = remote::note;

constexpr std::uint32_t kRecvTag = 0x56434552;  // "RECV"
constexpr std::uint32_t kSendTag = 0x444E4553;  // "SEND"
constexpr std::uint32_t kErrorMoreData = 234;

struct PacketRecvRecord {
    std::uint32_t tag = kRecvTag;
    NetTestContext* owner = nullptr;
    std::uint32_t count = 0;
    W32N_OVERLAPPED ov{};
    std::uint32_t capacity = NetTestContext::kReadCapacity;
    alignas(8) std::uint8_t buffer[W32N_RECV_HEADER_SIZE + NetTestContext::kReadCapacity];
};

struct PacketSendRecord {
    std::uint32_t tag = kSendTag;
    PacketSendRecord* next = this;
    PacketSendRecord* prev = this;
    NetTestContext* owner = nullptr;
    std::uint32_t length = 0;
    std::uint32_t sent = 0;
    W32N_OVERLAPPED ov{};
    EventPtr event;
    std::uint8_t frame[kMaxFrame];
};

// Completion routines find their record through the OVERLAPPED's back link.
struct RuntimeAccess {
    static void readDone(std::uint32_t error, std::uint32_t, W32N_OVERLAPPED* ov) {
        auto* r = reinterpret_cast<PacketRecvRecord*>(ov->OffsetHigh);
        if (r && r->tag == kRecvTag) r->owner->onRead(r, error);
    }
    static void readDone95(W32N_OVERLAPPED* ov) { readDone(static_cast<std::uint32_t>(ov->Internal), 0, ov); }
    static void sendDone(std::uint32_t, std::uint32_t, W32N_OVERLAPPED* ov) {
        auto* r = reinterpret_cast<PacketSendRecord*>(ov->OffsetHigh);
        if (r && r->tag == kSendTag) r->owner->onSent(r);
    }
    static void sendDone95(W32N_OVERLAPPED* ov) { sendDone(0, 0, ov); }
};

namespace {

W32N_COMPLETION_ROUTINE readRoutine() {
    return W32N_IsWindows95()
               ? reinterpret_cast<W32N_COMPLETION_ROUTINE>(reinterpret_cast<void*>(&RuntimeAccess::readDone95))
               : &RuntimeAccess::readDone;
}
W32N_COMPLETION_ROUTINE sendRoutine() {
    return W32N_IsWindows95()
               ? reinterpret_cast<W32N_COMPLETION_ROUTINE>(reinterpret_cast<void*>(&RuntimeAccess::sendDone95))
               : &RuntimeAccess::sendDone;
}

std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::int64_t hostNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long a sender looks for its wake before sleeping: on one processor looking would only
// keep the waker from running.
std::int64_t spinWindowNs() {
    constexpr std::int64_t kSpinNs = 50'000;
    cpu_set_t set;
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1 ? kSpinNs : 0;
}

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void joinWithin(std::thread& t) {
    // The threads check the stop flag at least once a second, so a join ends well within
    // the 10 s a caller is prepared to wait.
    if (t.joinable()) t.join();
}

}  // namespace

NetTestContext::NetTestContext(Side side) : m_side(side) {}

NetTestContext& NetTestContext::client() {
    static NetTestContext c(Side::Client);
    return c;
}

NetTestContext& NetTestContext::server() {
    static NetTestContext c(Side::Server);
    return c;
}

void NetTestContext::notify(int code, std::uint32_t value) {
    if (m_sink) m_sink->post(code, value);
}

bool NetTestContext::start(const StartParams& params) {
    bool expected = false;
    if (!m_running.compare_exchange_strong(expected, true)) return false;
    clear();
    resetReadings();
    m_sink = params.sink;
    m_serviceName = params.serviceName;
    m_self = Identity{};
    m_self.mac = params.localMac;
    m_self.ip = params.localIp;
    m_self.setName(params.computerName.empty() ? std::string("UnKnown") : params.computerName);
    if (m_side == Side::Client) {
        m_client = std::make_unique<ClientProtocol>(m_self);
        m_client->rememberServer(m_lastServerMac);
        m_sendTimes = std::make_unique<std::atomic<std::int64_t>[]>(kSendTimes);
    } else {
        m_server = std::make_unique<ServerProtocol>(m_self);
    }

    auto fail = [this] {
        // A start that fails ends without a trace on the wire or at the owner: the receive
        // thread leaves without its end steps (no stop frame, no final notifications).
        m_abandon.store(true);
        m_stop.store(true);
        if (m_wake) m_wake->set();
        if (m_displayEvent) m_displayEvent->set();
        joinWithin(m_sender);
        joinWithin(m_receiver);
        for (PacketRecvRecord* r : m_records) delete r;
        m_records.clear();
        if (m_handle != W32N_INVALID_HANDLE) W32N_CloseAdapter(m_handle);
        clear();
        m_running.store(false);
        return false;
    };

    m_handle = W32N_OpenAdapterA(AdapterOpenName(params.serviceName).c_str());
    if (m_handle == W32N_INVALID_HANDLE) return fail();
    m_sendEvent = createEvent(false, false);
    m_controlEvent = createEvent(false, false);
    m_wake = createEvent(true, false);
    m_readsPosted = createEvent(true, false);
    m_displayEvent =
        createEvent(true, true, m_side == Side::Server ? "ZEBNICPGServerWriteBufEvent" : "ZEBNICPGClientWriteBufEvent");
    m_sendOv.hEvent = m_sendEvent.get();
    m_controlOv.hEvent = m_controlEvent.get();
    SuppressOwnFrames(m_handle, m_self.mac.data());
    if (InstallReceiveFilter(
            m_handle, m_side == Side::Client ? std::initializer_list<int>{12} : std::initializer_list<int>{12, 2}) != 0)
        return fail();
    W32N_SetTimestampResolution(m_handle, 1);
    m_stop.store(false);
    m_abandon.store(false);
    m_recordsReady.store(false);

    try {
        m_receiver = std::thread([this] { receiveThread(); });
    } catch (const std::system_error&) {
        kRemoteLog.caught("no thread for the echo test's receiver");
        return fail();  // no thread could be had
    }
    // The first discovery goes out only once the reads are posted, so its answer has a read.
    // A side without its receive records could receive nothing: it has not started.
    if (waitForSingleObject(*m_readsPosted, kThreadWaitMs) != WaitObject0 || !m_recordsReady.load()) return fail();
    W32N_OVERLAPPED filterOv{};
    if (!SetNetTestReceiveMode(m_handle, &filterOv,
                               m_side == Side::Client ? FilterChain::NetTestClient : FilterChain::NetTestServer,
                               [this] {
                                   m_framesReceived.store(0);
                                   m_bytesReceived.store(0);
                               }))
        return fail();
    try {
        m_sender = std::thread([this] { m_side == Side::Client ? clientSenderThread() : echoSenderThread(); });
    } catch (const std::system_error&) {
        kRemoteLog.caught("no thread for the echo test's sender");
        return fail();  // no thread could be had
    }
    return true;
}

void NetTestContext::requestStop() {
    m_stop.store(true);
    if (m_wake) m_wake->set();
}

void NetTestContext::teardown() {
    if (!m_running.load() && !m_receiver.joinable() && !m_sender.joinable()) return;
    m_running.store(false);
    m_stop.store(true);
    if (m_displayEvent) m_displayEvent->set();
    if (m_wake) m_wake->set();
    joinWithin(m_sender);
    joinWithin(m_receiver);
    if (m_handle != W32N_INVALID_HANDLE) {
        W32N_CancelAllReads(m_handle);
        EndOfTestCounters end;
        end.read(m_handle, &m_controlOv);
        W32N_CloseAdapter(m_handle);
        m_handle = W32N_INVALID_HANDLE;
    }
    for (PacketRecvRecord* r : m_records) {
        r->tag = 0;
        delete r;
    }
    m_records.clear();
    clear();
}

void NetTestContext::clear() {
    m_sink = nullptr;
    m_handle = W32N_INVALID_HANDLE;
    m_sendOv = W32N_OVERLAPPED{};
    m_controlOv = W32N_OVERLAPPED{};
    m_sendEvent.reset();
    m_controlEvent.reset();
    m_wake.reset();
    m_readsPosted.reset();
    m_displayEvent.reset();
    m_echoReady.store(false);
    m_wakes.store(0);
    m_wakesSeen = 0;
    m_spinNs = 0;
    std::lock_guard<std::mutex> lock(m_displayLock);
    m_display.fill(0);
    m_displayFull = false;
}

void NetTestContext::resetReadings() {
    // Kept after a test ends so its owner can read the last results; cleared by the next start.
    m_framesReceived.store(0);
    m_bytesReceived.store(0);
    m_sendsCompleted.store(0);
    m_sendsOutstanding.store(0);
    m_oversized.store(0);
    m_readsResting.store(0);
    m_adapterLost.store(false);
    std::lock_guard<std::mutex> lock(m_rttLock);
    m_rttUs.clear();
}

// ---- receive side ----

bool NetTestContext::postRead(PacketRecvRecord* r) {
    std::memcpy(r->buffer + W32N_RECV_CAPACITY, &r->capacity, 4);
    return W32N_PacketReadEx(m_handle, r->buffer, &r->count, &r->ov, readRoutine()) != 0;
}

void NetTestContext::receiveThread() {
    const bool server = m_side == Side::Server;
    EventPtr sleeper = createEvent(false, false);  // never set: alertable one-second sleeps
    if (!m_displayEvent || !sleeper) {
        // start sees no records and reports the failure itself.
        m_stop.store(true);
        m_readsPosted->set();
        return;
    }
    try {
        m_records.reserve(kReceiveRecords);
        for (std::uint32_t i = 0; i < kReceiveRecords; ++i) {
            auto* r = new PacketRecvRecord();
            r->owner = this;
            r->ov.OffsetHigh = reinterpret_cast<std::uintptr_t>(r);
            m_records.push_back(r);
        }
    } catch (const std::bad_alloc&) {
        // No records, no test: start sees the reads never posted and undoes everything (the
        // records had so far included), without a notification.
        m_readsPosted->set();
        return;
    }
    m_recordsReady.store(true);
    if (server) {
        m_server->listen();
        notify(n::Status, n::StatusWaiting);
    }
    for (PacketRecvRecord* r : m_records)
        if (!postRead(r)) {
            (void)W32N_GetLastError();
            m_readsResting.fetch_add(1);
        }
    m_readsPosted->set();

    IClock& clock = platform().clock();
    std::uint64_t nextIdleCheck = clock.nowMs() + 1000;
    while (!m_stop.load()) {
        waitForSingleObject(*sleeper, 1000, true);
        if (m_readsResting.load() >= m_records.size() && !m_stop.load()) {
            // Nothing can arrive any more: waiting on would leave the test running deaf until
            // Stop. It ends as a failure of this thread, and the owner tears it down.
            m_adapterLost.store(true);
            m_stop.store(true);
            notify(n::Status, server ? n::StatusFailed : n::StatusWaiting);
            return;
        }
        if (server && clock.nowMs() >= nextIdleCheck) {
            nextIdleCheck += 1000;
            if (m_server->idleSecond()) {
                notify(n::ServerClientLost, 0);
                notify(n::Status, n::StatusWaiting);
            }
        }
    }

    if (m_abandon.load()) {
        W32N_CancelAllReads(m_handle);
        return;
    }
    if (!server) {
        // Echoes of the last frames still land during this second.
        sleepEx(1000, true);
        SetPacketFilter(m_handle, &m_controlOv, 0);
        W32N_CancelAllReads(m_handle);
        std::uint8_t stop[kStopLength];
        sendSync(stop, m_client->stopFrame(stop), 5000, m_controlOv);
        m_client->setIdle();
        const ClientCounters c = m_client->counters();
        notify(n::ClientBack, c.back);
        notify(n::ClientErrors, c.errors);
        notify(n::ClientSent, c.sent);
        notify(n::ClientFinished, 0);
    } else {
        SetPacketFilter(m_handle, &m_controlOv, 0);
        W32N_CancelAllReads(m_handle);
        m_server->setIdle();
        notify(n::ServerEchoes, m_server->counters().echoes);
        notify(n::ServerFinished, 0);
    }
}

void NetTestContext::onRead(PacketRecvRecord* r, std::uint32_t error) {
    const std::uint8_t* frame = r->buffer + W32N_RECV_HEADER_SIZE;
    const std::uint32_t length = std::min(get32(r->buffer + W32N_RECV_LENGTH), kReadCapacity);
    if (error == kErrorMoreData || (error == 0 && get32(r->buffer + W32N_RECV_IGNORE) != 0)) {
        // Longer than any test frame: not ours. The read goes back to work rather than being
        // lost, or a burst of such frames would leave the side deaf.
        m_oversized.fetch_add(1, std::memory_order_relaxed);
    } else if (error != 0) {
        m_readsResting.fetch_add(1);  // the adapter is gone or the read was refused: this record rests
        return;
    } else {
        m_framesReceived.fetch_add(1, std::memory_order_relaxed);
        m_bytesReceived.fetch_add(length, std::memory_order_relaxed);
        if (m_side == Side::Client) {
            switch (m_client->onFrame(frame, length)) {
                case ClientProtocol::Step::Connected:
                    m_lastServerMac = m_client->serverMac();
                    handOver(frame, length, n::ClientConnected);
                    wake();
                    break;
                case ClientProtocol::Step::Echo:
                    recordRoundTrip(sequenceOf(frame));
                    wake();
                    break;
                case ClientProtocol::Step::Uncounted:  // its frame's first echo woke the sender
                case ClientProtocol::Step::Ignored:
                    break;
            }
        } else {
            std::uint8_t reply[kReplyLength];
            std::size_t replyLength = 0;
            switch (m_server->onFrame(frame, length, reply, &replyLength)) {
                case ServerProtocol::Step::Connected:
                    handOver(frame, length, n::ServerClientConnected);
                    sendSync(reply, replyLength, 5000, m_controlOv);
                    break;
                case ServerProtocol::Step::ClientStopped:
                    notify(n::ServerClientStopped, 0);
                    notify(n::Status, n::StatusWaiting);
                    break;
                case ServerProtocol::Step::Echo:
                    if (m_echoReady.load()) {
                        if (PacketSendRecord* s = newSendRecord(length)) {
                            m_server->echoFor(s->frame, frame, length);
                            queueEcho(s);
                            wake();
                        }
                    }
                    break;
                case ServerProtocol::Step::Ignored:
                    break;
            }
        }
    }
    if (!m_stop.load() && !postRead(r)) m_readsResting.fetch_add(1);
}

void NetTestContext::handOver(const std::uint8_t* frame, std::size_t length, int code) {
    if (m_displayEvent && waitForSingleObject(*m_displayEvent, 500) == WaitObject0) {
        std::lock_guard<std::mutex> lock(m_displayLock);
        m_display.fill(0);
        const std::size_t end = std::min<std::size_t>(length, kDetailsOffset + kDetailsLength);
        if (end > kDetailsOffset) std::memcpy(m_display.data(), frame + kDetailsOffset, end - kDetailsOffset);
        m_displayFull = true;
        m_displayEvent->reset();
    }
    notify(code, 0);
}

bool NetTestContext::takeDetails(std::array<std::uint8_t, kDetailsLength>& out) {
    bool had = false;
    {
        std::lock_guard<std::mutex> lock(m_displayLock);
        had = m_displayFull;
        std::memcpy(out.data(), m_display.data(), kDetailsLength);
        m_display.fill(0);
        m_displayFull = false;
    }
    releaseDetails();
    return had;
}

void NetTestContext::releaseDetails() {
    EventPtr e = m_displayEvent;
    if (e) e->set();
}

// ---- sending ----

PacketSendRecord* NetTestContext::newSendRecord(std::uint32_t length) {
    if (m_handle == W32N_INVALID_HANDLE || length > kMaxFrame) return nullptr;
    auto* s = new (std::nothrow) PacketSendRecord();
    if (!s) return nullptr;
    s->owner = this;
    s->length = length;
    s->event = createEvent(true, false);
    s->ov.hEvent = s->event.get();
    s->ov.OffsetHigh = reinterpret_cast<std::uintptr_t>(s);
    std::memcpy(s->frame + 6, m_self.mac.data(), 6);
    s->frame[12] = static_cast<std::uint8_t>(kTestType >> 8);
    s->frame[13] = static_cast<std::uint8_t>(kTestType);
    return s;
}

void NetTestContext::freeSendRecord(PacketSendRecord* s) {
    if (!s || s->tag != kSendTag) return;
    s->tag = 0;
    delete s;
}

bool NetTestContext::sendAsync(PacketSendRecord* s) {
    m_sendsOutstanding.fetch_add(1, std::memory_order_relaxed);
    if (W32N_PacketSendEx(m_handle, s->frame, s->length, &s->sent, &s->ov, sendRoutine())) return true;
    // Only a pending send completes later. A refusal without an error pending has queued no
    // completion either: counting it as sent would leave its record and counts waiting forever.
    if (W32N_GetLastError() == err::IoPending) return true;
    m_sendsOutstanding.fetch_sub(1, std::memory_order_relaxed);
    freeSendRecord(s);
    return false;
}

void NetTestContext::onSent(PacketSendRecord* s) {
    m_sendsCompleted.fetch_add(1, std::memory_order_relaxed);
    m_sendsOutstanding.fetch_sub(1, std::memory_order_relaxed);
    if (m_side == Side::Server) m_server->echoSent();
    freeSendRecord(s);
}

void NetTestContext::sendSync(const std::uint8_t* frame, std::size_t length, DWORD pendingWaitMs, W32N_OVERLAPPED& ov) {
    std::uint32_t sent = 0;
    // The receive thread sends its reply from inside a read's completion routine: its wait
    // must not run further completions nested inside this one.
    const bool alertable = &ov == &m_sendOv;
    if (!W32N_PacketSend(m_handle, frame, static_cast<std::uint32_t>(length), &sent, &ov) &&
        W32N_GetLastError() == err::IoPending && ov.hEvent)
        waitForSingleObject(*ov.hEvent, pendingWaitMs, alertable);
}

void NetTestContext::wake() {
    // The count first: a sender that looks at it before the event is set still sees the wake.
    m_wakes.fetch_add(1);
    m_wake->set();
    // A sender asleep on this processor is woken behind this thread, which still has the
    // rest of the frame's work ahead: let it send first, so that work overlaps the frame's
    // flight instead of delaying it. (A sender spinning for its wake needs no yield.)
    if (m_senderAsleep.load(std::memory_order_relaxed)) sched_yield();
}

bool NetTestContext::takeWake() {
    const std::uint32_t now = m_wakes.load();
    if (now == m_wakesSeen) return false;
    m_wakesSeen = now;
    return true;
}

DWORD NetTestContext::waitForWake() {
    // The completions of this thread's own sends run first, in a brief alertable wait; the
    // wait for the next frame itself is not alertable, so the receive thread alone watches
    // the wire and handles an arriving frame at once instead of a sender reading it and
    // handing it over.
    sleepEx(0, true);
    if (m_spinNs > 0) {
        // The answer to the frame just sent usually comes within tens of microseconds: looking
        // for it that long costs less than sleeping and being woken on another processor.
        const std::int64_t end = hostNowNs() + m_spinNs;
        do {
            if (takeWake() || m_stop.load(std::memory_order_relaxed)) return WaitObject0;
            for (int i = 0; i < 16; ++i) spinPause();
        } while (hostNowNs() < end);
    }
    IClock& clock = platform().clock();
    const std::uint64_t deadline = clock.nowMs() + 1000;
    for (;;) {
        // Reset, look, then sleep: a wake after the reset sets the event again, one before it
        // shows in the count. A set left over from a wake taken by the count only makes the
        // wait return early, and it goes back to sleep for the rest of its second.
        m_wake->reset();
        if (takeWake() || m_stop.load()) return WaitObject0;
        const std::uint64_t now = clock.nowMs();
        if (now >= deadline) return WaitTimeout;
        m_senderAsleep.store(true, std::memory_order_relaxed);
        const DWORD r = waitForSingleObject(*m_wake, static_cast<DWORD>(deadline - now), false);
        m_senderAsleep.store(false, std::memory_order_relaxed);
        if (takeWake() || m_stop.load()) return WaitObject0;
        if (r != WaitObject0) return r;
    }
}

void NetTestContext::waitForOwnSends() {
    // Completions of this thread's sends run only in its own alertable waits.
    IClock& clock = platform().clock();
    const std::uint64_t end = clock.nowMs() + 1000;
    while (m_sendsOutstanding.load() > 0 && clock.nowMs() < end) sleepEx(10, true);
}

void NetTestContext::recordRoundTrip(std::uint32_t sequence) {
    if (!m_sendTimes) return;
    const std::int64_t sentAt = m_sendTimes[sequence % kSendTimes].exchange(0, std::memory_order_relaxed);
    if (sentAt == 0) return;
    const double us = static_cast<double>(hostNowNs() - sentAt) / 1000.0;
    std::lock_guard<std::mutex> lock(m_rttLock);
    m_rttUs.push_back(us);
}

void NetTestContext::clientSenderThread() {
    m_spinNs = spinWindowNs();
    ClientProtocol& p = *m_client;
    std::uint8_t discovery[kDiscoveryLength];
    notify(n::ClientSearching, 0);
    sendSync(discovery, p.start(discovery), 500, m_sendOv);
    while (!m_stop.load()) {
        const DWORD r = waitForWake();
        if (m_stop.load()) break;
        const int state = p.state();
        if (state == Searching) {
            if (r == WaitObject0) continue;
            const std::size_t len = p.searchAgain(discovery);
            if (len) sendSync(discovery, len, 500, m_sendOv);
            if (p.searchExhausted()) {
                p.setIdle();
                m_stop.store(true);
                notify(n::ClientNoServer, 0);
                break;
            }
        } else if (state == Connected) {
            PacketSendRecord* s = newSendRecord(p.frameSize());
            if (!s) continue;
            p.nextTestFrame(s->frame);
            const std::uint32_t seq = p.counters().sequence;
            m_sendTimes[seq % kSendTimes].store(hostNowNs(), std::memory_order_relaxed);
            if (!sendAsync(s)) {
                m_sendTimes[seq % kSendTimes].store(0, std::memory_order_relaxed);
                p.sendRefused();
            }
        }
    }
    waitForOwnSends();
}

// ---- server echo queue ----

void NetTestContext::queueEcho(PacketSendRecord* s) {
    std::lock_guard<CriticalSection> lock(m_queueLock);
    PacketSendRecord* head = m_queueHead;
    s->prev = head->prev;
    s->next = head;
    head->prev->next = s;
    head->prev = s;
}

PacketSendRecord* NetTestContext::takeEcho() {
    std::lock_guard<CriticalSection> lock(m_queueLock);
    PacketSendRecord* head = m_queueHead;
    PacketSendRecord* first = head->next;
    if (first == head) return nullptr;
    head->next = first->next;
    first->next->prev = head;
    first->next = first->prev = first;
    return first;
}

void NetTestContext::echoSenderThread() {
    const bool raised = raiseToHighestPriority() != "normal";
    // A raised thread that spins keeps the ordinary receive thread that would wake it off its
    // processor: it sleeps at once (and, raised, is woken at once).
    m_spinNs = raised ? 0 : spinWindowNs();
    PacketSendRecord sentinel;
    sentinel.tag = 0;
    {
        std::lock_guard<CriticalSection> lock(m_queueLock);
        m_queueHead = &sentinel;
    }
    m_echoReady.store(true);
    while (!m_stop.load()) {
        // The wait resets the event before it looks at the queue: an echo queued while the
        // queue is drained wakes the sender again.
        if (waitForWake() != WaitObject0) continue;
        while (!m_stop.load()) {
            PacketSendRecord* s = takeEcho();
            if (!s) break;
            sendAsync(s);
        }
    }
    m_echoReady.store(false);
    waitForOwnSends();
    while (PacketSendRecord* s = takeEcho()) freeSendRecord(s);
    std::lock_guard<CriticalSection> lock(m_queueLock);
    m_queueHead = nullptr;
}

// ---- readings for the owner ----

ClientCounters NetTestContext::clientCounters() const {
    return m_client ? m_client->counters() : ClientCounters{};
}
ServerCounters NetTestContext::serverCounters() const {
    return m_server ? m_server->counters() : ServerCounters{};
}

int NetTestContext::protocolState() const {
    if (m_client) return m_client->state();
    if (m_server) return m_server->state();
    return Idle;
}

RuntimeStats NetTestContext::stats() const {
    RuntimeStats s;
    s.framesReceived = m_framesReceived.load();
    s.bytesReceived = m_bytesReceived.load();
    s.sendsCompleted = m_sendsCompleted.load();
    s.sendsOutstanding = m_sendsOutstanding.load();
    s.framesIgnored = m_client ? m_client->ignored() : m_server ? m_server->ignored() : 0;
    s.framesOversized = m_oversized.load();
    s.adapterLost = m_adapterLost.load();
    return s;
}

std::vector<double> NetTestContext::roundTripsUs() const {
    std::lock_guard<std::mutex> lock(m_rttLock);
    return m_rttUs;
}

std::string raiseToHighestPriority() {
    // Time-critical is the top of the ordinary time-sharing priorities, not a realtime class: a
    // realtime echo sender is woken on whichever processor it last ran on, ahead of everything
    // there, and measured at half the echo rate of one at the top ordinary priority. A
    // thread's nice value on Linux is its own: lower it as far as the host lets us.
    const pid_t tid = static_cast<pid_t>(::gettid());
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    for (int nice = -20; nice < current; ++nice)
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return "nice " + std::to_string(nice);
    return "normal";
}

}  // namespace qora::nettest
