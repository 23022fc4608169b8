// Driver INF files as the simulated device installer reads them.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimInf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = qora::sim::infText(std::vector<std::uint8_t>(data, data + size));
    qora::sim::infDriverVer(text);
    const std::vector<std::string> ids{"PCI\\VEN_1F3D&DEV_1001", "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D", ""};
    for (const auto& id : ids) qora::sim::infNamesId(text, id);
    // Every second file name lies beside the INF, so both answers are reached.
    bool present = false;
    qora::sim::checkInfInstall(text, ids, [&](const std::string&) { return present = !present; });
    return 0;
}
