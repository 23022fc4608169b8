#pragma once
// The installer's command line: "-x" or "/x" switches (one letter, either case) found
// at the start of words anywhere in the argument text.

#include <string>

namespace qora::setup {

struct PnpSetupOptions {
    enum class Mode { Install, Remove };
    enum class Action { Run, Version, Usage };

    Action action = Action::Run;
    Mode mode = Mode::Install;
    bool progressBar = true;
    bool reboot = false;
    std::string sourceDir;  // always ends with "\"
    std::string infName;

    // defaultSourceDir: the current directory; a relative "-d" directory is taken from it.
    static PnpSetupOptions parse(const std::string& argumentText, const std::string& defaultSourceDir);
};

// "\" appended when missing.
std::string withBackslash(std::string dir);

}  // namespace qora::setup
