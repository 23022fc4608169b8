/*
 * Starts, stops and queries QTimers keyed by id. Each timer is created on first start under the
 * owner and reused afterwards, and every timeout calls the fire callback with its id.
 */
#include "info/ui/UiTimers.h"

#include <chrono>

#include "platform/Platform.h"

namespace qora::infoui {

void PageTimers::start(unsigned id, unsigned platformMs, bool singleShot) {
    // operator[] inserts a null entry for a new id, which the check below replaces with a timer,
    // so the timeout connection is made once per id.
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(m_owner);
        QObject::connect(t, &QTimer::timeout, m_owner, [this, id] { m_fire(id); });
    }
    t->setSingleShot(singleShot);
    const auto host = std::chrono::duration_cast<std::chrono::milliseconds>(
        platform().clock().toHost(std::chrono::milliseconds(platformMs)));
    // A conversion that rounds down to 0 ms is clamped to 1 ms.
    t->start(host.count() < 1 ? std::chrono::milliseconds(1) : host);
}

void PageTimers::kill(unsigned id) {
    auto it = m_timers.find(id);
    // Only stops the timer: it stays in the map for a later start, and an unknown id is ignored.
    if (it != m_timers.end()) it->second->stop();
}

bool PageTimers::active(unsigned id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

}  // namespace qora::infoui
