#include "sim/qorapkt/WireSegment.h"

#include "platform/Sync.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qora::pkt {

namespace {

constexpr std::uint32_t kMagic = 0x31525751;  // "QWR1"
constexpr std::uint16_t kHeaderSize = 32;
constexpr std::uint32_t kMaxFrame = 1514;

// A quick multiply-xor hash in four independent lanes (32 bytes a step), folded to 32 bits.
std::uint32_t checksum(const std::uint8_t* p, std::size_t n, std::uint32_t seed = 0x9E3779B9u) {
    constexpr std::uint64_t P = 0x100000001B3ull;
    std::uint64_t a = 0xCBF29CE484222325ull ^ seed, b = a + 1, c = a + 2, d = a + 3;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, 32);
        a = (a ^ w[0]) * P;
        b = (b ^ w[1]) * P;
        c = (c ^ w[2]) * P;
        d = (d ^ w[3]) * P;
    }
    std::uint64_t h = (a ^ (b >> 7)) * P ^ (c ^ (d >> 13)) * (P + 2);
    for (; i < n; ++i) h = (h ^ p[i]) * P;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

template <class T>
void put(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
template <class T>
T get(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::atomic<std::uint32_t> g_endpointCounter{0};

// Socket files of this process's segment attachments, removed when the process exits.
std::mutex g_exitMutex;
std::vector<std::pair<pid_t, std::string>>* g_exitPaths = nullptr;  // guarded by g_exitMutex

void unlinkAtExit() {
    std::lock_guard lock(g_exitMutex);
    if (g_exitPaths)
        for (auto& [pid, p] : *g_exitPaths)
            if (pid == ::getpid()) ::unlink(p.c_str());  // a forked child leaves its parent's alone
}

void removeAtExit(const std::string& path) {
    std::lock_guard lock(g_exitMutex);
    if (!g_exitPaths) {
        g_exitPaths = new std::vector<std::pair<pid_t, std::string>>();
        std::atexit(unlinkAtExit);
    }
    g_exitPaths->emplace_back(::getpid(), path);
}

}  // namespace

std::atomic<std::uint64_t>& malformedDropped() {
    static std::atomic<std::uint64_t> n{0};
    return n;
}

std::vector<std::uint8_t> encodeWireDatagram(std::uint64_t source, std::uint32_t sequence, const std::uint8_t* frame,
                                             std::uint32_t length) {
    std::vector<std::uint8_t> d(kHeaderSize + length);
    put<std::uint32_t>(&d[0], kMagic);
    put<std::uint16_t>(&d[4], kHeaderSize);
    put<std::uint16_t>(&d[6], 0);
    put<std::uint32_t>(&d[8], length);
    put<std::uint64_t>(&d[12], source);
    put<std::uint32_t>(&d[20], 0);  // reserved
    put<std::uint32_t>(&d[24], sequence);
    std::memcpy(&d[kHeaderSize], frame, length);
    put<std::uint32_t>(&d[28], checksum(&d[kHeaderSize], length, checksum(&d[0], 28)));
    return d;
}

bool decodeWireDatagram(const std::uint8_t* d, std::size_t size, WireFrame& out) {
    if (size < kHeaderSize) return false;
    if (get<std::uint32_t>(d) != kMagic || get<std::uint16_t>(d + 4) != kHeaderSize) return false;
    const std::uint32_t length = get<std::uint32_t>(d + 8);
    if (length < 14 || length > kMaxFrame || size != kHeaderSize + length) return false;
    if (get<std::uint32_t>(d + 28) != checksum(d + kHeaderSize, length, checksum(d, 28))) return false;
    out.sourceAdapter = get<std::uint64_t>(d + 12);
    out.data = d + kHeaderSize;
    out.length = length;
    return true;
}

std::string wireRoot() {
    const char* env = std::getenv("QORA_WIRE_DIR");
    if (env && *env) return env;
    return "/tmp/qora-wire-" + std::to_string(::getuid());
}

bool validSegmentName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

std::unique_ptr<WireEndpoint> WireEndpoint::open(const std::string& segment, const std::string& prefix) {
    if (!validSegmentName(segment)) return nullptr;
    std::unique_ptr<WireEndpoint> ep(new WireEndpoint());
    const std::string root = wireRoot();
    ::mkdir(root.c_str(), 0700);
    ep->m_dir = root + "/" + segment;
    ::mkdir(ep->m_dir.c_str(), 0700);
    ep->m_name = prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(g_endpointCounter.fetch_add(1)) + ".sock";
    ep->m_path = ep->m_dir + "/" + ep->m_name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (ep->m_path.size() >= sizeof(addr.sun_path)) return nullptr;
    std::strcpy(addr.sun_path, ep->m_path.c_str());
    ep->m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (ep->m_fd < 0) return nullptr;
    ::unlink(ep->m_path.c_str());
    if (::bind(ep->m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
    int buf = 4 << 20;
    ::setsockopt(ep->m_fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    ep->m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ep->m_wake < 0) return nullptr;
    return ep;
}

WireEndpoint::~WireEndpoint() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    if (m_wake >= 0) ::close(m_wake);
}

void WireEndpoint::shutdown() {
    std::uint64_t one = 1;
    if (m_wake >= 0) (void)!::write(m_wake, &one, sizeof one);
}

void WireEndpoint::refreshPeers() {
    // Looking at the folder costs a system call per frame; new peers are picked up within
    // a few milliseconds, gone ones at once (their sends fail).
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch()).count();
    if (m_dirStamp >= 0 && now - m_checkedNs < 5000000) return;
    m_checkedNs = now;
    struct stat st {};
    if (::stat(m_dir.c_str(), &st) != 0) return;
    const long long stamp = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (stamp == m_dirStamp) return;
    m_dirStamp = stamp;
    m_peers.clear();
    if (DIR* d = ::opendir(m_dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".sock") == 0 && n != m_name) m_peers.push_back(m_dir + "/" + n);
        }
        ::closedir(d);
    }
}

bool WireEndpoint::broadcast(const std::uint8_t* dgram, std::size_t size) {
    std::lock_guard lock(m_sendMutex);
    refreshPeers();
    bool ok = true;
    for (std::size_t i = 0; i < m_peers.size();) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, m_peers[i].c_str(), sizeof(addr.sun_path) - 1);
        ssize_t n = ::sendto(m_fd, dgram, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The receiver is behind: give it a moment, then drop the frame as a busy wire would.
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 5);
            n = ::sendto(m_fd, dgram, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        if (n < 0 && (errno == ECONNREFUSED || errno == ENOENT)) {
            // A process that ended without cleaning up: forget its socket.
            ::unlink(m_peers[i].c_str());
            m_peers.erase(m_peers.begin() + static_cast<long>(i));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ok = false;
        ++i;
    }
    return ok;
}

long WireEndpoint::waitReadable(int idleFd, bool socketToo, int timeoutMs) {
    pollfd p[3] = {{m_wake, POLLIN, 0}, {idleFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
    int r = ::poll(p, socketToo ? 3 : 2, timeoutMs);
    if (r < 0 && errno != EINTR) return -1;
    if (r <= 0) return 0;
    if (p[0].revents) return -1;
    if (p[1].revents) {
        std::uint64_t v;
        (void)!::read(idleFd, &v, sizeof v);
    }
    return socketToo && p[2].revents ? 1 : 0;
}

long WireEndpoint::tryReceive(std::uint8_t* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::recv(m_fd, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (static_cast<std::size_t>(n) > capacity) {
            malformedDropped().fetch_add(1);  // longer than any frame: garbage
            continue;
        }
        return static_cast<long>(n);
    }
}

long WireEndpoint::receive(std::uint8_t* buffer, std::size_t capacity, long long timeoutNs) {
    pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
    int ms = timeoutNs < 0 ? -1 : static_cast<int>((timeoutNs + 999999) / 1000000);
    for (;;) {
        int r = ::poll(p, 2, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        if (p[1].revents) return -1;
        if (!buffer) return 1;  // only waiting for a datagram
        ssize_t n = ::recv(m_fd, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) return -1;
        if (static_cast<std::size_t>(n) > capacity) {
            malformedDropped().fetch_add(1);  // longer than any frame: garbage
            continue;
        }
        return static_cast<long>(n);
    }
}

WireSegment* WireSegment::get(const std::string& segment) {
    static std::mutex m;
    static std::map<std::string, WireSegment*>* segments = nullptr;
    static pid_t owner = 0;
    std::lock_guard lock(m);
    if (!segments || owner != ::getpid()) {
        // First use, or a forked child: the parent's sockets and threads are not ours.
        segments = new std::map<std::string, WireSegment*>();
        owner = ::getpid();
    }
    // Keyed by folder: the wire folder may change between machines (tests).
    const std::string key = wireRoot() + "/" + segment;
    auto it = segments->find(key);
    if (it != segments->end()) return it->second;
    auto ep = WireEndpoint::open(segment, "p");
    if (!ep) return nullptr;
    removeAtExit(ep->path());
    auto* s = new WireSegment(std::move(ep));  // kept for the process's life
    (*segments)[key] = s;
    return s;
}

WireSegment::WireSegment(std::unique_ptr<WireEndpoint> ep) : m_endpoint(std::move(ep)) {
    m_buffer.resize(64 * 1024);
    // Threads waiting alertably take frames straight off the socket; the thread below
    // serves the segment while nobody does.
    m_idle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_source = addAlertableSource(m_endpoint->fd(), [this] { drain(); });
    m_thread = std::thread([this] { run(); });
}

WireSegment::~WireSegment() {
    removeAlertableSource(m_source);
    m_endpoint->shutdown();
    if (m_thread.joinable()) m_thread.join();
}

void WireSegment::setListener(Listener l) {
    std::lock_guard lock(m_listenerMutex);
    m_listener = std::make_shared<Listener>(std::move(l));
}

bool WireSegment::send(std::uint64_t source, const std::uint8_t* frame, std::uint32_t length) {
    auto d = encodeWireDatagram(source, m_sequence.fetch_add(1), frame, length);
    return m_endpoint->broadcast(d.data(), d.size());
}

void WireSegment::run() {
    for (;;) {
        // While threads of the process watch the socket in their alertable waits, they take
        // the frames; waking here as well would only cost a context switch. This thread
        // looks again shortly, and takes over when nobody watches any more.
        const bool watched = alertableWatchers() > 0;
        long n = m_endpoint->waitReadable(m_idle, !watched, watched ? 2 : 50);
        if (n < 0) return;
        if (n > 0) drain();
    }
}

void WireSegment::drain() {
    // One drainer at a time keeps the frames in wire order.
    std::lock_guard drainLock(m_drainMutex);
    for (;;) {
        long n = m_endpoint->tryReceive(m_buffer.data(), m_buffer.size());
        if (n <= 0) return;
        WireFrame f;
        if (!decodeWireDatagram(m_buffer.data(), static_cast<std::size_t>(n), f)) {
            malformedDropped().fetch_add(1);
            continue;
        }
        std::shared_ptr<Listener> l;
        {
            std::lock_guard lock(m_listenerMutex);
            l = m_listener;
        }
        if (l) (*l)(f);
    }
}

}  // namespace qora::pkt
