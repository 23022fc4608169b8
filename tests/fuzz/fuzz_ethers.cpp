// The ethers file of host names for wake-up targets. Input: the name to look up, a NUL,
// then the file's text.
#include <cstdint>
#include <string>

#include "remote/Ethers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const auto nul = all.find('\0');
    const std::string name = nul == std::string::npos ? "host" : all.substr(0, nul);
    const std::string text = nul == std::string::npos ? all : all.substr(nul + 1);
    qora::remote::lookupEthers(text, name);
    return 0;
}
