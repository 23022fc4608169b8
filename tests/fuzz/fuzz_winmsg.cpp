// Requests written to a window's socket by another process.
#include <cstdint>
#include <cstdlib>

#include "platform/WindowMessageWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto request = qora::decodeWindowRequest(data, size);
    if (!request) return 0;
    // What decodes encodes back to the very same bytes.
    auto again = qora::encodeWindowRequest(*request);
    for (std::size_t i = 0; i < again.size(); ++i)
        if (again[i] != data[i]) std::abort();
    return 0;
}
