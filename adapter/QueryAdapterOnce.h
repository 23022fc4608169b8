#pragma once
// One query on an adapter that is not the current one: open by service name, query, close.

#include <cstdint>
#include <string>

namespace qora {

// True when the status is 0. needed: as for AdapterSession::Query (bytes-needed + 1 on a
// too-small buffer). status: the request's NDIS status, or NDIS_STATUS_FAILURE when the
// adapter could not be opened.
bool QueryAdapterOnce(const std::string& serviceName, std::uint32_t oid, void* buffer, std::uint32_t length,
                      std::uint32_t& needed, std::uint32_t& status);
bool QueryAdapterOnce(const std::string& serviceName, std::uint32_t oid, void* buffer, std::uint32_t length,
                      std::uint32_t& needed);

}  // namespace qora
