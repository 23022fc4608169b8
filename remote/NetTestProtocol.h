#pragma once
// The two sides of the echo test as state machines over frames, without threads or I/O:
// the runtime feeds them what the driver delivers and sends what they build.
//
// Threads: onFrame runs on the receive thread; the client's frame builders on its sender
// thread. State and counters are atomics read by the other threads and the panel; the
// peer's MAC is written before the state that publishes it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "remote/NetTestFrames.h"

namespace qora::nettest {

enum State : int { Idle = 0, Searching = 1, Waiting = 1, Connected = 2 };

// back counts each test frame once, by its sequence: a second echo of a frame is a duplicate,
// a first echo that comes after the echo of a later frame is also out of order. An echo whose
// sequence this run cannot have sent (0, or above the last one sent) came back damaged: it is
// back and an error. Lost is sent - back (what never came back).
struct ClientCounters {
    std::uint32_t sequence = 0, sent = 0, back = 0, errors = 0;
    std::uint32_t duplicates = 0, outOfOrder = 0;
    std::uint32_t lost() const { return sent > back ? sent - back : 0; }
};

class ClientProtocol {
public:
    static constexpr int kMaxDiscoveries = 30;

    // How far back (in sequence numbers) the client tells a late echo from a duplicate: far
    // more frames than are ever in flight, since each echo paces the next frame.
    static constexpr std::uint32_t kSeenWindow = 1u << 16;

    enum class Step { Ignored, Connected, Echo, Uncounted };

    explicit ClientProtocol(const Identity& self, std::uint16_t frameSize = kClientFrameSize)
        : m_self(self), m_frameSize(frameSize) {}

    // Receive side. A valid reply while searching connects; a valid echo while connected
    // counts once per sequence (corrupt tells whether its payload came back wrong); a further
    // echo of the same sequence (or one too late to tell) is Uncounted, one of a sequence never sent is ignored.
    Step onFrame(const std::uint8_t* frame, std::size_t length, bool* corrupt = nullptr);

    // Sender side. start: state Searching, the first discovery built.
    std::size_t start(std::uint8_t* out);
    // A second without a reply: the next discovery, or 0 when the last one has been sent
    // (the state is then Idle and the search is over).
    std::size_t searchAgain(std::uint8_t* out);
    bool searchExhausted() const { return m_discoveries >= kMaxDiscoveries; }
    // The next test frame (sequence and Packets Send counted first).
    std::size_t nextTestFrame(std::uint8_t* out);
    // The driver refused the frame just built: take its counts back.
    void sendRefused();
    std::size_t stopFrame(std::uint8_t* out) const;
    // Before start: the server found by an earlier run, where a stop frame goes if none answers.
    void rememberServer(const Mac& mac) { m_serverMac = mac; }

    int state() const { return m_state.load(std::memory_order_acquire); }
    void setIdle() { m_state.store(Idle, std::memory_order_release); }
    ClientCounters counters() const;
    std::uint32_t ignored() const { return m_ignored.load(std::memory_order_relaxed); }
    const Mac& serverMac() const { return m_serverMac; }  // valid once Connected
    const Identity& self() const { return m_self; }
    std::uint16_t frameSize() const { return m_frameSize; }

private:
    Identity m_self;
    std::uint16_t m_frameSize;
    std::atomic<int> m_state{Idle};
    int m_discoveries = 0;  // sender thread only
    Mac m_serverMac{};      // written before m_state becomes Connected
    std::atomic<std::uint32_t> m_sequence{0}, m_sent{0}, m_back{0}, m_errors{0}, m_ignored{0};
    std::atomic<std::uint32_t> m_duplicates{0}, m_outOfOrder{0};
    // Receive thread only: which of the last kSeenWindow sequences came back (bit seq mod
    // window), up to the highest sequence back so far.
    Step countEcho(std::uint32_t sequence);
    std::array<std::uint64_t, kSeenWindow / 64> m_seen{};
    std::uint32_t m_highestBack = 0;
};

struct ServerCounters {
    std::uint32_t echoes = 0, errors = 0;
};

class ServerProtocol {
public:
    static constexpr int kIdleLimitSeconds = 5;

    enum class Step { Ignored, Connected, Echo, ClientStopped };

    explicit ServerProtocol(const Identity& self) : m_self(self) {}

    void listen() { m_state.store(Waiting, std::memory_order_release); }
    // Connected: the reply to send is in reply (room for kReplyLength), replyLength set.
    // Echo: the caller builds the echo with echoFor.
    Step onFrame(const std::uint8_t* frame, std::size_t length, std::uint8_t* reply = nullptr,
                 std::size_t* replyLength = nullptr);
    std::size_t echoFor(std::uint8_t* out, const std::uint8_t* frame, std::size_t length) const;
    void echoSent() { m_echoes.fetch_add(1, std::memory_order_relaxed); }
    // Once a second: true when the connected client has been silent for the idle limit and
    // is dropped (state back to Waiting, counters kept).
    bool idleSecond();

    int state() const { return m_state.load(std::memory_order_acquire); }
    void setIdle() { m_state.store(Idle, std::memory_order_release); }
    ServerCounters counters() const {
        return {m_echoes.load(std::memory_order_relaxed), m_errors.load(std::memory_order_relaxed)};
    }
    std::uint32_t ignored() const { return m_ignored.load(std::memory_order_relaxed); }
    const Mac& clientMac() const { return m_clientMac; }  // receive thread
    const Identity& self() const { return m_self; }

private:
    Identity m_self;
    std::atomic<int> m_state{Idle};
    Mac m_clientMac{};  // receive thread only
    std::atomic<std::uint32_t> m_echoes{0}, m_errors{0}, m_ignored{0};
    std::uint32_t m_lastEchoes = 0;  // receive thread only
    int m_idleSeconds = 0;           // receive thread only
};

}  // namespace qora::nettest
