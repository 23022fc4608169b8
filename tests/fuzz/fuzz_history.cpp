// The diagnostics history file, as an older version, an editor or a crash may have left it.
#include <cstdint>
#include <sstream>

#include "diagnostics/DiagHistory.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = qora::fuzz::scratchDir() + "/history";
    qora::fuzz::freshDir(dir);
    qora::fuzz::writeFile(dir + "/diagnostics-history.jsonl", data, size);
    auto load = qora::diag::loadHistory(dir + "/diagnostics-history.jsonl");
    std::ostringstream out;
    qora::diag::printHistoryJson(out, load.records);
    qora::diag::printHistoryCsv(out, load.records);
    qora::diag::printHistoryText(out, load.records);
    std::uint32_t mask = 0;
    qora::diag::parseTests(std::string(reinterpret_cast<const char*>(data), size < 64 ? size : 64), mask);
    return 0;
}
