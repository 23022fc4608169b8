// qoractl machine on the built-in machines: the OS record and the version it names, and the
// exit codes a script relies on (also of the --from-host form).
#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

std::string qoractlMachine(const std::string& machine, const std::string& args, int* exitCode) {
    qora::test::TempDir state;
    return qora::test::runCommand(
        "QORA_MACHINE=" + machine + " QORA_STATE_DIR=" + state.path() + " " QORACTL_EXE " machine " + args, exitCode);
}

TEST(QoractlMachine, NamesEachBuiltInSystem) {
    struct Case {
        const char* profile;
        int platform, major, minor;  // platform: 3 the 9x family, 4 the NT family
        const char* version;         // the one question naming this release that must answer yes
        const char* family;
    } cases[] = {
        {"default", 4, 5, 1, "Windows XP", "NT family"},
        {"win2000", 4, 5, 0, "Windows 2000", "NT family"},
        {"nt4", 4, 4, 0, "NT 4 or earlier", "NT family"},
        {"win95", 3, 4, 0, "Windows 95 OSR2", "Windows 9x family"},
        {"win98se", 3, 4, 10, "Windows 98 Second Edition", "Windows 9x family"},
        {"winme", 3, 4, 90, "Windows ME", "Windows 9x family"},
    };
    const char* releases[] = {
        "Windows XP", "Windows 2000", "NT 4 or earlier", "Windows 95 OSR2", "Windows 98 Second Edition", "Windows ME"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        int code = -1;
        const std::string out = qoractlMachine(c.profile, "--json", &code);
        ASSERT_EQ(code, 0) << out;
        const auto j = nlohmann::json::parse(out);
        EXPECT_EQ(j["machine"], c.profile);
        EXPECT_EQ(j["os"]["platform"], c.platform);
        EXPECT_EQ(j["os"]["major"], c.major);
        EXPECT_EQ(j["os"]["minor"], c.minor);
        // The questions' names as JSON keys: "Windows 9x family" is "windows_9x_family".
        auto key = [](std::string name) {
            for (char& ch : name)
                ch = ch == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return name;
        };
        EXPECT_TRUE(j["questions"][key(c.family)].get<bool>());
        for (const char* r : releases) EXPECT_EQ(j["questions"][key(r)].get<bool>(), std::string(r) == c.version) << r;
        EXPECT_FALSE(j["computer_page"].empty());
    }
}

TEST(QoractlMachine, ExitCodes) {
    struct Case {
        const char* machine;
        const char* args;
        int code;
        const char* said;
    } cases[] = {
        {"default", "", 0, "Machine: default"},
        {"default", "extra", 2, "unexpected argument 'extra'"},
        {"default", "--bogus", 2, "--bogus"},
        {"nosuch", "--json", 1, "no such machine profile"},
        // The --from-host form comes from the simulation's command library: it is in the usage,
        // its option is refused without it, and it runs with it.
        {"default", "--write x", 2,
         "--write goes with --from-host\nusage: qoractl machine [--json]\n       qoractl machine --from-host [--write "
         "FILE]"},
        {"default", "--from-host --write /nonexistent/dir/profile.json", 1, "cannot write the machine profile"},
    };
    for (const auto& c : cases) {
        int code = -1;
        const std::string out = qoractlMachine(c.machine, c.args, &code);
        EXPECT_EQ(code, c.code) << c.machine << " " << c.args << "\n" << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
}

}  // namespace
