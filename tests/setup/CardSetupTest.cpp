/*
 * Tests CardSetup, the launcher that picks a setup program from the Windows version, checks INF
 * files and device ids, looks for a qualifying adapter, starts the child program and then shows a
 * completion message or reboots. Each fixture builds a TempMachine from a named profile
 * ("default", "nt4" or "win98se") and a scripted user interaction that records message boxes and
 * supplies answers. The child programs append one JSON line per start to the file named by
 * QORA_STANDIN_LOG, and standinLog reads those lines back. Reboots are counted from the machine
 * state's "reboots" array. SetUp saves the working directory because a run changes it, and
 * TearDown restores it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SetupTestSupport.h"
#include "resources/StringTable.h"
#include "setup/CardSetup.h"
#include "setup/PciProbe.h"
#include "setup/SetupStrings.h"
#include "sim/DeviceState.h"

using namespace qora;
using namespace qora::setuptest;
using qora::setup::CardSetup;
using OsClass = CardSetup::OsClass;

namespace {

// Sets only platform, major and minor and leaves the other OSInfo fields at their defaults;
// osOf(4, 5, 1), for example, falls into the Win2000 class in the table below.
OSInfo osOf(DWORD platformCode, DWORD major, DWORD minor) {
    OSInfo os;
    os.platform = platformCode;
    os.major = major;
    os.minor = minor;
    return os;
}

// A state without a "reboots" key reads as an empty array, so a machine that never rebooted gives
// 0.
std::size_t rebootCount(test::TempMachine& m) {
    std::size_t n = 0;
    m.context().state->read([&](const nlohmann::json& s) { n = s.value("reboots", nlohmann::json::array()).size(); });
    return n;
}

// What the stand-in setup programs recorded (one JSON object per start).
std::vector<nlohmann::json> standinLog(const std::string& path) {
    // Blank lines are skipped; any other line must be valid JSON, because parse throws on it and
    // fails the test.
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
}

class CardSetupTest : public ::testing::Test {
protected:
    // QORA_STANDIN_EXIT is cleared so children exit with their own default code unless a test sets
    // it, as FailedChildGetsNoMessageNorReboot does with 3.
    void SetUp() override {
        m_userDir = std::filesystem::current_path();  // the launcher moves into its program's folder
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QORA_STANDIN_EXIT");
        // The log lives in a per-test temporary folder, so each test sees only the starts it
        // caused.
        m_log = m_logDir.path() + "/standin.log";
        ::setenv("QORA_STANDIN_LOG", m_log.c_str(), 1);
    }
    void TearDown() override {
        // Restoring the saved directory keeps relative host paths stable for the tests that
        // follow.
        std::filesystem::current_path(m_userDir);
        ::unsetenv("QORA_STANDIN_LOG");
        ::unsetenv("QORA_STANDIN_EXIT");
    }
    test::TempDir m_logDir;
    std::string m_log;
    std::filesystem::path m_userDir;
};

class CardSetupDefault : public CardSetupTest {
protected:
    // Declared before ui, so the machine is built before scriptUi() is called.
    test::TempMachine m{"default"};
    ScriptedUserInteraction& ui = scriptUi();
};

class CardSetupNt4 : public CardSetupTest {
protected:
    test::TempMachine m{"nt4"};
    ScriptedUserInteraction& ui = scriptUi();
};

class CardSetupWin98 : public CardSetupTest {
protected:
    test::TempMachine m{"win98se"};
    ScriptedUserInteraction& ui = scriptUi();
};

}  // namespace

// Platform 3 with major 4 is Win9x for any minor (0 and 90); platform 4 splits by version: 4.0 is
// NT4, 5.0 and 5.1 are Win2000, and 6.0, 3.51 or all zeros are Other, whose program name is empty.
TEST(CardSetupRules, OsClassesAndTheirSetupPrograms) {
    struct Case {
        DWORD platform, major, minor;
        OsClass cls;
        const char* program;
    } cases[] = {
        {3, 4, 0, OsClass::Win9x, "W9XINST.EXE"},
        {3, 4, 90, OsClass::Win9x, "W9XINST.EXE"},
        {4, 4, 0, OsClass::NT4, "NTINST.EXE"},
        {4, 5, 0, OsClass::Win2000, "PNPSETUP.EXE"},
        {4, 5, 1, OsClass::Win2000, "PNPSETUP.EXE"},
        {4, 6, 0, OsClass::Other, ""},
        {4, 3, 51, OsClass::Other, ""},
        {0, 0, 0, OsClass::Other, ""},
    };
    for (const auto& c : cases) {
        auto cls = CardSetup::osClass(osOf(c.platform, c.major, c.minor));
        EXPECT_EQ(cls, c.cls) << c.platform << " " << c.major << "." << c.minor;
        EXPECT_EQ(CardSetup::setupProgramName(cls), c.program);
    }
}

// The "-w" line appears only for Win9x and NT4, and "-s" and "-p" appear together only for Win9x
// and Win2000. Every class gets the same header, the "-k" line, and "-v" before "-k".
TEST(CardSetupRules, UsageLinesDependOnTheOsClass) {
    const std::string w = "-w [Windows source CD]", s = "-s                      Don't show complete dialog",
                      p = "-p                      Show progress bar";
    struct Case {
        OsClass cls;
        bool hasW, hasSP;
    } cases[] = {{OsClass::Win9x, true, true}, {OsClass::NT4, true, false}, {OsClass::Win2000, false, true}};
    for (const auto& c : cases) {
        std::string u = CardSetup::usageText(c.cls);
        EXPECT_EQ(u.rfind("CardSetup  [Arguments]\n\nArguments:\n\n", 0), 0u);
        EXPECT_EQ(u.find(w) != std::string::npos, c.hasW);
        EXPECT_EQ(u.find(s) != std::string::npos, c.hasSP);
        EXPECT_EQ(u.find(p) != std::string::npos, c.hasSP);
        EXPECT_NE(u.find("-k                      Prevent -r option to delete inf file, -r required\n"),
                  std::string::npos);
        EXPECT_LT(u.find("-v "), u.find("-k "));
    }
}

// PnP classes accept only the INF named qoranic.inf and NT4 accepts only OEMSETUP.INF; the
// lower-case "oemsetup.inf" still passes, so the name is matched without case. A file that doesn't
// exist is never valid.
TEST_F(CardSetupDefault, InfRulesAndDeviceIdsPerOsClass) {
    writeDriverKit("C:\\kit\\");
    writeText("C:\\kit\\OEMSETUP.INF", kitText("OEMSETUP.INF"));
    CardSetup pnp(platform(), osOf(4, 5, 1), binDir());
    CardSetup nt4(platform(), osOf(4, 4, 0), binDir());
    EXPECT_TRUE(pnp.isValidInf("C:\\kit\\qoranic.inf"));
    EXPECT_FALSE(pnp.isValidInf("C:\\kit\\OEMSETUP.INF"));
    EXPECT_TRUE(nt4.isValidInf("C:\\kit\\oemsetup.inf"));
    EXPECT_FALSE(nt4.isValidInf("C:\\kit\\qoranic.inf"));
    EXPECT_FALSE(pnp.isValidInf("C:\\kit\\absent.inf"));

    // The PnP reader keeps the full "PCI\VEN_...&DEV_..." ids, while the NT4 reader returns only
    // the "DEV_" part.
    EXPECT_EQ(pnp.readDeviceIds("C:\\kit\\qoranic.inf"),
              (std::vector<std::string>{"PCI\\VEN_1F3D&DEV_1001", "PCI\\VEN_1F3D&DEV_1002", "PCI\\VEN_1F3D&DEV_1005",
                                        "PCI\\VEN_1F3D&DEV_1006"}));
    EXPECT_EQ(nt4.readDeviceIds("C:\\kit\\OEMSETUP.INF"),
              (std::vector<std::string>{"DEV_1001", "DEV_1002", "DEV_1005", "DEV_1006"}));

    // Comment lines, other vendors and a section end are respected.
    writeText("C:\\kit2\\x.inf",
              "[MANUF]\n; %A% = i, PCI\\VEN_1F3D&DEV_2001\n%B% = i, PCI\\VEN_1F3D&DEV_2002\n"
              "%C% = i, PCI\\VEN_7A11&DEV_2003\n[Next]\n%D% = i, PCI\\VEN_1F3D&DEV_2004\n"
              "; VT CFID = 268508989\nX_VT_CFID = 268443453\nY_VT_CFID = 99\n");
    // Only "PCI\VEN_1F3D&DEV_2002" survives: 2001 is commented out, 2003 has another vendor and
    // 2004 lies after the [Next] section begins.
    EXPECT_EQ(pnp.readDeviceIds("C:\\kit2\\x.inf"), (std::vector<std::string>{"PCI\\VEN_1F3D&DEV_2002"}));
    // The NT4 reader ignores the MANUF lines and takes a single id from the VT_CFID assignments;
    // the commented line and the other assignments add nothing.
    EXPECT_EQ(nt4.readDeviceIds("C:\\kit2\\x.inf"), (std::vector<std::string>{"DEV_1000"}));
}

// A function qualifies only with vendor 0x1F3D, base class 2 and subclass 0x00 or 0x80. On install
// its device id must also be in the INF list; removal accepts any device id but keeps the class
// and vendor checks. For example, 0x1003 fails on install but passes on removal.
TEST_F(CardSetupDefault, WhichFunctionsQualify) {
    using setup::PciFunctionId;
    struct Case {
        std::uint16_t vendor, device;
        std::uint8_t base, sub;
        bool remove, expected;
    } cases[] = {
        {0x1F3D, 0x1001, 2, 0x00, false, true},  {0x1F3D, 0x1005, 2, 0x80, false, true},
        {0x1F3D, 0x1003, 2, 0x00, false, false},  // not in the INF
        {0x1F3D, 0x1003, 2, 0x00, true, true},    // removal takes any
        {0x1F3D, 0x1001, 2, 0x01, true, false},  {0x1F3D, 0x1001, 6, 0x00, true, false},
        {0x7A11, 0x1001, 2, 0x00, true, false},
    };
    writeDriverKit("C:\\kit\\");
    CardSetup cs(platform(), osOf(4, 5, 1), binDir());
    // qualifies compares against the ids set here, so the list has to be loaded before the checks.
    cs.setDeviceIds(cs.readDeviceIds("C:\\kit\\qoranic.inf"));
    for (const auto& c : cases) {
        PciFunctionId f;
        f.vendorId = c.vendor;
        f.deviceId = c.device;
        f.baseClass = c.base;
        f.subClass = c.sub;
        EXPECT_EQ(cs.qualifies(f, c.remove), c.expected)
            << std::hex << c.vendor << " " << c.device << " " << int(c.sub);
    }
}

// The default machine's OS maps to the PnP class, so PNPSETUP.EXE is started. The expected line
// pins the exact spacing of the forwarded switches without "-b". The single reboot comes from the
// launcher after the child ends.
TEST_F(CardSetupDefault, InstallStartsPnpSetupWithoutRebootSwitchAndRebootsAfterIt) {
    writeDriverKit("C:\\kit\\");
    CardSetup cs(platform(), detectOs(), binDir());
    EXPECT_EQ(cs.run("-b -d C:\\kit"), 0);
    EXPECT_EQ(cs.childCommandLine(), binDir() + "PNPSETUP.EXE" + "    -d C:\\kit");
    EXPECT_EQ(device(m, "PCI\\VEN_1F3D&DEV_1001").value("infName", ""), "qoranic.inf");
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(rebootCount(m), 1u);  // the launcher's own; the child never saw -b
}

// Three runs on the same machine: an install, a removal with "-k", then a removal with "-s".
// oem7.inf is a copy of the kit INF and oem8.inf is an unrelated Net INF, so only the copy that
// carries the maker's ids is deleted.
TEST_F(CardSetupDefault, CompletionMessagesAndInfCopiesAfterRemoval) {
    writeDriverKit("C:\\kit\\");
    CardSetup install(platform(), detectOs(), binDir());
    EXPECT_EQ(install.run("-d C:\\kit"), 0);
    EXPECT_EQ(boxTexts(ui), std::vector<std::string>{"The installation is Completed"});

    writeText("C:\\WINDOWS\\inf\\oem7.inf", kitText("qoranic.inf"));
    writeText("C:\\WINDOWS\\inf\\oem8.inf", "[Version]\nClass=Net\nClassGUID={4d36e972-e325-11ce-bfc1-08002be10318}\n");
    IFiles& files = platform().files();

    ui.boxes.clear();
    CardSetup keep(platform(), detectOs(), binDir());
    EXPECT_EQ(keep.run("-r -k"), 0);
    // "-k" is consumed by the launcher and not passed on, yet it still keeps the INF copy.
    EXPECT_EQ(keep.childCommandLine().find("-k"), std::string::npos);
    EXPECT_TRUE(files.exists("C:\\WINDOWS\\inf\\oem7.inf"));
    EXPECT_FALSE(sim::devicePresent(m.context(), device(m, "PCI\\VEN_1F3D&DEV_1001").value("instanceId", "")));
    EXPECT_EQ(boxTexts(ui), std::vector<std::string>{"The uninstallation is Completed"});

    CardSetup remove(platform(), detectOs(), binDir());
    EXPECT_EQ(remove.run("-r -s"), 0);
    EXPECT_FALSE(files.exists("C:\\WINDOWS\\inf\\oem7.inf"));
    EXPECT_TRUE(files.exists("C:\\WINDOWS\\inf\\oem8.inf"));
    // ui.boxes isn't cleared before this run, so the one box counted is the uninstall message from
    // the "-k" run.
    EXPECT_EQ(ui.boxes.size(), 1u);  // -s: no second completion message
    EXPECT_EQ(rebootCount(m), 0u);
}

// In every row no child is started. Only the case of two valid INFs returns 1. Unknown Windows
// reports an empty program name after the colon. A program inside the launcher's "cardsetup"
// subfolder is found, which lets "-v" reach the version box. A launcher folder without the program
// names PNPSETUP.EXE in the message.
TEST_F(CardSetupDefault, InfProblemsAndMissingPrograms) {
    writeText("C:\\two\\a.inf", kitText("qoranic.inf"));
    writeText("C:\\two\\b.inf", kitText("qoranic.inf"));
    writeText("C:\\launch\\cardsetup\\PNPSETUP.EXE", "program");
    struct Case {
        const char* name;
        OSInfo os;
        std::string launcher;
        const char* args;
        int exitCode;
        std::string box;
    } cases[] = {
        {"two valid INFs", detectOs(), binDir(), "-d C:\\two", 1, str(setup::ids::MoreThanTwoValidInf)},
        {"no INF anywhere", detectOs(), binDir(), "-d C:\\none\\a\\b\\c", 0, "Can not find any inf files!"},
        {"unknown Windows", osOf(4, 6, 0), binDir(), "", 0, "Can not find target files : "},
        {"program in cardsetup folder", detectOs(), "C:\\launch\\", "-v", 0, "Version: 2.20"},
        {"program nowhere", detectOs(), "C:\\two\\", "", 0, "Can not find target files : PNPSETUP.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.boxes.clear();
        CardSetup cs(platform(), c.os, c.launcher);
        EXPECT_EQ(cs.run(c.args), c.exitCode);
        EXPECT_EQ(boxTexts(ui), std::vector<std::string>{c.box});
        EXPECT_TRUE(cs.childCommandLine().empty());
    }
}

// The default profile is rewritten without any PCI function whose vendorId string is "0x1F3D" and
// saved as a temporary profile file. Both install and removal are then refused with the same
// message and exit code 0.
TEST_F(CardSetupTest, MachineWithoutMakerAdapterIsRefused) {
    auto profile = nlohmann::json::parse(sim::Machine::builtinProfileText("default"));
    nlohmann::json pci = nlohmann::json::array();
    for (const auto& f : profile["pci"])
        if (f.value("vendorId", "") != "0x1F3D") pci.push_back(f);
    profile["pci"] = pci;
    test::TempDir dir;
    std::string path = dir.path() + "/nomaker.json";
    std::ofstream(path) << profile.dump();
    test::TempMachine m(path);
    auto& ui = scriptUi();
    for (const char* args : {"", "-r"}) {
        ui.boxes.clear();
        CardSetup cs(platform(), detectOs(), binDir());
        EXPECT_EQ(cs.run(args), 0);
        EXPECT_EQ(boxTexts(ui), std::vector<std::string>{"Can not find proper NIC, click OK to exit program."});
        EXPECT_TRUE(cs.childCommandLine().empty());
    }
}

// "-f other.inf" is forwarded to NTINST.EXE but the launcher's own INF name stays oemsetup.inf.
// "-b" is dropped from the child line, leaving three trailing blanks. The child runs in the binary
// folder and the launcher reboots once.
TEST_F(CardSetupNt4, UsesOemsetupInfAndTheNtStandIn) {
    CardSetup cs(platform(), detectOs(), binDir());
    EXPECT_EQ(cs.run("-f other.inf -b"), 0);
    EXPECT_TRUE(iequals(cs.infName(), "oemsetup.inf"));
    auto log = standinLog(m_log);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["program"], "NTINST");
    EXPECT_EQ(log[0]["commandLine"], binDir() + "NTINST.EXE -f other.inf   ");
    EXPECT_EQ(log[0]["cwd"], QORA_BIN_DIR);
    EXPECT_EQ(rebootCount(m), 1u);
}

// With the child exiting 3, the launcher still returns 0 but skips both the completion message and
// the reboot, even though "-b" was given.
TEST_F(CardSetupNt4, FailedChildGetsNoMessageNorReboot) {
    ::setenv("QORA_STANDIN_EXIT", "3", 1);
    CardSetup cs(platform(), detectOs(), binDir());
    EXPECT_EQ(cs.run("-b"), 0);
    EXPECT_EQ(standinLog(m_log).size(), 1u);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(rebootCount(m), 0u);
}

// NT4 keeps its INF copies as oemnad*.inf in system32. "-k" keeps the copy of the kit's
// OEMSETUP.INF, a plain "-r" deletes it, and oemnad2.inf, which isn't a copy of it, stays.
TEST_F(CardSetupNt4, RemovalKeepsOrDeletesTheNtInfCopies) {
    writeText("C:\\WINNT\\system32\\oemnad1.inf", kitText("OEMSETUP.INF"));
    writeText("C:\\WINNT\\system32\\oemnad2.inf", "[Identification]\nOptionType = NetAdapter\n");
    IFiles& files = platform().files();

    CardSetup keep(platform(), detectOs(), binDir());
    EXPECT_EQ(keep.run("-r -k"), 0);
    EXPECT_TRUE(files.exists("C:\\WINNT\\system32\\oemnad1.inf"));
    CardSetup remove(platform(), detectOs(), binDir());
    EXPECT_EQ(remove.run("-r"), 0);
    EXPECT_FALSE(files.exists("C:\\WINNT\\system32\\oemnad1.inf"));
    EXPECT_TRUE(files.exists("C:\\WINNT\\system32\\oemnad2.inf"));

    auto log = standinLog(m_log);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["commandLine"], binDir() + "NTINST.EXE -r   ");
    // Both runs asked about the reboot (default answer No).
    ASSERT_EQ(ui.boxes.size(), 2u);
    // boxes[1] is the second run's question; both runs show the same YesNo prompt.
    EXPECT_EQ(
        ui.boxes[1].text,
        "It's recommended to reboot your system after remove NIC driver.\nDo you want ot restart your system now?");
    EXPECT_EQ(ui.boxes[1].buttons, MbButtons::YesNo);
    EXPECT_EQ(rebootCount(m), 0u);
}

// On the 9x profile each install ends with a reboot question. Answering No leaves the count at 0
// and Yes raises it to 1; the log holds one start per run, and the second is W9XINST.
TEST_F(CardSetupWin98, ProbesThroughPortsAndRebootsWhenTheUserSaysYes) {
    struct Case {
        MbAnswer answer;
        std::size_t reboots;
    } cases[] = {{MbAnswer::No, 0}, {MbAnswer::Yes, 1}};
    for (const auto& c : cases) {
        ui.boxes.clear();
        ui.answers = {c.answer};
        CardSetup cs(platform(), detectOs(), binDir());
        EXPECT_EQ(cs.run(""), 0);
        EXPECT_EQ(boxTexts(ui), std::vector<std::string>{"It's recommended to reboot your system after install NIC "
                                                         "driver.\nDo you want ot restart your system now?"});
        EXPECT_EQ(rebootCount(m), c.reboots);
    }
    auto log = standinLog(m_log);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["program"], "W9XINST");
}

// A kit unpacked into a folder with blanks, started from elsewhere: the setup program is
// found and started as one word, and a relative "-d" is taken from the kit's folder.
TEST_F(CardSetupDefault, KitFolderWithBlanksAndRelativeSourceDir) {
    // The kit folder name contains a blank, so the child path has to be quoted on the command
    // line.
    const std::string kit = "C:\\Driver Kit\\";
    IFiles& files = platform().files();
    writeDriverKit(kit);
    writeDriverKit(kit + "sub\\");
    writeText(kit + "hwscn.sys", kitText("hwscn.sys"));
    // Places the built PnpSetup program on the host side of the kit folder so the launcher can
    // start it from there.
    std::filesystem::create_symlink(QORA_BIN_DIR "/PnpSetup", files.toHost(kit + "PnpSetup"));
    std::filesystem::current_path(files.toHost("C:\\"));
    struct Case {
        const char* args;
        std::string sourceDir;
    } cases[] = {
        {"-s -d sub", kit + "sub\\"},
        {"-s", kit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ui.boxes.clear();
        CardSetup cs(platform(), detectOs(), kit);
        EXPECT_EQ(cs.run(c.args), 0);
        EXPECT_TRUE(ui.boxes.empty()) << (ui.boxes.empty() ? "" : ui.boxes[0].text);
        EXPECT_EQ(cs.childCommandLine(), "\"" + kit + "PNPSETUP.EXE\" " + c.args);
        EXPECT_EQ(cs.sourceDir(), c.sourceDir);
        EXPECT_EQ(device(m, "PCI\\VEN_1F3D&DEV_1001").value("infPath", ""), c.sourceDir + "qoranic.inf");
    }
    // After a run the current folder is the kit folder, matched without case.
    EXPECT_TRUE(iequals(platform().system().currentDirectory() + "\\", kit));
}
