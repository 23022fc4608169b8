// The two setup programs' argument texts: the installer's switches and the launcher's.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/CardSetup.h"
#include "setup/PnpSetupOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto options = qora::setup::PnpSetupOptions::parse(text, "C:\\kit\\");
    if (options.action == qora::setup::PnpSetupOptions::Action::Run &&
        (options.sourceDir.empty() || options.sourceDir.back() != '\\'))
        std::abort();
    auto sw = qora::setup::CardSetup::parseSwitches(text, "Z:\\my kit");
    if (sw.childArgs.size() != text.size()) std::abort();  // blanked, never cut
    if (!sw.sourceDir.empty() && sw.sourceDir.back() != '\\') std::abort();
    return 0;
}
