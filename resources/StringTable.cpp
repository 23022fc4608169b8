/*
 * Looks up user texts by number through one switch, built from the per-area .inc tables, where
 * each QORA_STRING(num, text) entry becomes a case. tooltipOf and promptOf split a text at its
 * first newline.
 */
#include "resources/StringTable.h"

namespace qora {

// A switch over all tables: a number used twice fails to compile.
const char* loadString(unsigned id) {
    switch (id) {
#define QORA_STRING(num, text) \
    case num:                  \
        return text;
#include "resources/strings_accessibility.inc"
#include "resources/strings_adapter.inc"
#include "resources/strings_cable.inc"
#include "resources/strings_config.inc"
#include "resources/strings_diag.inc"
#include "resources/strings_diagnostics.inc"
#include "resources/strings_info.inc"
#include "resources/strings_inventory.inc"
#include "resources/strings_monitor.inc"
#include "resources/strings_remote.inc"
#include "resources/strings_setup.inc"
#include "resources/strings_shell.inc"
#undef QORA_STRING
        default:
            // An unknown id gives an empty text rather than null, so the std::string built from it
            // stays valid.
            return "";
    }
}

std::string tooltipOf(unsigned id) {
    std::string s = loadString(id);
    auto nl = s.find('\n');
    return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

std::string promptOf(unsigned id) {
    std::string s = loadString(id);
    // With no newline, find gives npos and substr keeps the whole text; e.g. "Save\nStores it"
    // gives "Save".
    return s.substr(0, s.find('\n'));
}

}  // namespace qora
