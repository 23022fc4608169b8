/*
 * Stores the busy flag and calls the listeners, keyed by ids counting from 1, on each real change.
 */
#include "shell/BusyState.h"

#include <vector>

namespace qora {

void BusyState::set(bool busy) {
    // exchange returns the old value, so an unchanged value notifies nobody.
    if (m_busy.exchange(busy) == busy) return;
    // A copy: a listener may remove itself.
    std::vector<Listener> copy;
    for (auto& [id, l] : m_listeners) copy.push_back(l);
    for (auto& l : copy) l(busy);
}

int BusyState::addListener(Listener l) {
    m_listeners.emplace(m_next, std::move(l));
    return m_next++;
}

void BusyState::removeListener(int id) {
    m_listeners.erase(id);
}

}  // namespace qora
