#pragma once
// The request record handed to W32N_MakeNdisRequest and W32N_MakePrivateRequest.
// Little-endian 32-bit fields; the buffer field holds an address and is pointer-sized.

#include <cstdint>
#include <cstring>

namespace qora {

struct NdisRequestRecord {
    std::uint8_t reserved[20];  // the library's
    std::uint32_t requestType;  // 0 query, 1 set
    std::uint32_t oid;
    void* buffer;
    std::uint32_t bufferLength;
    std::uint32_t bytesDone;  // written (query) / read (set)
    std::uint32_t bytesNeeded;
    std::uint8_t rest[556 - 52];  // left untouched

    static constexpr std::uint32_t Query = 0;
    static constexpr std::uint32_t Set = 1;

    void prepare(std::uint32_t type, std::uint32_t objectId, void* data, std::uint32_t length) {
        requestType = type;
        oid = objectId;
        buffer = data;
        bufferLength = length;
        bytesDone = 0;
        bytesNeeded = 0;
    }
};

static_assert(sizeof(NdisRequestRecord) >= 556, "callers reserve at least 556 bytes");

}  // namespace qora
