#include "adapter/QueryAdapterOnce.h"

#include "adapter/AdapterName.h"
#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/driver/W32N.h"
#include "platform/Sync.h"

namespace qora {

bool QueryAdapterOnce(const std::string& serviceName, std::uint32_t oid, void* buffer, std::uint32_t length,
                      std::uint32_t& needed, std::uint32_t& status) {
    W32N_HANDLE h = W32N_OpenAdapterA(AdapterOpenName(serviceName).c_str());
    if (h == W32N_INVALID_HANDLE) {
        // Not opened: no request was made. Report a plain failure so that the caller does
        // not take an earlier value of status for this adapter's answer.
        status = ndis::NDIS_STATUS_FAILURE;
        return false;
    }
    EventPtr e = createEvent(false, false);
    if (!e) {
        W32N_CloseAdapter(h);
        status = ndis::NDIS_STATUS_FAILURE;
        return false;
    }
    e->reset();
    W32N_OVERLAPPED ov{};
    ov.hEvent = e.get();
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Query, oid, buffer, length);
    std::uint32_t s = W32N_MakeNdisRequest(h, &r, &ov, 1);
    if (ndis::isBufferTooSmall(s)) needed = r.bytesNeeded + 1;
    W32N_CloseAdapter(h);
    status = s;
    return s == 0;
}

bool QueryAdapterOnce(const std::string& serviceName, std::uint32_t oid, void* buffer, std::uint32_t length,
                      std::uint32_t& needed) {
    std::uint32_t status = 0;
    return QueryAdapterOnce(serviceName, oid, buffer, length, needed, status);
}

}  // namespace qora
