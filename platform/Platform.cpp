/*
 * Holds the process's one Platform and the connected machine factory. platform() builds the
 * Platform on first use through openMachine under g_mutex, then publishes it in g_current, so
 * later calls and currentPlatform() read it without locking. setPlatform replaces it the same way.
 */
#include "platform/Platform.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace qora {

namespace {
std::mutex g_mutex;
std::unique_ptr<Platform> g_platform;  // guarded by g_mutex
// The same, for the lock-free look every wait and clock reading makes.
std::atomic<Platform*> g_current{nullptr};
// Constant-initialised, so a factory set from another library's start-up code is never lost.
std::atomic<MachineFactory> g_factory{nullptr};
}  // namespace

MachineFactory setMachineFactory(MachineFactory factory) {
    // Returns the factory connected before, so a caller can put it back.
    return g_factory.exchange(factory, std::memory_order_acq_rel);
}

std::unique_ptr<Platform> openMachine(const std::string& machine, const std::string& stateDir) {
    MachineFactory f = g_factory.load(std::memory_order_acquire);
    if (!f) throw MachineError(machine, 0, 0, "no machine is connected to this program");
    return f(machine, stateDir);
}

Platform* currentPlatform() {
    return g_current.load(std::memory_order_acquire);
}

IUserInteraction& Platform::ui() {
    if (!m_ui) m_ui = makeConsoleUserInteraction();
    return *m_ui;
}

void Platform::setUi(std::unique_ptr<IUserInteraction> ui) {
    m_ui = std::move(ui);
}

Platform& platform() {
    // Lock-free fast path once a platform is published; the lock is only taken on first use.
    if (Platform* p = g_current.load(std::memory_order_acquire)) return *p;
    std::lock_guard lock(g_mutex);
    if (!g_platform) {
        const char* m = std::getenv("QORA_MACHINE");
        const char* s = std::getenv("QORA_STATE_DIR");
        // An empty or unset QORA_MACHINE gives "default", and an unset QORA_STATE_DIR gives an
        // empty folder, meaning the machine's own. If openMachine throws, g_platform stays empty
        // and the next call tries again.
        g_platform = openMachine(m && *m ? m : "default", s ? s : "");
    }
    g_current.store(g_platform.get(), std::memory_order_release);
    return *g_platform;
}

void setPlatform(std::unique_ptr<Platform> p) {
    std::lock_guard lock(g_mutex);
    g_platform = std::move(p);
    g_current.store(g_platform.get(), std::memory_order_release);
}

}  // namespace qora
