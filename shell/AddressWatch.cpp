#include "shell/AddressWatch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Platform.h"

namespace qora {

namespace {
// Polls rather than using the mutex's own timed wait: that one is built on a lock call the
// thread checker cannot see, which makes every later unlock look wrong to it.
bool lockWithin(std::recursive_mutex& m, DWORD waitMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + platform().clock().toHost(std::chrono::milliseconds(waitMs));
    while (!m.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
}  // namespace

AddressWatch::Lock::Lock(AddressWatch& watch, DWORD waitMs)
    : m_watch(watch), m_owned(lockWithin(watch.m_watchLock, waitMs)) {}

AddressWatch::Lock::~Lock() {
    if (m_owned) m_watch.m_watchLock.unlock();
}

void AddressWatch::add(Item item) {
    std::lock_guard g(m_listMutex);
    if (std::find(m_items.begin(), m_items.end(), item) == m_items.end()) m_items.push_back(item);
}

void AddressWatch::remove(Item item) {
    std::lock_guard g(m_listMutex);
    m_items.erase(std::remove(m_items.begin(), m_items.end(), item), m_items.end());
}

bool AddressWatch::contains(Item item) const {
    std::lock_guard g(m_listMutex);
    return std::find(m_items.begin(), m_items.end(), item) != m_items.end();
}

bool AddressWatch::empty() const {
    std::lock_guard g(m_listMutex);
    return m_items.empty();
}

std::size_t AddressWatch::size() const {
    std::lock_guard g(m_listMutex);
    return m_items.size();
}

void AddressWatch::clear() {
    std::lock_guard g(m_listMutex);
    m_items.clear();
}

std::vector<AddressWatch::Item> AddressWatch::items() const {
    std::lock_guard g(m_listMutex);
    return m_items;
}

bool AddressWatch::tick(const StateReader& readState, const Restarter& restart, DWORD lockWaitMs) {
    Lock lock(*this, lockWaitMs);
    if (!busy()) {
        // Work on a copy: a restart may reach back into the watch (and into the tree).
        for (Item item : items()) {
            const std::optional<AddressAssignment> state = readState(item);
            if (!state) continue;
            if (*state == AddressAssignment::DhcpWithAddress) {
                remove(item);
            } else if (*state == AddressAssignment::Fixed) {
                remove(item);
                restart(item);
            }
        }
    }
    return !empty();
}

}  // namespace qora
