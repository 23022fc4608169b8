// The W32N_* entry points of the packet-driver stand-in.
#include <pcap/pcap.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/driver/W32N.h"
#include "platform/ExportGuard.h"
#include "platform/Platform.h"
#include "platform/Types.h"
#include "sim/qorapkt/FilterProgram.h"
#include "sim/qorapkt/MachineAccess.h"
#include "sim/qorapkt/PacketDriver.h"
#include "sim/qorapkt/WireSegment.h"
#include "sim/qorapkt/WireTaps.h"

using namespace qora;
using namespace qora::pkt;

#define QORAPKT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr LogCategory kLog{"qorapkt"};

// Per-thread code returned by W32N_GetLastError. Failures set it through fail, and some entries
// also set it on success, to 0, IoPending or an NDIS status.
thread_local std::uint32_t t_lastError = 0;

template <class T>
T fail(std::uint32_t error, T result) {
    t_lastError = error;
    return result;
}

// One registry-info walk per thread (the driver's shared list, not a copy of it).
thread_local std::shared_ptr<const std::vector<AdapterEntry>> t_walk;
// Position in t_walk. GetNext stops advancing it at the list's size, so once past the end every
// later call keeps failing with NoMoreItems.
thread_local std::size_t t_walkIndex = 0;

void copyText(char* dst, const std::string& s) {
    // Each text field is 260 bytes, so at most 259 characters are copied before the NUL; a
    // 300-character name is cut to 259.
    std::size_t n = s.size() < 259 ? s.size() : 259;
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// Fills one 788-byte record from the current walk entry: name at 0, description at 260, service at
// 520, then vendor id at 780, device id at 782 and exclude at 784, with the rest zeroed. Returns 0
// on success, or 1 with the last error set. Without a prior First call t_walk is empty and the
// answer is NoMoreItems.
std::uint32_t fillRegistryInfo(void* record) {
    if (!record) return fail(err::InvalidParameter, 1u);
    if (!t_walk || t_walkIndex >= t_walk->size()) return fail(err::NoMoreItems, 1u);
    const AdapterEntry& a = (*t_walk)[t_walkIndex];
    auto* p = static_cast<std::uint8_t*>(record);
    std::memset(p, 0, 788);
    copyText(reinterpret_cast<char*>(p), a.name);
    copyText(reinterpret_cast<char*>(p + 260), a.description);
    copyText(reinterpret_cast<char*>(p + 520), a.service);
    std::memcpy(p + 780, &a.vendorId, 2);
    std::memcpy(p + 782, &a.deviceId, 2);
    std::memcpy(p + 784, &a.exclude, 4);
    return 0;
}

std::uint32_t makeRequest(W32N_HANDLE handle, void* record, W32N_OVERLAPPED* ov, bool privateRequest) {
    if (!record) return fail(err::InvalidParameter, ndis::NDIS_STATUS_INVALID_DATA);
    auto h = PacketDriver::instance().find(handle);
    if (!h) return fail(err::InvalidHandle, ndis::NDIS_STATUS_INVALID_HANDLE);
    auto& r = *static_cast<NdisRequestRecord*>(record);
    std::uint32_t status;
    try {
        // A status supplied by the host side wins. Only when it gives none does the simulated
        // hardware answer, told by privateRequest which entry point was used.
        auto fromHost = PacketDriver::instance().hostRequest(*h, r);
        status = fromHost ? *fromHost : h->hw->request(r, h->counters, privateRequest);
    } catch (...) {
        // The request failed in the driver, not the call: the status says so, as a driver's would.
        kLog.caught("NDIS request");
        status = ndis::NDIS_STATUS_FAILURE;
    }
    // The overlapped record, when given, gets the status and the byte count the request reported,
    // as a completed call would leave them.
    if (ov) {
        ov->Internal = status;
        ov->InternalHigh = r.bytesDone;
    }
    // The last error becomes the NDIS status itself, success included.
    t_lastError = status;
    return status;
}

std::mutex g_tapMutex;
std::map<std::int32_t, std::shared_ptr<WireEndpoint>>& taps() {
    // Allocated once and never deleted, so the map stays usable by calls made while the process
    // shuts down.
    static auto* m = new std::map<std::int32_t, std::shared_ptr<WireEndpoint>>();
    return *m;
}
// Tap ids start at 1 and only grow under g_tapMutex, so the counter does not hand out the id of a
// closed tap again.
std::int32_t g_nextTap = 1;

std::shared_ptr<WireEndpoint> findTap(std::int32_t id) {
    std::lock_guard lock(g_tapMutex);
    auto it = taps().find(id);
    // Returns a shared pointer, so the endpoint stays alive for the caller even if another thread
    // closes the tap meanwhile.
    return it == taps().end() ? nullptr : it->second;
}

// Every entry point runs behind this: an exception (the machine could not be loaded, the
// host refused) is logged and answered with the entry's failure value and "not supported".
template <class R, class F>
R guarded(const char* entry, R onError, F&& body) noexcept {
    return guardExport(kLog, entry, onError, std::forward<F>(body), [] { t_lastError = err::NotSupported; });
}

}  // namespace

QORAPKT_EXPORT int W32N_IsWindowsNT(void) noexcept {
    // Anything other than the 9x family counts as NT. If the body throws, the guard answers 1.
    return guarded("W32N_IsWindowsNT", 1, [&] { return PacketDriver::instance().is95Family() ? 0 : 1; });
}

QORAPKT_EXPORT int W32N_IsWindows95(void) noexcept {
    return guarded("W32N_IsWindows95", 0, [&] { return PacketDriver::instance().is95Family() ? 1 : 0; });
}

QORAPKT_EXPORT int W32N_IsNTAfterWin2k(void) noexcept {
    return guarded("W32N_IsNTAfterWin2k", 0, [&] {
        // Major version 5 or later on the NT family, so 5.0 itself already counts.
        return !PacketDriver::instance().is95Family() && MachineAccess::instance().majorVersion() >= 5 ? 1 : 0;
    });
}

QORAPKT_EXPORT W32N_HANDLE W32N_OpenAdapterA(const char* name) noexcept {
    return guarded("W32N_OpenAdapterA", -1, [&] {
        if (!name) return fail(err::InvalidParameter, -1);
        std::uint32_t error = 0;
        W32N_HANDLE h = PacketDriver::instance().open(name, error);
        // A negative handle means the open failed, and the driver's own error code is passed on.
        if (h < 0) return fail(error, -1);
        t_lastError = 0;
        return h;
    });
}

QORAPKT_EXPORT int W32N_CloseAdapter(W32N_HANDLE h) noexcept {
    return guarded("W32N_CloseAdapter", 0,
                   [&] { return PacketDriver::instance().close(h) ? 1 : fail(err::InvalidHandle, 0); });
}

QORAPKT_EXPORT std::uint32_t W32N_MakeNdisRequest(W32N_HANDLE h, void* record, W32N_OVERLAPPED* ov, int) noexcept {
    return guarded("W32N_MakeNdisRequest", std::uint32_t{ndis::NDIS_STATUS_FAILURE},
                   [&] { return makeRequest(h, record, ov, false); });
}

QORAPKT_EXPORT std::uint32_t W32N_MakePrivateRequest(W32N_HANDLE h, void* record, W32N_OVERLAPPED* ov, int) noexcept {
    return guarded("W32N_MakePrivateRequest", std::uint32_t{ndis::NDIS_STATUS_FAILURE},
                   [&] { return makeRequest(h, record, ov, true); });
}

namespace {
// Sends through an open handle; the handle is passed on so that the Ex form need not look it up twice.
int sendFrame(W32N_HANDLE handle, const void* frame, std::uint32_t length, std::uint32_t* sent, W32N_OVERLAPPED* ov,
              std::shared_ptr<OpenHandle>& h) {
    // The sent count is zeroed first so every failure leaves it at 0. h is filled by the lookup
    // even when the send itself then fails.
    if (sent) *sent = 0;
    if (!frame) return fail(err::InvalidParameter, 0);
    h = PacketDriver::instance().find(handle);
    if (!h) return fail(err::InvalidHandle, 0);
    // A nonzero result from the driver is an error code and becomes the last error.
    std::uint32_t e = PacketDriver::instance().send(*h, static_cast<const std::uint8_t*>(frame), length);
    if (e) return fail(e, 0);
    if (sent) *sent = length;
    if (ov) {
        ov->Internal = 0;
        ov->InternalHigh = length;
    }
    t_lastError = 0;
    return 1;
}
}  // namespace

QORAPKT_EXPORT int W32N_PacketSend(W32N_HANDLE handle, const void* frame, std::uint32_t length, std::uint32_t* sent,
                                   W32N_OVERLAPPED* ov) noexcept {
    return guarded("W32N_PacketSend", 0, [&] {
        std::shared_ptr<OpenHandle> h;
        return sendFrame(handle, frame, length, sent, ov, h);
    });
}

QORAPKT_EXPORT int W32N_PacketSendEx(W32N_HANDLE handle, const void* frame, std::uint32_t length, std::uint32_t* sent,
                                     W32N_OVERLAPPED* ov, W32N_COMPLETION_ROUTINE routine) noexcept {
    return guarded("W32N_PacketSendEx", 0, [&] {
        std::shared_ptr<OpenHandle> h;
        // A failed send has already set the last error, and no completion is queued.
        if (!sendFrame(handle, frame, length, sent, ov, h)) return 0;
        if (routine && ov) {
            // The routine runs on this thread at its next alertable wait, as for any completed I/O.
            const bool form95 = h->form95;
            queueCompletion(currentThreadQueue(), [routine, ov, length, form95] {
                if (ov->hEvent) ov->hEvent->set();
                if (form95)
                    reinterpret_cast<W32N_COMPLETION_ROUTINE_95>(reinterpret_cast<void*>(routine))(ov);
                else
                    routine(0, length, ov);
            });
        }
        return 1;
    });
}

QORAPKT_EXPORT int W32N_PacketReadEx(W32N_HANDLE handle, void* buffer, std::uint32_t* count, W32N_OVERLAPPED* ov,
                                     W32N_COMPLETION_ROUTINE routine) noexcept {
    return guarded("W32N_PacketReadEx", 0, [&] {
        // Reads here are always asynchronous, so an overlapped record is required. The pending
        // read keeps the buffer, count, ov and routine pointers until it completes or is canceled.
        if (!buffer || !ov) return fail(err::InvalidParameter, 0);
        auto h = PacketDriver::instance().find(handle);
        if (!h) return fail(err::InvalidHandle, 0);
        PendingRead r;
        r.buffer = static_cast<std::uint8_t*>(buffer);
        r.count = count;
        r.ov = ov;
        r.routine = routine;
        r.thread = currentThreadQueue();
        // Cleared before posting, so a caller looking at the count before completion sees 0.
        if (count) *count = 0;
        std::uint32_t error = 0;
        if (!PacketDriver::instance().postRead(*h, r, error)) return fail(error, 0);
        // Success means only that the read was queued: the answer is 1 with last error IoPending,
        // as for an overlapped read that has not finished.
        t_lastError = err::IoPending;
        return 1;
    });
}

QORAPKT_EXPORT int W32N_CancelPacketRead(W32N_HANDLE handle, void* buffer) noexcept {
    return guarded("W32N_CancelPacketRead", 0, [&] {
        auto h = PacketDriver::instance().find(handle);
        if (!h) return fail(err::InvalidHandle, 0);
        if (!buffer) return fail(err::InvalidParameter, 0);
        // 1 only when at least one pending read into this buffer was canceled. Otherwise 0,
        // without a new last error.
        return PacketDriver::instance().cancelReads(*h, static_cast<const std::uint8_t*>(buffer)) > 0 ? 1 : 0;
    });
}

QORAPKT_EXPORT int W32N_CancelAllReads(W32N_HANDLE handle) noexcept {
    return guarded("W32N_CancelAllReads", 0, [&] {
        auto h = PacketDriver::instance().find(handle);
        if (!h) return fail(err::InvalidHandle, 0);
        // A null buffer cancels every pending read on the handle, and the answer is 1 even when
        // none was pending.
        PacketDriver::instance().cancelReads(*h, nullptr);
        return 1;
    });
}

QORAPKT_EXPORT int W32N_SetBPFProgram(W32N_HANDLE handle, const void* program, std::uint32_t lengthBytes) noexcept {
    return guarded("W32N_SetBPFProgram", 0, [&] {
        auto h = PacketDriver::instance().find(handle);
        if (!h) return fail(err::InvalidHandle, 0);
        // A zero length removes the filter without looking at the program pointer. A host port, if
        // one can be had, drops its kernel filter too.
        if (lengthBytes == 0) {
            int e = 0;
            if (!h->hostInterface.empty())
                if (HostPort* port = PacketDriver::instance().hostPort(*h, e)) port->setFilter(nullptr, 0);
            std::lock_guard lock(h->mutex);
            h->hasProgram = false;  // no program: every frame passes
            h->program.clear();
            return 1;
        }
        std::vector<BpfInstruction> insns;
        if (!acceptFilterProgram(program, lengthBytes, insns)) return fail(err::InvalidParameter, 0);
        if (!h->hostInterface.empty()) {
            // A host interface filters in the kernel, before a frame is copied to us.
            int e = 0;
            // When the host port takes the program, nothing is stored on the handle, so hasProgram
            // and program keep their earlier values.
            if (HostPort* port = PacketDriver::instance().hostPort(*h, e);
                port && port->setFilter(insns.data(), lengthBytes))
                return 1;
            // e == 0 means no host error came back: either the port refused the program, or no
            // port was found without an error code. Both fail as invalid.
            if (e == 0) return fail(err::InvalidParameter, 0);
            // Without a packet socket no frame arrives anyway: keep the program for the answer's sake.
        }
        std::lock_guard lock(h->mutex);
        h->program = std::move(insns);
        h->hasProgram = true;
        return 1;
    });
}

QORAPKT_EXPORT int W32N_SetTimestampResolution(W32N_HANDLE handle, std::uint32_t resolution) noexcept {
    return guarded("W32N_SetTimestampResolution", 0, [&] {
        auto h = PacketDriver::instance().find(handle);
        if (!h) return fail(err::InvalidHandle, 0);
        std::lock_guard lock(h->mutex);
        h->timestampResolution = resolution;
        return 1;
    });
}

QORAPKT_EXPORT int W32N_DisableLoopback(W32N_HANDLE handle, std::uint32_t offset, std::uint32_t length,
                                        const std::uint8_t* address) noexcept {
    return guarded("W32N_DisableLoopback", 0, [&] {
        auto h = PacketDriver::instance().find(handle);
        if (!h) return fail(err::InvalidHandle, 0);
        // Comparing offset with W32N_MAX_FRAME - length avoids computing offset + length, which
        // could overflow. With a 6-byte address the offset may be at most W32N_MAX_FRAME - 6.
        if (!address || length == 0 || length > 16 || offset > W32N_MAX_FRAME - length)
            return fail(err::InvalidParameter, 0);
        std::lock_guard lock(h->mutex);
        h->suppress = true;
        h->suppressOffset = offset;
        h->suppressBytes.assign(address, address + length);
        return 1;
    });
}

QORAPKT_EXPORT int W32N_GetDevicePCICfg(const char* serviceName, void* config) noexcept {
    return guarded("W32N_GetDevicePCICfg", 0, [&] {
        if (!serviceName || !config) return fail(err::InvalidParameter, 0);
        auto& m = MachineAccess::instance();
        for (const auto& a : m.presentAdapters())
            if (iequals(a.service, serviceName)) {
                if (m.pciConfig(a, static_cast<std::uint8_t*>(config))) return 1;
                return fail(err::NotSupported, 0);
            }
        return fail(err::FileNotFound, 0);
    });
}

QORAPKT_EXPORT std::uint32_t W32N_GetFirstAdapterRegistryInfo(void* record) noexcept {
    return guarded("W32N_GetFirstAdapterRegistryInfo", 1u, [&] {
        // Each First call takes the present adapter list again and restarts this thread's walk at
        // index 0.
        MachineAccess::instance().followHost();
        t_walk = MachineAccess::instance().presentAdapterList();
        t_walkIndex = 0;
        return fillRegistryInfo(record);
    });
}

QORAPKT_EXPORT std::uint32_t W32N_GetNextAdapterRegistryInfo(void* record) noexcept {
    return guarded("W32N_GetNextAdapterRegistryInfo", 1u, [&] {
        // Advances before filling, so the first Next after First returns the second adapter.
        if (t_walk && t_walkIndex < t_walk->size()) ++t_walkIndex;
        return fillRegistryInfo(record);
    });
}

QORAPKT_EXPORT std::uint32_t W32N_GetLastError(void) noexcept {
    // Not guarded: it only reads this thread's value.
    return t_lastError;
}

QORAPKT_EXPORT std::int32_t QORAPKT_TapOpen(const char* segment) noexcept {
    return guarded("QORAPKT_TapOpen", -1, [&] {
        // Tap entries report failure as -1 or 0 and do not touch the last error.
        if (!segment) return -1;
        auto ep = WireEndpoint::open(segment, "tap");
        if (!ep) return -1;
        std::lock_guard lock(g_tapMutex);
        std::int32_t id = g_nextTap++;
        taps()[id] = std::shared_ptr<WireEndpoint>(std::move(ep));
        return id;
    });
}

QORAPKT_EXPORT std::int32_t QORAPKT_TapRead(std::int32_t tap, std::uint8_t* buffer, std::uint32_t capacity,
                                            std::uint32_t timeoutMs) noexcept {
    return guarded("QORAPKT_TapRead", -1, [&] {
        auto ep = findTap(tap);
        if (!ep || !buffer) return -1;
        double scale = 1.0;
        try {
            scale = platform().clock().scale();
        } catch (...) {
            kLog.caught("tap read: no machine clock, host time");
        }
        // The timeout is in machine time. Dividing by the clock scale gives host nanoseconds, so
        // with scale 2.0 a 100 ms timeout waits 50 ms of host time. Without a machine clock the
        // scale stays 1.0.
        const auto deadline = hostNowNs() + static_cast<long long>(timeoutMs * 1e6 / scale);
        std::vector<std::uint8_t> d(64 * 1024);
        for (;;) {
            // What is there already is taken even when the time is up (a busy host may have
            // kept this thread from running until after the deadline).
            long long left = deadline - hostNowNs();
            if (left < 0) left = 0;
            long n = ep->receive(d.data(), d.size(), left);
            if (n < 0) return -1;
            if (n == 0) return 0;
            WireFrame f;
            if (!decodeWireDatagram(d.data(), static_cast<std::size_t>(n), f)) {
                // A datagram that does not decode is counted and skipped, and the loop waits again
                // with whatever time is left.
                malformedDropped().fetch_add(1);
                continue;
            }
            // A frame longer than capacity is cut, and the return value is the copied length, not
            // the frame length.
            std::uint32_t len = f.length < capacity ? f.length : capacity;
            std::memcpy(buffer, f.data, len);
            return static_cast<std::int32_t>(len);
        }
    });
}

QORAPKT_EXPORT int QORAPKT_TapSendRaw(std::int32_t tap, const void* bytes, std::uint32_t length) noexcept {
    return guarded("QORAPKT_TapSendRaw", 0, [&] {
        auto ep = findTap(tap);
        // A null pointer is accepted only with length 0.
        if (!ep || (!bytes && length)) return 0;
        return ep->broadcast(static_cast<const std::uint8_t*>(bytes), length) ? 1 : 0;
    });
}

QORAPKT_EXPORT int QORAPKT_TapClose(std::int32_t tap) noexcept {
    return guarded("QORAPKT_TapClose", 0, [&] {
        std::shared_ptr<WireEndpoint> ep;
        {
            std::lock_guard lock(g_tapMutex);
            auto it = taps().find(tap);
            if (it == taps().end()) return 0;
            // The endpoint is held past the locked block so that, if this was its last reference,
            // it is destroyed after g_tapMutex is released.
            ep = it->second;
            taps().erase(it);
        }
        return 1;
    });
}

QORAPKT_EXPORT std::uint64_t QORAPKT_MalformedDropped(void) noexcept {
    // Running total of datagrams dropped because they did not decode, including those skipped by
    // QORAPKT_TapRead.
    return malformedDropped().load();
}
