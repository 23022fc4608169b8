/*
 * Carries window-style messages between processes of one user over Unix sockets in a private
 * "windows" folder. Each WindowEndpoint binds a socket named after its handle and then publishes a
 * title file. Its I/O thread accepts connections from the same user, reads fixed-size requests and
 * queues them. The owner runs the handler on each queued request and answers senders that wait: in
 * threaded mode that owner is a dispatch thread, in pumped mode the caller of processPending.
 * WindowSpace finds windows by scanning title files and reaches them by connecting to their
 * sockets, while g_local lets this process find its own endpoints and run handlers directly.
 */
#include "platform/WindowMessaging.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"
#include "platform/WindowMessageWire.h"

namespace qora {

namespace {

// Wire format, little-endian, fixed size: anything else on a socket is refused.
constexpr std::uint32_t RequestMagic = 0x514D5751;  // "QWMQ"
constexpr std::uint32_t ReplyMagic = 0x524D5751;    // "QWMR"
constexpr std::uint16_t ProtocolVersion = 1;
constexpr std::uint16_t KindSend = 1;
constexpr std::uint16_t KindPost = 2;
constexpr std::size_t RequestSize = WindowRequestSize;
constexpr std::size_t ReplySize = 16;
// Reply status: handled carries the handler's result, refused is sent when the handler threw, and
// queued acknowledges a post before it runs.
constexpr std::uint32_t ReplyHandled = 0;
constexpr std::uint32_t ReplyRefused = 1;
constexpr std::uint32_t ReplyQueued = 2;

// A sender that has not delivered a whole request by then is dropped (host time: this
// guards the endpoint, it is not part of the program's own timing).
constexpr int StalledConnectionMs = 2000;
// When this many connections are still mid-request, ioLoop closes the oldest to make room for a
// new one.
constexpr std::size_t MaxConnections = 32;
// One deadline in postMessage covers both writing the request and reading the acknowledgement.
constexpr int PostAckTimeoutMs = 2000;
// Requests waiting for the owner: a window that is not pumped refuses more rather than
// growing without end (each waiting send also holds a connection).
constexpr std::size_t MaxQueuedRequests = 10000;
// Counts only queued entries that hold a sender's connection; posts do not count against it.
constexpr std::size_t MaxWaitingSenders = 256;

using Request = WindowRequest;

constexpr LogCategory kLog{"winmsg"};

// Least significant byte first: 0x01020304 is stored as 04 03 02 01.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Walks from the highest byte down, shifting left each time, so it undoes put32 exactly.
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Layout: bytes 0-3 magic, 4-5 version, 6-7 kind, 8-11 msg, 12-15 a reserved zero word, 16-23
// wParam, 24-31 lParam, which adds up to RequestSize.
std::array<std::uint8_t, RequestSize> encodeRequest(const Request& r) {
    std::array<std::uint8_t, RequestSize> b{};
    put32(b.data(), RequestMagic);
    b[4] = ProtocolVersion & 0xFF;
    b[5] = ProtocolVersion >> 8;
    b[6] = r.kind & 0xFF;
    b[7] = r.kind >> 8;
    put32(b.data() + 8, r.msg);
    put32(b.data() + 12, 0);
    put64(b.data() + 16, r.wParam);
    put64(b.data() + 24, static_cast<std::uint64_t>(r.lParam));
    return b;
}

// Reads a full RequestSize bytes with no length check, so callers must pass that many. Only the
// header, the kind and the reserved word are checked; msg and the parameters may hold any value.
std::optional<Request> decodeRequest(const std::uint8_t* b) {
    if (get32(b) != RequestMagic) return std::nullopt;
    if ((b[4] | (b[5] << 8)) != ProtocolVersion) return std::nullopt;
    Request r;
    r.kind = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
    if (r.kind != KindSend && r.kind != KindPost) return std::nullopt;
    if (get32(b + 12) != 0) return std::nullopt;
    r.msg = get32(b + 8);
    r.wParam = get64(b + 16);
    r.lParam = static_cast<LPARAM>(get64(b + 24));
    return r;
}

// Sixteen bytes: magic, status, then the result as 64 bits.
std::array<std::uint8_t, ReplySize> encodeReply(std::uint32_t status, LRESULT result) {
    std::array<std::uint8_t, ReplySize> b{};
    put32(b.data(), ReplyMagic);
    put32(b.data() + 4, status);
    put64(b.data() + 8, static_cast<std::uint64_t>(result));
    return b;
}

}  // namespace

std::array<std::uint8_t, WindowRequestSize> encodeWindowRequest(const WindowRequest& request) {
    return encodeRequest(request);
}

std::optional<WindowRequest> decodeWindowRequest(const std::uint8_t* bytes, std::size_t size) {
    // The size check guards decodeRequest, which reads a fixed 32 bytes.
    if (!bytes || size != RequestSize) return std::nullopt;
    return decodeRequest(bytes);
}

namespace {

// Lowercase hex with no leading zeros, the only form parseHexHandle accepts back, so file names
// round-trip to handles.
std::string hexHandle(HWND h) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(h));
    return buf;
}

// Sixteen hex digits at most, so the value fits in 64 bits. Uppercase or any other character
// refuses the name. For example, "1a" gives 26.
std::optional<HWND> parseHexHandle(const std::string& s) {
    if (s.empty() || s.size() > 16) return std::nullopt;
    unsigned long long v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        v = (v << 4) | static_cast<unsigned>(d);
    }
    // Zero is refused because handle 0 means no window throughout.
    if (v == 0) return std::nullopt;
    return static_cast<HWND>(v);
}

// Creates each prefix up to a slash and then the whole path. The empty prefix before a leading
// slash is skipped, and existing parts are accepted. The final stat makes a plain file in the way
// a failure.
bool mkdirs(const std::string& path) {
    std::string cur;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!cur.empty() && ::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) cur += path[i];
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The window folder is this user's alone: another user must not reach the sockets, and a
// folder that someone else owns (or a link planted in its place) is not used at all.
void makePrivateFolder(const std::string& path) {
    // lstat, not stat, so a symbolic link in the folder's place fails the directory test instead
    // of being followed.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("the window folder " + path + " is not a folder");
    if (st.st_uid != ::geteuid())
        throw std::runtime_error("the window folder " + path + " belongs to user " + userNameOf(st.st_uid) + " (uid " +
                                 std::to_string(st.st_uid) + ")");
    // chmod only when group or other bits are set; an already private folder is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make the window folder " + path + " private: " + std::strerror(errno));
}

// Requests are taken from processes of the same user only.
bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED reports the credentials of the connecting process; a short or failed answer
    // counts as a stranger.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == ::geteuid();
}

// A socket address for a path of any length: long paths go through the folder's
// descriptor, since a socket address holds little more than 100 characters.
class SocketAddress {
public:
    // A path too long for sun_path, terminator included, is split at its last slash. The directory
    // is opened with O_PATH and addressed as /proc/self/fd/N/name. When the open fails or the new
    // form is still too long, ok() stays false.
    explicit SocketAddress(const std::string& path) {
        std::memset(&m_addr, 0, sizeof m_addr);
        m_addr.sun_family = AF_UNIX;
        std::string p = path;
        if (p.size() >= sizeof(m_addr.sun_path)) {
            auto slash = path.rfind('/');
            // With no slash, npos + 1 wraps to 0 below, so the whole path becomes the name inside
            // ".".
            std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
            m_dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_dirFd < 0) return;
            p = "/proc/self/fd/" + std::to_string(m_dirFd) + "/" + path.substr(slash + 1);
            if (p.size() >= sizeof(m_addr.sun_path)) return;
        }
        // Copies the terminator too; the size check above leaves room for it.
        std::memcpy(m_addr.sun_path, p.c_str(), p.size() + 1);
        m_ok = true;
    }
    // The directory descriptor must outlive every bind or connect made with this address, since
    // the /proc path names it.
    ~SocketAddress() {
        if (m_dirFd >= 0) ::close(m_dirFd);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    bool ok() const { return m_ok; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&m_addr); }
    // Passes the whole structure's size, not the length of the path in it.
    socklen_t size() const { return sizeof m_addr; }

private:
    sockaddr_un m_addr;
    int m_dirFd = -1;
    bool m_ok = false;
};

// Move-only owner of a descriptor: declaring the move operations leaves copying deleted, and reset
// or destruction closes it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : m_fd(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            m_fd = o.release();
        }
        return *this;
    }
    int get() const { return m_fd; }
    int release() {
        int f = m_fd;
        m_fd = -1;
        return f;
    }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

std::chrono::milliseconds hostMs(DWORD platformMs) {
    // The all-ones value is treated as a wait of a year.
    if (platformMs == 0xFFFFFFFF) return std::chrono::hours(24 * 365);
    try {
        // Converts the platform's milliseconds through the machine clock. The added millisecond
        // makes up for truncating the nanoseconds down.
        auto ns = platform().clock().toHost(std::chrono::milliseconds(platformMs));
        return std::chrono::duration_cast<std::chrono::milliseconds>(ns) + std::chrono::milliseconds(1);
    } catch (...) {
        kLog.caught("no machine clock, the timeout in host time");
        // Without a clock, the number is used as host milliseconds unchanged.
        return std::chrono::milliseconds(platformMs);
    }
}

// Connects to a window's socket without blocking on a full backlog.
Fd connectTo(const std::string& path) {
    SocketAddress addr(path);
    if (!addr.ok()) return {};
    // Non-blocking, so a window whose backlog is full makes connect fail with EAGAIN at once
    // instead of stalling; sendMessage reports that as a timeout.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    if (::connect(fd.get(), addr.get(), addr.size()) != 0) return {};
    return fd;
}

// Loops over partial writes, and on EAGAIN waits for writability for whatever time is left.
// MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. The 1 << 30 cap keeps the
// poll timeout within int.
bool sendAll(int fd, const std::uint8_t* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
            continue;
        }
        // A zero-byte send or any other error ends the attempt.
        return false;
    }
    return true;
}

// Reads exactly size bytes before the deadline; false on EOF, error or timeout.
bool recvAll(int fd, std::uint8_t* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // ETIMEDOUT lets callers tell a timeout from a closed or broken connection.
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    }
    return true;
}

// Empty when the file cannot be opened. Reading stops once more than 4096 bytes are held, so a
// longer file yields only a prefix, which never equals a long title.
std::string readSmallFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::string s;
    char buf[512];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
        if (s.size() > 4096) break;
    }
    return s;
}

}  // namespace

// --- registered messages ------------------------------------------------------------

UINT registerWindowMessage(const std::string& name) {
    // An empty name gets 0, outside the registered range.
    if (name.empty()) return 0;
    // FNV-1a over the lower-cased name: stable across processes and builds.
    std::uint32_t h = 2166136261u;
    for (char c : toLower(name)) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    // Folds the high bits into the low ones and keeps 14 bits, so the result lies in
    // RegisteredMessageFirst to RegisteredMessageFirst + 16383. Names that differ only in case
    // share a message, and distinct names can collide.
    return RegisteredMessageFirst + ((h ^ (h >> 14)) & 0x3FFF);
}

// --- endpoint -----------------------------------------------------------------------

struct WindowEndpoint::Impl {
    std::string windowsDir;
    std::string title;
    Handler handler;
    Mode mode;
    HWND hwnd = 0;
    std::string sockPath, titlePath;

    Fd listenFd;
    // Written once per queued request; dispatch reads it, which resets the counter.
    Fd notifyFd;             // eventfd: pumped mode's wake-up for the owner
    Fd wakeRead, wakeWrite;  // ends the I/O thread's poll
    std::thread ioThread;
    std::thread dispatchThread;
    // stopping ends the I/O and dispatch loops. closed makes shutdown run once and stops new
    // requests and further handler calls.
    std::atomic<bool> stopping{false};
    std::atomic<bool> closed{false};

    std::mutex queueMutex;
    std::condition_variable queueCv;
    struct Pending {
        Request req;
        Fd conn;  // the sender, waiting for its reply (send only)
    };
    // Guarded by queueMutex; entries with a connection are sends whose sender still waits for a
    // reply.
    std::deque<Pending> queue;

    // The thread that runs the handler. sendMessage calls the handler directly when it is called
    // from this thread.
    std::atomic<std::thread::id> ownerThread{};

    void ioLoop();
    bool enqueue(Request req, Fd conn);
    int dispatch();
    void shutdown();
};

namespace {
// Endpoints of this process by handle. An entry is added only once the threads run and removed
// first in shutdown.
std::mutex g_localMutex;
std::map<HWND, WindowEndpoint::Impl*> g_local;  // guarded by g_localMutex
std::atomic<std::uint32_t> g_windowCounter{0};
}  // namespace

// Refuses when the queue is full, or when a send would exceed the waiting senders, a count found
// by walking the queue. A refused connection is closed as the parameter goes out of scope. Both
// wake-ups are issued: the condition variable for threaded dispatch, the eventfd for a pumped
// owner.
bool WindowEndpoint::Impl::enqueue(Request req, Fd conn) {
    {
        std::lock_guard lock(queueMutex);
        if (queue.size() >= MaxQueuedRequests) return false;
        if (conn) {
            std::size_t waiting = 0;
            for (const auto& p : queue) waiting += p.conn ? 1 : 0;
            if (waiting >= MaxWaitingSenders) return false;
        }
        queue.push_back(Pending{req, std::move(conn)});
    }
    queueCv.notify_all();
    if (notifyFd) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(notifyFd.get(), &one, sizeof one);
    }
    return true;
}

// The poll array holds the wake pipe at 0, the listening socket at 1 and the connections from 2 in
// list order. The timeout is the nearest connection deadline, or none when there are no
// connections.
void WindowEndpoint::Impl::ioLoop() {
    struct Conn {
        Fd fd;
        std::array<std::uint8_t, RequestSize + 1> buf{};
        std::size_t have = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Conn> conns;
    std::vector<pollfd> fds;
    while (!stopping.load()) {
        fds.clear();
        fds.push_back({wakeRead.get(), POLLIN, 0});
        fds.push_back({listenFd.get(), POLLIN, 0});
        for (auto& c : conns) fds.push_back({c.fd.get(), POLLIN, 0});
        int timeout = -1;
        auto now = std::chrono::steady_clock::now();
        for (auto& c : conns) {
            // The added millisecond makes poll return just after a deadline, not just before it.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count() + 1;
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(std::max<long long>(left, 0));
        }
        int n = ::poll(fds.data(), fds.size(), timeout);
        // EINTR goes round again; any other poll failure ends the thread.
        if (n < 0 && errno != EINTR) break;
        if (stopping.load()) break;
        if (fds[1].revents & POLLIN) {
            // Accepts until the non-blocking listener reports nothing more, emptying the backlog
            // in one wake-up.
            for (;;) {
                Fd c(::accept4(listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
                if (!c) break;
                if (!peerIsSameUser(c.get())) continue;  // closing it tells the stranger
                // Too many idle senders at once: the oldest gives way, so a flood cannot lock others out.
                if (conns.size() >= MaxConnections) conns.erase(conns.begin());
                Conn conn;
                conn.fd = std::move(c);
                conn.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StalledConnectionMs);
                conns.push_back(std::move(conn));
            }
        }
        // Read what arrived; complete requests leave the list, bad ones are dropped.
        now = std::chrono::steady_clock::now();
        std::vector<Conn> keep;
        for (std::size_t i = 0; i < conns.size(); ++i) {
            Conn& c = conns[i];
            std::size_t idx = i + 2;
            bool drop = false;
            bool done = false;
            // Eviction during accept can shift the list against the poll array. A connection is
            // read only when its slot still holds its own descriptor; new ones wait for the next
            // round.
            if (idx < fds.size() && fds[idx].fd == c.fd.get() && (fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) {
                // One byte more than a request fits, so an oversized one is seen at once.
                ssize_t r = ::recv(c.fd.get(), c.buf.data() + c.have, c.buf.size() - c.have, 0);
                if (r > 0) {
                    c.have += static_cast<std::size_t>(r);
                    if (c.have > RequestSize) {
                        drop = true;
                    } else if (c.have == RequestSize) {
                        // A well-behaved sender sends the request and waits: any byte more is oversized.
                        std::uint8_t extra;
                        // Peeks without consuming or blocking: any byte beyond the request means
                        // an oversized write.
                        ssize_t more = ::recv(c.fd.get(), &extra, 1, MSG_PEEK | MSG_DONTWAIT);
                        if (more > 0)
                            drop = true;
                        else
                            done = true;
                    }
                } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    drop = true;
                }
            }
            // The deadline is set at accept and never extended, so a sender trickling bytes is
            // still dropped on time.
            if (!drop && !done && now >= c.deadline) drop = true;
            if (done) {
                auto req = decodeRequest(c.buf.data());
                if (!req || closed.load()) continue;  // refused: closing the socket tells the sender
                if (req->kind == KindPost) {
                    // Queued before the ack, so posts keep their order with later sends.
                    if (enqueue(*req, Fd())) {
                        auto ack = encodeReply(ReplyQueued, 0);
                        // The ack gets a short deadline and its failure is ignored; the post is
                        // queued either way.
                        sendAll(c.fd.get(), ack.data(), ack.size(), now + std::chrono::milliseconds(100));
                    }
                } else {
                    enqueue(*req, std::move(c.fd));  // refused: the connection closes unanswered
                }
                continue;
            }
            if (!drop) keep.push_back(std::move(c));
        }
        conns = std::move(keep);
        // Drains the wake pipe so the next poll does not return at once.
        if (fds[0].revents & POLLIN) {
            char b[64];
            [[maybe_unused]] auto r = ::read(wakeRead.get(), b, sizeof b);
        }
    }
}

// Records the calling thread as owner, so sends from inside the handler run directly. The whole
// queue is swapped out under the lock, so handlers run without holding it, and requests arriving
// meanwhile wait for the next call. Work left when the window closes is dropped, closing the
// senders' connections.
int WindowEndpoint::Impl::dispatch() {
    ownerThread.store(std::this_thread::get_id());
    if (notifyFd) {
        std::uint64_t v;
        [[maybe_unused]] auto r = ::read(notifyFd.get(), &v, sizeof v);
    }
    std::deque<Pending> work;
    {
        std::lock_guard lock(queueMutex);
        work.swap(queue);
    }
    int handled = 0;
    for (auto& p : work) {
        if (closed.load()) break;
        std::uint32_t status = ReplyHandled;
        LRESULT result = 0;
        try {
            // A window without a handler answers every message with 0.
            result = handler ? handler(p.req.msg, p.req.wParam, p.req.lParam) : 0;
        } catch (...) {
            kLog.caught("message handler failed, the message refused");
            status = ReplyRefused;
        }
        ++handled;
        if (p.conn) {
            auto reply = encodeReply(status, result);
            // A sender that does not take its reply within 200 ms loses it; the connection closes
            // when the work is destroyed.
            sendAll(p.conn.get(), reply.data(), reply.size(),
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
        }
    }
    return handled;
}

void WindowEndpoint::Impl::shutdown() {
    // exchange makes later calls, the constructor's cleanup and the destructor return at once.
    if (closed.exchange(true)) return;
    {
        std::lock_guard lock(g_localMutex);
        g_local.erase(hwnd);
    }
    // Unfindable first, then unreachable.
    ::unlink(titlePath.c_str());
    ::unlink(sockPath.c_str());
    stopping.store(true);
    if (wakeWrite) {
        char c = 1;
        [[maybe_unused]] auto r = ::write(wakeWrite.get(), &c, 1);
    }
    queueCv.notify_all();
    // Each join is skipped when shutdown runs on that same thread.
    if (ioThread.joinable() && ioThread.get_id() != std::this_thread::get_id()) ioThread.join();
    // A handler closing its own window cannot wait for itself; the destructor joins later.
    if (dispatchThread.joinable() && dispatchThread.get_id() != std::this_thread::get_id()) dispatchThread.join();
    // Closing the listener after the I/O thread has ended means no accept can race with it.
    listenFd.reset();
    std::lock_guard lock(queueMutex);
    queue.clear();  // waiting senders see the connection close
}

WindowEndpoint::WindowEndpoint(std::string title, Handler handler, Mode mode)
    : WindowEndpoint(platform().runtimeDir(), std::move(title), std::move(handler), mode) {}

WindowEndpoint::WindowEndpoint(const std::string& runtimeDir, std::string title, Handler handler, Mode mode)
    : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.windowsDir = runtimeDir + "/windows";
    d.title = std::move(title);
    d.handler = std::move(handler);
    d.mode = mode;
    // The title goes into a file that readSmallFile compares whole, so a newline or NUL is
    // refused.
    if (d.title.find('\n') != std::string::npos || d.title.find('\0') != std::string::npos)
        throw std::runtime_error("window title must be a single line");
    if (!mkdirs(d.windowsDir))
        throw std::runtime_error("cannot create the window folder " + d.windowsDir + ": " + std::strerror(errno));
    makePrivateFolder(d.windowsDir);

    // Process id and a serial: unique among live windows; a serial that wrapped around
    // skips the windows of this process that still live.
    {
        std::lock_guard lock(g_localMutex);
        do {
            // The serial runs 1 to 0xFFFF: a counter of 0 gives 1, and 65535 wraps back to 1. With
            // pid 0x1234 and serial 1 the handle is 0x12340001, whose files are 12340001.sock and
            // 12340001.title.
            std::uint32_t serial = g_windowCounter.fetch_add(1) % 0xFFFF + 1;
            d.hwnd = (static_cast<HWND>(::getpid()) << 16) | static_cast<HWND>(serial);
        } while (g_local.count(d.hwnd));
    }
    std::string base = d.windowsDir + "/" + hexHandle(d.hwnd);
    d.sockPath = base + ".sock";
    d.titlePath = base + ".title";
    ::unlink(d.sockPath.c_str());  // left by a process that ended with the same id

    // Non-blocking so the accept loop in ioLoop ends with EAGAIN instead of blocking.
    d.listenFd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    SocketAddress addr(d.sockPath);
    if (!d.listenFd || !addr.ok() || ::bind(d.listenFd.get(), addr.get(), addr.size()) != 0 ||
        ::listen(d.listenFd.get(), 64) != 0)
        throw std::runtime_error("cannot create the window socket " + d.sockPath + ": " + std::strerror(errno));
    ::chmod(d.sockPath.c_str(), 0600);
    // From here on a failure takes back what was made: files, threads and descriptors.
    try {
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::string("cannot create the window's wake-up pipe: ") + std::strerror(errno));
        d.wakeRead = Fd(wake[0]);
        d.wakeWrite = Fd(wake[1]);
        // Until dispatch is first called, the constructing thread counts as owner.
        if (mode == Mode::Pumped) {
            d.notifyFd = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
            if (!d.notifyFd)
                throw std::runtime_error(std::string("cannot create the window's notifier: ") + std::strerror(errno));
            d.ownerThread.store(std::this_thread::get_id());
        }

        // Capturing d by reference is sound because Impl lives on the heap and shutdown joins this
        // thread before it goes away.
        d.ioThread = std::thread([&d] { d.ioLoop(); });
        if (mode == Mode::Threaded) {
            d.dispatchThread = std::thread([&d] {
                d.ownerThread.store(std::this_thread::get_id());
                // Each wake-up runs dispatch on everything queued; the stop check after the wait
                // ends the thread without dispatching.
                while (!d.stopping.load()) {
                    {
                        std::unique_lock lock(d.queueMutex);
                        d.queueCv.wait(lock, [&d] { return d.stopping.load() || !d.queue.empty(); });
                    }
                    if (d.stopping.load()) break;
                    d.dispatch();
                }
            });
        }
        {
            std::lock_guard lock(g_localMutex);
            // Registered before the title exists, so findWindow in this process finds the window
            // as local without probing its socket.
            g_local[d.hwnd] = &d;
        }
        // The title file makes the window findable: written last and whole, so readers never see
        // half a title nor a window that cannot answer yet.
        std::string why;
        if (!writeFileAtomically(d.titlePath, d.title, &why, {.syncFolder = false}))
            throw std::runtime_error("cannot publish the window " + d.titlePath + ": " + why);
    } catch (...) {
        // shutdown copes with parts not yet made: empty descriptors and unstarted threads are
        // skipped.
        d.shutdown();
        throw;
    }
}

// Joins the dispatch thread that shutdown could not join from inside itself; when the destructor
// runs on that very thread it detaches instead.
WindowEndpoint::~WindowEndpoint() {
    if (!m_impl) return;
    m_impl->shutdown();
    if (m_impl->dispatchThread.joinable()) {
        if (m_impl->dispatchThread.get_id() == std::this_thread::get_id())
            m_impl->dispatchThread.detach();
        else
            m_impl->dispatchThread.join();
    }
}

HWND WindowEndpoint::handle() const {
    return m_impl->hwnd;
}
const std::string& WindowEndpoint::title() const {
    return m_impl->title;
}
int WindowEndpoint::notifyFd() const {
    // -1 in threaded mode, where there is nothing for the owner to wait on.
    return m_impl->mode == Mode::Pumped ? m_impl->notifyFd.get() : -1;
}

// Returns how many requests were handled; 0 in threaded mode or once closed.
int WindowEndpoint::processPending() {
    if (m_impl->mode != Mode::Pumped || m_impl->closed.load()) return 0;
    return m_impl->dispatch();
}

// Waits on the eventfd for the timeout in host time. Whether the poll saw a request or timed out,
// everything queued is then processed.
int WindowEndpoint::waitAndProcess(DWORD timeoutMs) {
    if (m_impl->mode != Mode::Pumped || m_impl->closed.load()) return 0;
    pollfd p{m_impl->notifyFd.get(), POLLIN, 0};
    auto ms = hostMs(timeoutMs).count();
    ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 1 << 30)));
    return processPending();
}

void WindowEndpoint::close() {
    m_impl->shutdown();
}

// --- finding and addressing windows -------------------------------------------------

WindowSpace::WindowSpace(std::string runtimeDir) : m_windowsDir(std::move(runtimeDir) + "/windows") {}

WindowSpace WindowSpace::current() {
    return WindowSpace(platform().runtimeDir());
}

// Looks through title files in sorted name order, which is lexicographic, not numeric, and returns
// the first live window with that exact title. A local window is trusted without a probe. For the
// rest, a successful connect, or EAGAIN from a full backlog, counts as alive. Returns 0 when no
// window matches.
HWND WindowSpace::findWindow(const std::string& title) const {
    DIR* dir = ::opendir(m_windowsDir.c_str());
    if (!dir) return 0;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        // Only names longer than the suffix count, so a bare ".title" is skipped.
        if (n.size() > 6 && n.compare(n.size() - 6, 6, ".title") == 0) names.push_back(n.substr(0, n.size() - 6));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        auto h = parseHexHandle(n);
        if (!h) continue;
        std::string base = m_windowsDir + "/" + n;
        if (readSmallFile(base + ".title") != title) continue;
        {
            std::lock_guard lock(g_localMutex);
            if (g_local.count(*h)) return *h;
        }
        // A window whose program ended without removing it refuses connections: clear it away.
        SocketAddress addr(base + ".sock");
        Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!probe || !addr.ok()) continue;
        if (::connect(probe.get(), addr.get(), addr.size()) == 0 || errno == EAGAIN) return *h;
        // Only a refused or missing socket marks the window as left behind; other errors leave its
        // files alone.
        if (errno == ECONNREFUSED || errno == ENOENT) {
            ::unlink((base + ".title").c_str());
            ::unlink((base + ".sock").c_str());
        }
    }
    return 0;
}

// A handler on the owner thread of a window in the same folder runs directly, with the lock
// released first so the handler may use messaging itself. Otherwise one deadline covers the write
// and the reply. A closed or broken connection reports InvalidHandle, an expired deadline
// WaitTimeout, and a refused or unanswered message NotSupported.
std::optional<LRESULT> WindowSpace::sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                                                DWORD* lastError) const {
    auto fail = [lastError](DWORD e) -> std::optional<LRESULT> {
        if (lastError) *lastError = e;
        return std::nullopt;
    };
    if (hwnd == 0) return fail(err::InvalidHandle);
    // A handler sending to its own window runs the handler at once, as a direct call would.
    {
        std::unique_lock lock(g_localMutex);
        auto it = g_local.find(hwnd);
        if (it != g_local.end() && it->second->windowsDir == m_windowsDir &&
            it->second->ownerThread.load() == std::this_thread::get_id()) {
            WindowEndpoint::Impl* d = it->second;
            lock.unlock();
            try {
                LRESULT r = d->handler ? d->handler(msg, wParam, lParam) : 0;
                if (lastError) *lastError = err::Success;
                return r;
            } catch (...) {
                kLog.caught("message handler failed, the message refused");
                return fail(err::NotSupported);
            }
        }
    }
    Fd fd = connectTo(m_windowsDir + "/" + hexHandle(hwnd) + ".sock");
    // EAGAIN from connect means the window's backlog is full, which is reported as a timeout.
    if (!fd) return fail(errno == EAGAIN ? err::WaitTimeout : err::InvalidHandle);
    auto deadline = std::chrono::steady_clock::now() + hostMs(timeoutMs);
    auto req = encodeRequest(Request{KindSend, msg, wParam, lParam});
    if (!sendAll(fd.get(), req.data(), req.size(), deadline)) return fail(err::InvalidHandle);
    std::array<std::uint8_t, ReplySize> reply{};
    if (!recvAll(fd.get(), reply.data(), reply.size(), deadline))
        return fail(errno == ETIMEDOUT ? err::WaitTimeout : err::InvalidHandle);
    // Only the magic and the status are checked; the result is taken as it arrives.
    if (get32(reply.data()) != ReplyMagic) return fail(err::InvalidData);
    std::uint32_t status = get32(reply.data() + 4);
    if (status != ReplyHandled) return fail(err::NotSupported);
    if (lastError) *lastError = err::Success;
    return static_cast<LRESULT>(get64(reply.data() + 8));
}

// True only when the window acknowledges the post as queued. There is no local shortcut, so even
// the owner's own posts go through the socket and the queue.
bool WindowSpace::postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) const {
    if (hwnd == 0) return false;
    Fd fd = connectTo(m_windowsDir + "/" + hexHandle(hwnd) + ".sock");
    if (!fd) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PostAckTimeoutMs);
    auto req = encodeRequest(Request{KindPost, msg, wParam, lParam});
    if (!sendAll(fd.get(), req.data(), req.size(), deadline)) return false;
    std::array<std::uint8_t, ReplySize> ack{};
    if (!recvAll(fd.get(), ack.data(), ack.size(), deadline)) return false;
    return get32(ack.data()) == ReplyMagic && get32(ack.data() + 4) == ReplyQueued;
}

HWND findWindow(const std::string& title) {
    return WindowSpace::current().findWindow(title);
}

std::optional<LRESULT> sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                                   DWORD* lastError) {
    return WindowSpace::current().sendMessage(hwnd, msg, wParam, lParam, timeoutMs, lastError);
}

bool postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return WindowSpace::current().postMessage(hwnd, msg, wParam, lParam);
}

bool bringToForeground(HWND hwnd) {
    // Sent as a post, so the caller never waits for the window's handler.
    return postMessage(hwnd, WM_QORA_BRINGTOFOREGROUND, 0, 0);
}

}  // namespace qora
