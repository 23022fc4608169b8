/*
 * Detects the running system's platform, version, build and service pack into an OSInfo record,
 * and turns that record into the names and version texts the computer page shows. detect uses the
 * extended version query when the system offers it; otherwise it uses the plain packed version
 * plus the CSDVersion registry value. osName and versionText read the record together with the
 * ProductOptions and CurrentVersion registry keys. The process keeps one record behind a mutex:
 * osInfo detects it on first call, setOsInfo replaces it, and resetOsInfo drops it so the next
 * osInfo call detects again.
 */
#include "shell/osinfo/OSInfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/Platform.h"

namespace qora {

namespace {

// Registry paths under the local-machine hive: product type and suite, the NT service-pack value,
// and the 9x sub-version.
const char* const kProductOptions = "System\\CurrentControlSet\\Control\\ProductOptions";
const char* const kNtCurrentVersion = "Software\\Microsoft\\Windows NT\\CurrentVersion";
const char* const kWinCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

// The number formed by the first run of decimal digits, 0 when there is none.
std::uint16_t firstDigitRun(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    unsigned value = 0;
    // Example: "Service Pack 3" skips to the 3 and gives 3, "abc" gives 0, and "70000" gives 65535
    // because the running value passes 0xFFFF at the fifth digit.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 0xFFFF) value = 0xFFFF;  // a run too long for the 16-bit field saturates
    }
    return static_cast<std::uint16_t>(value);
}

// Minor is zero-padded to two digits, so 4, 10, 1998 gives "4.10.1998" and 5, 1, 2600 gives
// "5.01.2600".
std::string formatVersion(DWORD major, DWORD minor, DWORD build) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u.%02u.%u", major, minor, build);
    return buf;
}

}  // namespace

std::string ProductType(IRegistry& registry) {
    std::string type;
    // An unreadable value yields an empty type, which matches none of the type comparisons in
    // osName.
    if (!reg::readString(registry, Hive::LocalMachine, kProductOptions, "ProductType", type, 100)) return {};
    return type;
}

bool HasProductSuite(IRegistry& registry, const std::string& word) {
    std::vector<std::string> suites;
    // A missing value answers false; otherwise each entry is tested case-insensitively for
    // containing the word, so any entry holding "personal" in any case matches "Personal".
    if (!reg::readMultiString(registry, Hive::LocalMachine, kProductOptions, "ProductSuite", suites)) return false;
    const std::string wanted = toUpper(word);
    for (const auto& s : suites)
        if (toUpper(s).find(wanted) != std::string::npos) return true;
    return false;
}

bool IsNT4OrLaterSystem(ISystemInfo& system) {
    OsVersionInfoEx v;
    if (!system.getVersionEx(v)) return false;
    // A failed query answers false; platform id 2 with a major version above 3 answers true.
    return v.platformId == 2 && v.majorVersion > 3;
}

bool OSInfo::detect(ISystemInfo& system, IRegistry& registry) {
    *this = OSInfo{};
    if (system.hasExtendedVersionQuery()) {
        OsVersionInfoEx v;
        if (!system.getVersionEx(v)) return false;
        switch (v.platformId) {
            // Platform id 0 becomes record platform 2 with a fixed 3.10 version and no service
            // pack; the query's own version fields are not read.
            case 0:
                platform = 2;
                major = 3;
                minor = 10;
                build = 0;
                return true;
            case 1:
                platform = 3;
                break;
            case 2:
                platform = 4;
                break;
            case 3:
                platform = 5;
                break;
            default:
                return false;
        }
        major = v.majorVersion;
        minor = v.minorVersion;
        // Only the low 16 bits of the build number are kept.
        build = v.buildNumber & 0xFFFF;
        std::snprintf(spText, sizeof spText, "%s", v.csdVersion.c_str());
        // Only NT records get a service-pack number, parsed from the text, so "Service Pack 6"
        // gives 6; other platforms keep the text but leave the number at 0.
        if (platform == 4) spNumber = firstDigitRun(spText);
        return true;
    }
    // Plain query: only NT systems lack the extended one.
    DWORD v = system.getVersion();
    // Without the extended query the record is taken as NT, and the packed value is unpacked as
    // major in the low byte, minor in the next byte and build in bits 16 to 30; for example,
    // 0x05650004 gives 4.0 build 1381.
    platform = 4;
    major = v & 0xFF;
    minor = (v >> 8) & 0xFF;
    build = (v >> 16) & 0x7FFF;
    DWORD type = 0, size = 0;
    // The first query passes no buffer, only to learn the value's size; the second reads the value
    // into a buffer of that size.
    if (registry.queryValue(Hive::LocalMachine, kNtCurrentVersion, "CSDVersion", &type, nullptr, &size) ==
        err::Success) {
        std::vector<std::uint8_t> data(size);
        if (registry.queryValue(Hive::LocalMachine, kNtCurrentVersion, "CSDVersion", &type, data.data(), &size) ==
            err::Success) {
            if (type == REG_DWORD && size >= 4) {
                // A DWORD value takes its second byte as the number; for example, bytes 00 03 00
                // 00 give Service Pack 3.
                spNumber = data[1];
            } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
                // strnlen stops at the returned size, so text without a terminating zero ends at
                // the buffer's end.
                std::string text(reinterpret_cast<const char*>(data.data()),
                                 strnlen(reinterpret_cast<const char*>(data.data()), size));
                std::snprintf(spText, sizeof spText, "%s", text.c_str());
                spNumber = firstDigitRun(text);
            }
        }
    }
    return true;
}

std::string OSInfo::osName(IRegistry& registry) const {
    // Only the NT case goes on to the product-type logic below. The 9x checks are tried in order
    // and the first match wins; for example, 4.10 build 2222 fails the 98 and 98 SP1 ranges and is
    // named 98 Second Edition.
    switch (platform) {
        case 2:
            return "Windows";
        case 5:
            return "Windows CE";
        case 3:
            if (isWin95()) return "Windows 95";
            if (isWin95SP1()) return "Windows 95 SP1";
            if (isWin95OSR2()) return "Windows 95 OSR2";
            if (isWin98()) return "Windows 98";
            if (isWin98SP1()) return "Windows 98 SP1";
            if (isWin98SE()) return "Windows 98 Second Edition";
            if (isWinME()) return "Windows Millenium Edition";
            return "Windows ??";
        case 4:
            break;
        default:
            return "Unknown OS";
    }

    const std::string type = ProductType(registry);
    // NT 4 and earlier name the role from the product type; an unknown or unreadable type leaves
    // plain "Windows NT".
    if (isNT4OrEarlier()) {
        std::string name = "Windows NT";
        if (iequals(type, "WinNT"))
            name += " (Workstation)";
        else if (iequals(type, "SERVERNT"))
            name += " (Server)";
        else if (iequals(type, "LANMANNT"))
            name += " (Primary Domain Controller)";
        else if (iequals(type, "LANSECNT"))
            name += " (Backup Domain Controller)";
        return name;
    }
    std::string name;
    if (isWin2000())
        name = "Windows 2000";
    else if (major == 5)
        name = "Windows XP";
    else
        return {};  // newer NT versions are not named
    // The Personal suite is checked only on 5.x with a non-zero minor, and it returns before the
    // product type is considered.
    if (isWinXP() && HasProductSuite(registry, "Personal")) return name + " (Personal)";
    if (iequals(type, "WinNT"))
        name += " (Professional)";
    else if (iequals(type, "SERVERNT"))
        name += " (Server)";
    else if (iequals(type, "LanmanNT"))
        name += " (Domain Controller)";
    return name;
}

std::string OSInfo::versionText(IRegistry& registry) const {
    if (platform == 3) {
        // On 9x, OSR2 builds show 950 in place of their own build number, and a non-empty
        // SubVersionNumber value is appended after a space.
        std::string text = formatVersion(major, minor, isWin95OSR2() ? 950 : build);
        std::string sub;
        if (reg::readString(registry, Hive::LocalMachine, kWinCurrentVersion, "SubVersionNumber", sub, 128) &&
            !sub.empty())
            text += " " + sub;
        return text;
    }
    std::string text = formatVersion(major, minor, build);
    // The service pack is appended only when a number was parsed, as in "4.00.1381 Service Pack
    // 6".
    if (spNumber != 0) text += " Service Pack " + std::to_string(spNumber);
    return text;
}

namespace {
// Serialises detection and replacement of the process's record.
std::mutex g_osMutex;
std::optional<OSInfo> g_os;  // guarded by g_osMutex
}  // namespace

const OSInfo& osInfo() {
    std::lock_guard lock(g_osMutex);
    if (!g_os) {
        OSInfo info;
        // A failed detection caches the all-zero record, so later calls do not retry until
        // resetOsInfo clears it.
        if (!info.detect(platform().system(), platform().registry())) info = OSInfo{};
        g_os = info;
    }
    // The returned reference points into g_os after the lock is released, so a later setOsInfo or
    // resetOsInfo changes or destroys what it refers to.
    return *g_os;
}

void setOsInfo(const OSInfo& info) {
    std::lock_guard lock(g_osMutex);
    g_os = info;
}

void resetOsInfo() {
    std::lock_guard lock(g_osMutex);
    g_os.reset();
}

}  // namespace qora
