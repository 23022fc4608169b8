// qoractl query: one NDIS query on an adapter through the adapter session.
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "adapter/AdapterSession.h"
#include "adapter/NicRecord.h"
#include "adapter/driver/W32N.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"

namespace {

using namespace qora;

using qoractl::parseNumber;

int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 2) throw qoractl::UsageError{"needs ADAPTER and OID"};
    // Without --len the buffer is 4 bytes, which also makes the reply readable as a number below.
    std::uint64_t oid = 0, length = 4;
    // OIDs are 32-bit. Anything above 0xFFFFFFFF is rejected before the narrowing cast in the
    // Query call.
    if (!parseNumber(args.positional[1], oid) || oid > 0xFFFFFFFF)
        throw qoractl::UsageError{"OID must be a number such as 0x00010107"};
    if (args.has("--len") && (!parseNumber(args.get("--len"), length) || length > 65536))
        throw qoractl::UsageError{"--len must be a byte count up to 65536"};
    NicRecord rec;
    if (!qoractl::resolveAdapter(args.positional[0], rec)) {
        err << "qoractl query: " << qoractl::noAdapterText(args.positional[0]) << "\n";
        return 1;
    }
    if (!AdapterSession::Open(rec)) {
        err << "qoractl query: cannot open adapter " << rec.serviceName << " (error " << W32N_GetLastError() << ")\n";
        return 1;
    }
    // The buffer always has at least one byte, so data() points at storage even for --len 0. Query
    // is still told the real length, so a zero length makes it report the size it wants in needed.
    std::vector<std::uint8_t> buf(length ? length : 1, 0);
    std::uint32_t needed = 0;
    const std::uint32_t status =
        AdapterSession::Query(static_cast<std::uint32_t>(oid), buf.data(), static_cast<std::uint32_t>(length), needed);
    AdapterSession::Close(rec);

    char statusText[16];
    std::snprintf(statusText, sizeof statusText, "0x%08X", status);
    std::string hex;
    // Bytes are listed only on success, as space-separated uppercase hex. For example, a 3-byte
    // reply of 1, 2, 10 gives "01 02 0A".
    for (std::uint64_t i = 0; status == 0 && i < length; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", buf[i]);
        hex += b;
    }
    std::uint64_t number = 0;
    // Only 4- or 8-byte replies are read as a number. memcpy fills the low-addressed bytes of a
    // zeroed 64-bit value, so on a little-endian host the bytes 07 01 00 00 give 263.
    const bool numeric = status == 0 && (length == 4 || length == 8);
    if (numeric) std::memcpy(&number, buf.data(), length);

    if (args.has("--json")) {
        nlohmann::ordered_json j;
        j["adapter"] = rec.serviceName;
        char oidText[16];
        std::snprintf(oidText, sizeof oidText, "0x%08X", static_cast<unsigned>(oid));
        j["oid"] = oidText;
        j["status"] = statusText;
        // needed appears only when nonzero, for example when the driver asked for a larger buffer.
        if (needed) j["needed"] = needed;
        if (status == 0) j["bytes"] = hex;
        if (numeric) j["value"] = number;
        qoractl::printJson(out, j);
        // Any nonzero NDIS status gives exit code 1; the JSON still carries the status text.
        return status == 0 ? 0 : 1;
    }
    out << "status " << statusText << "\n";
    if (needed) out << "needed " << needed << "\n";
    if (status == 0) out << "bytes  " << hex << "\n";
    if (numeric) out << "value  " << number << "\n";
    return status == 0 ? 0 : 1;
}

}  // namespace

namespace qoractl::cmd {
int query(const Args& args, std::ostream& out, std::ostream& err) {
    return run(args, out, err);
}
}  // namespace qoractl::cmd
