#pragma once
// The current adapter: the one adapter (of the selected tree item) that the pages send
// their requests to. Process-wide; every request has completed when the call returns.

#include <cstdint>

#include "adapter/driver/W32N.h"
#include "platform/Sync.h"

namespace qora {

struct NicRecord;

class AdapterSession {
public:
    // 1 when the record's adapter is now open and current; 0 otherwise (also when the
    // record already holds an open handle).
    static int Open(NicRecord& record);
    // 1 when a handle was closed; 0 when the record held none.
    static int Close(NicRecord& record);

    // 4-byte query; on any nonzero status value = 0xFFFFFFFF.
    static std::uint32_t QueryDword(std::uint32_t oid, std::uint32_t& value);
    // On a too-small buffer, needed = the driver's bytes-needed + 1; otherwise left as it was.
    static std::uint32_t Query(std::uint32_t oid, void* buffer, std::uint32_t length, std::uint32_t& needed);
    static std::uint32_t Set(std::uint32_t oid, void* buffer, std::uint32_t length, std::uint32_t& needed);

    // For the senders that use the current adapter directly (loopback, wake-up frames).
    static W32N_HANDLE handle();
    static W32N_OVERLAPPED* overlapped();
    static bool isOpen() { return handle() != W32N_INVALID_HANDLE; }

private:
    static std::uint32_t request(std::uint32_t type, std::uint32_t oid, void* buffer, std::uint32_t length,
                                 std::uint32_t* needed);
};

}  // namespace qora
