// Events and alertable waits: completion routines run only on their own thread, inside an
// alertable wait, which then reports it; timeouts follow the platform clock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/Sync.h"
#include "tests/qorapkt/PktFixture.h"
#include "tests/support/ManualClock.h"

using namespace qora;

namespace {

// Returns once the thread of this process is blocked in one of the system calls, or after ten
// seconds of host time (false): a test acts once a thread sleeps instead of guessing how long
// getting there takes on a loaded machine.
bool waitUntilBlockedIn(pid_t tid, std::initializer_list<long> calls) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream f(path);
        long nr = -1;  // "running" reads as none
        if (f >> nr && std::find(calls.begin(), calls.end(), nr) != calls.end()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

constexpr std::initializer_list<long> kSetWaits = {SYS_epoll_wait, SYS_epoll_pwait};

TEST(Sync, CompletionRoutinesRunOnlyInTheirThreadsAlertableWait) {
    auto e = createEvent(false, false);
    std::atomic<ThreadQueueId> target{0};
    std::atomic<int> ran{0};
    std::atomic<bool> queued{false}, plainDone{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        target = currentThreadQueue();
        while (!queued) std::this_thread::yield();
        // A plain wait neither runs the routine nor is ended by it.
        EXPECT_EQ(waitForSingleObject(*e, 20, false), WaitTimeout);
        EXPECT_EQ(ran.load(), 0);
        plainDone = true;
        EXPECT_EQ(waitForSingleObject(*e, Infinite, true), WaitIoCompletion);
        EXPECT_EQ(ran.load(), 1);
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_EQ(waitForSingleObject(*e, Infinite, true), WaitObject0);
    });
    while (!target) std::this_thread::yield();
    ASSERT_TRUE(queueCompletion(target, [&] {
        ranOn = std::this_thread::get_id();
        ran++;
    }));
    queued = true;
    while (!plainDone) std::this_thread::yield();
    e->set();
    worker.join();
    EXPECT_FALSE(queueCompletion(target, [] {})) << "the thread is gone";
}

// Routines run in the order they were queued, whether the thread queued them for itself or
// another thread did, including what they queue in turn.
TEST(Sync, RoutinesFromTheThreadAndOthersRunInTheOrderQueued) {
    std::vector<int> order;
    const ThreadQueueId self = currentThreadQueue();
    auto fromOther = [&](int n) {
        std::thread([&, n] { ASSERT_TRUE(queueCompletion(self, [&order, n] { order.push_back(n); })); }).join();
    };
    auto fromSelf = [&](int n) { ASSERT_TRUE(queueCompletion(self, [&order, n] { order.push_back(n); })); };
    fromSelf(1);
    fromOther(2);
    fromSelf(3);
    ASSERT_TRUE(queueCompletion(self, [&] {
        order.push_back(4);
        fromOther(6);
        fromSelf(7);
    }));
    fromSelf(5);
    EXPECT_EQ(sleepEx(1000, true), WaitIoCompletion);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(sleepEx(0, true), 0u) << "nothing is left for a later wait";
}

// What a routine queues for its own thread runs before the same wait returns, whatever its
// size or whether it can be copied.
TEST(Sync, RoutinesQueuedByRoutinesRunInTheSameWait) {
    std::vector<int> order;
    const ThreadQueueId self = currentThreadQueue();
    std::array<char, 200> big{};  // too big to be kept inline
    big[199] = 7;
    auto owned = std::make_unique<int>(3);  // move-only
    ASSERT_TRUE(queueCompletion(self, [&, self] {
        order.push_back(1);
        queueCompletion(self, [&order, big] { order.push_back(big[199]); });
    }));
    ASSERT_TRUE(queueCompletion(self, [&order, o = std::move(owned)] { order.push_back(*o); }));
    EXPECT_EQ(sleepEx(1000, true), WaitIoCompletion);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 7}));
    EXPECT_EQ(sleepEx(0, true), 0u) << "nothing is left for a later wait";

    // A routine that queues itself again and again does not hold the wait for ever: the
    // wait returns, and the next one carries on.
    int runs = 0;
    std::function<void()> again = [&] {
        if (++runs < 1000) queueCompletion(self, [&] { again(); });
    };
    ASSERT_TRUE(queueCompletion(self, [&] { again(); }));
    EXPECT_EQ(sleepEx(1000, true), WaitIoCompletion);
    EXPECT_LT(runs, 1000);
    const int first = runs;
    EXPECT_EQ(sleepEx(1000, true), WaitIoCompletion);
    EXPECT_GT(runs, first);
    while (runs < 1000) sleepEx(0, true);  // leave nothing queued for the tests after this one
}

TEST(Sync, EventsResetAsCreatedAndNamedOnesAreShared) {
    struct Case {
        bool manual;
        DWORD second;
    } cases[] = {{false, WaitTimeout}, {true, WaitObject0}};
    for (auto c : cases) {
        auto e = createEvent(c.manual, true);
        EXPECT_EQ(waitForSingleObject(*e, 0), WaitObject0);
        EXPECT_EQ(waitForSingleObject(*e, 0), c.second);
    }
    auto a = createEvent(true, false, "qora-sync-test"), b = createEvent(false, true, "qora-sync-test");
    EXPECT_EQ(a, b);
    EXPECT_EQ(sleepEx(0, true), 0u);
}

// Before a machine is installed a wait runs at the scale the environment asks for, and never
// opens a machine to find out; a program with no machine connected is told so.
TEST(Sync, WaitsWithoutAMachineOpenNone) {
    ASSERT_EQ(currentPlatform(), nullptr);
    test::ScopedEnv scale("QORA_TIME_SCALE", "100");
    auto e = createEvent(false, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitForSingleObject(*e, 2000, false), WaitTimeout);
    EXPECT_EQ(sleepEx(2000, false), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(currentPlatform(), nullptr);

    const MachineFactory connected = setMachineFactory(nullptr);
    try {
        platform();
        ADD_FAILURE() << "a platform appeared with no machine connected";
    } catch (const MachineError& err) {
        EXPECT_NE(std::string(err.what()).find("no machine is connected"), std::string::npos) << err.what();
    }
    setMachineFactory(connected);
    EXPECT_EQ(currentPlatform(), nullptr);
}

// A wait that ends early leaves the thread's timer set for its far deadline: a shorter wait
// after it still ends at its own deadline, never before, and so does one after that.
TEST(Sync, AShortWaitAfterALongerOneEndsAtItsOwnDeadline) {
    auto e = createEvent(false, false);
    const pid_t waiter = ::gettid();
    for (bool alertable : {false, true}) {
        std::thread setter([&] {
            EXPECT_TRUE(waitUntilBlockedIn(waiter, kSetWaits)) << "the long wait never slept";
            e->set();
        });
        EXPECT_EQ(waitForSingleObject(*e, 600000, alertable), WaitObject0);
        setter.join();
        for (int ms : {40, 30}) {
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_EQ(waitForSingleObject(*e, static_cast<DWORD>(ms), alertable), WaitTimeout);
            const auto took = std::chrono::steady_clock::now() - t0;
            EXPECT_GE(took, std::chrono::milliseconds(ms));
            EXPECT_LT(took, std::chrono::seconds(30)) << "waited for the earlier wait's deadline";
        }
    }
}

// On a machine whose clock the test drives, an hour's wait and sleep end as soon as the
// clock says their time is up: they never wait on the host's time.
TEST(Sync, TimeoutsFollowThePlatformClock) {
    test::TempMachine m("default");
    m.machine().useClock(std::make_unique<test::ManualClock>());
    auto e = createEvent(false, false);
    for (bool alertable : {false, true}) {
        EXPECT_EQ(waitForSingleObject(*e, 3600000, alertable), WaitTimeout);
        EXPECT_EQ(sleepEx(3600000, alertable), 0u);
    }
    e->set();
    EXPECT_EQ(waitForSingleObject(*e, 3600000, true), WaitObject0);
}

// A source over a socket pair that a waiting thread can sleep in itself: input and pokes are
// datagrams on the pair; an empty one is a poke.
struct PairSource : DirectSource {
    int fds[2] = {-1, -1};  // [0] read by the waiter, [1] written by input and pokes
    std::atomic<int> sleeps{0};
    std::function<void()> onInput;  // set before the source is added
    PairSource() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~PairSource() override {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void take(long n) {
        if (n > 0 && onInput) onInput();
    }
    void drain() {
        char b[64];
        take(::recv(fds[0], b, sizeof b, MSG_DONTWAIT));
    }
    void receive(long long timeoutNs) override {
        ++sleeps;
        timeval tv{};  // zero: no limit
        if (timeoutNs >= 0) {
            tv.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
            tv.tv_usec = static_cast<suseconds_t>(timeoutNs % 1000000000 / 1000);
        }
        ::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char b[64];
        take(::recv(fds[0], b, sizeof b, 0));
    }
    void poke() override { (void)!::send(fds[1], nullptr, 0, MSG_DONTWAIT); }
};

// The only waiting thread sleeps in the only source itself: an event set, a routine queued by
// another thread, input and its own timeout each end its wait as they end any other.
TEST(Sync, AThreadAsleepInItsSourceWakesForEventsRoutinesInputAndItsTimeout) {
    auto source = std::make_shared<PairSource>();
    std::atomic<int> ran{0};
    // Input queues a routine for the thread that took it, as a frame's completion is queued.
    source->onInput = [&ran] { queueCompletion(currentThreadQueue(), [&ran] { ++ran; }); };
    const int id = addAlertableSource(
        source->fds[0], [s = source.get()] { s->drain(); }, source);
    auto e = createEvent(false, false);
    std::atomic<ThreadQueueId> target{0};
    std::atomic<int> step{0};
    std::atomic<pid_t> waiterTid{0};
    std::chrono::nanoseconds timedOut{};
    std::thread waiter([&] {
        waiterTid = ::gettid();
        target = currentThreadQueue();
        for (DWORD expected : {WaitObject0, WaitIoCompletion, WaitIoCompletion}) {
            ++step;
            EXPECT_EQ(waitForSingleObject(*e, 60000, true), expected) << "step " << step.load();
        }
        EXPECT_EQ(ran.load(), 2);
        // Most of a long enough wait is slept in the source, the rest to its deadline.
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(waitForSingleObject(*e, 300, true), WaitTimeout);
        timedOut = std::chrono::steady_clock::now() - t0;
    });
    // Each wake-up comes once the waiter sleeps in the source (run alone, as ctest runs it:
    // sources that earlier tests of the program left make it sleep in its wait set instead).
    auto asleep = [&](int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while ((step.load() < n || source->sleeps.load() < n) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(waitUntilBlockedIn(waiterTid, {SYS_recvfrom, SYS_epoll_wait, SYS_epoll_pwait})) << "step " << n;
    };
    asleep(1);
    e->set();
    asleep(2);
    queueCompletion(target, [&ran] { ++ran; });
    asleep(3);
    EXPECT_EQ(::send(source->fds[1], "x", 1, 0), 1);
    waiter.join();
    const double scale = timeScaleFromEnvironment();
    EXPECT_GE(timedOut.count(), static_cast<long long>(300e6 / scale) - 1000000) << "woke before its deadline";
    removeAlertableSource(id);
}

}  // namespace

// A thread that ends while another wakes it: the waker may still write to its wake-up pipe
// after the thread is gone, which must not end the process (a pipe without a reader raises
// SIGPIPE).
TEST(Sync, WakingAThreadAsItEndsIsHarmless) {
    auto e = createEvent(false, false);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        while (!stop.load()) e->set();
    });
    for (int round = 0; round < 400; ++round) {
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i) waiters.emplace_back([&] { waitForSingleObject(*e, 1, false); });
        for (auto& t : waiters) t.join();
    }
    stop = true;
    setter.join();
}
