#include "sim/qorapkt/WireSegment.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "platform/PrivateFiles.h"
#include "platform/Sync.h"

namespace qora::pkt {

namespace {

constexpr std::uint32_t kMagic = 0x32525751;  // "QWR2"
constexpr std::uint16_t kHeaderSize = 32;
// Jumbo frames of up to 9014 bytes, plus an 802.1Q tag.
constexpr std::uint32_t kMaxFrame = 9018;

// A quick multiply-xor hash of the 28 header bytes before the checksum field.
std::uint32_t headerChecksum(const std::uint8_t* p) {
    constexpr std::uint64_t P = 0x100000001B3ull;
    std::uint64_t w[3];
    std::uint32_t last;
    std::memcpy(w, p, 24);
    std::memcpy(&last, p + 24, 4);
    std::uint64_t h = 0xCBF29CE484222325ull ^ 0x9E3779B9u;
    h = (h ^ w[0]) * P;
    h = (h ^ w[1]) * P;
    h = (h ^ w[2]) * P;
    h = (h ^ last) * P;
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

void encodeWireHeader(std::uint8_t* d, std::uint64_t source, std::uint32_t senderId, std::uint32_t sequence,
                      std::uint32_t length) {
    put<std::uint32_t>(&d[0], kMagic);
    put<std::uint16_t>(&d[4], kHeaderSize);
    put<std::uint16_t>(&d[6], 0);
    put<std::uint32_t>(&d[8], length);
    put<std::uint64_t>(&d[12], source);
    put<std::uint32_t>(&d[20], senderId);
    put<std::uint32_t>(&d[24], sequence);
    // The checksum covers the header alone: it is what tells a datagram from garbage. Any
    // bytes are a possible frame, and every reader copes with any frame.
    put<std::uint32_t>(&d[28], headerChecksum(d));
}

std::size_t encodeWireDatagramInto(std::uint8_t* d, std::uint64_t source, std::uint32_t senderId,
                                   std::uint32_t sequence, const std::uint8_t* frame, std::uint32_t length) {
    encodeWireHeader(d, source, senderId, sequence, length);
    std::memcpy(&d[kHeaderSize], frame, length);
    return kHeaderSize + length;
}

std::vector<std::uint8_t> encodeWireDatagram(std::uint64_t source, std::uint32_t sequence, const std::uint8_t* frame,
                                             std::uint32_t length) {
    std::vector<std::uint8_t> d(kHeaderSize + length);
    encodeWireDatagramInto(d.data(), source, 0, sequence, frame, length);
    return d;
}

bool decodeWireDatagram(const std::uint8_t* d, std::size_t size, WireFrame& out) {
    if (size < kHeaderSize) return false;
    if (get<std::uint32_t>(d) != kMagic || get<std::uint16_t>(d + 4) != kHeaderSize) return false;
    const std::uint32_t length = get<std::uint32_t>(d + 8);
    if (length < 14 || length > kMaxFrame || size != kHeaderSize + length) return false;
    if (get<std::uint32_t>(d + 28) != headerChecksum(d)) return false;
    out.sourceAdapter = get<std::uint64_t>(d + 12);
    out.senderId = get<std::uint32_t>(d + 20);
    out.sequence = get<std::uint32_t>(d + 24);
    out.data = d + kHeaderSize;
    out.length = length;
    return true;
}

std::string wireRoot() {
    const char* env = std::getenv("QORA_WIRE_DIR");
    if (env && *env) return env;
    // The user's own runtime folder where the session has one; /tmp is shared with everyone.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return std::string(runtime) + "/qora-wire";
    return "/tmp/qora-wire-" + std::to_string(::getuid());
}

namespace {

// Makes (or checks) a folder of the wire: a real folder, the user's own, closed to others.
// Anyone could have made a folder of that name first (in /tmp above all) to see or send
// frames: such a folder is refused, and said so once.
bool privateWireFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    std::string problem;
    if (::lstat(path.c_str(), &st) != 0)
        problem = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        problem = "it is not a folder";
    else if (st.st_uid != ::geteuid())
        problem = "it belongs to user " + userNameOf(st.st_uid) + " (uid " + std::to_string(st.st_uid) + ")";
    else if (st.st_mode & 077)
        problem = "others may open it (mode " + std::to_string((st.st_mode >> 6) & 7) +
                  std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) + ")";
    if (problem.empty()) return true;
    static std::mutex reported;
    static std::set<std::string>* seen = new std::set<std::string>();  // guarded by reported
    std::lock_guard lock(reported);
    if (seen->insert(path).second)
        std::fprintf(stderr, "qorapkt: refusing the wire folder %s: %s\n", path.c_str(), problem.c_str());
    return false;
}

}  // namespace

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
    ep->m_dir = root + "/" + segment;
    if (!privateWireFolder(root) || !privateWireFolder(ep->m_dir)) return nullptr;
    ep->m_name =
        prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(g_endpointCounter.fetch_add(1)) + ".sock";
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
    // The generation file does not end in .sock: senders never take it for a peer.
    const std::string genPath = ep->m_dir + "/.generation";
    int gfd = openPrivateFile(genPath, O_RDWR | O_CREAT, nullptr);
    if (gfd >= 0) {
        constexpr off_t kSize = 64;
        struct stat st {};
        // Growing an empty file to its size is harmless when two processes do it at once.
        if (::fstat(gfd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_size >= kSize || ::ftruncate(gfd, kSize) == 0)) {
            void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, gfd, 0);
            if (p != MAP_FAILED) ep->m_generation = static_cast<std::atomic<std::uint64_t>*>(p);
        }
        ::close(gfd);
    }
    ep->announce();
    return ep;
}

void WireEndpoint::announce() {
    if (m_generation) m_generation->fetch_add(1);
}

WireEndpoint::~WireEndpoint() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
        announce();
    }
    if (m_wake >= 0) ::close(m_wake);
    for (auto& p : m_peers) ::close(p.fd);
    if (m_generation) ::munmap(m_generation, 64);
}

void WireEndpoint::shutdown() {
    std::uint64_t one = 1;
    if (m_wake >= 0) (void)!::write(m_wake, &one, sizeof one);
}

void WireEndpoint::refreshPeers() {
    // The folder is read again only when an attachment came or went. Without the shared
    // generation (file not mappable) it is read for every frame.
    if (m_generation) {
        const std::uint64_t g = m_generation->load();
        if (g == m_seenGeneration) return;
        m_seenGeneration = g;  // before reading: an attach meanwhile shows at the next frame
    }
    std::vector<std::string> paths;
    if (DIR* d = ::opendir(m_dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".sock") == 0 && n != m_name)
                paths.push_back(m_dir + "/" + n);
        }
        ::closedir(d);
    }
    std::vector<Peer> next;
    for (auto& p : paths) {
        auto known = std::find_if(m_peers.begin(), m_peers.end(), [&](const Peer& q) { return q.path == p; });
        if (known != m_peers.end()) {
            next.push_back(std::move(*known));
            known->fd = -1;
            continue;
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (p.size() >= sizeof(addr.sun_path)) continue;
        std::strcpy(addr.sun_path, p.c_str());
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // A process that ended without cleaning up: forget its socket.
            if (errno == ECONNREFUSED) ::unlink(p.c_str());
            ::close(fd);
            continue;
        }
        next.push_back(Peer{p, fd});
    }
    for (auto& q : m_peers)
        if (q.fd >= 0) ::close(q.fd);  // gone from the folder
    m_peers = std::move(next);
}

void WireEndpoint::dropPeer(std::size_t i, bool removeFile) {
    if (removeFile) ::unlink(m_peers[i].path.c_str());
    ::close(m_peers[i].fd);
    m_peers.erase(m_peers.begin() + static_cast<long>(i));
}

bool WireEndpoint::broadcast(const std::uint8_t* dgram, std::size_t size) {
    std::lock_guard lock(m_sendMutex);
    refreshPeers();
    bool ok = true;
    for (std::size_t i = 0; i < m_peers.size();) {
        const int fd = m_peers[i].fd;
        // A plain send of one piece: the kernel need not gather a message.
        ssize_t n = ::send(fd, dgram, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The receiver is behind: give it a moment, then drop the frame as a busy wire would.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 5);
            n = ::send(fd, dgram, size, MSG_DONTWAIT);
        }
        if (n < 0 && (errno == ECONNREFUSED || errno == ENOENT || errno == ENOTCONN || errno == ECONNRESET)) {
            // The peer's socket is closed: forget it (and its file, should its process have
            // ended without cleaning up).
            dropPeer(i, true);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ok = false;
        ++i;
    }
    return ok;
}

long WireEndpoint::waitReadable(int timeoutMs) {
    pollfd p[2] = {{m_wake, POLLIN, 0}, {m_fd, POLLIN, 0}};
    int r = ::poll(p, 2, timeoutMs);
    if (r < 0 && errno != EINTR) return -1;
    if (r <= 0) return 0;
    if (p[0].revents) return -1;
    return p[1].revents ? 1 : 0;
}

long WireEndpoint::receiveWaiting(std::uint8_t* buffer, std::size_t capacity) {
    const ssize_t n = ::recv(m_fd, buffer, capacity, MSG_TRUNC);
    if (n < 0) return -1;
    if (static_cast<std::size_t>(n) > capacity) {
        malformedDropped().fetch_add(1);  // longer than any frame: garbage
        return -1;
    }
    return static_cast<long>(n);
}

bool WireEndpoint::setReceiveTimeout(long long ns) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ns / 1000000000);
    tv.tv_usec = static_cast<suseconds_t>((ns % 1000000000) / 1000);
    return ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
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

void WireEndpoint::prepareBatch(ReceiveBatch& batch, std::uint8_t* buffers, std::size_t each) {
    for (int i = 0; i < ReceiveBatch::kMax; ++i) {
        batch.iov[i] = {buffers + static_cast<std::size_t>(i) * each, each};
        batch.msgs[i] = {};
        batch.msgs[i].msg_hdr.msg_iov = &batch.iov[i];
        batch.msgs[i].msg_hdr.msg_iovlen = 1;
    }
}

int WireEndpoint::tryReceiveMany(ReceiveBatch& batch, int count, long* sizes) {
    if (count > ReceiveBatch::kMax) count = ReceiveBatch::kMax;
    mmsghdr* msgs = batch.msgs;
    for (int i = 0; i < count; ++i) msgs[i].msg_hdr.msg_flags = 0;
    int n;
    do n = ::recvmmsg(m_fd, msgs, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;
    for (int i = 0; i < n; ++i) {
        if (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) {
            malformedDropped().fetch_add(1);  // longer than any frame: garbage
            sizes[i] = -1;
        } else {
            sizes[i] = static_cast<long>(msgs[i].msg_len);
        }
    }
    return n;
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

class WireSegment::Direct : public DirectSource {
public:
    explicit Direct(WireSegment* s) : m_segment(s) {}
    void receive(long long timeoutNs) override { m_segment->receiveDirect(timeoutNs); }
    void poke() override { m_segment->poke(); }

private:
    WireSegment* m_segment;  // kept for the process's life
};

WireSegment::WireSegment(std::unique_ptr<WireEndpoint> ep) : m_endpoint(std::move(ep)) {
    m_buffer.resize(kBatch * kSlot);
    WireEndpoint::prepareBatch(m_batch, m_buffer.data(), kSlot);
    std::random_device rd;
    do m_senderId = rd() ^ static_cast<std::uint32_t>(::getpid());
    while (m_senderId == 0);
    // Threads waiting alertably take frames straight off the socket; the thread below
    // serves the segment while nobody does.
    // A waiting thread takes one datagram per wake-up: a frame and its answer come one at a
    // time, and a plain receive costs less than a batch that finds the socket empty after the
    // first. Anything more is still there at the thread's next look (the socket stays readable).
    // The process's only waiting thread sleeps on the socket itself; others poke it with an
    // empty datagram sent to the socket from one of the process's own.
    std::shared_ptr<DirectSource> direct;
    m_selfPath = m_endpoint->path();
    m_pokeFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_pokeFd >= 0) direct = std::make_shared<Direct>(this);
    m_source = addAlertableSource(
        m_endpoint->fd(), [this] { drain(1); }, std::move(direct));
    m_thread = std::thread([this] { run(); });
}

WireSegment::~WireSegment() {
    removeAlertableSource(m_source);
    if (m_pokeFd >= 0) ::close(m_pokeFd);
    m_stop.store(true);
    wakeAlertableIdleWaiters();
    m_endpoint->shutdown();
    if (m_thread.joinable()) m_thread.join();
}

void WireSegment::setListener(Listener l) {
    std::lock_guard lock(m_listenerMutex);
    // A replaced listener may still be running on another thread: it is kept, not freed.
    m_listeners.push_back(std::make_unique<Listener>(std::move(l)));
    m_listener.store(m_listeners.back().get());
}

std::uint64_t WireSegment::nextKey() {
    return (std::uint64_t{m_senderId} << 32) | m_sequence.fetch_add(1);
}

bool WireSegment::send(std::uint64_t source, std::uint64_t key, const std::uint8_t* frame, std::uint32_t length) {
    if (length > kMaxFrame) return false;
    // Header and frame are put together here and go out in one piece: copying a frame costs
    // less than the kernel's gathering of a two-piece message for every peer.
    std::uint8_t d[kHeaderSize + kMaxFrame];
    const std::size_t size =
        encodeWireDatagramInto(d, source, m_senderId, static_cast<std::uint32_t>(key), frame, length);
    return m_endpoint->broadcast(d, size);
}

void WireSegment::run() {
    for (;;) {
        // While threads of the process wait alertably, they take the frames off the socket
        // themselves; waking here as well would only add a context switch and a hand-over.
        // This thread sleeps until they have all been gone for a moment, then serves.
        waitForNoAlertableWatchers(m_stop, kServeAfterMs);
        if (m_stop.load()) return;
        for (;;) {
            long n = m_endpoint->waitReadable(-1);
            if (n < 0) return;
            if (n == 0) continue;
            if (alertableWatchers() > 0) break;  // the waiting thread has woken for it as well
            drain(kBatch);
        }
    }
}

void WireSegment::drain(int most) {
    // One drainer at a time keeps the frames in wire order. A batch comes in one call; fewer
    // than asked for means the socket is empty (no extra call to find out).
    std::lock_guard drainLock(m_drainMutex);
    for (;;) {
        long sizes[kBatch];
        int got;
        if (most == 1) {
            sizes[0] = m_endpoint->tryReceive(m_buffer.data(), kSlot);
            got = sizes[0] > 0 ? 1 : 0;
        } else {
            got = m_endpoint->tryReceiveMany(m_batch, kBatch, sizes);
        }
        for (int i = 0; i < got; ++i) take(m_buffer.data() + i * kSlot, sizes[i]);
        if (got < kBatch || most < kBatch) return;
    }
}

void WireSegment::take(const std::uint8_t* dgram, long size) {
    if (size <= 0) return;  // counted already (too long), or empty (a poke)
    WireFrame f;
    if (!decodeWireDatagram(dgram, static_cast<std::size_t>(size), f)) {
        malformedDropped().fetch_add(1);
        return;
    }
    if (const Listener* l = m_listener.load()) (*l)(f);
}

void WireSegment::receiveDirect(long long timeoutNs) {
    // Asleep holding the drain lock: frames stay in wire order. Another thread that finds the
    // socket readable waits for the lock only until this one has taken what made it so.
    std::lock_guard drainLock(m_drainMutex);
    if (timeoutNs >= 0) {
        constexpr long long kStep = 10'000'000;
        if (timeoutNs < kStep) return;
        // Rounded down to a step: a loop of waits with one timeout sets it once.
        if (m_receiveTimeoutNs == 0 || m_receiveTimeoutNs > timeoutNs) {
            const long long t = timeoutNs - timeoutNs % kStep;
            if (!m_endpoint->setReceiveTimeout(t)) return;
            m_receiveTimeoutNs = t;
        }
    }
    take(m_buffer.data(), m_endpoint->receiveWaiting(m_buffer.data(), kSlot));
}

void WireSegment::poke() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (m_selfPath.size() >= sizeof(addr.sun_path)) return;
    std::memcpy(addr.sun_path, m_selfPath.c_str(), m_selfPath.size() + 1);
    // A full socket needs no poke: its sleeper has plenty to wake for.
    (void)!::sendto(m_pokeFd, nullptr, 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

}  // namespace qora::pkt
