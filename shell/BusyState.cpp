#include "shell/BusyState.h"

#include <vector>

namespace qora {

std::map<int, BusyState::Listener>& BusyState::listeners() {
    static std::map<int, Listener> l;
    return l;
}

void BusyState::set(bool busy) {
    if (s_busy.exchange(busy) == busy) return;
    // A copy: a listener may remove itself.
    std::vector<Listener> copy;
    for (auto& [id, l] : listeners()) copy.push_back(l);
    for (auto& l : copy) l(busy);
}

int BusyState::addListener(Listener l) {
    static int next = 1;
    listeners().emplace(next, std::move(l));
    return next++;
}

void BusyState::removeListener(int id) {
    listeners().erase(id);
}

}  // namespace qora
