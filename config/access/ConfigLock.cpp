/*
 * Keeps one write-locked engine per thread: the outermost ConfigLock obtains it into thread-local
 * state, nested ones only raise the count, and the outer one releases it.
 */
#include "config/access/ConfigLock.h"

#include "config/access/NetCfgAccess.h"

namespace qora {

namespace {
// The lock this thread holds, and how many ConfigLock objects share it.
thread_local std::unique_ptr<INetCfgEngine> t_engine;
thread_local int t_depth = 0;
}  // namespace

ConfigLock::ConfigLock() {
    if (t_depth > 0) {
        ++t_depth;
        m_held = true;
        return;
    }
    std::unique_ptr<INetCfgEngine> engine;
    // t_depth is 0 here, so heldEngine returns nullptr and NetCfgObtain asks the platform for a
    // real engine and lock.
    const HRESULT r = NetCfgObtain(true, kNetCfgClientName, engine, &m_holder);
    if (r < 0 || !engine) return;
    t_engine = std::move(engine);
    t_depth = 1;
    m_held = m_outer = true;
}

ConfigLock::~ConfigLock() {
    if (!m_held) return;
    if (--t_depth > 0 || !m_outer) return;
    NetCfgRelease(t_engine, true);
}

INetCfgEngine* ConfigLock::heldEngine() {
    return t_depth > 0 ? t_engine.get() : nullptr;
}

}  // namespace qora
