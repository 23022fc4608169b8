/*
 * Prepares a setup program's run: startProgram fetches the platform, puts Qt interaction in place
 * when built with Qt and a display is available, then touches ui() so a failure to load throws
 * inside the try and is reported on standard error.
 */
#include "setup/ProgramStartup.h"

#include <cstdlib>
#include <iostream>

#include "platform/Display.h"
#ifdef QORA_HAVE_QT_UI
#include "platform/qt/QtUserInteraction.h"
#endif

namespace qora::setup {

bool startProgram(int argc, char** argv) {
    try {
        Platform& p = platform();
#ifdef QORA_HAVE_QT_UI
        if (userDisplayAvailable()) p.setUi(makeQtUserInteraction());
#endif
        (void)p.ui();
    } catch (const std::exception& e) {
        std::cerr << (argc > 0 ? argv[0] : "setup") << ": " << e.what() << "\n";
        return false;
    }
    return true;
}

std::string argumentText(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

std::string programDirectory(Platform& platform) {
    std::string module = platform.system().moduleFileName();
    auto slash = module.rfind('\\');
    // For example C:\kit\setup.exe gives C:\kit\, and a name without any backslash gives an empty
    // string.
    return slash == std::string::npos ? std::string() : module.substr(0, slash + 1);
}

}  // namespace qora::setup
