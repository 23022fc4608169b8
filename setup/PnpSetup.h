#pragma once
// The plug-and-play driver installer: finds the driver's INF, updates the driver on the
// maker's present adapters, restarts them, has hidden adapters enumerated, or removes
// the driver; reports through message boxes and progress windows of the platform.

#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "setup/PnpSetupOptions.h"

namespace qora {
struct OSInfo;
}

namespace qora::setup {

class PnpSetup {
public:
    static constexpr int ExitOk = 0;
    static constexpr int ExitInfError = 1;
    static constexpr int ExitUsage = 2;

    // programDir: where "hwscn.sys" is found ("...\" form).
    PnpSetup(Platform& platform, const OSInfo& os, std::string programDir);

    // The whole program for an argument text; returns the exit code.
    int run(const std::string& argumentText);

    static std::string usageText();

    // Steps, each returning an exit code (0 = go on) or doing its part.
    int findInf();
    int readInf();
    void install();
    void remove();
    void finish();

    PnpSetupOptions& options() { return m_opt; }
    const std::vector<std::string>& hardwareIds() const { return m_hardwareIds; }
    // First hardware IDs of the present devices that match the INF; nullopt when the
    // device list could not be read (reported).
    std::optional<std::vector<std::string>> matchDevices();
    // Maker functions on buses 0..7 whose IDs the INF names; nullopt when the probe
    // driver is unavailable.
    std::optional<int> countProbedDevices();
    std::string infPath() const { return m_opt.sourceDir + m_opt.infName; }

private:
    enum class Pass { All, OnlyDisabled, FirstAlways };

    // Both return an exit code when the run must end, else 0.
    int searchDirectory(const std::string& dir);
    int lookForInf(const std::string& dir, bool* found);
    bool isValidInf(const std::string& path);
    bool readHardwareIdList(DevList list, const std::string& instanceId, std::vector<std::string>& ids, DWORD* error);
    void changeAdapterState(DWORD state, Pass pass);
    void enumerateHidden(std::size_t matchedCount);
    void message(const std::string& text, MbIcon icon);

    Platform& m_platform;
    const OSInfo& m_os;
    std::string m_programDir;
    PnpSetupOptions m_opt;
    std::vector<std::string> m_hardwareIds;
    int m_validInfCount = 0;
};

// Parent of a "...\" directory ("C:\a\b\" -> "C:\a\"); shorter than 4 characters: unchanged.
std::string parentDirectory(const std::string& dir);

}  // namespace qora::setup
