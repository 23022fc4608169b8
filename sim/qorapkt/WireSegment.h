#pragma once
// A virtual wire segment: a folder of Unix datagram sockets under $QORA_WIRE_DIR
// (default $XDG_RUNTIME_DIR/qora-wire, else /tmp/qora-wire-<uid>)/<segment>/, one per
// attached process or tap; the folders are the user's own (mode 0700), others' are refused. A frame
// sent on the segment goes to every other socket in the folder, so every process of
// every machine cabled to the segment sees it.
//
// Datagram: 32-byte header (magic "QWR2", header size, flags, frame length, sending
// adapter's identity, sender id, sequence, checksum of the header), then the frame bytes. Anything
// else arriving on a socket is dropped and counted.

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sync.h"

namespace qora::pkt {

struct WireFrame {
    std::uint64_t sourceAdapter = 0;  // identity hash of the sending adapter (machine + service)
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t senderId = 0;  // the sending attachment (0 from older senders)
    std::uint32_t sequence = 0;
    // Names this datagram on the wire: each receiving process sees the same key.
    std::uint64_t key() const { return senderId ? (std::uint64_t{senderId} << 32) | sequence : 0; }
};

// Encodes/decodes the datagram format; decode returns false for anything malformed.
std::vector<std::uint8_t> encodeWireDatagram(std::uint64_t sourceAdapter, std::uint32_t sequence,
                                             const std::uint8_t* frame, std::uint32_t length);
// Same, into out (room for 32 + length bytes) and with the sender's id; returns the size.
std::size_t encodeWireDatagramInto(std::uint8_t* out, std::uint64_t sourceAdapter, std::uint32_t senderId,
                                   std::uint32_t sequence, const std::uint8_t* frame, std::uint32_t length);
bool decodeWireDatagram(const std::uint8_t* dgram, std::size_t size, WireFrame& out);

std::string wireRoot();
// Segment names become folder names: letters, digits, '-', '_' and '.', not starting with '.'.
bool validSegmentName(const std::string& name);

// A socket attached to one segment.
class WireEndpoint {
public:
    // prefix: file-name prefix of the socket ("p" for drivers, "tap" for taps).
    static std::unique_ptr<WireEndpoint> open(const std::string& segment, const std::string& prefix);
    ~WireEndpoint();

    // Sends one datagram to every other socket of the segment. False when none could be sent to
    // for a reason other than the peer being gone.
    bool broadcast(const std::uint8_t* dgram, std::size_t size);
    // Waits up to timeoutNs (< 0: forever) for a datagram; returns its size, 0 on timeout,
    // -1 when the endpoint was shut down.
    // buffer nullptr: only waits until a datagram is there (returns 1).
    long receive(std::uint8_t* buffer, std::size_t capacity, long long timeoutNs);
    // Waits for a datagram or shutdown: 1 datagram there, 0 timeout, -1 shut down.
    long waitReadable(int timeoutMs);
    // Takes one datagram if there is one; 0 when none.
    long tryReceive(std::uint8_t* buffer, std::size_t capacity);
    // Waits for one datagram and takes it, for as long as the receive timeout (setReceiveTimeout)
    // allows: its size (longer than capacity: dropped and counted, -1), 0 for an empty one, -1
    // on timeout or interruption.
    long receiveWaiting(std::uint8_t* buffer, std::size_t capacity);
    bool setReceiveTimeout(long long ns);
    // Takes up to count datagrams waiting now, in one call: datagram i goes to
    // buffers + i * each of the batch (set up once by prepareBatch), its size to sizes[i]
    // (-1: longer than each, dropped and counted). Returns how many were taken.
    struct ReceiveBatch {
        static constexpr int kMax = 32;
        mmsghdr msgs[kMax];
        iovec iov[kMax];
    };
    static void prepareBatch(ReceiveBatch& batch, std::uint8_t* buffers, std::size_t each);
    int tryReceiveMany(ReceiveBatch& batch, int count, long* sizes);
    int fd() const { return m_fd; }
    void shutdown();
    const std::string& path() const { return m_path; }

private:
    WireEndpoint() = default;
    void refreshPeers();
    void announce();

    std::string m_dir, m_path, m_name;
    int m_fd = -1;
    int m_wake = -1;  // eventfd that ends a blocked receive
    // The segment's attachment count, shared by every process on the segment (a mapped file
    // in the folder): bumped on every attach and detach, so a sender rereads the folder only
    // when it changed, and sees a new attachment as soon as its open returned.
    std::atomic<std::uint64_t>* m_generation = nullptr;
    std::mutex m_sendMutex;  // guards the peer cache
    // A socket connected to each peer: sending on it skips the path lookup of every sendto.
    struct Peer {
        std::string path;
        int fd = -1;
    };
    std::vector<Peer> m_peers;
    void dropPeer(std::size_t i, bool removeFile);
    std::uint64_t m_seenGeneration = ~std::uint64_t{0};
};

// This process's attachment to a segment: one receiving thread handing decoded frames to
// a listener. Created on first use, kept for the process's life.
class WireSegment {
public:
    using Listener = std::function<void(const WireFrame&)>;
    static WireSegment* get(const std::string& segment);  // nullptr when the socket cannot be made

    void setListener(Listener l);
    // A key for the next frame sent (see WireFrame::key); send it with that key.
    std::uint64_t nextKey();
    bool send(std::uint64_t sourceAdapter, std::uint64_t key, const std::uint8_t* frame, std::uint32_t length);
    ~WireSegment();

private:
    explicit WireSegment(std::unique_ptr<WireEndpoint> ep);
    void run();
    // Takes what waits on the socket, at most `most` datagrams (1, or kBatch: all there is).
    void drain(int most);
    // Hands one datagram taken off the socket to the listener; drain's lock held.
    void take(const std::uint8_t* dgram, long size);
    // A waiting thread asleep on the socket itself (see DirectSource), woken by an empty
    // datagram from this process (an empty datagram is never a frame: it is ignored).
    class Direct;
    void receiveDirect(long long timeoutNs);
    void poke();
    int m_pokeFd = -1;
    std::string m_selfPath;
    long long m_receiveTimeoutNs = 0;  // the socket's receive timeout (0: none); guarded by m_drainMutex

    std::unique_ptr<WireEndpoint> m_endpoint;
    std::mutex m_listenerMutex;
    std::vector<std::unique_ptr<Listener>> m_listeners;  // every listener ever set; guarded by m_listenerMutex
    std::atomic<const Listener*> m_listener{nullptr};    // the current one
    std::atomic<std::uint32_t> m_sequence{0};
    std::uint32_t m_senderId = 1;
    static constexpr int kBatch = 16;
    // How long no thread of the process must have waited alertably before the segment's own
    // thread serves the socket. Threads that wait in a loop leave their wait for a moment
    // between frames; a longer spell wakes the segment's thread less often meanwhile.
    static constexpr int kServeAfterMs = 5;
    static constexpr std::size_t kSlot = 9216;  // more than any valid datagram
    std::mutex m_drainMutex;                    // one thread takes datagrams off the socket at a time
    std::vector<std::uint8_t> m_buffer;         // guarded by m_drainMutex
    WireEndpoint::ReceiveBatch m_batch;         // over m_buffer; guarded by m_drainMutex
    int m_source = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Malformed datagrams dropped by this process.
std::atomic<std::uint64_t>& malformedDropped();

}  // namespace qora::pkt
