/*
 * Turns the installer's argument text into PnpSetupOptions. Words not starting with '-' or '/' are
 * skipped, and each switch is one letter, matched case-insensitively; /f and /d take the next word
 * as their value. A malformed switch, an unknown letter or a missing value gives Action::Usage,
 * while /v returns Action::Version at once and ignores the rest. A relative /d directory is joined
 * to the default directory, and every directory ends with a backslash.
 */
#include "setup/PnpSetupOptions.h"

#include <cctype>

namespace qora::setup {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The word after position pos (after any blanks, up to the next blank); pos moves past it.
std::string nextWord(const std::string& text, std::size_t& pos) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    std::size_t start = pos;
    while (pos < text.size() && !isBlank(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

bool isAbsolute(const std::string& dir) {
    // A path counts as absolute with a drive colon in second place, as in "C:x", or a leading
    // "\\".
    return (dir.size() >= 2 && dir[1] == ':') || (dir.size() >= 2 && dir[0] == '\\' && dir[1] == '\\');
}

}  // namespace

std::string withBackslash(std::string dir) {
    // An empty string becomes "\".
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

PnpSetupOptions PnpSetupOptions::parse(const std::string& text, const std::string& defaultSourceDir) {
    PnpSetupOptions o;
    o.sourceDir = withBackslash(defaultSourceDir);
    // Returns a copy with Action::Usage, keeping the fields parsed so far.
    auto usage = [&o] {
        o.action = Action::Usage;
        return o;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (isBlank(text[pos])) {
            ++pos;
            continue;
        }
        char c = text[pos];
        if (c != '-' && c != '/') {  // a plain word: not a switch
            nextWord(text, pos);
            continue;
        }
        // A switch is exactly one character after the sign.
        if (pos + 1 >= text.size() || isBlank(text[pos + 1]) || (pos + 2 < text.size() && !isBlank(text[pos + 2])))
            return usage();
        char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos + 1])));
        pos += 2;
        switch (letter) {
            case 'i':
                o.mode = Mode::Install;
                break;
            case 'r':
                o.mode = Mode::Remove;
                break;
            case 'b':
                o.reboot = true;
                break;
            case 'p':
                o.progressBar = false;
                break;
            case 's':
                // /s is accepted and has no effect.
                break;
            case 'v':
                o.action = Action::Version;
                return o;
            case 'f': {
                // The next word is taken as it is, so in "/f /d" the text "/d" becomes the INF
                // name.
                std::string w = nextWord(text, pos);
                if (w.empty()) return usage();
                o.infName = w;
                break;
            }
            case 'd': {
                std::string w = nextWord(text, pos);
                if (w.empty()) return usage();
                // With the default "C:\setup", "/d drv" gives "C:\setup\drv\" and "/d D:\x" gives
                // "D:\x\".
                o.sourceDir = withBackslash(isAbsolute(w) ? w : withBackslash(defaultSourceDir) + w);
                break;
            }
            default:
                return usage();
        }
    }
    // Removal combined with /p is rejected as usage.
    if (o.action == Action::Run && o.mode == Mode::Remove && !o.progressBar) return usage();
    return o;
}

}  // namespace qora::setup
