#pragma once
// The requests the simulated adapter's driver answers: one row per OID with its name, the
// size of its answer, what a query answers and what a set does. HardwareModel::request
// looks the OID up here; an OID without a row is answered by the fallback rules there.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "adapter/driver/NdisRequestRecord.h"

namespace qora::pkt {

class HardwareModel;
struct HandleCounters;

// How a numeric answer is written into the caller's buffer.
enum class AnswerSize : std::uint8_t {
    Bytes,       // variable: text, address, list (the handler writes them)
    Dword,       // 4 bytes
    Counter64,   // 8 bytes; a 4-byte buffer gets the low half
    ShortDword,  // 4 bytes; a 2-byte buffer gets the low half (the NDIS version)
};

// One request in progress: the caller's record and buffer, the handle's own values, and the
// answer a query builds.
struct OidCall {
    OidCall(NdisRequestRecord& record, HandleCounters& counters, std::uint8_t* buffer)
        : r(record), handle(counters), buf(buffer) {}
    NdisRequestRecord& r;
    HandleCounters& handle;
    std::uint8_t* buf;
    AnswerSize size = AnswerSize::Bytes;
    // The answer of a query: data/length, in `number` for a numeric answer (no allocation: a
    // refresh asks dozens of them) or in `bytes` for the others.
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t minLength = 0;  // shortest buffer accepted (0 = the whole answer)
    std::array<std::uint8_t, 8> numberBytes{};
    std::vector<std::uint8_t> otherBytes;

    // A numeric answer, written as the row's size says. Returns NDIS_STATUS_SUCCESS.
    std::uint32_t number(std::uint64_t v);
    std::uint32_t bytes(const std::uint8_t* p, std::size_t n);
    std::uint32_t text(const std::string& s);  // with its terminating zero
    // The 4-byte value a set (or an input-taking vendor request) carries.
    std::uint32_t inputU32(std::uint32_t& out);
};

using OidHandler = std::uint32_t (*)(HardwareModel&, OidCall&);

struct OidRow {
    std::uint32_t oid;
    const char* name;
    AnswerSize size;
    OidHandler query;  // nullptr: a query is not answered here
    OidHandler set;    // nullptr: read-only (a set is NOT_SUPPORTED)
    // A vendor request that takes data in whichever way it is made: a query runs `set`.
    bool inputOnQuery = false;
};

// Every row, in ascending OID order.
std::span<const OidRow> oidTable();
// The row of an OID, or nullptr.
const OidRow* findOidRow(std::uint32_t oid);
// The vendor-private OIDs among the rows: the requests a driver of the maker can know.
const std::vector<std::uint32_t>& vendorOidRows();

}  // namespace qora::pkt
