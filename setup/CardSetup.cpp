/*
 * Runs the driver kit's setup launcher for one Windows class. run() finds the class's setup
 * program beside the launcher or in a cardsetup subfolder and parses the user's switches. For an
 * install it then locates exactly one valid INF, with findInf walking up from the source folder,
 * and reads that INF's device ids. probeAdapter scans the PCI functions and accepts one only if it
 * is one of the maker's network controllers and, for an install, its id is listed. Only then is
 * the child started and awaited, and its exit code decides INF cleanup and the closing message or
 * reboot. m_programDir, m_sourceDir, m_infName and m_deviceIds are filled in that order and read
 * by later steps.
 */
#include "setup/CardSetup.h"

#include <cstdio>
#include <cstdlib>

#include "platform/PortIo.h"
#include "platform/Sync.h"
#include "resources/StringTable.h"
#include "setup/InfFile.h"
#include "setup/PciProbe.h"
#include "setup/PnpSetup.h"
#include "setup/PnpSetupOptions.h"
#include "setup/SetupCommon.h"
#include "setup/SetupStrings.h"
#include "shell/osinfo/OSInfo.h"

namespace qora::setup {

namespace {

// The last bus number handed to both PCI scanners.
constexpr int ProbeLastBus = 255;
constexpr DWORD RebootDelayMs = 5000;
// PCI class codes: base class 2 is a network controller, subclass 0x00 Ethernet and 0x80 other
// network controller.
constexpr std::uint8_t NetworkControllerClass = 2;
constexpr std::uint8_t EthernetSubclass = 0x00;
constexpr std::uint8_t OtherNetworkSubclass = 0x80;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Splits on spaces and tabs only, and runs of blanks give no empty words; e.g. "a  b\t c" gives a,
// b, c.
std::vector<std::string> blankWords(const std::string& line) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : line) {
        if (isBlank(c)) {
            if (!cur.empty()) words.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) words.push_back(cur);
    return words;
}

// The word after a switch found in the argument text (after blanks, up to the next blank).
std::string wordAfter(const std::string& text, std::size_t pos) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    std::size_t start = pos;
    while (pos < text.size() && !isBlank(text[pos])) ++pos;
    // Empty when nothing but blanks follows the switch, e.g. a trailing "-d".
    return text.substr(start, pos - start);
}

// A plain case-sensitive substring search, so "-r" is also found inside a longer word.
bool has(const std::string& text, const char* sw) {
    return text.find(sw) != std::string::npos;
}

void blankOut(std::string& text, const char* sw) {
    // Each match is overwritten by two blanks, which keeps the text's length and the position of
    // every other character; the search resumes at the same pos, which now holds blanks. Switches
    // must therefore be two characters long.
    for (auto pos = text.find(sw); pos != std::string::npos; pos = text.find(sw, pos)) text.replace(pos, 2, "  ");
}

// True only when a single line holds both texts, compared case-insensitively.
bool lineHasBoth(const std::vector<std::string>& lines, std::string_view a, std::string_view b) {
    for (const auto& l : lines)
        if (icontains(l, a) && icontains(l, b)) return true;
    return false;
}

bool anyLineHas(const std::vector<std::string>& lines, std::string_view a) {
    for (const auto& l : lines)
        if (icontains(l, a)) return true;
    return false;
}

}  // namespace

// Platform 3 with major 4 or above is Win9x; platform 4 with major 4 is NT4 and with major 5 is
// Win2000; anything else, e.g. platform 4 with major 6, is Other.
CardSetup::OsClass CardSetup::osClass(const OSInfo& os) {
    if (os.platform == 3 && os.major >= 4) return OsClass::Win9x;
    if (os.platform == 4 && os.major == 4) return OsClass::NT4;
    if (os.platform == 4 && os.major == 5) return OsClass::Win2000;
    return OsClass::Other;
}

std::string CardSetup::setupProgramName(OsClass cls) {
    switch (cls) {
        case OsClass::Win9x:
            return "W9XINST.EXE";
        case OsClass::NT4:
            return "NTINST.EXE";
        case OsClass::Win2000:
            return "PNPSETUP.EXE";
        case OsClass::Other:
            break;
    }
    return {};
}

std::string CardSetup::usageText(OsClass cls) {
    std::string s;
    for (unsigned id : {ids::UsageCardSetupHead, ids::UsageArguments, ids::UsageHelp, ids::UsageInstall,
                        ids::UsageRemove, ids::UsageInfFile, ids::UsageSourceDir, ids::UsageReboot})
        s += str(id);
    // Win2000 leaves out the Windows CD line and NT4 leaves out the no-complete and
    // progress-launcher lines; Other gets every line.
    if (cls != OsClass::Win2000) s += str(ids::UsageWindowsCd);
    s += str(ids::UsageVersion);
    if (cls != OsClass::NT4) s += str(ids::UsageNoComplete) + str(ids::UsageProgressLauncher);
    s += str(ids::UsageKeepInf);
    return s;
}

CardSetup::CardSetup(Platform& platform, const OSInfo& os, std::string launcherDir)
    : m_platform(platform), m_class(osClass(os)), m_launcherDir(withBackslash(std::move(launcherDir))) {}

void CardSetup::message(const std::string& text, MbIcon icon) {
    m_platform.ui().messageBox(text, str(ids::TitleCardSetup), icon, MbButtons::Ok);
}

bool CardSetup::programExists(const std::string& path) {
    IFiles& files = m_platform.files();
    // A path ending in a backslash names a folder, never a program.
    if (path.empty() || path.back() == '\\') return false;
    if (files.exists(path) && !files.isDirectory(path)) return true;
    // Our programs carry no ".EXE" on this host.
    if (hasExtension(path, ".exe")) {
        // E.g. "C:\kit\NTINST.EXE" is also looked for as "C:\kit\NTINST".
        std::string bare = path.substr(0, path.size() - 4);
        return files.exists(bare) && !files.isDirectory(bare);
    }
    return false;
}

// ---- INF rules ----

bool CardSetup::isValidInf(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!m_platform.files().readFile(path, bytes)) return false;
    auto lines = InfFile::textLines(bytes);
    // NT4 needs one line holding both OptionType and NetAdapter, and another holding VendorID with
    // the maker's decimal id. The other classes need the maker's vendor tag and the Net class GUID
    // anywhere in the file.
    if (m_class == OsClass::NT4)
        return lineHasBoth(lines, "OptionType", "NetAdapter") && lineHasBoth(lines, "VendorID", makerVendorDecimal());
    return anyLineHas(lines, makerVendorTag()) && anyLineHas(lines, classguid::Net);
}

// Like isValidInf, except that for NT4 NetAdapter alone suffices and OptionType is not required;
// deleteInfCopies uses it to choose the installed copies it deletes.
bool CardSetup::isInfCopyOfMaker(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!m_platform.files().readFile(path, bytes)) return false;
    auto lines = InfFile::textLines(bytes);
    if (m_class == OsClass::NT4)
        return anyLineHas(lines, "NetAdapter") && lineHasBoth(lines, "VendorID", makerVendorDecimal());
    return anyLineHas(lines, classguid::Net) && anyLineHas(lines, makerVendorTag());
}

std::vector<std::string> CardSetup::readDeviceIds(const std::string& path) {
    std::vector<std::string> out;
    std::vector<std::uint8_t> bytes;
    if (!m_platform.files().readFile(path, bytes)) return out;
    bool inManuf = false;
    for (const auto& raw : InfFile::textLines(bytes)) {
        std::size_t first = raw.find_first_not_of(" \t");
        // A line whose first non-blank is ';' is a comment and is skipped in both formats.
        if (first != std::string::npos && raw[first] == ';') continue;
        if (m_class == OsClass::NT4) {
            if (!icontains(raw, "VT") || !icontains(raw, "CFID")) continue;
            auto words = blankWords(raw);
            if (words.size() < 3) continue;
            char* end = nullptr;
            // NT4 form: the third word is decimal, with the vendor in its low 16 bits and the
            // device in its high 16 bits. E.g. (0x1234 << 16) | MakerVendorId gives "DEV_1234".
            unsigned long v = std::strtoul(words[2].c_str(), &end, 10);
            // No digits were parsed, so the word is not a number and the line is skipped.
            if (end == words[2].c_str()) continue;
            if ((v & 0xFFFF) == MakerVendorId) {
                char id[16];
                std::snprintf(id, sizeof id, "DEV_%04lX", (v >> 16) & 0xFFFF);
                out.push_back(id);
            }
            continue;
        }
        // Other classes: lines are ignored up to the [MANUF] header, and the next line holding '['
        // ends that section.
        if (!inManuf) {
            inManuf = icontains(raw, "[MANUF]");
            continue;
        }
        if (raw.find('[') != std::string::npos) break;
        // Lines of ten characters or fewer are skipped; otherwise the fourth word is the id, cut
        // to MaxIdLength.
        if (raw.size() > 10 && icontains(raw, makerVendorTag())) {
            auto words = blankWords(raw);
            if (words.size() >= 4) out.push_back(words[3].substr(0, MaxIdLength));
        }
    }
    return out;
}

// Each valid INF in dir sets found and records its name and folder. A second valid one ends the
// run with ExitDuplicateInf, so a folder may hold at most one.
std::optional<int> CardSetup::searchDirectory(const std::string& dir, bool* found) {
    *found = false;
    for (const auto& name : m_platform.files().findFiles(dir + "*.inf")) {
        if (!isInfName(name) || !isValidInf(dir + name)) continue;
        if (*found) {
            message(str(ids::MoreThanTwoValidInf), MbIcon::Error);
            return ExitDuplicateInf;
        }
        *found = true;
        m_infName = name;
        m_sourceDir = dir;
    }
    return std::nullopt;
}

std::optional<int> CardSetup::findInf() {
    // A name given by -f, or NT4's fixed oemsetup.inf, is kept if it is valid in the source
    // folder; otherwise the search runs.
    if (!m_infName.empty() && isValidInf(m_sourceDir + m_infName)) return std::nullopt;
    std::string dir = m_sourceDir;
    bool found = false;
    if (auto rc = searchDirectory(dir, &found)) return rc;
    for (int level = 0; level < 3 && !found; ++level) {
        // Up to three more folders are searched, stopping once an INF is found: the parent, the
        // grandparent, then the first three characters of the grandparent, which is the drive root
        // for a "C:\..." path.
        dir = level < 2 ? parentDirectory(dir) : dir.substr(0, 3);
        if (auto rc = searchDirectory(dir, &found)) return rc;
    }
    if (!found) {
        message(str(ids::NoInfFiles), MbIcon::Error);
        // When no folder held an INF, the run ends with ExitOk after the error message.
        return ExitOk;
    }
    return std::nullopt;
}

// ---- adapter check ----

bool CardSetup::qualifies(const PciFunctionId& f, bool removeMode) const {
    if (f.vendorId != MakerVendorId || f.baseClass != NetworkControllerClass) return false;
    if (f.subClass != EthernetSubclass && f.subClass != OtherNetworkSubclass) return false;
    // A removal needs no INF, so any such controller qualifies; an install also needs the device
    // id to appear in m_deviceIds.
    if (removeMode) return true;
    char dev[16];
    // The device id is written in unpadded upper-case hex, e.g. 0x1A2 gives "DEV_1A2", and is
    // looked for case-insensitively inside each listed id.
    std::snprintf(dev, sizeof dev, "DEV_%X", f.deviceId);
    for (const auto& id : m_deviceIds)
        if (icontains(id, dev)) return true;
    return false;
}

bool CardSetup::probeAdapter(bool removeMode) {
    PciProbe probe(m_platform);
    std::vector<PciFunctionId> functions;
    // Win9x reads PCI configuration through port I/O; the other classes use scanHwscn in the setup
    // program's folder, so m_programDir must already be set.
    if (m_class == OsClass::Win9x) {
        auto io = openPortIo(m_platform);
        if (!io) return false;
        functions = probe.scanPorts(*io, ProbeLastBus);
    } else {
        auto found = probe.scanHwscn(m_programDir, ProbeLastBus);
        if (!found) return false;
        functions = std::move(*found);
    }
    for (const auto& f : functions)
        if (qualifies(f, removeMode)) return true;
    return false;
}

void CardSetup::deleteInfCopies() {
    ISystemInfo& sys = m_platform.system();
    std::string dir;
    std::string pattern;
    // Each class keeps installed INF copies in its own folder under its own name pattern; Other
    // has none, so nothing is deleted.
    switch (m_class) {
        case OsClass::Win9x:
            dir = sys.windowsDirectory() + "\\inf\\other\\";
            pattern = "*.inf";
            break;
        case OsClass::NT4:
            dir = sys.systemDirectory() + "\\";
            pattern = "oemnad*.inf";
            break;
        case OsClass::Win2000:
            dir = sys.windowsDirectory() + "\\inf\\";
            pattern = "oem*.inf";
            break;
        case OsClass::Other:
            return;
    }
    IFiles& files = m_platform.files();
    for (const auto& name : files.findFiles(dir + pattern)) {
        std::string path = dir + name;
        // Folders and files that fail isInfCopyOfMaker are left alone.
        if (files.isDirectory(path) || !isInfCopyOfMaker(path)) continue;
        files.deleteFile(path);
    }
}

// ---- the run ----

CardSetup::Switches CardSetup::parseSwitches(const std::string& args, const std::string& currentDir) {
    Switches sw;
    // E.g. "-r -k" sets both remove and keepInf, and "-r" alone leaves keepInf false.
    sw.version = has(args, "-v");
    // "--help" too: passed on, it would reach the setup program, which would answer in its own name.
    sw.help = has(args, "-?") || has(args, "--help");
    sw.remove = has(args, "-r");
    sw.quiet = has(args, "-s");
    sw.reboot = has(args, "-b");
    sw.keepInf = sw.remove && has(args, "-k");
    if (auto pos = args.find("-d"); pos != std::string::npos) {
        std::string dir = wordAfter(args, pos + 2);
        if (!dir.empty()) {
            // A path is absolute when a drive colon is its second character or it starts with two
            // backslashes; e.g. "drv" with current folder "C:\kit" becomes "C:\kit\drv\".
            bool absolute = (dir.size() >= 2 && dir[1] == ':') || dir.rfind("\\\\", 0) == 0;
            sw.sourceDir = withBackslash(absolute ? dir : withBackslash(currentDir) + dir);
        }
    }
    if (auto pos = args.find("-f"); pos != std::string::npos) sw.infName = wordAfter(args, pos + 2);
    // The child gets the same text with -b, and with -r also -k, blanked out, so only the launcher
    // handles the reboot and INF cleanup.
    sw.childArgs = args;
    blankOut(sw.childArgs, "-b");
    if (sw.remove) blankOut(sw.childArgs, "-k");
    return sw;
}

int CardSetup::run(const std::string& args) {
    std::string name = setupProgramName(m_class);
    // The program is looked for beside the launcher, then in its cardsetup subfolder; Other has no
    // name, so it always ends here with the error.
    if (!name.empty() && programExists(m_launcherDir + name)) {
        m_programDir = m_launcherDir;
    } else if (!name.empty() && programExists(m_launcherDir + "cardsetup\\" + name)) {
        m_programDir = m_launcherDir + "cardsetup\\";
    } else {
        message(fillTexts(str(ids::TwoTextsFormat), {str(ids::TargetNotFound), name}), MbIcon::Error);
        return ExitOk;
    }
    // The setup program's folder becomes the current directory (a relative "-d" is taken
    // from there, whatever folder the user started the launcher from).
    m_platform.system().setCurrentDirectory(m_programDir);
    // Switches are looked for in the user's arguments only: the program's own path may
    // well contain "-v" or "-r".
    const Switches sw = parseSwitches(args, m_platform.system().currentDirectory());
    if (sw.version) {
        message(str(ids::Version), MbIcon::Information);
        return ExitOk;
    }
    if (sw.help) {
        message(usageText(m_class), MbIcon::Information);
        return ExitOk;
    }
    const bool removeMode = sw.remove;
    if (!removeMode) {
        // Install only: the source folder defaults to the program folder, and NT4 always uses
        // oemsetup.inf, overriding -f.
        m_sourceDir = sw.sourceDir.empty() ? m_programDir : sw.sourceDir;
        m_infName = sw.infName;
        if (m_class == OsClass::NT4) m_infName = "oemsetup.inf";
        if (auto rc = findInf()) return *rc;
        m_deviceIds = readDeviceIds(m_sourceDir + m_infName);
    }
    // A removal also needs an adapter here, though any of the maker's network controllers will do.
    if (!probeAdapter(removeMode)) {
        message(str(ids::NoProperNic), MbIcon::Error);
        return ExitOk;
    }

    bool reboot = sw.reboot;
    // A folder with blanks is quoted, so the program path stays one word.
    const std::string program = m_programDir + name;
    const bool blanks = program.find_first_of(" \t") != std::string::npos;
    // E.g. "C:\My Kit\NTINST.EXE" with arguments "-s" becomes "\"C:\My Kit\NTINST.EXE\" -s".
    m_childLine = (blanks ? "\"" + program + "\"" : program) + " " + sw.childArgs;

    IProcesses& procs = m_platform.processes();
    ProcessHandle child = procs.createProcess(m_childLine, m_programDir);
    if (child == InvalidProcess) {
        message(fillTexts(str(ids::TwoTextsFormat), {str(ids::ChildStartFailed), m_programDir + name}), MbIcon::Error);
        return ExitOk;
    }
    // Waits without a limit; if the exit code cannot be read, it counts as failure (1).
    procs.wait(child, Infinite);
    DWORD code = 1;
    if (!procs.exitCode(child, &code)) code = 1;
    procs.closeHandle(child);

    // INF copies go only after a removal that succeeded: a failed one still needs them.
    if (removeMode && !sw.keepInf && code == 0) deleteInfCopies();

    // The completion step runs only without -b and -s and after the child returned 0. Win2000 just
    // reports completion, while the other classes ask whether to reboot.
    if (!reboot && !sw.quiet && code == 0) {
        if (m_class == OsClass::Win2000) {
            message(str(removeMode ? ids::UninstallCompleted : ids::InstallCompleted), MbIcon::Information);
        } else {
            auto answer = m_platform.ui().messageBox(str(removeMode ? ids::RebootAfterRemove : ids::RebootAfterInstall),
                                                     str(ids::TitleCardSetup), MbIcon::Question, MbButtons::YesNo);
            reboot = answer == MbAnswer::Yes;
        }
    }
    // Win9x skips the shutdown-privilege step, and Other never reboots.
    if (reboot && code == 0 && m_class != OsClass::Other) {
        m_platform.clock().sleepMs(RebootDelayMs);
        if (m_class != OsClass::Win9x) m_platform.system().adjustShutdownPrivilege();
        m_platform.system().exitWindows(EwxReboot);
    }
    // ExitOk is returned whatever the child's exit code was.
    return ExitOk;
}

}  // namespace qora::setup
