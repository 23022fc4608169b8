/*
 * Reads the end-of-test counters and the vendor description through private requests on a given
 * handle, one request at a time. Each counter falls back to 0xFFFFFFFF on its own failure.
 */
#include "adapter/EndOfTestCounters.h"

#include <cstring>

#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"

namespace qora {

void EndOfTestCounters::read(W32N_HANDLE handle, W32N_OVERLAPPED* ov) {
    static const std::uint32_t oids[5] = {0xF0020101, 0xF0020102, ndis::OID_GEN_RCV_OK, 0xF0020105,
                                          ndis::OID_GEN_XMIT_OK};
    for (int i = 0; i < 5; ++i) {
        std::uint32_t v = 0;
        NdisRequestRecord r{};
        r.prepare(NdisRequestRecord::Query, oids[i], &v, 4);
        // A failed request leaves only its own slot at 0xFFFFFFFF; the remaining requests still
        // run.
        values[i] = W32N_MakePrivateRequest(handle, &r, ov, 1) == 0 ? v : 0xFFFFFFFF;
    }
    // "Unknown" is written before the query in case the driver returns nothing useful. It is
    // written again after a failure, because the driver may have partly overwritten the buffer.
    std::memset(vendorDescription, 0, sizeof vendorDescription);
    std::strcpy(vendorDescription, "Unknown");
    NdisRequestRecord r{};
    r.prepare(NdisRequestRecord::Query, ndis::OID_GEN_VENDOR_DESCRIPTION, vendorDescription,
              sizeof vendorDescription - 1);  // keep the last byte as terminator
    if (W32N_MakePrivateRequest(handle, &r, ov, 1) != 0) {
        std::memset(vendorDescription, 0, sizeof vendorDescription);
        std::strcpy(vendorDescription, "Unknown");
    }
}

}  // namespace qora
