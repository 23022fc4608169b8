#pragma once
// The setup launcher: picks the setup program for the running Windows, checks the
// driver kit's INF and the machine's adapters, starts the setup program with the
// user's arguments, waits for it, cleans up INF copies after a removal and completes
// with a message or a reboot.

#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace qora {
struct OSInfo;
}

namespace qora::setup {

struct PciFunctionId;

class CardSetup {
public:
    enum class OsClass { Win9x, NT4, Win2000, Other };

    static constexpr int ExitOk = 0;
    static constexpr int ExitDuplicateInf = 1;

    // launcherDir: the launcher's own directory ("...\" form).
    CardSetup(Platform& platform, const OSInfo& os, std::string launcherDir);

    int run(const std::string& argumentText);

    // What the launcher takes from its argument text (switches are substrings, case-sensitive).
    struct Switches {
        bool version = false;   // "-v"
        bool help = false;      // "-?"
        bool remove = false;    // "-r"
        bool quiet = false;     // "-s"
        bool reboot = false;    // "-b"
        bool keepInf = false;   // "-k" with "-r"
        std::string sourceDir;  // from "-d" ("\" appended, relative ones from currentDir); empty: none given
        std::string infName;    // from "-f"
        std::string childArgs;  // the text the setup program gets: "-b" and, after "-r", "-k" blanked out
    };
    // currentDir: the launcher's current directory, Windows-style.
    static Switches parseSwitches(const std::string& argumentText, const std::string& currentDir);

    static OsClass osClass(const OSInfo& os);
    static std::string setupProgramName(OsClass cls);  // empty for Other
    static std::string usageText(OsClass cls);

    OsClass osClass() const { return m_class; }
    // The INF rules of this machine's OS class.
    bool isValidInf(const std::string& path);
    std::vector<std::string> readDeviceIds(const std::string& path);
    // Whether a function is one of the maker's network controllers the run can use.
    bool qualifies(const PciFunctionId& f, bool removeMode) const;
    bool probeAdapter(bool removeMode);
    void deleteInfCopies();

    // After run(): what the child was started with.
    const std::string& childCommandLine() const { return m_childLine; }
    const std::string& programDir() const { return m_programDir; }
    const std::string& infName() const { return m_infName; }
    const std::string& sourceDir() const { return m_sourceDir; }
    const std::vector<std::string>& deviceIds() const { return m_deviceIds; }
    void setDeviceIds(std::vector<std::string> ids) { m_deviceIds = std::move(ids); }

private:
    // Exit code when the run must end; nullopt to go on.
    std::optional<int> findInf();
    std::optional<int> searchDirectory(const std::string& dir, bool* found);
    bool programExists(const std::string& path);
    void message(const std::string& text, MbIcon icon);
    bool isInfCopyOfMaker(const std::string& path);

    Platform& m_platform;
    OsClass m_class;
    std::string m_launcherDir;
    std::string m_programDir;
    std::string m_childLine;
    std::string m_sourceDir;
    std::string m_infName;
    std::vector<std::string> m_deviceIds;
};

}  // namespace qora::setup
