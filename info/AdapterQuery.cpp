/*
 * Adapts the static AdapterSession queries to IAdapterQuery and builds 64-bit counter and text
 * reads on top of the generic query.
 */
#include "info/AdapterQuery.h"

#include <cstring>
#include <vector>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"

namespace qora::info {

namespace {

class SessionQuery : public IAdapterQuery {
public:
    std::uint32_t queryDword(std::uint32_t oid, std::uint32_t& value) override {
        return AdapterSession::QueryDword(oid, value);
    }
    std::uint32_t query(std::uint32_t oid, void* buffer, std::uint32_t length, std::uint32_t& needed) override {
        return AdapterSession::Query(oid, buffer, length, needed);
    }
};

}  // namespace

IAdapterQuery& sessionQuery() {
    // A function-local static, so every caller shares one instance built on first use.
    static SessionQuery q;
    return q;
}

// A reply shorter than 8 bytes leaves the rest of the zeroed buffer as zero. The value is copied
// only on success.
std::uint32_t queryCounter64(IAdapterQuery& q, std::uint32_t oid, std::uint64_t& value) {
    std::uint8_t buf[8] = {};
    std::uint32_t needed = 0;
    const std::uint32_t status = q.query(oid, buf, sizeof buf, needed);
    value = 0;
    if (status == ndis::NDIS_STATUS_SUCCESS) std::memcpy(&value, buf, sizeof value);
    return status;
}

std::uint32_t queryText(IAdapterQuery& q, std::uint32_t oid, std::string& text) {
    std::vector<char> buf(260, 0);
    std::uint32_t needed = 0;
    std::uint32_t status = q.query(oid, buf.data(), static_cast<std::uint32_t>(buf.size()), needed);
    // One retry at the size asked for; a driver asking for less than we offered is not retried.
    if (ndis::isBufferTooSmall(status) && needed > buf.size() && needed <= 65536) {
        buf.assign(needed, 0);
        status = q.query(oid, buf.data(), static_cast<std::uint32_t>(buf.size()), needed);
    }
    text.clear();
    // strnlen stops at the first NUL or at the buffer's end, so unterminated text is taken whole.
    if (status == ndis::NDIS_STATUS_SUCCESS) text.assign(buf.data(), strnlen(buf.data(), buf.size()));
    return status;
}

}  // namespace qora::info
