#include "platform/Sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/Platform.h"

namespace qora {

namespace {

// One lock guards every event's state, every thread's completion queue and the set of
// waiting threads, so a wait can check all of them without a gap in which a signal or a
// routine slips past. A waiting thread sleeps in poll() on its own eventfd (and, when
// alertable, on the registered I/O sources); whoever changes what it waits for writes
// to that eventfd.
std::mutex& waitMutex() {
    static std::mutex m;
    return m;
}

// The end of a thread's wake-up pipe that wakers write to. Shared: a waker that took it under
// the lock writes after letting go of the lock, and the descriptor stays open until then even
// should the thread end meanwhile.
// Owns both ends: a waker that copied it before the thread ended still writes to a pipe that
// has a reader (a write to a pipe without one raises SIGPIPE and ends the process).
struct WakeWriter {
    int fd;
    int readFd;
    WakeWriter(int f, int r) : fd(f), readFd(r) {}
    ~WakeWriter() {
        ::close(fd);
        ::close(readFd);
    }
    WakeWriter(const WakeWriter&) = delete;
    WakeWriter& operator=(const WakeWriter&) = delete;
};

struct ThreadQueue {
    ThreadQueueId id = 0;
    std::shared_ptr<WakeWriter> wake;  // the pipe (or the eventfd and a duplicate of it)
    int wakeRead = -1;                 // what it sleeps on: the pipe's read end, or the eventfd
    bool eventfdWake = false;          // no pipe could be had
    // Set under waitMutex() and read by wakers under it; the thread itself clears it without
    // the lock on its way out of a wait (a waker that still sees it set only wakes it once more).
    std::atomic<bool> waiting{false};
    // Asleep in a source's own receive rather than its wait set (see DirectSource): wakers poke
    // the source instead of writing the pipe. Set under waitMutex() with waiting; cleared by the
    // thread without the lock once the receive returned (a poke after that is only a stray wake).
    std::atomic<bool> onSource{false};
    std::shared_ptr<DirectSource> sleepsOn;   // the source it sleeps in; guarded by waitMutex()
    const Event* waitingFor = nullptr;        // the event of the current wait; guarded by waitMutex()
    std::vector<CompletionRoutine> routines;  // queued by other threads; guarded by waitMutex()
    // !routines.empty(), readable without the lock: changed only under it.
    std::atomic<bool> pending{false};
    // Queued by the thread for itself while nothing from other threads was pending, so older
    // than everything in routines: only the thread touches it, and needs no lock for it.
    std::vector<CompletionRoutine> own;
    std::vector<CompletionRoutine> spare;  // an empty batch with room, reused; the thread's own
    // Until when (steady ns) an alertable wait looks for input before sleeping (0: it does not),
    // and the thread's processor count, asked again every few thousand sends. The thread's own.
    std::int64_t expectUntilNs = 0;
    int cpus = 1;
    unsigned sends = 0;
    // What the thread sleeps on, kept between waits. Both hold its wakeRead; the alertable
    // one also the sources (registered again only when the sources changed). Used by the
    // thread alone.
    struct WaitSet {
        int epoll = -1;
        pid_t owner = 0;
        std::uint64_t version = 0;
        std::vector<int> fds;
        std::vector<std::shared_ptr<std::function<void()>>> handlers;
        std::shared_ptr<DirectSource> direct;  // the only source, when it can be waited on directly
    };
    WaitSet plain, alertable;
    // The thread's timer, in both sets: armed for a wait's deadline only when it is not armed
    // already for that time or sooner, so a run of waits with the same timeout (a frame loop's)
    // arms it about once per timeout instead of once per sleep, and sleeps without a timeout
    // of its own. Early expiries wake the thread once, and it arms the timer again. -1: none
    // could be had (waits then time out by themselves).
    int timer = -1;
    pid_t timerOwner = 0;        // a forked child shares its parent's timer: it makes its own
    std::int64_t timerAtNs = 0;  // steady time it is armed for; 0 not armed (or expired)
};

std::unordered_map<ThreadQueueId, ThreadQueue*>& queues() {  // guarded by waitMutex()
    static std::unordered_map<ThreadQueueId, ThreadQueue*> m;
    return m;
}

std::atomic<ThreadQueueId> g_nextQueueId{1};

struct Source {
    pid_t owner;  // a forked child does not read its parent's sockets
    int fd;
    std::shared_ptr<std::function<void()>> ready;
    std::shared_ptr<DirectSource> direct;  // may be empty
};
// Threads inside an alertable wait (low half) and alertable waits begun, ever (high half,
// wrapping): one word, so entering a wait is one atomic operation.
std::atomic<std::uint64_t> g_watch{0};
constexpr std::uint64_t kWatcher = 1;
constexpr std::uint64_t kWatchEntry = std::uint64_t{1} << 32;
int watchersOf(std::uint64_t w) {
    return static_cast<int>(static_cast<std::uint32_t>(w));
}
std::uint32_t entriesOf(std::uint64_t w) {
    return static_cast<std::uint32_t>(w >> 32);
}
std::atomic<int> g_idleWaiters{0};  // threads in waitForNoAlertableWatchers
// Never destroyed: the threads that sleep on them are never joined.
std::mutex& g_idleMutex = *new std::mutex;
std::condition_variable& g_idleCv = *new std::condition_variable;

// Counts the calling thread as watching for the length of one alertable wait. The last one
// out wakes the threads that serve the sources meanwhile, if any sleep.
struct WatchScope {
    const bool active;
    explicit WatchScope(bool alertable) : active(alertable) {
        if (active) g_watch.fetch_add(kWatchEntry | kWatcher);
    }
    ~WatchScope() {
        if (!active) return;
        if (watchersOf(g_watch.fetch_sub(kWatcher)) == 1 && g_idleWaiters.load() > 0) {
            std::lock_guard lock(g_idleMutex);
            g_idleCv.notify_all();
        }
    }
};

// getpid() is a system call each time; the answer only changes in a forked child.
pid_t g_pid = ::getpid();
void refreshPid() {
    g_pid = ::getpid();
}
[[maybe_unused]] const int g_atfork = ::pthread_atfork(nullptr, nullptr, &refreshPid);
std::mutex g_sourcesMutex;
std::map<int, Source>& sources() {  // guarded by g_sourcesMutex
    static std::map<int, Source> m;
    return m;
}
int g_nextSource = 1;                            // guarded by g_sourcesMutex
std::atomic<std::uint64_t> g_sourcesVersion{1};  // bumped when a source comes or goes

void wake(const ThreadQueue& q) {
    if (q.onSource.load() && q.sleepsOn) {
        q.sleepsOn->poke();
        return;
    }
    std::uint64_t one = 1;
    (void)!::write(q.wake->fd, &one, sizeof one);
}

// Wake-ups gathered under waitMutex() and sent after it is let go: a woken thread of higher
// priority runs at once, and would only find the lock still held by this one. Each waiting
// thread is woken as wake() would: in the source it sleeps in, else through its pipe.
struct PendingWakes {
    std::vector<std::shared_ptr<WakeWriter>> writers;
    std::vector<std::shared_ptr<DirectSource>> pokes;
    void add(const ThreadQueue& q) {  // under waitMutex()
        if (q.onSource.load() && q.sleepsOn)
            pokes.push_back(q.sleepsOn);
        else
            writers.push_back(q.wake);
    }
    void send() {  // without it; leaves both lists empty, their room kept
        std::uint64_t one = 1;
        for (auto& w : writers) (void)!::write(w->fd, &one, sizeof one);
        writers.clear();
        for (auto& p : pokes) p->poke();
        pokes.clear();
    }
};

// Registers the thread's queue on first use and removes it (dropping what is still
// queued) when the thread ends.
struct ThreadQueueHolder {
    ThreadQueue queue;
    ThreadQueueHolder() {
        queue.id = g_nextQueueId.fetch_add(1);
        // A pipe: a write to it tells the scheduler that the writer is about to wait itself,
        // so the woken thread may take over the writer's processor instead of waking an idle
        // one (which costs several times as much on a virtual machine). An eventfd otherwise.
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            queue.eventfdWake = true;
            fds[0] = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            fds[1] = fds[0] < 0 ? -1 : ::fcntl(fds[0], F_DUPFD_CLOEXEC, 0);
        }
        if (fds[0] < 0 || fds[1] < 0) {
            const int e = errno;
            if (fds[0] >= 0) ::close(fds[0]);
            throw std::system_error(e, std::generic_category(), "cannot create a thread's wake-up event");
        }
        queue.wakeRead = fds[0];
        queue.wake = std::make_shared<WakeWriter>(fds[1], fds[0]);
        std::lock_guard lock(waitMutex());
        queues()[queue.id] = &queue;
    }
    ~ThreadQueueHolder() {
        std::vector<CompletionRoutine> dropped;
        {
            std::lock_guard lock(waitMutex());
            queues().erase(queue.id);
            dropped.swap(queue.routines);
            queue.pending.store(false, std::memory_order_relaxed);
        }
        queue.wake.reset();  // both ends closed once no waker holds it
        for (auto* set : {&queue.plain, &queue.alertable})
            if (set->epoll >= 0 && set->owner == g_pid) ::close(set->epoll);
        if (queue.timer >= 0 && queue.timerOwner == g_pid) ::close(queue.timer);
    }
};

ThreadQueue& myQueue() {
    thread_local ThreadQueueHolder holder;
    return holder.queue;
}

// The installed machine's clock; before a machine is installed, host time at the scale the
// environment asks for (as the machine's own clock would run). Never opens a machine.
std::chrono::nanoseconds hostDuration(DWORD ms) {
    if (Platform* p = currentPlatform()) return p->clock().toHost(std::chrono::milliseconds(ms));
    return ScaledClock(timeScaleFromEnvironment()).toHost(std::chrono::milliseconds(ms));
}

// Runs what is queued for the calling thread, including what those routines queue for it in
// turn: first what it queued itself (older than anything from other threads, and needing no
// lock), then what others queued, taken under the lock only when there is some. lock may be
// held on entry; it is released on return. A few rounds at most: other threads queueing
// without pause must not keep the wait from returning.
void runQueued(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
    constexpr int kRounds = 8;
    // A routine may wait alertably itself and so come back here: each call has its own batch.
    std::vector<CompletionRoutine> batch = std::move(q.spare);
    for (int round = 0; round < kRounds; ++round) {
        if (!q.own.empty()) {
            if (lock.owns_lock()) lock.unlock();
            batch.swap(q.own);
        } else if (lock.owns_lock() || q.pending.load(std::memory_order_acquire)) {
            if (!lock.owns_lock()) lock.lock();
            batch.swap(q.routines);
            q.pending.store(false, std::memory_order_relaxed);
            lock.unlock();
        } else {
            break;
        }
        for (auto& r : batch) r();
        batch.clear();
    }
    if (lock.owns_lock()) lock.unlock();
    q.spare = std::move(batch);
}

// Sleeps until woken, a source is readable (alertable) or the deadline; runs the ready
// sources on this thread. The caller holds no lock.
constexpr std::int64_t kExpectNs = 50000;  // how long after a send an answer is looked for

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::uint64_t kTimerKey = ~std::uint64_t{0};  // the timer's events in a wait set
// A direct source's timeout counts in clock ticks: only waits this long sleep in it, and they
// wake this much before their deadline (the rest of the wait is in the set, to the microsecond).
constexpr std::chrono::nanoseconds kDirectMinWait = std::chrono::milliseconds(100);
constexpr std::chrono::nanoseconds kDirectMargin = std::chrono::milliseconds(25);

// Makes sure the thread's timer expires by atNs (steady time); false when there is no timer.
bool armTimer(ThreadQueue& q, std::int64_t atNs) {
    if (q.timer < 0) return false;
    if (q.timerAtNs != 0 && q.timerAtNs <= atNs) return true;
    itimerspec its{};
    its.it_value.tv_sec = static_cast<time_t>(atNs / 1000000000);
    its.it_value.tv_nsec = static_cast<long>(atNs % 1000000000);
    if (::timerfd_settime(q.timer, TFD_TIMER_ABSTIME, &its, nullptr) != 0) return false;
    q.timerAtNs = atNs;
    return true;
}

// Brings one of the thread's wait sets up to date: its eventfd, and for an alertable wait the
// sources. Throws when the host cannot give the thread a set to sleep on.
ThreadQueue::WaitSet& waitSet(ThreadQueue& q, bool alertable) {
    ThreadQueue::WaitSet& set = alertable ? q.alertable : q.plain;
    const std::uint64_t version = alertable ? g_sourcesVersion.load() : 1;
    if (set.epoll >= 0 && set.owner == g_pid && set.version == version) return set;
    if (set.epoll < 0 || set.owner != g_pid) {
        // A forked child shares its parent's set: it makes its own.
        set.epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (set.epoll < 0) throw std::system_error(errno, std::generic_category(), "cannot create a wait set");
        set.owner = g_pid;
        set.fds.clear();
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;
        if (::epoll_ctl(set.epoll, EPOLL_CTL_ADD, q.wakeRead, &ev) != 0) {
            const int e = errno;
            ::close(set.epoll);
            set.epoll = -1;
            throw std::system_error(e, std::generic_category(), "cannot watch a thread's wake-up event");
        }
        if (q.timerOwner != g_pid) {
            q.timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
            q.timerOwner = g_pid;
            q.timerAtNs = 0;
        }
        ev.data.u64 = kTimerKey;
        // Without it the set still works: the waits then pass their timeouts to the kernel.
        if (q.timer >= 0 && ::epoll_ctl(set.epoll, EPOLL_CTL_ADD, q.timer, &ev) != 0) {
            ::close(q.timer);
            q.timer = -1;
        }
    }
    for (int fd : set.fds) ::epoll_ctl(set.epoll, EPOLL_CTL_DEL, fd, nullptr);  // may be closed already
    set.fds.clear();
    set.handlers.clear();
    set.direct.reset();
    std::shared_ptr<DirectSource> direct;
    if (alertable) {
        std::lock_guard lock(g_sourcesMutex);
        const pid_t self = g_pid;
        for (auto& [id, src] : sources()) {
            if (src.owner != self) continue;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = set.handlers.size() + 1;
            if (::epoll_ctl(set.epoll, EPOLL_CTL_ADD, src.fd, &ev) != 0) continue;
            set.fds.push_back(src.fd);
            set.handlers.push_back(src.ready);
            direct = src.direct;
        }
        if (set.handlers.size() == 1) set.direct = direct;
    }
    // Sources changed meanwhile: again next time.
    set.version = !alertable || g_sourcesVersion.load() == version ? version : 0;
    return set;
}

// left: the time to the deadline when the caller has just worked it out (< 0: ask the clock).
void block(ThreadQueue& q, bool alertable, bool forever, std::chrono::steady_clock::time_point deadline,
           std::chrono::nanoseconds left = std::chrono::nanoseconds(-1)) {
    ThreadQueue::WaitSet& set = waitSet(q, alertable);
    int timeout = -1;
    if (!forever && left.count() < 0) left = deadline - std::chrono::steady_clock::now();
    if (q.onSource.load(std::memory_order_relaxed)) {
        // Chosen under the lock in waitLoop; still the set's only source and the wait long
        // enough for the source's coarser timeout? Else the set: a poke meanwhile makes the
        // source readable, and the set watches it.
        if (set.direct == q.sleepsOn && (forever || left >= kDirectMinWait)) {
            q.sleepsOn->receive(forever ? -1 : (left - kDirectMargin).count());
            q.onSource.store(false);
            return;
        }
        q.onSource.store(false);
    }
    if (!forever) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        if (us <= 0) return;
        const std::int64_t atNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        if (!armTimer(q, atNs)) timeout = static_cast<int>((us + 999) / 1000);
    }
    constexpr int kMax = 8;
    epoll_event events[kMax];
    int n = 0;
    if (alertable && q.expectUntilNs && timeout != 0) {
        // An answer is due: look for it (yielding, so its sender can run) until it comes
        // or the window closes.
        while (steadyNs() < q.expectUntilNs) {
            n = ::epoll_wait(set.epoll, events, kMax, 0);
            if (n != 0) break;
            sched_yield();
        }
        q.expectUntilNs = 0;
    }
    if (n == 0) n = ::epoll_wait(set.epoll, events, kMax, timeout);
    if (n <= 0) return;
    // Collected first: a handler may change the set (nested wait, new source).
    std::shared_ptr<std::function<void()>> ready[kMax];
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t k = events[i].data.u64;
        if (k == kTimerKey) {
            std::uint64_t expiries;
            (void)!::read(q.timer, &expiries, sizeof expiries);
            q.timerAtNs = 0;
        } else if (k == 0) {
            std::uint64_t v[8];
            if (q.eventfdWake)
                (void)!::read(q.wakeRead, v, sizeof v[0]);
            else
                while (::read(q.wakeRead, v, sizeof v) == static_cast<ssize_t>(sizeof v)) {
                }
        } else if (k <= set.handlers.size()) {
            ready[count++] = set.handlers[k - 1];
        }
    }
    for (int i = 0; i < count; ++i) (*ready[i])();
}

template <class Ready>
DWORD waitLoop(DWORD timeoutMs, bool alertable, const Event* event, Ready ready, DWORD timeoutResult) {
    ThreadQueue& q = myQueue();
    WatchScope watch(alertable);
    const bool forever = timeoutMs == Infinite;
    // Taken when the wait first has to sleep: most waits in a frame loop find a routine
    // queued already, and need neither the clock nor the machine's time scale.
    std::chrono::steady_clock::time_point deadline{};
    bool started = false;
    std::unique_lock lock(waitMutex(), std::defer_lock);
    // What the thread queued for itself (a send's completion, a frame it took off the wire
    // in its last wait) runs without the lock.
    if (alertable && !q.own.empty()) {
        runQueued(lock, q);
        return WaitIoCompletion;
    }
    // Before the lock: bringing the set up to date takes the sources' lock.
    ThreadQueue::WaitSet* set = alertable ? &waitSet(q, true) : nullptr;
    lock.lock();
    for (;;) {
        if (alertable && !q.routines.empty()) {
            q.waiting = false;
            runQueued(lock, q);
            return WaitIoCompletion;
        }
        if (ready()) {
            q.waiting = false;
            return WaitObject0;
        }
        if (started && std::chrono::steady_clock::now() >= deadline) {
            q.waiting = false;
            return timeoutResult;
        }
        q.waiting = true;
        q.waitingFor = event;
        // The process's only alertable waiter, with one source it can sleep in and no answer
        // being looked for, sleeps in the source itself. Decided under the lock with waiting:
        // a waker sees both and pokes the source instead of writing the pipe.
        if (set && set->direct && set->version == g_sourcesVersion.load() && q.expectUntilNs == 0 &&
            watchersOf(g_watch.load()) == 1) {
            q.sleepsOn = set->direct;
            q.onSource.store(true);
        }
        lock.unlock();
        std::chrono::nanoseconds left(-1);
        if (!forever && !started) {
            // Unlocked: the time scale comes from the machine, which has locks of its own. A
            // wake-up meanwhile is not lost: it is written to the thread's eventfd.
            left = hostDuration(timeoutMs);
            deadline = std::chrono::steady_clock::now() + left;
            started = true;
        }
        block(q, alertable, forever, deadline, left);
        if (alertable && !q.own.empty()) {
            // Most often a frame the thread took off the wire itself: its completion runs at once.
            q.waiting.store(false);
            runQueued(lock, q);
            return WaitIoCompletion;
        }
        lock.lock();
    }
}

// Wakes every thread that is waiting; they recheck what they wait for.
void wakeWaiters() {
    PendingWakes wakes;
    {
        std::lock_guard lock(waitMutex());
        for (auto& [id, q] : queues())
            if (q->waiting) wakes.add(*q);
    }
    wakes.send();
}

// Wakes the threads waiting for this event only: a set that nobody waits for (the event of
// a completed send, say) must not rouse every sleeping thread of the process.
void wakeWaitersOf(const Event* event, std::unique_lock<std::mutex>& lock) {
    thread_local PendingWakes wakes;  // kept: no allocation per set
    for (auto& [id, q] : queues())
        if (q->waiting && q->waitingFor == event) wakes.add(*q);
    lock.unlock();
    wakes.send();
}

std::mutex g_namesMutex;
std::unordered_map<std::string, std::weak_ptr<Event>>& namedEvents() {  // guarded by g_namesMutex
    static std::unordered_map<std::string, std::weak_ptr<Event>> m;
    return m;
}

}  // namespace

void notifyThreadQueues() {
    wakeWaiters();
}

Event::Event(bool manualReset, bool initialState) : m_manual(manualReset), m_state(initialState) {}

void Event::set() {
    std::unique_lock lock(waitMutex());
    m_state = true;
    wakeWaitersOf(this, lock);
}

void Event::reset() {
    std::lock_guard lock(waitMutex());
    m_state = false;
}

bool Event::tryAcquire() {
    std::lock_guard lock(waitMutex());
    if (!m_state) return false;
    if (!m_manual) m_state = false;
    return true;
}

EventPtr createEvent(bool manualReset, bool initialState, const std::string& name) {
    if (name.empty()) return std::make_shared<Event>(manualReset, initialState);
    std::lock_guard lock(g_namesMutex);
    auto& slot = namedEvents()[name];
    if (auto existing = slot.lock()) return existing;
    auto e = std::make_shared<Event>(manualReset, initialState);
    slot = e;
    return e;
}

DWORD waitForSingleObject(Event& event, DWORD timeoutMs, bool alertable) {
    // The lambda runs under waitMutex(), which guards the event's state.
    return waitLoop(
        timeoutMs, alertable, &event,
        [&event] {
            if (!event.m_state) return false;
            if (!event.m_manual) event.m_state = false;
            return true;
        },
        WaitTimeout);
}

DWORD sleepEx(DWORD timeoutMs, bool alertable) {
    // A wait for nothing: the same path as every other wait, so a sleep follows the clock alike.
    return waitLoop(
        timeoutMs, alertable, nullptr, [] { return false; }, 0);
}

ThreadQueueId currentThreadQueue() {
    return myQueue().id;
}

bool queueCompletion(ThreadQueueId thread, CompletionRoutine routine) {
    ThreadQueue* self = &myQueue();  // before the lock: the first use registers the thread
    if (thread == self->id) {
        // A thread queueing for itself (a frame it took off the wire in its own wait, a send
        // it made) is running, not asleep, and looks at its queue before it sleeps again:
        // no lookup, no need to wake it. While nothing from other threads is pending, the
        // routine goes on its own list, without the lock; else behind those, in order.
        if (!self->pending.load(std::memory_order_acquire)) {
            self->own.push_back(std::move(routine));
            return true;
        }
        std::lock_guard lock(waitMutex());
        self->routines.push_back(std::move(routine));
        return true;
    }
    std::lock_guard lock(waitMutex());
    auto it = queues().find(thread);
    if (it == queues().end()) return false;
    it->second->routines.push_back(std::move(routine));
    it->second->pending.store(true, std::memory_order_release);
    wake(*it->second);  // under the lock: the queue (and its eventfd) cannot go meanwhile
    return true;
}

int addAlertableSource(int fd, std::function<void()> ready, std::shared_ptr<DirectSource> direct) {
    int id;
    {
        std::lock_guard lock(g_sourcesMutex);
        id = g_nextSource++;
        sources()[id] = Source{g_pid, fd, std::make_shared<std::function<void()>>(std::move(ready)), std::move(direct)};
        g_sourcesVersion.fetch_add(1);
    }
    // A thread asleep in a source of its own watches nothing else: it looks again.
    wakeWaiters();
    return id;
}

int alertableWatchers() {
    return watchersOf(g_watch.load());
}

void expectAlertableInput() {
    // On a single processor looking would only keep the answer's sender from running. The
    // thread's processors are asked again every few thousand sends: a thread may be bound
    // or freed later.
    ThreadQueue& q = myQueue();
    if (q.sends++ % 4096 == 0) {
        cpu_set_t set;
        q.cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }
    if (q.cpus > 1) q.expectUntilNs = steadyNs() + kExpectNs;
}

void waitForNoAlertableWatchers(const std::atomic<bool>& stop, int graceMs) {
    std::unique_lock lock(g_idleMutex);
    for (;;) {
        // Asleep while someone waits alertably: the last one out notifies, but only while this
        // thread is counted. One notification is enough to start the quiet-spell check below;
        // going back to sleep on it at once would have a thread that waits in a loop wake this
        // one at the end of every wait.
        if (alertableWatchers() > 0) {
            g_idleWaiters.fetch_add(1);
            if (!stop.load() && alertableWatchers() > 0) g_idleCv.wait(lock);
            g_idleWaiters.fetch_sub(1);
        }
        if (stop.load()) break;
        // Threads that wait in a loop leave their wait briefly between completions; only a
        // quiet spell hands the sources over.
        const std::uint32_t entries = entriesOf(g_watch.load());
        g_idleCv.wait_for(lock, std::chrono::milliseconds(graceMs), [&] { return stop.load(); });
        if (stop.load()) break;
        const std::uint64_t now = g_watch.load();
        if (watchersOf(now) == 0 && entriesOf(now) == entries) break;
    }
}

void wakeAlertableIdleWaiters() {
    std::lock_guard lock(g_idleMutex);
    g_idleCv.notify_all();
}

void removeAlertableSource(int id) {
    {
        std::lock_guard lock(g_sourcesMutex);
        sources().erase(id);
        g_sourcesVersion.fetch_add(1);
    }
    wakeWaiters();
}

}  // namespace qora
