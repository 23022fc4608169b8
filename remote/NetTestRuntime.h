#pragma once
// The echo test's runtime: one process-wide context per side, its adapter handle, receive
// thread with 2048 reads outstanding, and the client's sender or the server's echo sender.
// Worker threads talk to their owner only through INetTestSink::post (code, value) and the
// display buffer handed over under the display event.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapter/driver/W32N.h"
#include "platform/Sync.h"
#include "remote/NetTestProtocol.h"

namespace qora::nettest {

enum class Side { Client, Server };

// Receives the test threads' notifications. post is called on worker threads and must only
// queue the notification for the owner's thread.
class INetTestSink {
public:
    virtual ~INetTestSink() = default;
    virtual void post(int code, std::uint32_t value) = 0;
};

struct StartParams {
    std::string serviceName;  // the adapter's service name
    Mac localMac{};
    std::array<std::uint8_t, 4> localIp{};
    std::string computerName;  // "UnKnown" when empty
    INetTestSink* sink = nullptr;
};

// Statistics kept beside the protocol's counters (not shown on the panels).
struct RuntimeStats {
    std::uint32_t framesReceived = 0;
    std::uint64_t bytesReceived = 0;
    std::uint32_t sendsCompleted = 0;
    std::uint32_t sendsOutstanding = 0;
    std::uint32_t framesIgnored = 0;    // matched no protocol step (wrong tag, id, source, short)
    std::uint32_t framesOversized = 0;  // longer than a read holds: dropped, the read posted again
    // Every read failed and rests (the adapter was removed or its driver refuses reads): the
    // side could receive nothing more, so the test ended as a failure of the receive thread.
    bool adapterLost = false;
};

struct PacketRecvRecord;
struct PacketSendRecord;

class NetTestContext {
public:
    static constexpr std::uint32_t kReceiveRecords = 2048;
    static constexpr std::uint32_t kReadCapacity = 1514;
    static constexpr DWORD kThreadWaitMs = 10000;

    static NetTestContext& client();
    static NetTestContext& server();

    // Connect (client) or Listen (server). False when this side already runs or the start
    // failed (everything undone).
    bool start(const StartParams& params);
    // The stop button: the threads end and post the final notification.
    void requestStop();
    // After the final notification (or at once when the owner goes away): ends the threads,
    // frees the records, closes the adapter and clears the context. Idempotent.
    void teardown();

    bool running() const { return m_running.load(); }
    Side side() const { return m_side; }

    // The peer's details handed over by the receive thread: copies them out, clears the
    // buffer and lets the receive side write again. False when nothing was handed over.
    bool takeDetails(std::array<std::uint8_t, kDetailsLength>& out);
    // Unblocks a receive thread waiting to hand over (the owner went away).
    void releaseDetails();

    ClientCounters clientCounters() const;
    ServerCounters serverCounters() const;
    int protocolState() const;
    RuntimeStats stats() const;
    // Client: round-trip times of the echoes of this run, in microseconds (host time).
    std::vector<double> roundTripsUs() const;

private:
    explicit NetTestContext(Side side);
    friend struct RuntimeAccess;

    void receiveThread();
    void clientSenderThread();
    void echoSenderThread();
    void onRead(PacketRecvRecord* record, std::uint32_t error);
    void onSent(PacketSendRecord* record);
    void handOver(const std::uint8_t* frame, std::size_t length, int code);
    bool postRead(PacketRecvRecord* record);
    PacketSendRecord* newSendRecord(std::uint32_t length);
    void freeSendRecord(PacketSendRecord* record);
    bool sendAsync(PacketSendRecord* record);
    void sendSync(const std::uint8_t* frame, std::size_t length, DWORD pendingWaitMs, W32N_OVERLAPPED& ov);
    void waitForOwnSends();
    DWORD waitForWake();
    void wake();
    bool takeWake();
    void notify(int code, std::uint32_t value);
    void queueEcho(PacketSendRecord* record);
    PacketSendRecord* takeEcho();
    void recordRoundTrip(std::uint32_t sequence);
    void clear();
    void resetReadings();

    const Side m_side;
    // Set by start before any thread runs, cleared by teardown after they ended.
    INetTestSink* m_sink = nullptr;
    std::string m_serviceName;
    W32N_HANDLE m_handle = W32N_INVALID_HANDLE;
    Identity m_self;
    std::unique_ptr<ClientProtocol> m_client;
    Mac m_lastServerMac{};  // the last server found in this run of the program (receive thread, between runs: owner)
    std::unique_ptr<ServerProtocol> m_server;
    W32N_OVERLAPPED m_sendOv{};     // synchronous sends of the sender thread (discovery)
    W32N_OVERLAPPED m_controlOv{};  // the receive thread's reply and stop frames, filter requests
    EventPtr m_sendEvent, m_controlEvent;
    EventPtr m_wake;                           // client sender / server echo sender
    EventPtr m_readsPosted;                    // the receive thread has its reads posted (or gave up)
    EventPtr m_displayEvent;                   // set while the display buffer may be written
    std::vector<PacketRecvRecord*> m_records;  // receive thread until it ends, then teardown
    std::thread m_receiver, m_sender;

    std::atomic<bool> m_running{false}, m_stop{false}, m_echoReady{false};
    std::atomic<bool> m_abandon{false};       // start failed: the threads end without their end steps
    std::atomic<bool> m_recordsReady{false};  // the receive thread has its records (set before m_readsPosted)
    // The sender's wakes: counted by the receive thread, taken by the sender (which alone
    // writes m_wakesSeen and m_spinNs) by spinning briefly, else by sleeping on m_wake.
    std::atomic<std::uint32_t> m_wakes{0};
    std::uint32_t m_wakesSeen = 0;
    std::int64_t m_spinNs = 0;
    std::atomic<bool> m_senderAsleep{false};  // the sender sleeps on m_wake (a hint for wake())
    std::atomic<std::uint32_t> m_framesReceived{0}, m_sendsCompleted{0}, m_sendsOutstanding{0};
    std::atomic<std::uint32_t> m_oversized{0};
    std::atomic<std::uint32_t> m_readsResting{0};  // records whose read failed and is not posted again
    std::atomic<bool> m_adapterLost{false};
    std::atomic<std::uint64_t> m_bytesReceived{0};

    // The display buffer: written by the receive thread while m_displayEvent is set, read
    // by the owner after the notification; the mutex keeps the copy itself whole.
    std::mutex m_displayLock;
    std::array<std::uint8_t, 256> m_display{};
    bool m_displayFull = false;  // guarded by m_displayLock

    // The server's echo queue: circular list with a head sentinel, guarded by m_queueLock.
    CriticalSection m_queueLock;
    PacketSendRecord* m_queueHead = nullptr;

    // Client round trips: send times by sequence (sender thread writes, receive thread reads).
    static constexpr std::size_t kSendTimes = 4096;
    std::unique_ptr<std::atomic<std::int64_t>[]> m_sendTimes;
    mutable std::mutex m_rttLock;
    std::vector<double> m_rttUs;  // guarded by m_rttLock
};

// Raises the calling thread to the highest ordinary (time-sharing) priority the host grants;
// returns a short description of what was granted ("nice -N" or "normal").
std::string raiseToHighestPriority();

}  // namespace qora::nettest
