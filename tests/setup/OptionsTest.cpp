/*
 * Tests PnpSetupOptions::parse against a table of command lines, parentDirectory's trimming of
 * folder paths, and the order of switches in PnpSetup's usage text.
 */
#include <gtest/gtest.h>

#include "setup/PnpSetup.h"
#include "setup/PnpSetupOptions.h"

using qora::setup::PnpSetupOptions;
using Action = PnpSetupOptions::Action;
using Mode = PnpSetupOptions::Mode;

// Switches are read without case and may start with '-' or '/'. Progress is on by default and "-p"
// turns it off, but "-p" together with removal gives Usage. "-k" alone is Usage, yet with "-v" the
// action is Version. "-f" or "-d" without a value, combined letters like "-ip", and a bare "-"
// give Usage, while a plain word is ignored. A relative "-d" is appended to the current folder,
// and every source folder ends in a backslash.
TEST(PnpSetupOptions, CommandLineTable) {
    struct Case {
        const char* args;
        Action action;
        Mode mode;
        bool progress, reboot;
        const char* inf;
        const char* dir;
    } cases[] = {
        {"", Action::Run, Mode::Install, true, false, "", "C:\\cur\\"},
        {"-i", Action::Run, Mode::Install, true, false, "", "C:\\cur\\"},
        {"/R", Action::Run, Mode::Remove, true, false, "", "C:\\cur\\"},
        {"-r -b -s", Action::Run, Mode::Remove, true, true, "", "C:\\cur\\"},
        {"-P  -F  my.inf", Action::Run, Mode::Install, false, false, "my.inf", "C:\\cur\\"},
        {"-d Z:\\kit", Action::Run, Mode::Install, true, false, "", "Z:\\kit\\"},
        {"-d kit\\sub\\", Action::Run, Mode::Install, true, false, "", "C:\\cur\\kit\\sub\\"},
        {"-v -k", Action::Version, Mode::Install, true, false, "", "C:\\cur\\"},
        {"-k", Action::Usage, Mode::Install, true, false, "", "C:\\cur\\"},
        {"-?", Action::Usage, Mode::Install, true, false, "", "C:\\cur\\"},
        {"-r -p", Action::Usage, Mode::Remove, false, false, "", "C:\\cur\\"},
        {"-p /r", Action::Usage, Mode::Remove, false, false, "", "C:\\cur\\"},
        {"-f", Action::Usage, Mode::Install, true, false, "", "C:\\cur\\"},
        {"-d   ", Action::Usage, Mode::Install, true, false, "", "C:\\cur\\"},
        {"-ip", Action::Usage, Mode::Install, true, false, "", "C:\\cur\\"},
        {"-", Action::Usage, Mode::Install, true, false, "", "C:\\cur\\"},
        {"word -b", Action::Run, Mode::Install, true, true, "", "C:\\cur\\"},
    };
    for (const auto& c : cases) {
        auto o = PnpSetupOptions::parse(c.args, "C:\\cur");
        SCOPED_TRACE(c.args);
        EXPECT_EQ(o.action, c.action);
        // Fields other than action are only checked for Run rows.
        if (c.action != Action::Run) continue;
        EXPECT_EQ(o.mode, c.mode);
        EXPECT_EQ(o.progressBar, c.progress);
        EXPECT_EQ(o.reboot, c.reboot);
        EXPECT_EQ(o.infName, c.inf);
        EXPECT_EQ(o.sourceDir, c.dir);
    }
}

// The result keeps its trailing backslash and a drive root is its own parent. Without a trailing
// backslash the last component is dropped, so "Z:\work\kit" gives "Z:\work\".
TEST(PnpSetupOptions, ParentDirectoryStopsAtTheRoot) {
    struct Case {
        const char* dir;
        const char* parent;
    } cases[] = {
        {"C:\\a\\b\\", "C:\\a\\"},
        {"C:\\a\\", "C:\\"},
        {"C:\\", "C:\\"},
        {"Z:\\work\\kit", "Z:\\work\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(qora::setup::parentDirectory(c.dir), c.parent) << c.dir;
}

TEST(PnpSetupOptions, UsageTextListsEverySwitchInOrder) {
    std::string u = qora::setup::PnpSetup::usageText();
    EXPECT_EQ(u.rfind("PnpSetup  [Arguments]\n\nArguments:\n\n    -?", 0), 0u);
    std::size_t last = 0;
    for (const char* sw : {"-?", "-i", "-r", "-f [INF file]", "-d [Soruce Dir]", "-b", "-v", "-k", "-p"}) {
        // Starting each search at the previous hit makes the test fail if any switch comes out of
        // order; each switch must also carry a four-space indent.
        auto at = u.find(std::string("    ") + sw, last);
        ASSERT_NE(at, std::string::npos) << sw;
        last = at;
    }
    EXPECT_NE(u.find("-p                      Disable progress bar while install/update driver\n"), std::string::npos);
}
