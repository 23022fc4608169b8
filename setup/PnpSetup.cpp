/*
 * Runs the driver installer. run parses the argument text and shows version or usage text in a
 * message box. Otherwise it either removes the maker's adapters, or finds and reads the INF and
 * installs; finish then optionally reboots. findInf searches the source directory, its parent, its
 * grandparent and the drive root, rewriting m_opt.infName and m_opt.sourceDir, which infPath
 * combines. readInf fills m_hardwareIds from [Manuf], and matchDevices and countProbedDevices
 * compare those IDs against present PCI devices and probed bus slots. install updates each matched
 * device, may restart the adapters, and then has the root node re-enumerated when the probe sees
 * more devices than were matched.
 */
#include "setup/PnpSetup.h"

#include <cstdio>

#include "platform/Sync.h"
#include "resources/StringTable.h"
#include "setup/InfFile.h"
#include "setup/PciProbe.h"
#include "setup/SetupCommon.h"
#include "setup/SetupStrings.h"
#include "setup/SystemErrorText.h"
#include "shell/osinfo/OSInfo.h"

namespace qora::setup {

namespace {

// Hardware IDs shorter than this name only vendor and device, not the full function.
constexpr std::size_t FullIdMinLength = 41;
// Starting size only; readHardwareIdList grows the buffer once when the property needs more.
constexpr DWORD HardwareIdBufferSize = 4096;
// Ten seconds pass between the end of the run and the reboot request.
constexpr DWORD RebootDelayMs = 10000;
// The probe covers buses 0 through 7.
constexpr int ProbeLastBus = 7;

// REG_MULTI_SZ bytes to strings.
std::vector<std::string> multiString(const std::uint8_t* data, DWORD size) {
    // Each NUL ends one string, and an empty string ends the list; trailing text without a NUL is
    // still kept. "A\0B\0\0" gives {"A", "B"}.
    std::vector<std::string> out;
    std::string cur;
    for (DWORD i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (cur.empty()) break;
            out.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool isMakerFullId(const std::string& id) {
    // The ID must start with "PCI\" plus the maker tag, compared case-insensitively, and be long
    // enough to name the full function.
    return istartsWith(id, "PCI\\" + makerVendorTag()) && id.size() >= FullIdMinLength;
}

}  // namespace

std::string parentDirectory(const std::string& dir) {
    // A short path such as "C:\" is returned as is. "C:\a\" loses its final backslash, rfind finds
    // index 2, and the result is "C:\". A path with no other backslash is also returned unchanged.
    if (dir.size() < 4) return dir;
    std::string d = dir;
    if (d.back() == '\\') d.pop_back();
    auto slash = d.rfind('\\');
    return slash == std::string::npos ? dir : d.substr(0, slash + 1);
}

PnpSetup::PnpSetup(Platform& platform, const OSInfo& os, std::string programDir)
    : m_platform(platform), m_os(os), m_programDir(withBackslash(std::move(programDir))) {
    // run replaces m_opt through parse, which sets sourceDir the same way. This value only matters
    // to callers that use the step methods without run.
    m_opt.sourceDir = withBackslash(platform.system().currentDirectory());
}

std::string PnpSetup::usageText() {
    std::string s;
    // The usage text is these strings joined in this order.
    for (unsigned id : {ids::UsagePnpSetupHead, ids::UsageArguments, ids::UsageHelp, ids::UsageInstall,
                        ids::UsageRemove, ids::UsageInfFile, ids::UsageSourceDir, ids::UsageReboot, ids::UsageVersion,
                        ids::UsageKeepInf, ids::UsageProgressOff})
        s += str(id);
    return s;
}

void PnpSetup::message(const std::string& text, MbIcon icon) {
    m_platform.ui().messageBox(text, str(ids::TitlePnpSetup), icon, MbButtons::Ok);
}

int PnpSetup::run(const std::string& argumentText) {
    // parse builds a fresh options object, so any infName or sourceDir set before run is
    // discarded.
    m_opt = PnpSetupOptions::parse(argumentText, m_platform.system().currentDirectory());
    if (m_opt.action == PnpSetupOptions::Action::Version) {
        message(str(ids::Version), MbIcon::Information);
        // Version and usage requests both end with ExitUsage, before any install, removal or
        // reboot.
        return ExitUsage;
    }
    if (m_opt.action == PnpSetupOptions::Action::Usage) {
        message(usageText(), MbIcon::Information);
        return ExitUsage;
    }
    // Removal needs no INF, and finish still runs, so /b reboots after a removal too.
    if (m_opt.mode == PnpSetupOptions::Mode::Remove) {
        remove();
    } else {
        // A nonzero code from findInf or readInf ends the run before install and finish, so no
        // reboot follows.
        if (int rc = findInf()) return rc;
        if (int rc = readInf()) return rc;
        // install reports its failures in message boxes only, so the run still ends with ExitOk.
        install();
    }
    finish();
    return ExitOk;
}

// ---- finding and reading the INF ----

bool PnpSetup::isValidInf(const std::string& path) {
    // An INF is valid only if some [Manuf] line's field 2 contains the maker tag and some
    // [Version] line's first value contains the network class GUID. A file that cannot be read or
    // parsed is invalid.
    std::vector<std::uint8_t> bytes;
    if (!m_platform.files().readFile(path, bytes)) return false;
    auto inf = InfFile::parse(bytes);
    if (!inf) return false;
    bool maker = false, netClass = false;
    for (const auto& l : inf->section("Manuf"))
        if (icontains(l.field(2), makerVendorTag())) maker = true;
    for (const auto& l : inf->section("Version"))
        if (icontains(l.field(1), classguid::Net)) netClass = true;
    return maker && netClass;
}

int PnpSetup::searchDirectory(const std::string& dir) {
    // m_validInfCount is not reset between the directories findInf searches, so a second valid INF
    // in any searched directory aborts the run. Each valid file overwrites infName, so the name
    // found last is kept.
    for (const auto& name : m_platform.files().findFiles(dir + "*.inf")) {
        if (!isInfName(name) || !isValidInf(dir + name)) continue;
        if (++m_validInfCount > 1) {
            message(str(ids::MoreThanTwoValidInf), MbIcon::Error);
            return ExitInfError;
        }
        m_opt.infName = name;
    }
    return ExitOk;
}

int PnpSetup::lookForInf(const std::string& dir, bool* found) {
    *found = false;
    // With no name known there is nothing to look up, and found stays false.
    if (m_opt.infName.empty()) return ExitOk;
    std::string chosen;
    // infName is passed to findFiles as a pattern. OEMSETUP.INF and directories are skipped, and a
    // second match is an error.
    for (const auto& name : m_platform.files().findFiles(dir + m_opt.infName)) {
        if (iequals(name, "OEMSETUP.INF") || m_platform.files().isDirectory(dir + name)) continue;
        if (!chosen.empty()) {
            message(str(ids::MoreThanTwoInf), MbIcon::Error);
            return ExitInfError;
        }
        chosen = name;
    }
    if (chosen.empty()) return ExitOk;
    // The listed name and its directory replace the options, so infPath now points at the file
    // found.
    m_opt.infName = chosen;
    m_opt.sourceDir = dir;
    *found = true;
    return ExitOk;
}

int PnpSetup::findInf() {
    std::string dir = m_opt.sourceDir;
    bool found = false;
    // Only the starting directory skips the search when /f gave a name. The parent levels always
    // search, so a valid INF there replaces the name that /f gave.
    if (m_opt.infName.empty())
        if (int rc = searchDirectory(dir)) return rc;
    if (int rc = lookForInf(dir, &found)) return rc;
    // Not here: the parent, the grandparent (both searched), then the drive root.
    for (int level = 0; level < 2 && !found; ++level) {
        dir = parentDirectory(dir);
        if (int rc = searchDirectory(dir)) return rc;
        if (int rc = lookForInf(dir, &found)) return rc;
    }
    if (!found) {
        // The first three characters of the last directory tried, "C:\a\" giving "C:\". The root
        // is only looked up by name, not searched for valid INFs.
        dir = dir.substr(0, 3);
        if (int rc = lookForInf(dir, &found)) return rc;
    }
    if (!found) {
        message(str(ids::NoInfFiles), MbIcon::Error);
        return ExitInfError;
    }
    return ExitOk;
}

int PnpSetup::readInf() {
    std::vector<std::uint8_t> bytes;
    std::string why;
    std::optional<InfFile> inf;
    // why stays empty only when the file is read, parsed and accepted; each failure fills it for
    // the single error message below.
    if (!m_platform.files().readFile(infPath(), bytes)) {
        why = systemErrorText(m_platform.files().lastError());
    } else if (!(inf = InfFile::parse(bytes, &why))) {
        // why holds the parser's position and reason
    } else {
        // Opened as a Windows 4 style INF of the network class.
        std::string signature = inf->versionValue("Signature");
        // Any of these signatures is accepted as a case-insensitive substring.
        bool windows4 = icontains(signature, "$Windows NT$") || icontains(signature, "$Chicago$") ||
                        icontains(signature, "$Windows 95$");
        std::string cls = inf->versionValue("Class"), guid = inf->versionValue("ClassGUID");
        // Class decides when present; only without it is ClassGUID compared with the network GUID.
        bool net = cls.empty() ? iequals(guid, classguid::Net) : iequals(cls, "Net");
        if (!windows4)
            why = "[Version] Signature";
        else if (!net)
            why = "[Version] Class";
    }
    if (!why.empty()) {
        message(str(ids::OpenInfFailed) + "\n\n" + infPath() + ": " + why, MbIcon::Error);
        return ExitInfError;
    }
    // Field 2 of each [Manuf] line is kept when it contains the maker tag, cut to MaxIdLength
    // characters.
    m_hardwareIds.clear();
    for (const auto& l : inf->section("Manuf")) {
        std::string id = l.field(2);
        if (icontains(id, makerVendorTag())) m_hardwareIds.push_back(id.substr(0, MaxIdLength));
    }
    return ExitOk;
}

// ---- devices ----

bool PnpSetup::readHardwareIdList(DevList list, const std::string& instanceId, std::vector<std::string>& ids,
                                  DWORD* error) {
    IDeviceSetup& dev = m_platform.devices();
    // A first call that reports an insufficient buffer together with a larger required size is
    // retried once with exactly that size.
    std::vector<std::uint8_t> buf(HardwareIdBufferSize);
    DWORD type = 0, required = 0;
    bool ok = dev.getDeviceRegistryProperty(list, instanceId, spdrp::HardwareId, &type, buf.data(),
                                            static_cast<DWORD>(buf.size()), &required);
    if (!ok && dev.lastError() == err::InsufficientBuffer && required > buf.size()) {
        buf.resize(required);
        ok = dev.getDeviceRegistryProperty(list, instanceId, spdrp::HardwareId, &type, buf.data(),
                                           static_cast<DWORD>(buf.size()), &required);
    }
    if (!ok) {
        *error = dev.lastError();
        return false;
    }
    // Only the reported size is parsed, capped at the buffer size. When the call reports 0, the
    // whole buffer is scanned up to its double NUL.
    ids = multiString(buf.data(), std::min<DWORD>(required ? required : static_cast<DWORD>(buf.size()),
                                                  static_cast<DWORD>(buf.size())));
    return true;
}

std::optional<std::vector<std::string>> PnpSetup::matchDevices() {
    IDeviceSetup& dev = m_platform.devices();
    // The list holds all present devices of the "PCI" enumerator in every class.
    DevList list = dev.getClassDevs("", "PCI", digcf::Present | digcf::AllClasses);
    if (list == InvalidDevList) {
        message(systemErrorReport(str(ids::StepGetClassDevs), dev.lastError()), MbIcon::Error);
        return std::nullopt;
    }
    std::vector<std::string> matched;
    std::string instance;
    for (DWORD i = 0; dev.enumDevice(list, i, instance); ++i) {
        std::vector<std::string> hw;
        DWORD error = 0;
        // Devices whose IDs cannot be read are skipped without a message. Only the first hardware
        // ID is compared, as a case-insensitive prefix match against each INF ID.
        if (!readHardwareIdList(list, instance, hw, &error) || hw.empty()) continue;  // no IDs: not ours
        for (const auto& infId : m_hardwareIds) {
            if (istartsWith(hw.front(), infId)) {
                matched.push_back(hw.front().substr(0, MaxIdLength));
                break;
            }
        }
    }
    dev.destroyList(list);
    return matched;
}

// Walks present PCI devices that carry a maker full ID and applies a property change to each. Pass
// All changes every such device. OnlyDisabled enables only devices whose problem is disabled.
// FirstAlways enables the first such device unconditionally and the later ones only when disabled.
// With FirstAlways and three adapters where only the second is disabled, the first two are enabled
// and the third is skipped.
void PnpSetup::changeAdapterState(DWORD state, Pass pass) {
    IDeviceSetup& dev = m_platform.devices();
    DevList list = dev.getClassDevs("", "PCI", digcf::Present | digcf::AllClasses);
    if (list == InvalidDevList) return;
    bool first = true;
    std::string instance;
    for (DWORD i = 0; dev.enumDevice(list, i, instance); ++i) {
        std::vector<std::string> hw;
        DWORD error = 0;
        if (!readHardwareIdList(list, instance, hw, &error)) continue;
        bool selected = false;
        for (const auto& id : hw)
            if (isMakerFullId(id)) selected = true;
        if (!selected) continue;
        DevInst node = 0;
        DWORD status = 0, problem = 0;
        if (dev.locateDevNode(&node, instance) != cm::CR_SUCCESS ||
            dev.getDevNodeStatus(node, &status, &problem) != cm::CR_SUCCESS)
            break;
        bool onlyDisabled = pass == Pass::OnlyDisabled || (pass == Pass::FirstAlways && !first);
        first = false;
        // The disabled-only filter applies to enabling; a disable request reaches every selected
        // device.
        if (state == dics::Enable && onlyDisabled && problem != cm::ProblemDisabled) continue;
        PropertyChangeParams params;
        params.installFunction = dif::PropertyChange;
        params.stateChange = state;
        params.scope = dics::FlagGlobal;
        params.hwProfile = 0;
        if (!dev.setClassInstallParams(list, instance, &params) ||
            !dev.callClassInstaller(dif::PropertyChange, list, instance))
            break;
    }
    dev.destroyList(list);
}

std::optional<int> PnpSetup::countProbedDevices() {
    PciProbe probe(m_platform);
    // The probe driver is taken from the program directory.
    auto found = probe.scanHwscn(m_programDir, ProbeLastBus);
    if (!found) return std::nullopt;
    int count = 0;
    for (const auto& f : *found) {
        char id[64];
        // Vendor and device are written in uppercase hex: vendor 0x10EC, device 0x8139 give
        // "PCI\VEN_10EC&DEV_8139". A slot counts once when any INF ID starts with this text.
        std::snprintf(id, sizeof id, "PCI\\VEN_%X&DEV_%X", f.vendorId, f.deviceId);
        for (const auto& infId : m_hardwareIds) {
            if (istartsWith(infId, id)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

void PnpSetup::enumerateHidden(std::size_t matchedCount) {
    auto probed = countProbedDevices();
    // Runs only when the probe works and finds more maker functions than were matched; 3 probed
    // against 2 matched goes on.
    if (!probed || static_cast<std::size_t>(*probed) <= matchedCount) return;
    std::unique_ptr<IProgressWindow> window;
    if (m_opt.progressBar) {
        ProgressOptions po;
        po.title = str(ids::ProgressEnumerating);
        po.ownedByForeground = false;
        window = m_platform.ui().progress(po);
    }
    IDeviceSetup& dev = m_platform.devices();
    std::string destination;
    // The INF is copied with copyOemInf before the root node is re-enumerated. The result and the
    // destination are not used, and the wait after the re-enumeration has no time limit.
    dev.copyOemInf(infPath(), m_opt.sourceDir, &destination);
    DevInst root = 0;
    if (dev.locateDevNode(&root, "") == cm::CR_SUCCESS) dev.reenumerateDevNode(root);
    dev.waitNoPendingInstallEvents(Infinite);
    if (window) window->close();
}

void PnpSetup::install() {
    std::unique_ptr<IProgressWindow> window;
    if (m_opt.progressBar) {
        ProgressOptions po;
        po.title = str(ids::ProgressInstalling);
        po.width = 390;
        po.height = 40;
        po.centred = true;
        po.ownedByForeground = true;
        window = m_platform.ui().progress(po);
    }
    auto matched = matchDevices();
    std::size_t count = matched ? matched->size() : 0;
    if (window) {
        // The range is count + 1 with one step taken at once, so the bar moves before the first
        // update; each successful update adds one more step.
        window->setRange(0, static_cast<int>(count) + 1);
        window->setStep(1);
        window->stepIt();
    }
    // When matchDevices fails, count is 0 and updated is false, so neither updates nor the restart
    // happen.
    bool updated = matched.has_value();
    IDeviceSetup& dev = m_platform.devices();
    for (std::size_t i = 0; updated && i < count; ++i) {
        bool reboot = false;
        // The first failed update stops the loop; later devices keep their old driver and the
        // restart is skipped.
        if (!dev.updateDriverForPlugAndPlayDevices((*matched)[i], infPath(), true, &reboot)) {
            message(str(ids::UpdateDriverFailed), MbIcon::Error);
            updated = false;
            break;
        }
        if (window) window->stepIt();
    }
    // The restart passes run only for the platform and version values tested here.
    bool restartable = m_os.platform == 4 && m_os.major == 5 && (m_os.minor == 0 || m_os.minor == 1);
    if (updated && restartable) {
        // All selected adapters are disabled, then the disabled ones are enabled. The last pass
        // enables the first adapter regardless of state and any others that are still disabled.
        changeAdapterState(dics::Disable, Pass::All);
        changeAdapterState(dics::Enable, Pass::OnlyDisabled);
        changeAdapterState(dics::Enable, Pass::FirstAlways);
    }
    // The window goes away in every case, also after a failed update.
    if (window) window->close();
    // The window is released before enumerateHidden, which may open its own.
    window.reset();
    // count is the number of matched devices, which is 0 when matching failed, so the
    // hidden-device check still runs after a failure.
    enumerateHidden(count);
}

void PnpSetup::remove() {
    IDeviceSetup& dev = m_platform.devices();
    // Only present PCI devices of the network class are considered for removal.
    DevList list = dev.getClassDevs(classguid::Net, "PCI", digcf::Present);
    if (list == InvalidDevList) {
        message(systemErrorReport(str(ids::StepGetClassDevs), dev.lastError()), MbIcon::Error);
        return;
    }
    // The list is taken first: removing devices must not shift the walk.
    std::vector<std::string> instances;
    std::string instance;
    for (DWORD i = 0; dev.enumDevice(list, i, instance); ++i) instances.push_back(instance);
    for (const auto& inst : instances) {
        std::vector<std::string> hw;
        DWORD error = 0;
        // An ID list that cannot be read ends all removal after an error message; memory errors
        // add a second message.
        if (!readHardwareIdList(list, inst, hw, &error)) {
            message(systemErrorReport(str(ids::StepGetRegistryProperty), error), MbIcon::Error);
            if (error == err::InsufficientBuffer || error == err::NotEnoughMemory)
                message(str(ids::MemoryAllocationFailed), MbIcon::Error);
            break;
        }
        bool maker = false;
        for (const auto& id : hw)
            if (isMakerFullId(id)) {
                maker = true;
                break;
            }
        if (!maker) continue;
        // The first failed removal stops the loop, and devices already removed stay removed.
        if (!dev.callClassInstaller(dif::Remove, list, inst)) {
            message(str(ids::RemoveDeviceFailed), MbIcon::Error);
            break;
        }
    }
    dev.destroyList(list);
}

void PnpSetup::finish() {
    // Without /b nothing happens. Otherwise, after the delay, the shutdown privilege is adjusted
    // before the reboot is requested.
    if (!m_opt.reboot) return;
    m_platform.clock().sleepMs(RebootDelayMs);
    m_platform.system().adjustShutdownPrivilege();
    m_platform.system().exitWindows(EwxReboot);
}

}  // namespace qora::setup
