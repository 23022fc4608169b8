/*
 * Keeps one process-wide provider behind g_mutex. openPortIo copies it under the lock and calls it
 * only after releasing it.
 */
#include "platform/PortIo.h"

#include <mutex>

namespace qora {

namespace {
std::mutex g_mutex;
PortIoProvider g_provider;  // guarded by g_mutex
}  // namespace

void setPortIoProvider(PortIoProvider provider) {
    std::lock_guard lock(g_mutex);
    g_provider = std::move(provider);
}

std::unique_ptr<IPortIo> openPortIo(Platform& platform) {
    PortIoProvider p;
    {
        std::lock_guard lock(g_mutex);
        p = g_provider;
    }
    return p ? p(platform) : nullptr;
}

}  // namespace qora
