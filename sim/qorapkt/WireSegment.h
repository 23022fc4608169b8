#pragma once
// A virtual wire segment: a folder of Unix datagram sockets under $QORA_WIRE_DIR
// (default /tmp/qora-wire-<uid>)/<segment>/, one per attached process or tap. A frame
// sent on the segment goes to every other socket in the folder, so every process of
// every machine cabled to the segment sees it.
//
// Datagram: 32-byte header (magic "QWR1", header size, flags, frame length, sending
// adapter's identity, sender id, sequence, checksum), then the frame bytes. Anything
// else arriving on a socket is dropped and counted.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qora::pkt {

struct WireFrame {
    std::uint64_t sourceAdapter = 0;  // identity hash of the sending adapter (machine + service)
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

// Encodes/decodes the datagram format; decode returns false for anything malformed.
std::vector<std::uint8_t> encodeWireDatagram(std::uint64_t sourceAdapter, std::uint32_t sequence,
                                             const std::uint8_t* frame, std::uint32_t length);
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
    // Waits for the idle eventfd, shutdown and (socketToo) a datagram: 1 datagram there,
    // 0 otherwise, -1 shut down.
    long waitReadable(int idleFd, bool socketToo, int timeoutMs);
    // Takes one datagram if there is one; 0 when none.
    long tryReceive(std::uint8_t* buffer, std::size_t capacity);
    int fd() const { return m_fd; }
    void shutdown();
    const std::string& path() const { return m_path; }

private:
    WireEndpoint() = default;
    void refreshPeers();

    std::string m_dir, m_path, m_name;
    int m_fd = -1;
    int m_wake = -1;  // eventfd that ends a blocked receive
    std::mutex m_sendMutex;  // guards the peer cache
    std::vector<std::string> m_peers;
    long long m_dirStamp = -1;
    long long m_checkedNs = 0;  // when the folder was last looked at
};

// This process's attachment to a segment: one receiving thread handing decoded frames to
// a listener. Created on first use, kept for the process's life.
class WireSegment {
public:
    using Listener = std::function<void(const WireFrame&)>;
    static WireSegment* get(const std::string& segment);  // nullptr when the socket cannot be made

    void setListener(Listener l);
    bool send(std::uint64_t sourceAdapter, const std::uint8_t* frame, std::uint32_t length);
    ~WireSegment();

private:
    explicit WireSegment(std::unique_ptr<WireEndpoint> ep);
    void run();
    void drain();

    std::unique_ptr<WireEndpoint> m_endpoint;
    std::mutex m_listenerMutex;
    std::shared_ptr<Listener> m_listener;  // guarded by m_listenerMutex
    std::atomic<std::uint32_t> m_sequence{0};
    std::mutex m_drainMutex;             // one thread takes datagrams off the socket at a time
    std::vector<std::uint8_t> m_buffer;  // guarded by m_drainMutex
    int m_source = 0;
    int m_idle = -1;  // eventfd: the last alertable watcher left
    std::thread m_thread;
};

// Malformed datagrams dropped by this process.
std::atomic<std::uint64_t>& malformedDropped();

}  // namespace qora::pkt
