#pragma once
// Events, alertable waits and per-thread completion-routine queues, on host threads.
// A completion routine queued to a thread runs only inside that thread's alertable wait,
// which then returns WaitIoCompletion.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/Types.h"

namespace qora {

constexpr DWORD WaitObject0 = 0;
constexpr DWORD WaitIoCompletion = 0xC0;
constexpr DWORD WaitTimeout = 258;
constexpr DWORD Infinite = 0xFFFFFFFF;

class Event {
public:
    Event(bool manualReset, bool initialState);
    void set();
    void reset();
    bool manualReset() const { return m_manual; }
    // Internal: tries to consume the signal (auto-reset) without waiting.
    bool tryAcquire();

private:
    friend DWORD waitForSingleObject(Event& event, DWORD timeoutMs, bool alertable);
    friend void notifyThreadQueues();
    const bool m_manual;
    bool m_state;  // guarded by the global wait mutex
};

using EventPtr = std::shared_ptr<Event>;

// Named events are shared within the process by name.
EventPtr createEvent(bool manualReset, bool initialState, const std::string& name = {});

// Waits (timeout in platform milliseconds, scaled by the clock). Alertable waits run the
// calling thread's queued completion routines and return WaitIoCompletion.
DWORD waitForSingleObject(Event& event, DWORD timeoutMs, bool alertable = false);
// Sleeps; alertable returns WaitIoCompletion early after running queued routines, else 0.
DWORD sleepEx(DWORD timeoutMs, bool alertable);

// A queued completion routine: any callable, kept inline when it is small (as a frame's
// completion is), so queueing one per frame costs no allocation.
class CompletionRoutine {
public:
    CompletionRoutine() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, CompletionRoutine>>>
    CompletionRoutine(F&& f) {  // NOLINT: converts from any callable, as std::function does
        using T = std::decay_t<F>;
        if constexpr (sizeof(T) <= kInline && alignof(T) <= alignof(std::max_align_t) &&
                      std::is_nothrow_move_constructible_v<T>) {
            new (m_storage) T(std::forward<F>(f));
            m_ops = &inlineOps<T>;
        } else {
            *reinterpret_cast<T**>(m_storage) = new T(std::forward<F>(f));
            m_ops = &heapOps<T>;
        }
    }
    CompletionRoutine(CompletionRoutine&& o) noexcept : m_ops(o.m_ops) {
        if (m_ops) m_ops->move(o.m_storage, m_storage);
        o.m_ops = nullptr;
    }
    CompletionRoutine& operator=(CompletionRoutine&& o) noexcept {
        if (this != &o) {
            reset();
            m_ops = o.m_ops;
            if (m_ops) m_ops->move(o.m_storage, m_storage);
            o.m_ops = nullptr;
        }
        return *this;
    }
    CompletionRoutine(const CompletionRoutine&) = delete;
    CompletionRoutine& operator=(const CompletionRoutine&) = delete;
    ~CompletionRoutine() { reset(); }
    void operator()() { m_ops->call(m_storage); }
    explicit operator bool() const { return m_ops != nullptr; }

private:
    static constexpr std::size_t kInline = 48;
    struct Ops {
        void (*call)(void*);
        void (*move)(void* from, void* to);  // leaves from destroyed
        void (*destroy)(void*);
    };
    template <class T>
    static constexpr Ops inlineOps = {[](void* p) { (*static_cast<T*>(p))(); },
                                      [](void* from, void* to) {
                                          new (to) T(std::move(*static_cast<T*>(from)));
                                          static_cast<T*>(from)->~T();
                                      },
                                      [](void* p) { static_cast<T*>(p)->~T(); }};
    template <class T>
    static constexpr Ops heapOps = {[](void* p) { (**static_cast<T**>(p))(); },
                                    [](void* from, void* to) { *static_cast<T**>(to) = *static_cast<T**>(from); },
                                    [](void* p) { delete *static_cast<T**>(p); }};
    void reset() {
        if (m_ops) m_ops->destroy(m_storage);
        m_ops = nullptr;
    }
    alignas(std::max_align_t) unsigned char m_storage[kInline];
    const Ops* m_ops = nullptr;
};

// Identifies the calling thread's completion queue.
using ThreadQueueId = std::uint64_t;
ThreadQueueId currentThreadQueue();
// Queues a routine to run in the given thread's next alertable wait (and before that wait
// returns, what the routine queues for the thread in turn). False when the thread is gone.
bool queueCompletion(ThreadQueueId thread, CompletionRoutine routine);

// A source a waiting thread can also sleep in itself: receive() waits up to timeoutNs (< 0:
// no limit) for input and handles it as ready() would, and returns early when poke() is
// called (from any thread) or the wait is interrupted. The process's only alertable waiter
// sleeps this way when this is the only source: the input wakes it without the wait set's
// extra call and bookkeeping. receive() may return early for any reason; it may end up to a
// clock tick after timeoutNs.
class DirectSource {
public:
    virtual ~DirectSource() = default;
    virtual void receive(long long timeoutNs) = 0;
    virtual void poke() = 0;
};

// Host I/O that alertable waits also watch (the stand-in packet driver's wire sockets):
// while a thread waits alertably and fd becomes readable, ready() runs on that thread, so
// a completion it queues for the waiting thread runs without a hand-over to another
// thread. ready() must not block, and may find nothing there (another thread took it).
// direct: the same input as a DirectSource, or nullptr. Returns an id for removeAlertableSource.
int addAlertableSource(int fd, std::function<void()> ready, std::shared_ptr<DirectSource> direct = nullptr);
void removeAlertableSource(int id);
// Tells the calling thread's alertable waits that input on the sources is likely within
// microseconds (a frame just went out and its answer may come at once): for a short while
// they look for it before putting the thread to sleep, so a quick answer does not wait for
// an idle processor to wake up.
void expectAlertableInput();
// Threads of this process now inside an alertable wait (and so watching the alertable sources).
int alertableWatchers();
// For a thread that serves the alertable sources while nobody else does: returns once no
// thread of the process has been in an alertable wait for graceMs (host time), or when
// stop is set (see wakeAlertableIdleWaiters). Sleeps without polling while threads wait.
void waitForNoAlertableWatchers(const std::atomic<bool>& stop, int graceMs);
void wakeAlertableIdleWaiters();

// Critical section: a plain recursive mutex, named as callers know it.
using CriticalSection = std::recursive_mutex;

}  // namespace qora
