#include "adapter/QueryMode.h"

#include <atomic>

namespace qora {

namespace {
// Read by page timers on the user-interface thread and by the diagnostics worker.
std::atomic<bool> g_queryMode{false};
}  // namespace

bool queryModeFlag() {
    return g_queryMode.load(std::memory_order_acquire);
}
void setQueryModeFlag(bool on) {
    g_queryMode.store(on, std::memory_order_release);
}

}  // namespace qora
