/*
 * Queries the adapter driver's own self-test through one custom request and turns the answer into
 * a DriverSelfTestOutcome. ask writes the request flags into the first four bytes of a zeroed
 * buffer, sends it and turns any failing status into a message. On success it decodes the buffer:
 * a flags word, a count word, then count items of a fixed-width name followed by an 8-byte result.
 * Running and listing differ only in the flags, and a listing that carries a message drops its
 * items.
 */
#include "diagnostics/DriverSelfTest.h"

#include <cstdio>
#include <cstring>

#include "adapter/AdapterSession.h"
#include "adapter/driver/Ndis.h"
#include "diagnostics/DiagnosticsIds.h"
#include "resources/StringTable.h"

namespace qora::diag {

using namespace qora::ndis;

namespace {

// The string-table format takes the adapter name and then the status; formats that use only the
// name ignore the status, and text beyond 255 characters is cut.
std::string filled(unsigned id, const std::string& name, std::uint32_t status = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, loadString(id), name.c_str(), status);
    return buf;
}

}  // namespace

bool decodeDriverSelfTest(const std::uint8_t* data, std::uint32_t length, DriverSelfTestOutcome& out) {
    constexpr std::uint32_t kItem = DriverSelfTestNameLength + 8;
    if (!data || length < 8) return false;
    std::uint32_t flags = 0, count = 0;
    std::memcpy(&flags, data, 4);
    std::memcpy(&count, data + 4, 4);
    // A record whose count exceeds DriverSelfTestMaxItems, or whose bytes are too few for its
    // count, is refused, for example count 3 with fewer than 8 + 3 * kItem bytes; out is then left
    // as it was.
    if (count > DriverSelfTestMaxItems || length < 8 + count * kItem) return false;
    // Built fresh and copied in whole at the end, so on success out's status and message are reset
    // to their defaults.
    DriverSelfTestOutcome o;
    o.offline = (flags & DriverSelfTestOffline) != 0;
    o.failed = (flags & DriverSelfTestFailed) != 0;
    o.listed = (flags & DriverSelfTestListed) != 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* at = data + 8 + i * kItem;
        DriverSelfTestOutcome::Item item;
        const char* name = reinterpret_cast<const char*>(at);
        // A name may fill its whole field with no terminator, so strnlen bounds it.
        item.name.assign(name, strnlen(name, DriverSelfTestNameLength));
        std::memcpy(&item.result, at + DriverSelfTestNameLength, 8);
        o.failed = o.failed || item.result != 0;
        o.items.push_back(item);
    }
    out = o;
    return true;
}

namespace {

DriverSelfTestOutcome ask(std::uint32_t flags, const std::string& adapterName) {
    std::vector<std::uint8_t> buffer(DriverSelfTestBufferSize, 0);
    std::memcpy(buffer.data(), &flags, 4);
    std::uint32_t needed = 0;
    DriverSelfTestOutcome o;
    o.status = AdapterSession::Query(OID_CUSTOM_DRIVER_SELF_TEST, buffer.data(), DriverSelfTestBufferSize, needed);
    // A driver that does not know the request has no self-test to offer, as one that says so.
    if (o.status == NDIS_STATUS_INVALID_OID || o.status == NDIS_STATUS_NOT_SUPPORTED)
        o.message = filled(sid::NoSelfTest, adapterName);
    else if (o.status == NDIS_STATUS_ACCESS_DENIED)
        o.message = filled(sid::SelfTestDenied, adapterName);
    else if (o.status != 0 || !decodeDriverSelfTest(buffer.data(), DriverSelfTestBufferSize, o))
        o.message = filled(sid::SelfTestFailedToRun, adapterName, o.status ? o.status : NDIS_STATUS_INVALID_DATA);
    return o;
}

}  // namespace

DriverSelfTestOutcome runDriverSelfTest(bool offline, const std::string& adapterName) {
    return ask(offline ? DriverSelfTestOffline : 0, adapterName);
}

DriverSelfTestOutcome listDriverSelfTests(const std::string& adapterName) {
    DriverSelfTestOutcome o = ask(DriverSelfTestListOnly, adapterName);
    if (!o.message.empty()) o.items.clear();  // nothing named: the rows keep their own tests
    return o;
}

}  // namespace qora::diag
