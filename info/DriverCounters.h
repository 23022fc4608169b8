#pragma once
// The driver's own named counters (beyond the NDIS statistics), in the driver's order, for
// the NIC Details list and qoractl stats --driver.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qora::info {

struct DriverCounter {
    std::string name;
    std::uint64_t value = 0;
};

// One query of the counters' request into buffer; the NDIS status, needed as for
// AdapterSession::Query (the driver's bytes-needed + 1 on a too-small buffer).
using DriverCounterQuery = std::function<std::uint32_t(void* buffer, std::uint32_t length, std::uint32_t& needed)>;

// The NDIS status: NDIS_STATUS_NOT_SUPPORTED or NDIS_STATUS_INVALID_OID when the driver keeps
// no counters of its own; NDIS_STATUS_INVALID_DATA when its answer cannot be read.
std::uint32_t readDriverCounters(const DriverCounterQuery& query, std::vector<DriverCounter>& out);
// The same for an adapter by service name (opened for the query).
std::uint32_t readDriverCounters(const std::string& serviceName, std::vector<DriverCounter>& out);

// The answer's layout read; false when it is malformed (a count beyond the data).
bool parseDriverCounters(const std::uint8_t* data, std::size_t size, std::vector<DriverCounter>& out);

}  // namespace qora::info
