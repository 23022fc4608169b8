/*
 * Keeps one driver handle open at a time, with its service name, behind one mutex, and turns PHY
 * register reads and the driver's cable test into NDIS queries on that handle. SmiOpenAdatper
 * closes any earlier handle before it opens, so the name and the handle always describe the same
 * adapter or are both empty. SmiAdapterService and SmiReadPhyRegister serve the measurement
 * library, which calls them on every measurement. Every entry point runs inside guarded, so an
 * exception is logged and answered with kFailed instead of crossing the C boundary.
 */
#include "sim/cable/Smirw.h"

#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/driver/W32N.h"
#include "platform/ExportGuard.h"

namespace {

// Log category shared with the measurement library, so both libraries log under the same name.
constexpr qora::LogCategory kLog{"cable"};
// What an entry point answers when it failed on an exception (logged, never passed on).
constexpr int kFailed = 4;

// Runs body and turns any exception into onError after logging it under entry, which lets every
// export stay noexcept.
template <class R, class F>
R guarded(const char* entry, R onError, F&& body) noexcept {
    return qora::guardExport(kLog, entry, onError, std::forward<F>(body));
}

// Guards the open adapter: the library serves one caller thread at a time, but a page and
// a command-line run may share a process.
std::mutex g_mutex;
// Invalid exactly when g_service is empty: closeLocked clears both, and a successful open sets
// both.
W32N_HANDLE g_handle = W32N_INVALID_HANDLE;
std::string g_service;
// One overlapped record shared by every request, so requests must not overlap; the mutex keeps
// them in turn.
W32N_OVERLAPPED g_overlapped{};

// Caller must hold g_mutex; closing an already closed adapter only clears the name again.
void closeLocked() {
    if (g_handle != W32N_INVALID_HANDLE) W32N_CloseAdapter(g_handle);
    g_handle = W32N_INVALID_HANDLE;
    g_service.clear();
}

}  // namespace

// Returns 1 for a null or empty name, 2 when the driver refuses the open, 0 on success; a failed
// open still leaves the earlier adapter closed.
SMIRW_EXPORT int SmiOpenAdatper(const char* serviceName) noexcept {
    return guarded("SmiOpenAdatper", kFailed, [&] {
        if (!serviceName || !*serviceName) return 1;
        std::lock_guard lock(g_mutex);
        closeLocked();
        // On NT the driver expects a device path, e.g. "e1000" becomes "\Device\e1000"; elsewhere
        // the bare service name is used.
        const std::string name =
            W32N_IsWindowsNT() ? std::string("\\Device\\") + serviceName : std::string(serviceName);
        g_handle = W32N_OpenAdapterA(name.c_str());
        if (g_handle == W32N_INVALID_HANDLE) return 2;
        g_service = serviceName;
        return 0;
    });
}

// Returns 1 when no adapter was open, so a second close reports it, and 0 otherwise.
SMIRW_EXPORT int SmiCloseAdapter(void) noexcept {
    return guarded("SmiCloseAdapter", kFailed, [&] {
        std::lock_guard lock(g_mutex);
        const bool wasOpen = g_handle != W32N_INVALID_HANDLE;
        closeLocked();
        return wasOpen ? 0 : 1;
    });
}

// The name is copied into a per-thread string so the returned pointer stays valid after the lock
// is released, until this thread's next call.
SMIRW_EXPORT const char* SmiAdapterService(void) noexcept {
    return guarded("SmiAdapterService", static_cast<const char*>(""), [&] {
        std::lock_guard lock(g_mutex);
        static thread_local std::string copy;
        copy = g_service;
        return copy.c_str();
    });
}

// Returns 1 for a null pointer or a register outside 0-31, 2 with no adapter open, 3 when the
// driver refuses the query.
SMIRW_EXPORT int SmiReadPhyRegister(int reg, std::uint16_t* value) noexcept {
    return guarded("SmiReadPhyRegister", kFailed, [&] {
        if (!value || reg < 0 || reg > 31) return 1;
        std::lock_guard lock(g_mutex);
        if (g_handle == W32N_INVALID_HANDLE) return 2;
        // The same four bytes carry the request (operation, register number) in and the 16-bit
        // answer out, low byte first in bytes 0 and 1.
        std::uint8_t op[4] = {qora::ndis::regop::ReadPhy, static_cast<std::uint8_t>(reg), 0, 0};
        qora::NdisRequestRecord r{};
        r.prepare(qora::NdisRequestRecord::Query, qora::ndis::OID_CUSTOM_REGISTER_ACCESS, op, sizeof op);
        if (W32N_MakeNdisRequest(g_handle, &r, &g_overlapped, 1) != 0) return 3;
        *value = static_cast<std::uint16_t>(op[0] | (op[1] << 8));
        return 0;
    });
}

// Fills four states and four distances; return codes as documented in the header.
SMIRW_EXPORT int SmiCableTest(std::int32_t* states, float* metres) noexcept {
    return guarded("SmiCableTest", kFailed, [&] {
        if (!states || !metres) return 1;
        std::lock_guard lock(g_mutex);
        if (g_handle == W32N_INVALID_HANDLE) return 2;
        std::uint8_t answer[qora::ndis::CableTestBufferSize] = {};
        qora::NdisRequestRecord r{};
        r.prepare(qora::NdisRequestRecord::Query, qora::ndis::OID_CUSTOM_CABLE_TEST, answer, sizeof answer);
        // Driver statuses that the caller treats differently get their own codes; any other
        // failure is 3.
        switch (W32N_MakeNdisRequest(g_handle, &r, &g_overlapped, 1)) {
            case 0:
                break;
            case qora::ndis::NDIS_STATUS_INVALID_OID:
                return SmiNoCableTestRequest;
            case qora::ndis::NDIS_STATUS_NOT_SUPPORTED:
                return SmiCableTestNotSupported;
            case qora::ndis::NDIS_STATUS_ACCESS_DENIED:
                return SmiCableTestDenied;
            default:
                return 3;
        }
        // The answer holds one 8-byte record per pair, a 32-bit state then a 32-bit float
        // distance; memcpy avoids reading them through misaligned pointers.
        for (int pair = 0; pair < 4; ++pair) {
            std::memcpy(&states[pair], answer + pair * 8, 4);
            std::memcpy(&metres[pair], answer + pair * 8 + 4, 4);
        }
        return 0;
    });
}
