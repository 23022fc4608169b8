/*
 * Tests window messaging between processes and within one process. Peer forks the WINMSG_PEER
 * program, which serves one window in a given runtime folder. The tests then send and post
 * messages to that window through a WindowSpace on the same folder. rawExchange and request talk
 * to a window's socket directly to feed it malformed or foreign-user input. The in-process tests
 * drive a WindowEndpoint by hand with processPending and its notify descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sync.h"
#include "platform/WindowMessaging.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace qora;
namespace fs = std::filesystem;

namespace {

// Message ids the peer program handles; the first test checks that one name yields the same id in
// every process.
const UINT PeerAdd = registerWindowMessage("PeerAdd");
const UINT PeerPostCount = registerWindowMessage("PeerPostCount");
const UINT PeerQuit = registerWindowMessage("PeerQuit");
const UINT PeerPid = registerWindowMessage("PeerPid");

using qora::test::TempDir;

// Runs the peer program and reads its output; returns the exit status.
int runCapture(const std::vector<std::string>& args, std::string& out) {
    // The child's stdout goes into the pipe and args[0] is run by path without a PATH search; 127
    // marks a failed exec.
    int pipefd[2];
    if (::pipe(pipefd) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Returns the raw waitpid status, so 0 means the program exited normally with code 0.
    return status;
}

// A peer process serving one window; ready once it has printed its first line.
class Peer {
public:
    // The peer's title and mode are passed on its command line.
    Peer(const std::string& runtimeDir, const std::string& title, const std::string& mode) : m_space(runtimeDir) {
        int pipefd[2];
        EXPECT_EQ(::pipe(pipefd), 0);
        // Construction blocks until the peer's first line, so it finishes only after the peer
        // printed "ready" or closed its output; the window is then looked up by exact title.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(pipefd[1], 1);
            ::close(pipefd[0]);
            ::execl(WINMSG_PEER, WINMSG_PEER, runtimeDir.c_str(), title.c_str(), mode.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipefd[1]);
        char c;
        std::string line;
        while (::read(pipefd[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(pipefd[0]);
        EXPECT_EQ(line, "ready");
        m_hwnd = m_space.findWindow(title);
    }
    // Asks the peer to quit, then kills and reaps it anyway; nothing is done once waitExit or kill
    // has reaped it.
    ~Peer() {
        if (m_pid > 0) {
            m_space.sendMessage(m_hwnd, PeerQuit, 0, 0);
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Waits for the peer to end on its own; returns its exit status.
    int waitExit() {
        int status = -1;
        ::waitpid(m_pid, &status, 0);
        // Marks the peer as reaped so the destructor leaves it alone.
        m_pid = -1;
        return status;
    }
    void kill() {
        ::kill(m_pid, SIGKILL);
        waitExit();
    }
    HWND hwnd() const { return m_hwnd; }
    pid_t pid() const { return m_pid; }

private:
    WindowSpace m_space;
    pid_t m_pid = -1;
    HWND m_hwnd = 0;
};

// Writes raw bytes to a window's socket; returns what came back before the endpoint closed it.
std::string rawExchange(const WindowSpace& space, HWND hwnd, const std::string& bytes, bool keepOpen, int* keptFd) {
    char name[32];
    // The socket name is the handle in lowercase hex, so handle 0x2a is "<windowsDir>/2a.sock".
    std::snprintf(name, sizeof name, "/%llx.sock", static_cast<unsigned long long>(hwnd));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = space.windowsDir() + name;
    // The zeroed sockaddr keeps the copied path terminated even when it is cut to fit sun_path.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        // This marker lets tests tell an unreachable socket from an empty reply.
        return "<connect failed>";
    }
    if (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to an already closed peer into an error rather than SIGPIPE.
        [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // With keepOpen the connection stays half-sent and the caller owns the descriptor and must
    // close it.
    if (keepOpen) {
        *keptFd = fd;
        return {};
    }
    ::shutdown(fd, SHUT_WR);
    std::string back;
    char buf[64];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) back.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return back;
}

std::string request(std::uint32_t magic, std::uint16_t version, std::uint16_t kind, UINT msg, std::uint32_t reserved) {
    // A 32-byte request, all zeros apart from little-endian fields: magic at 0, version at 4, kind
    // at 6, message at 8, reserved at 12; put32(0, 0x01020304) stores 04 03 02 01.
    std::string b(32, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(0, magic);
    b[4] = static_cast<char>(version);
    b[5] = static_cast<char>(version >> 8);
    b[6] = static_cast<char>(kind);
    b[7] = static_cast<char>(kind >> 8);
    put32(8, msg);
    put32(12, reserved);
    return b;
}

}  // namespace

TEST(RegisteredMessage, SameIdForSameNameInEveryProcess) {
    const std::vector<std::string> names = {"CheckQORADiagIsRunning", "CloseExitQORADiag",  "CheckQORAMonIsRunning",
                                            "CloseExitQORAMon",       "ShowZEBNICTrayIcon", "TaskbarCreated"};
    std::set<UINT> seen;
    for (const auto& n : names) {
        // Each id must fall in the registered range, match its lowercase spelling, match what a
        // separate peer process prints, and differ from the others; an empty name gives 0.
        UINT id = registerWindowMessage(n);
        EXPECT_GE(id, RegisteredMessageFirst) << n;
        EXPECT_LE(id, RegisteredMessageLast) << n;
        EXPECT_EQ(registerWindowMessage(toLower(n)), id) << "names compare ignoring case: " << n;
        std::string out;
        ASSERT_EQ(runCapture({WINMSG_PEER, "--id", n}, out), 0);
        EXPECT_EQ(out, std::to_string(id) + "\n") << n;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), names.size()) << "the system's messages must not share an id";
    EXPECT_EQ(registerWindowMessage(""), 0u);
}

// Each test gets its own folder and a WindowSpace on it; the parameter is the peer's mode,
// "pumped" or "threaded".
class AcrossProcesses : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;
    WindowSpace space{dir.path()};
};

TEST_P(AcrossProcesses, SendReturnsResultAndPostsArriveInOrder) {
    Peer peer(dir.path(), "Peer Window", GetParam());
    ASSERT_NE(peer.hwnd(), 0);
    EXPECT_EQ(space.findWindow("peer window"), 0) << "titles compare exactly";
    // PeerAdd answers the sum of its two arguments: 40 + 2 = 42, and 0 plus -2^32 shows results
    // are not cut to 32 bits.
    EXPECT_EQ(space.sendMessage(peer.hwnd(), PeerAdd, 40, 2), 42);
    EXPECT_EQ(space.sendMessage(peer.hwnd(), PeerAdd, 0, -0x100000000LL), -0x100000000LL) << "64-bit results";
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(space.postMessage(peer.hwnd(), WM_USER, 0, 0));
    // The send is answered 3 only after the three earlier posts were handled, which shows posts
    // are delivered before a later send.
    EXPECT_EQ(space.sendMessage(peer.hwnd(), PeerPostCount, 0, 0), 3);

    // After PeerQuit's fixed answer the peer exits with status 0, and its stale handle then fails
    // for both send and post.
    EXPECT_EQ(space.sendMessage(peer.hwnd(), PeerQuit, 0, 0), 0x1F3D1F3D);
    EXPECT_EQ(peer.waitExit(), 0);
    EXPECT_EQ(space.findWindow("Peer Window"), 0);
    DWORD e = 0;
    EXPECT_FALSE(space.sendMessage(peer.hwnd(), PeerAdd, 1, 1, 1000, &e));
    EXPECT_EQ(e, err::InvalidHandle);
    EXPECT_FALSE(space.postMessage(peer.hwnd(), WM_USER, 0, 0));
}

TEST_P(AcrossProcesses, KilledProgramLeavesNoWindowBehind) {
    Peer peer(dir.path(), "Doomed", GetParam());
    ASSERT_NE(peer.hwnd(), 0);
    // SIGKILL gives the peer no chance to clean up, yet its title and socket must be gone and the
    // same title must be free for a new peer.
    peer.kill();
    EXPECT_EQ(space.findWindow("Doomed"), 0);
    EXPECT_TRUE(fs::is_empty(space.windowsDir())) << "stale socket and title are cleared away";
    Peer again(dir.path(), "Doomed", GetParam());
    EXPECT_NE(again.hwnd(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, AcrossProcesses, ::testing::Values("pumped", "threaded"));

TEST(SocketInput, MalformedRequestsAreRefusedAndHarmNothing) {
    TempDir dir;
    WindowSpace space(dir.path());
    Peer peer(dir.path(), "Target", "pumped");
    ASSERT_NE(peer.hwnd(), 0);
    // good is a valid PeerQuit request; had any case below been accepted, the peer would quit and
    // the following PeerAdd would fail.
    const std::string good = request(0x514D5751, 1, 1, PeerQuit, 0);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"nothing", ""},
        {"short garbage", "hello"},
        {"wrong magic", request(0xDEADBEEF, 1, 1, PeerQuit, 0)},
        {"wrong version", request(0x514D5751, 9, 1, PeerQuit, 0)},
        {"unknown kind", request(0x514D5751, 1, 7, PeerQuit, 0)},
        {"reserved field set", request(0x514D5751, 1, 1, PeerQuit, 1)},
        {"oversized: valid request plus one byte", good + "x"},
        {"oversized: valid request repeated", good + good},
        {"large junk", std::string(65536, '\xC3')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawExchange(space, peer.hwnd(), c.bytes, false, nullptr), "") << c.name << ": no reply expected";
        // After each case the window must still answer 1 + 2.
        EXPECT_EQ(space.sendMessage(peer.hwnd(), PeerAdd, 1, 2), 3) << c.name << ": window must still answer";
    }
    // Senders that never finish, more than the endpoint keeps at once, do not lock others out.
    std::vector<int> stalled;
    for (int i = 0; i < 40; ++i) {
        int fd = -1;
        // Each connection sends only the first 10 of the 32 bytes and stays open, so the endpoint
        // has 40 unfinished requests pending.
        rawExchange(space, peer.hwnd(), good.substr(0, 10), true, &fd);
        stalled.push_back(fd);
    }
    EXPECT_EQ(space.sendMessage(peer.hwnd(), PeerAdd, 2, 2), 4);
    for (int fd : stalled) ::close(fd);
    EXPECT_EQ(space.sendMessage(peer.hwnd(), PeerPostCount, 0, 0), 0) << "no malformed input reached the handler";
}

TEST(SocketInput, OtherUsersCannotReachWindows) {
    TempDir dir;
    // A window folder someone left open to everybody is made private again.
    fs::create_directories(dir.path() + "/windows");
    // The folder starts open to everyone, to check that the WindowSpace and the peer make it
    // owner-only again.
    fs::permissions(dir.path() + "/windows", fs::perms::all);
    WindowSpace space(dir.path());
    Peer peer(dir.path(), "Target", "pumped");
    ASSERT_NE(peer.hwnd(), 0);
    EXPECT_EQ(fs::status(space.windowsDir()).permissions() & fs::perms::all, fs::perms::owner_all);
    if (::geteuid() != 0) GTEST_SKIP() << "sending as another user needs root";

    // Even with the folder and socket opened up by hand, a request from another user id is
    // refused: here the request would end the peer.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(space.windowsDir(), fs::perms::all);
    for (auto& e : fs::directory_iterator(space.windowsDir()))
        if (e.path().extension() == ".sock") fs::permissions(e.path(), fs::perms::all);
    const std::string quit = request(0x514D5751, 1, 1, PeerQuit, 0);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipefd[0]);
        // The group is changed before the user, as giving up root first would forbid the setgid;
        // exit code 3 marks a failed switch and fails the assert below.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const std::string back = rawExchange(space, peer.hwnd(), quit, false, nullptr);
        // The child hands its reply to the parent through the pipe.
        [[maybe_unused]] auto n = ::write(pipefd[1], back.data(), back.size());
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string back;
    char buf[64];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) back.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(back, "<connect failed>") << "the socket was reachable, so the refusal is the credential check's";
    EXPECT_EQ(back, "") << "no answer to a stranger";
    EXPECT_EQ(space.sendMessage(peer.hwnd(), PeerAdd, 1, 2), 3) << "the peer still runs";
    // The owner's own requests still arrive.
    EXPECT_EQ(rawExchange(space, peer.hwnd(), quit, false, nullptr).empty(), false);
}

TEST(Machines, TwoMachinesDoNotSeeEachOthersWindows) {
    TempDir a, b, c;
    WindowSpace spaceA(a.path()), spaceB(b.path()), spaceC(c.path());
    // Two peers with one title in separate folders; PeerPid shows each space's lookup reaches its
    // own peer, and the third folder has none.
    Peer peerA(a.path(), "QORAMon", "threaded");
    Peer peerB(b.path(), "QORAMon", "threaded");
    ASSERT_NE(peerA.hwnd(), 0);
    ASSERT_NE(peerB.hwnd(), 0);
    EXPECT_EQ(spaceA.sendMessage(spaceA.findWindow("QORAMon"), PeerPid, 0, 0), peerA.pid());
    EXPECT_EQ(spaceB.sendMessage(spaceB.findWindow("QORAMon"), PeerPid, 0, 0), peerB.pid());
    EXPECT_EQ(spaceC.findWindow("QORAMon"), 0);
    // A handle from A's folder does not reach that window through B's space.
    EXPECT_FALSE(spaceB.sendMessage(peerA.hwnd(), PeerPid, 0, 0)) << "a handle does not reach into another machine";
    EXPECT_FALSE(spaceC.postMessage(peerB.hwnd(), WM_USER, 0, 0));
}

TEST(InProcess, OwnerThreadRunsHandlersAndSendersWaitForIt) {
    TempDir dir;
    WindowSpace space(dir.path());
    std::atomic<std::thread::id> ranOn{};
    // In pumped mode the handler runs only inside processPending, on the thread that calls it; it
    // answers w * 10 and throws on PeerQuit.
    WindowEndpoint ep(
        dir.path(), "Owner",
        [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
            ranOn = std::this_thread::get_id();
            if (msg == PeerQuit) throw std::runtime_error("refuse");
            return static_cast<LRESULT>(w) * 10;
        },
        WindowEndpoint::Mode::Pumped);

    // Nobody pumps: the sender gives up after its timeout.
    DWORD e = 0;
    // The 50 ms timeout runs out because nothing calls processPending meanwhile.
    std::thread late([&] { EXPECT_FALSE(space.sendMessage(ep.handle(), PeerAdd, 1, 0, 50, &e)); });
    late.join();
    EXPECT_EQ(e, err::WaitTimeout);
    ep.processPending();  // the abandoned request is handled; its sender is gone

    std::optional<LRESULT> result;
    std::thread sender([&] { result = space.sendMessage(ep.handle(), PeerAdd, 7, 0, Infinite); });
    // processPending returns how many requests it handled; between rounds the loop waits up to 1 s
    // on notifyFd for the request to arrive.
    while (ep.processPending() == 0) {
        pollfd p{ep.notifyFd(), POLLIN, 0};
        ::poll(&p, 1, 1000);
    }
    sender.join();
    // 70 is 7 * 10, and the handler ran on this test thread, not the sender's.
    EXPECT_EQ(result, 70);
    EXPECT_EQ(ranOn.load(), std::this_thread::get_id());

    // Sending to one's own window from the owner thread runs the handler at once.
    EXPECT_EQ(space.sendMessage(ep.handle(), PeerAdd, 3, 0, 100), 30);

    // A handler that fails answers nothing rather than a made-up result.
    std::thread refused([&] { EXPECT_FALSE(space.sendMessage(ep.handle(), PeerQuit, 0, 0, Infinite, &e)); });
    while (ep.processPending() == 0) {
        pollfd p{ep.notifyFd(), POLLIN, 0};
        ::poll(&p, 1, 1000);
    }
    refused.join();
    // A handler that throws leaves the sender with no result and the NotSupported error.
    EXPECT_EQ(e, err::NotSupported);

    // Closing the window releases a sender that waits without limit.
    std::thread waiting([&] { result = space.sendMessage(ep.handle(), PeerAdd, 1, 0, Infinite, &e); });
    pollfd p{ep.notifyFd(), POLLIN, 0};
    // Waiting on the notifier first makes sure the request is queued and its sender is blocked
    // before the window closes.
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    ep.close();
    waiting.join();
    // The released sender gets no value.
    EXPECT_FALSE(result);
    EXPECT_EQ(space.findWindow("Owner"), 0);
}

TEST(InProcess, UnpumpedWindowRefusesPostsBeyondItsQueue) {
    TempDir dir;
    WindowSpace space(dir.path());
    int handled = 0;
    WindowEndpoint ep(
        dir.path(), "Busy", [&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; }, WindowEndpoint::Mode::Pumped);
    int accepted = 0;
    while (accepted < 20000 && space.postMessage(ep.handle(), WM_USER, 0, 0)) ++accepted;
    EXPECT_EQ(accepted, 10000);
    EXPECT_EQ(ep.processPending(), 10000);
    EXPECT_TRUE(space.postMessage(ep.handle(), WM_USER, 0, 0)) << "room again once the owner caught up";
}

// A window that cannot be made (here: no descriptor left for its notifier) gives back every
// descriptor and file it had taken before it failed.
TEST(InProcess, AWindowThatFailsToOpenLeavesNoDescriptorOrFileBehind) {
    TempDir dir;
    // Runs in a child so the lowered descriptor limit does not touch the test process.
    const int code = qora::test::runInChild([&] {
        // Exactly three free descriptors: the window socket and the wake pipe, not the notifier.
        std::vector<int> held;
        // dup hands out the lowest free numbers, so held fills every gap up to its last
        // descriptor, or stops once a number reaches 200.
        for (int fd; (fd = ::dup(0)) >= 0 && fd < 200;) held.push_back(fd);
        // With the limit at one past the highest held descriptor, closing the top three leaves
        // exactly three usable numbers: if held ends at 57, the limit is 58 and 55 to 57 are free.
        rlimit limit{static_cast<rlim_t>(held.back() + 1), static_cast<rlim_t>(held.back() + 1)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
        for (int i = 0; i < 3; ++i) {
            ::close(held.back());
            held.pop_back();
        }
        try {
            WindowEndpoint w(
                dir.path(), "Refused", [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, WindowEndpoint::Mode::Pumped);
            // 11 means the window opened although it should have run out of descriptors.
            return 11;
        } catch (const std::runtime_error&) {
        }
        int freed = 0;
        // Takes back up to three descriptors; 3 shows the failed window gave back all it had
        // opened.
        for (int fd; freed < 3 && (fd = ::dup(0)) >= 0; ++freed) {
        }
        return freed;
    });
    EXPECT_EQ(code, 3) << "descriptors given back (10, 11: the test could not set up the failure)";
    std::size_t left = 0;
    // Counts what the failed window left in the windows folder; the expectation is nothing.
    for (const auto& e : fs::directory_iterator(dir.path() + "/windows")) left += e.path().filename() != "." ? 1 : 0;
    EXPECT_EQ(left, 0u);
}
