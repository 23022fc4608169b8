// Driver INF files as the setup programs read them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "setup/InfFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    qora::setup::InfFile::textLines(bytes);
    std::string error;
    auto inf = qora::setup::InfFile::parse(bytes, &error);
    if (!inf) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    inf->versionValue("ClassGUID");
    for (const char* name : {"Manufacturer", "MANUF", "Strings", "Version"})
        for (const auto& line : inf->section(name))
            for (std::size_t i = 0; i <= line.fieldCount(); ++i) line.field(i);
    return 0;
}
