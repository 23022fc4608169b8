/*
 * Reads the driver's named counters through an injectable query, growing the buffer across a few
 * tries, then parses the reply into name/value pairs in the driver's order.
 */
#include "info/DriverCounters.h"

#include <cstring>

#include "adapter/QueryAdapterOnce.h"
#include "adapter/driver/Ndis.h"

namespace qora::info {

using namespace qora::ndis;

// Layout: a 4-byte count, then count records of DriverCounterNameLength name bytes followed by an
// 8-byte value, all copied in native byte order.
bool parseDriverCounters(const std::uint8_t* data, std::size_t size, std::vector<DriverCounter>& out) {
    out.clear();
    constexpr std::size_t kEach = DriverCounterNameLength + 8;
    if (!data || size < 4) return false;
    std::uint32_t count = 0;
    std::memcpy(&count, data, 4);
    // Division avoids overflow in count * kEach. With room for 2 records, a count of 3 fails.
    // Bytes past the last record are ignored.
    if (count > (size - 4) / kEach) return false;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* at = data + 4 + i * kEach;
        DriverCounter c;
        c.name.assign(reinterpret_cast<const char*>(at),
                      strnlen(reinterpret_cast<const char*>(at), DriverCounterNameLength));
        std::memcpy(&c.value, at + DriverCounterNameLength, 8);
        out.push_back(std::move(c));
    }
    return true;
}

std::uint32_t readDriverCounters(const DriverCounterQuery& query, std::vector<DriverCounter>& out) {
    out.clear();
    std::vector<std::uint8_t> buffer(4096);
    std::uint32_t status = NDIS_STATUS_FAILURE;
    // The driver may count more by the time it is asked again: a few tries, each with room to spare.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::uint32_t needed = 0;
        status = query(buffer.data(), static_cast<std::uint32_t>(buffer.size()), needed);
        if (!isBufferTooSmall(status)) break;
        // A buffer-too-small status without a larger size requested cannot be helped by retrying.
        if (needed <= buffer.size()) return status;
        buffer.assign(std::size_t{needed} + 1024, 0);
    }
    if (status != NDIS_STATUS_SUCCESS) return status;
    // The whole buffer is parsed, not just the bytes written; the count bounds the records read.
    return parseDriverCounters(buffer.data(), buffer.size(), out) ? NDIS_STATUS_SUCCESS : NDIS_STATUS_INVALID_DATA;
}

std::uint32_t readDriverCounters(const std::string& serviceName, std::vector<DriverCounter>& out) {
    return readDriverCounters(
        [&](void* buffer, std::uint32_t length, std::uint32_t& needed) {
            std::uint32_t status = NDIS_STATUS_FAILURE;
            QueryAdapterOnce(serviceName, OID_CUSTOM_DRIVER_STATISTICS, buffer, length, needed, status);
            return status;
        },
        out);
}

}  // namespace qora::info
