#include "platform/Sync.h"

#include <chrono>
#include <deque>
#include <thread>
#include <unordered_map>

#include "platform/Platform.h"

namespace qora {

namespace {

// One lock guards every event's state and every thread's completion queue, so a
// wait can check both without a gap in which a signal or a routine slips past.
std::mutex& waitMutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& waitChanged() {
    static std::condition_variable cv;
    return cv;
}

struct ThreadQueue {
    ThreadQueueId id = 0;
    std::deque<std::function<void()>> routines;  // guarded by waitMutex()
};

std::unordered_map<ThreadQueueId, ThreadQueue*>& queues() {  // guarded by waitMutex()
    static std::unordered_map<ThreadQueueId, ThreadQueue*> m;
    return m;
}

std::atomic<ThreadQueueId> g_nextQueueId{1};

// Registers the thread's queue on first use and removes it (dropping what is still
// queued) when the thread ends.
struct ThreadQueueHolder {
    ThreadQueue queue;
    ThreadQueueHolder() {
        queue.id = g_nextQueueId.fetch_add(1);
        std::lock_guard lock(waitMutex());
        queues()[queue.id] = &queue;
    }
    ~ThreadQueueHolder() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(waitMutex());
            queues().erase(queue.id);
            dropped.swap(queue.routines);
        }
    }
};

ThreadQueue& myQueue() {
    thread_local ThreadQueueHolder holder;
    return holder.queue;
}

std::chrono::nanoseconds hostDuration(DWORD ms) {
    try {
        return platform().clock().toHost(std::chrono::milliseconds(ms));
    } catch (...) {
        return std::chrono::milliseconds(ms);  // no machine: real time
    }
}

// Runs what is queued for the calling thread; the lock is released meanwhile.
void runQueued(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
    std::deque<std::function<void()>> batch;
    batch.swap(q.routines);
    lock.unlock();
    for (auto& r : batch) r();
}

std::mutex g_namesMutex;
std::unordered_map<std::string, std::weak_ptr<Event>>& namedEvents() {  // guarded by g_namesMutex
    static std::unordered_map<std::string, std::weak_ptr<Event>> m;
    return m;
}

}  // namespace

void notifyThreadQueues() { waitChanged().notify_all(); }

Event::Event(bool manualReset, bool initialState) : m_manual(manualReset), m_state(initialState) {}

void Event::set() {
    {
        std::lock_guard lock(waitMutex());
        m_state = true;
    }
    notifyThreadQueues();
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
    ThreadQueue& q = myQueue();
    const bool forever = timeoutMs == Infinite;
    const auto deadline = std::chrono::steady_clock::now() + (forever ? std::chrono::nanoseconds(0) : hostDuration(timeoutMs));
    std::unique_lock lock(waitMutex());
    for (;;) {
        if (alertable && !q.routines.empty()) {
            runQueued(lock, q);
            return WaitIoCompletion;
        }
        if (event.m_state) {
            if (!event.m_manual) event.m_state = false;
            return WaitObject0;
        }
        if (forever) {
            waitChanged().wait(lock);
        } else if (waitChanged().wait_until(lock, deadline) == std::cv_status::timeout) {
            if (alertable && !q.routines.empty()) continue;
            if (event.m_state) continue;
            return WaitTimeout;
        }
    }
}

DWORD sleepEx(DWORD timeoutMs, bool alertable) {
    if (!alertable) {
        if (timeoutMs == Infinite) {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
        }
        std::this_thread::sleep_for(hostDuration(timeoutMs));
        return 0;
    }
    ThreadQueue& q = myQueue();
    const bool forever = timeoutMs == Infinite;
    const auto deadline = std::chrono::steady_clock::now() + (forever ? std::chrono::nanoseconds(0) : hostDuration(timeoutMs));
    std::unique_lock lock(waitMutex());
    for (;;) {
        if (!q.routines.empty()) {
            runQueued(lock, q);
            return WaitIoCompletion;
        }
        if (forever) {
            waitChanged().wait(lock);
        } else if (waitChanged().wait_until(lock, deadline) == std::cv_status::timeout) {
            if (!q.routines.empty()) continue;
            return 0;
        }
    }
}

ThreadQueueId currentThreadQueue() { return myQueue().id; }

bool queueCompletion(ThreadQueueId thread, std::function<void()> routine) {
    {
        std::lock_guard lock(waitMutex());
        auto it = queues().find(thread);
        if (it == queues().end()) return false;
        it->second->routines.push_back(std::move(routine));
    }
    notifyThreadQueues();
    return true;
}

}  // namespace qora
