#pragma once
// Events, alertable waits and per-thread completion-routine queues, on host threads.
// A completion routine queued to a thread runs only inside that thread's alertable wait,
// which then returns WaitIoCompletion.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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

// Identifies the calling thread's completion queue.
using ThreadQueueId = std::uint64_t;
ThreadQueueId currentThreadQueue();
// Queues a routine to run in the given thread's next alertable wait. False when the thread is gone.
bool queueCompletion(ThreadQueueId thread, std::function<void()> routine);

// Host I/O that alertable waits also watch (the stand-in packet driver's wire sockets):
// while a thread waits alertably and fd becomes readable, ready() runs on that thread, so
// a completion it queues for the waiting thread runs without a hand-over to another
// thread. ready() must not block. Returns an id for removeAlertableSource.
int addAlertableSource(int fd, std::function<void()> ready);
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
