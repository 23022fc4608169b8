/*
 * Drives PnpSetup against a temporary "default" machine with a scripted user interaction: INF
 * search, INF parsing, installing, removing, switches and a failed update. Each test builds a
 * PnpSetup on the current platform and either sets its options from a command line or calls run
 * with one. It then checks the recorded message boxes, the progress-window log, and the device
 * entries in the machine's state. Where steps are called one at a time, findInf comes first, then
 * readInf, then install, and the later steps rely on the result of the earlier ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "SetupTestSupport.h"
#include "resources/StringTable.h"
#include "setup/PnpSetup.h"
#include "setup/SetupStrings.h"
#include "sim/DeviceState.h"

using namespace qora;
using namespace qora::setuptest;
using qora::setup::PnpSetup;
using qora::setup::PnpSetupOptions;

namespace {

// The three maker adapters, a fourth maker ID that installation must enumerate, and a device from
// another vendor that must never be touched.
const char* const Dev1001 = "PCI\\VEN_1F3D&DEV_1001";
const char* const Dev1002 = "PCI\\VEN_1F3D&DEV_1002";
const char* const Dev1005 = "PCI\\VEN_1F3D&DEV_1005";
const char* const Dev1006 = "PCI\\VEN_1F3D&DEV_1006";
const char* const Generic = "PCI\\VEN_7A11&DEV_0100";

class PnpSetupTest : public ::testing::Test {
protected:
    // Clears both display variables so that the code under test finds no window system.
    void SetUp() override {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    PnpSetup makeSetup() { return PnpSetup(platform(), m_os, binDir()); }
    // Replaces the whole option set with the one parsed from args.
    void useArgs(PnpSetup& s, const std::string& args) { s.options() = PnpSetupOptions::parse(args, "C:\\"); }
    std::string instanceOf(const char* prefix) { return device(m, prefix).value("instanceId", ""); }

    test::TempMachine m{"default"};
    // Declared after the machine, so the scripted responder is installed onto that machine's
    // platform.
    ScriptedUserInteraction& ui = scriptUi();
    OSInfo m_os = detectOs();
};

}  // namespace

// Each case writes into its own folder because the machine and its files persist across cases.
TEST_F(PnpSetupTest, InfSearchFallbacksAndDuplicates) {
    const std::string valid = pnpInf({"DEV_1001"});
    const std::string nt4 = kitText("OEMSETUP.INF");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* args;
        int exitCode;
        // Zero means no box is expected and the found path is checked instead.
        unsigned box;  // 0: none
        const char* infPath;
    } cases[] = {
        {"valid beside OEMSETUP.INF",
         {{"C:\\k1\\a\\drv.inf", valid}, {"C:\\k1\\a\\OEMSETUP.INF", nt4}},
         "-d C:\\k1\\a",
         0,
         0,
         "C:\\k1\\a\\drv.inf"},
        {"wildcard passes over OEMSETUP.INF",
         {{"C:\\k2\\drv.inf", valid}, {"C:\\k2\\oemsetup.inf", valid}},
         "-d C:\\k2 -f *.inf",
         0,
         0,
         "C:\\k2\\drv.inf"},
        {"two valid",
         {{"C:\\k3\\a.inf", valid}, {"C:\\k3\\b.INF", valid}},
         "-d C:\\k3",
         1,
         setup::ids::MoreThanTwoValidInf,
         ""},
        {"wildcard names two",
         {{"C:\\k4\\a.inf", "x"}, {"C:\\k4\\b.inf", "y"}},
         "-d C:\\k4 -f *.inf",
         1,
         setup::ids::MoreThanTwoInf,
         ""},
        {"parent",
         {{"C:\\k5\\drv.inf", valid}, {"C:\\k5\\a\\other.inf", nt4}},
         "-d C:\\k5\\a",
         0,
         0,
         "C:\\k5\\drv.inf"},
        {"grandparent", {{"C:\\k6\\drv.inf", valid}}, "-d C:\\k6\\a\\b\\", 0, 0, "C:\\k6\\drv.inf"},
        {"named INF at the drive root",
         {{"C:\\root7.inf", valid}},
         "-d C:\\k7\\a\\b\\c -f root7.inf",
         0,
         0,
         "C:\\root7.inf"},
        {"missing directories", {}, "-d C:\\k8\\no\\such\\dir", 1, setup::ids::NoInfFiles, ""},
        {"only invalid INFs", {{"C:\\k9\\a\\b\\x.inf", nt4}}, "-d C:\\k9\\a\\b", 1, setup::ids::NoInfFiles, ""},
    };
    // Covers the search rules: a dedicated OEMSETUP.INF is skipped even when it is valid; the
    // search climbs to the parent, grandparent or drive root, including from folders that do not
    // exist; and it fails when nothing valid is found or when more than one INF is found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [path, text] : c.files) writeText(path, text);
        ui.boxes.clear();
        PnpSetup s = makeSetup();
        useArgs(s, c.args);
        EXPECT_EQ(s.findInf(), c.exitCode);
        if (c.box) {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].text, str(c.box));
            EXPECT_EQ(ui.boxes[0].caption, "PnpSetup");
        } else {
            EXPECT_TRUE(ui.boxes.empty());
            // Paths are compared without regard to case.
            EXPECT_TRUE(iequals(s.infPath(), c.infPath)) << s.infPath();
        }
    }
}

// good.inf names two maker devices plus a line for another maker; only the maker's IDs are read.
// The bad files have an unterminated signature quote, a non-network class or no signature, or do
// not exist.
TEST_F(PnpSetupTest, ReadsMakerIdsAndRejectsBadInfs) {
    writeText("C:\\r\\good.inf", pnpInf({"DEV_1001", "DEV_1002"}) + "[Manuf]\nOther = x, PCI\\VEN_7A11&DEV_0100\n");
    writeText("C:\\r\\quote.inf", "[Version]\nSignature = \"$Windows NT$\nClass = Net\n");
    writeText("C:\\r\\display.inf", "[Version]\nSignature = \"$Windows NT$\"\nClass = Display\n");
    writeText("C:\\r\\nosig.inf", "[Version]\nClass = Net\n");

    PnpSetup s = makeSetup();
    useArgs(s, "-d C:\\r -f good.inf");
    ASSERT_EQ(s.readInf(), 0);
    EXPECT_EQ(s.hardwareIds(), (std::vector<std::string>{Dev1001, Dev1002}));

    for (const char* bad : {"quote.inf", "display.inf", "nosig.inf", "absent.inf"}) {
        ui.boxes.clear();
        PnpSetup b = makeSetup();
        useArgs(b, std::string("-d C:\\r -f ") + bad);
        EXPECT_EQ(b.readInf(), PnpSetup::ExitInfError) << bad;
        ASSERT_EQ(ui.boxes.size(), 1u);
        // rfind at position 0 acts as a prefix test, so only the start of the box text is fixed.
        EXPECT_EQ(ui.boxes[0].text.rfind("Open inf file failed!", 0), 0u) << ui.boxes[0].text;
        EXPECT_EQ(ui.boxes[0].icon, MbIcon::Error);
    }
}

// A full run from the kit updates and restarts the three present maker devices, leaves the other
// vendor's device alone, and makes the fourth maker device present.
TEST_F(PnpSetupTest, InstallUpdatesMatchedDevicesRestartsThemAndEnumeratesTheHiddenOne) {
    writeDriverKit("C:\\kit\\");
    PnpSetup s = makeSetup();
    EXPECT_EQ(s.run("-d C:\\kit"), 0);
    EXPECT_TRUE(ui.boxes.empty()) << (ui.boxes.empty() ? "" : ui.boxes[0].text);

    for (const char* id : {Dev1001, Dev1002, Dev1005}) {
        auto d = device(m, id);
        EXPECT_EQ(d.value("infName", ""), "qoranic.inf") << id;
        // A restart generation above zero shows that the device was restarted after its update.
        EXPECT_GT(d.value("restartGeneration", 0), 0) << id;
    }
    EXPECT_TRUE(device(m, Generic).value("infName", "").empty());
    EXPECT_TRUE(sim::devicePresent(m.context(), instanceOf(Dev1006)));

    // Install window with a range of four and four steps, closed before a second window for
    // enumerating the hidden adapter.
    std::vector<std::string> expected{"open:Installing Travent Family Ethernet Adapter....Wait please....",
                                      "range:0-4",
                                      "step",
                                      "step",
                                      "step",
                                      "step",
                                      "close",
                                      "open:Enumerating unpresented Adapter....Wait please....",
                                      "close"};
    EXPECT_EQ(ui.progressLog, expected);
}

// With -p, only the device the INF names is updated, no progress window opens, and the hidden
// device stays absent because the INF does not name it.
TEST_F(PnpSetupTest, OnlyDevicesTheInfNamesAreUpdatedOrEnumerated) {
    writeText("C:\\one\\one.inf", pnpInf({"DEV_1002"}));
    PnpSetup s = makeSetup();
    EXPECT_EQ(s.run("-p -d C:\\one"), 0);
    EXPECT_EQ(device(m, Dev1002).value("infName", ""), "one.inf");
    EXPECT_TRUE(device(m, Dev1001).value("infName", "").empty());
    EXPECT_FALSE(sim::devicePresent(m.context(), instanceOf(Dev1006)));
    EXPECT_TRUE(ui.progressLog.empty());  // -p: no windows
}

// -r -b removes every maker device, keeps the other vendor's device, and records exactly one
// reboot in the state's reboots array.
TEST_F(PnpSetupTest, RemoveTakesAwayMakerDevicesAndRebootsOnRequest) {
    PnpSetup s = makeSetup();
    EXPECT_EQ(s.run("-r -b"), 0);
    for (const char* id : {Dev1001, Dev1002, Dev1005})
        EXPECT_FALSE(sim::devicePresent(m.context(), instanceOf(id))) << id;
    EXPECT_TRUE(sim::devicePresent(m.context(), instanceOf(Generic)));
    EXPECT_TRUE(ui.boxes.empty());
    std::size_t reboots = 0;
    m.context().state->read(
        [&](const nlohmann::json& st) { reboots = st.value("reboots", nlohmann::json::array()).size(); });
    EXPECT_EQ(reboots, 1u);
}

// Switches are read without regard to case or to a dash versus a slash; unknown switches, -? and
// the -r -p combination all show the usage, and every case ends with ExitUsage.
TEST_F(PnpSetupTest, VersionAndUsageEndWithCodeTwo) {
    struct Case {
        const char* args;
        bool version;
    } cases[] = {{"-v", true}, {"/V", true}, {"-k", false}, {"-r -p", false}, {"-x", false}, {"-?", false}};
    for (const auto& c : cases) {
        ui.boxes.clear();
        PnpSetup s = makeSetup();
        EXPECT_EQ(s.run(c.args), PnpSetup::ExitUsage) << c.args;
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, c.version ? "Version: 2.20" : PnpSetup::usageText()) << c.args;
    }
}

// The INF is deleted after it has been read, so only the driver update fails: one box with the
// text exactly as shown, no restart, and the progress window still closed.
TEST_F(PnpSetupTest, FailedUpdateIsReportedAndSkipsTheRestart) {
    writeText("C:\\gone\\drv.inf", pnpInf({"DEV_1001", "DEV_1002"}));
    PnpSetup s = makeSetup();
    useArgs(s, "-d C:\\gone");
    ASSERT_EQ(s.findInf(), 0);
    ASSERT_EQ(s.readInf(), 0);
    ASSERT_TRUE(platform().files().deleteFile("C:\\gone\\drv.inf"));  // vanishes before the update
    s.install();
    EXPECT_EQ(boxTexts(ui), std::vector<std::string>{"Update driver faild."});
    EXPECT_EQ(device(m, Dev1001).value("restartGeneration", 0), 0);
    ASSERT_FALSE(ui.progressLog.empty());
    EXPECT_EQ(ui.progressLog.back(), "close");  // the window does not stay behind
}

// The installer and the driver installation read the kit the same way: a UTF-16 copy
// installs, and a kit the installation cannot use ends in the program's own message.
TEST_F(PnpSetupTest, KitTheDriverInstallationRefusesShowsTheUpdateMessage) {
    // A UTF-16LE copy is built from the byte-order mark FF FE followed by each byte with a zero
    // high byte; this matches the text only when the kit INF is plain ASCII.
    const std::string inf = kitText("qoranic.inf");
    std::string utf16 = "\xFF\xFE";
    for (char c : inf) utf16 += std::string{c, '\0'};
    const std::string cut = inf.substr(0, inf.find("[QORA.ndi]"));
    struct Case {
        const char* name;
        std::string inf;
        bool driverFile;
        bool installs;
    } cases[] = {
        {"driver file missing", inf, false, false},
        {"cut before the install section", cut, true, false},
        {"saved as UTF-16", utf16, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.boxes.clear();
        // A new folder for each case keeps an earlier case's driver file from satisfying a later
        // one.
        const std::string dir = "C:\\kit" + std::to_string(n++) + "\\";
        writeText(dir + "qoranic.inf", c.inf);
        if (c.driverFile) writeText(dir + "qoranic.sys", kitText("qoranic.sys"));
        PnpSetup s = makeSetup();
        // run ends with zero even when the update is refused; the failure shows only in the box
        // and the device state.
        EXPECT_EQ(s.run("-d " + dir), 0);
        if (c.installs) {
            EXPECT_TRUE(ui.boxes.empty()) << (ui.boxes.empty() ? "" : ui.boxes[0].text);
            EXPECT_EQ(device(m, Dev1001).value("infPath", ""), dir + "qoranic.inf");
        } else {
            EXPECT_EQ(boxTexts(ui), std::vector<std::string>{str(setup::ids::UpdateDriverFailed)});
            EXPECT_EQ(device(m, Dev1001).value("infName", ""), "");
        }
    }
}
