/*
 * Holds the process-wide current adapter: one handle, one event and one overlapped block shared by
 * every page. `Open` publishes the handle and then attaches a fresh event to the overlapped block.
 * `Close` undoes both. Every query and set passes through `request`, which hands the shared
 * overlapped block to the driver call. Requests are valid only between a successful `Open` and the
 * matching `Close`.
 */
#include "adapter/AdapterSession.h"

#include <atomic>
#include <mutex>

#include "adapter/AdapterName.h"
#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/NicRecord.h"

namespace qora {

namespace {

// The session's state. The handle is atomic because pages on the UI thread and the
// diagnostics worker both read it; the interface lock keeps them from overlapping requests.
std::atomic<W32N_HANDLE> g_handle{W32N_INVALID_HANDLE};
EventPtr g_event;  // created with the open adapter
W32N_OVERLAPPED g_overlapped{};
std::mutex g_eventMutex;  // guards g_event across open/close

}  // namespace

W32N_HANDLE AdapterSession::handle() {
    return g_handle.load();
}
W32N_OVERLAPPED* AdapterSession::overlapped() {
    return &g_overlapped;
}

int AdapterSession::Open(NicRecord& record) {
    // A record that already holds a handle is left alone and counts as a failure, so a second
    // `Open` never leaks the first handle.
    if (record.handle != W32N_INVALID_HANDLE) return 0;
    W32N_HANDLE h = W32N_OpenAdapterA(AdapterOpenName(record.serviceName).c_str());
    // The record and the session take the handle even when the open fails. In that case both hold
    // the invalid value, so `isOpen()` reports false.
    record.handle = h;
    g_handle.store(h);
    if (h == W32N_INVALID_HANDLE) return 0;
    EventPtr e = createEvent(false, false);
    if (!e) {
        // At this point the handle is valid, so `Close` really closes it and resets the record and
        // the session.
        Close(record);
        return 0;
    }
    e->reset();
    std::lock_guard lock(g_eventMutex);
    g_event = e;
    // Zeroing the block first means that no field left over from an earlier adapter is reused with
    // the new event.
    g_overlapped = W32N_OVERLAPPED{};
    g_overlapped.hEvent = g_event.get();
    return 1;
}

int AdapterSession::Close(NicRecord& record) {
    if (record.handle == W32N_INVALID_HANDLE) return 0;
    W32N_CloseAdapter(record.handle);
    record.handle = W32N_INVALID_HANDLE;
    g_handle.store(W32N_INVALID_HANDLE);
    std::lock_guard lock(g_eventMutex);
    // The event pointer is cleared before the event is released, so the overlapped block never
    // names a freed event.
    g_overlapped.hEvent = nullptr;
    g_event.reset();
    return 1;
}

std::uint32_t AdapterSession::request(std::uint32_t type, std::uint32_t oid, void* buffer, std::uint32_t length,
                                      std::uint32_t* needed) {
    NdisRequestRecord r{};
    r.prepare(type, oid, buffer, length);
    std::uint32_t status = W32N_MakeNdisRequest(g_handle.load(), &r, &g_overlapped, 1);
    // Only callers that pass `needed` get the size. For example, a driver that reports 100 bytes
    // needed yields `*needed = 101`. On any other status, `*needed` is left untouched.
    if (needed && ndis::isBufferTooSmall(status)) *needed = r.bytesNeeded + 1;
    return status;
}

std::uint32_t AdapterSession::QueryDword(std::uint32_t oid, std::uint32_t& value) {
    std::uint32_t v = 0;
    std::uint32_t status = request(NdisRequestRecord::Query, oid, &v, 4, nullptr);
    value = status == 0 ? v : 0xFFFFFFFF;
    return status;
}

std::uint32_t AdapterSession::Query(std::uint32_t oid, void* buffer, std::uint32_t length, std::uint32_t& needed) {
    return request(NdisRequestRecord::Query, oid, buffer, length, &needed);
}

std::uint32_t AdapterSession::Set(std::uint32_t oid, void* buffer, std::uint32_t length, std::uint32_t& needed) {
    return request(NdisRequestRecord::Set, oid, buffer, length, &needed);
}

}  // namespace qora
