#pragma once
// Window timers of the information pages, by id, running on platform time (so the
// machine's time scale speeds them up like every other wait).

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

namespace qora::infoui {

class PageTimers {
public:
    PageTimers(QObject* owner, std::function<void(unsigned)> fire) : m_owner(owner), m_fire(std::move(fire)) {}
    void start(unsigned id, unsigned platformMs, bool singleShot = false);
    void kill(unsigned id);
    bool active(unsigned id) const;

private:
    QObject* m_owner;
    std::function<void(unsigned)> m_fire;
    std::map<unsigned, QTimer*> m_timers;  // owned by m_owner
};

}  // namespace qora::infoui
