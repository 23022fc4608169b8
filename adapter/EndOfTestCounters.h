#pragma once
// The counters read at the end of a network test: five 32-bit values (0xFFFFFFFF when a
// request fails) and the vendor description ("Unknown" when it cannot be read).

#include <cstdint>

#include "adapter/driver/W32N.h"

namespace qora {

struct EndOfTestCounters {
    // In request order: 0xF0020101, 0xF0020102, OID_GEN_RCV_OK, 0xF0020105, OID_GEN_XMIT_OK.
    std::uint32_t values[5] = {};
    char vendorDescription[80] = {};

    void read(W32N_HANDLE handle, W32N_OVERLAPPED* ov);
};

}  // namespace qora
