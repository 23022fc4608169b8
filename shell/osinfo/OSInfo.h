#pragma once
// The operating-system record, filled once at start, and the questions the whole
// program asks of it. An all-zero record (detection failed) answers no to every question.

#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace qora {

class IRegistry;
class ISystemInfo;

struct OSInfo {
    DWORD platform = 0;  // 2 Win32s, 3 9x family, 4 NT family, 5 CE; 0 unknown
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;        // low 16 bits of the system's value
    char spText[128] = {};  // service-pack text
    std::uint16_t spNumber = 0;

    bool isWin9x() const { return platform == 3; }
    bool isNT() const { return platform == 4; }
    bool isNT4OrEarlier() const { return platform == 4 && major <= 4; }
    bool isWin2000OrLater() const { return platform == 4 && major > 4; }
    bool isWinXPOrLater() const { return platform == 4 && (major > 5 || (major == 5 && minor >= 1)); }
    bool isWin98OrME() const { return platform == 3 && major == 4 && minor > 9; }
    // Windows 98 and later on either family (the IP-helper and device-list paths need it).
    bool isWin98OrLater() const { return isWin98OrME() || isWin2000OrLater(); }
    bool isWin95() const { return platform == 3 && major == 4 && minor == 0 && build == 950; }
    bool isWin95SP1() const { return platform == 3 && major == 4 && build >= 951 && build <= 1080; }
    bool isWin95OSR2() const { return platform == 3 && major == 4 && minor < 10 && build > 1080; }
    bool isWin98() const { return platform == 3 && major == 4 && minor == 10 && build == 1998; }
    bool isWin98SP1() const { return platform == 3 && major == 4 && minor == 10 && build >= 1999 && build <= 2182; }
    bool isWin98SE() const { return platform == 3 && major == 4 && minor == 10 && build > 2182; }
    bool isWinME() const { return platform == 3 && major == 4 && minor == 90; }
    bool isWin2000() const { return platform == 4 && major == 5 && minor == 0; }
    bool isWinXP() const { return platform == 4 && major == 5 && minor != 0; }

    // Fills the record from the system; false when detection failed (record left zero).
    bool detect(ISystemInfo& system, IRegistry& registry);

    // Texts of the computer page.
    std::string osName(IRegistry& registry) const;
    std::string versionText(IRegistry& registry) const;
};

// Asked of the system directly, not of the record.
bool IsNT4OrLaterSystem(ISystemInfo& system);

// Product type and suite from the ProductOptions key.
std::string ProductType(IRegistry& registry);
bool HasProductSuite(IRegistry& registry, const std::string& word);

// The process's record: detected from the platform on first use.
const OSInfo& osInfo();
// Replaces the process's record (tests, or after the platform changed).
void setOsInfo(const OSInfo& info);
void resetOsInfo();

}  // namespace qora
