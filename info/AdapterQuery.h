#pragma once
// How the information pages reach the current adapter: the session's two query forms.
// The pages take it as an interface so that their logic can be driven by a scripted driver.

#include <cstdint>
#include <string>

namespace qora::info {

class IAdapterQuery {
public:
    virtual ~IAdapterQuery() = default;
    // 4-byte query; value 0xFFFFFFFF on failure. Returns the NDIS status.
    virtual std::uint32_t queryDword(std::uint32_t oid, std::uint32_t& value) = 0;
    // On a too-small buffer, needed = the driver's bytes-needed + 1.
    virtual std::uint32_t query(std::uint32_t oid, void* buffer, std::uint32_t length, std::uint32_t& needed) = 0;
};

// The process's current adapter (AdapterSession).
IAdapterQuery& sessionQuery();

// 8-byte counter query; value 0 on failure.
std::uint32_t queryCounter64(IAdapterQuery& q, std::uint32_t oid, std::uint64_t& value);
// Text query into 260 bytes, retried once with the size the driver asks for when the
// first answer is buffer-too-small. Empty on failure.
std::uint32_t queryText(IAdapterQuery& q, std::uint32_t oid, std::string& text);

}  // namespace qora::info
