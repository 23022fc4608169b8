// The real programs against temporary machines, as a person would run them.
#include <gtest/gtest.h>

#include "SetupTestSupport.h"
#include "sim/DeviceState.h"

using namespace qora;
using namespace qora::setuptest;

// Runs the built PnpSetup program, whose messages appear on stderr prefixed with its name: version
// and usage end with 2, and a kit folder that does not exist ends with 1.
TEST(SetupPrograms, PnpSetupSwitchesExitCodes) {
    test::TempMachine m("default");
    struct Case {
        const char* args;
        int exitCode;
        const char* text;
    } cases[] = {
        {"-v", 2, "[PnpSetup] Version: 2.20\n"},
        {"-k", 2, "[PnpSetup] PnpSetup  [Arguments]"},
        {"-r -p", 2, "[PnpSetup] PnpSetup  [Arguments]"},
        {"-d /nonexistent/kit", 1, "[PnpSetup] Can not find any inf files!"},
    };
    for (const auto& c : cases) {
        auto r = runProgram("PnpSetup", c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        EXPECT_NE(r.stderrText.find(c.text), std::string::npos) << c.args << ": " << r.stderrText;
    }
}

// qoractl lists no fourth maker device before the install and lists it afterwards.
TEST(SetupPrograms, PnpSetupInstallFromTheKitThenRemove) {
    test::TempMachine m("default");
    auto before = runProgram("qoractl", "list");
    ASSERT_EQ(before.exitCode, 0) << before.stderrText;
    EXPECT_EQ(before.stdoutText.find("DEV_1006"), std::string::npos);
    const std::string kit = std::string(QORA_SOURCE_DIR) + "/kit";
    // The host kit path is converted to the machine's form and single-quoted, so it stays one
    // shell word.
    auto r = runProgram("PnpSetup", "-d '" + platform().files().fromHost(kit) + "'");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    // Reloads the state that the child process wrote before it is read here.
    m.reopen();
    auto hidden = device(m, "PCI\\VEN_1F3D&DEV_1006").value("instanceId", "");
    EXPECT_TRUE(sim::devicePresent(m.context(), hidden));
    EXPECT_EQ(device(m, "PCI\\VEN_1F3D&DEV_1001").value("infName", ""), "qoranic.inf");

    auto after = runProgram("qoractl", "list");
    EXPECT_NE(after.stdoutText.find("DEV_1006"), std::string::npos) << after.stdoutText;

    r = runProgram("PnpSetup", "-r");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    m.reopen();
    EXPECT_FALSE(sim::devicePresent(m.context(), hidden));
}

// CardSetup on each machine kind, with every box answered yes; the case with an empty text checks
// only the exit code and the reboot count, because finding an empty string always succeeds.
TEST(SetupPrograms, CardSetupOnEachKindOfWindows) {
    struct Case {
        const char* machine;
        const char* args;
        const char* text;
        std::size_t reboots;
    } cases[] = {
        {"default", "", "[CardSetup] The installation is Completed", 0},
        {"default", "-b", "", 1},
        {"nt4", "", "[CardSetup] It's recommended to reboot your system after install NIC driver.", 1},
        {"win98se", "-r", "[CardSetup] It's recommended to reboot your system after remove NIC driver.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + c.args);
        test::TempMachine m(c.machine);
        // Log file inside this machine's state folder, handed to the program through the
        // environment.
        std::string log = m.stateDir() + "/standin.log";
        auto r = runProgram("CardSetup", c.args, {"QORA_STANDIN_LOG=" + log, "QORA_MSGBOX_ANSWER=yes"});
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        EXPECT_NE(r.stderrText.find(c.text), std::string::npos) << r.stderrText;
        m.reopen();
        std::size_t reboots = 0;
        m.context().state->read(
            [&](const nlohmann::json& s) { reboots = s.value("reboots", nlohmann::json::array()).size(); });
        EXPECT_EQ(reboots, c.reboots);
    }
}
