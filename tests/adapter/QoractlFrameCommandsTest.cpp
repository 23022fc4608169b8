// qoractl remove-adapter and watch-addresses: the main window's commands without a window.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/DeviceState.h"
#include "tests/support/TempMachine.h"

namespace {

// Device instance paths of the two default-machine adapters that the tests check directly in the
// machine state after qoractl has run.
const char* kFe1002 = "PCI\\VEN_1F3D&DEV_1002&SUBSYS_00011F3D&REV_02\\4&2A8C1B5&0&20F0";
const char* kGe1001 = "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_01\\4&2A8C1B5&0&18F0";

// Runs qoractl on the fixture's machine (its environment names it) with extra assignments.
std::string qoractl(const std::string& env, const std::string& args, int& exitCode) {
    // qoractl is looked up beside the running test binary through /proc/self/exe, so this helper
    // needs a /proc filesystem.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qoractl";
    // `env` is placed before the program as shell variable assignments, and stderr is discarded so
    // that only stdout is returned and parsed as JSON.
    FILE* p = ::popen((env + " " + exe + " " + args + " 2>/dev/null").c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int status = ::pclose(p);
    // A process ended by a signal has no exit status and reports -1, a value no test expects.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace

// QORA_MSGBOX_ANSWER supplies the confirmation answer. Only "yes" removes the adapter and returns
// 0. "no" returns 1, and the JSON still reports `confirmed` and `removed`.
TEST(QoractlFrameCommands, RemoveAdapterNeedsConfirmation) {
    qora::test::TempMachine m("default");
    struct Case {
        const char* answer;
        const char* adapter;
        int exitCode;
        bool confirmed, present;
    } cases[] = {
        {"no", "QORA FE1002 Fast Ethernet Adapter", 1, false, true},
        {"no", "1", 1, false, true},  // the number "qoractl list" shows
        {"yes", "qora fe1002 fast ethernet adapter", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        int code = -1;
        const auto out = qoractl(std::string("QORA_MSGBOX_ANSWER=") + c.answer,
                                 std::string("remove-adapter '") + c.adapter + "' --json", code);
        EXPECT_EQ(code, c.exitCode) << out;
        const auto j = nlohmann::json::parse(out);
        EXPECT_EQ(j["confirmed"], c.confirmed);
        EXPECT_EQ(j["removed"], !c.present);
        // The machine is reopened before each presence check because qoractl changed it from a
        // separate process.
        m.reopen();
        EXPECT_EQ(qora::sim::devicePresent(m.context(), kFe1002), c.present);
    }
    // No answer variable is set. An unknown adapter fails with 1, and a missing argument is a
    // usage error with 2.
    int code = -1;
    qoractl("", "remove-adapter 'No Such Adapter'", code);
    EXPECT_EQ(code, 1);
    qoractl("", "remove-adapter", code);
    EXPECT_EQ(code, 2);
}

TEST(QoractlFrameCommands, WatchAddressesRestartsTheFixedOneOnly) {
    qora::test::TempMachine m("default");
    // Restart generations are read before the run so the test can tell afterwards which adapter
    // qoractl restarted.
    const auto dhcpBefore = qora::sim::deviceRestartGeneration(m.context(), kGe1001);
    const auto fixedBefore = qora::sim::deviceRestartGeneration(m.context(), kFe1002);
    int code = -1;
    const auto out =
        qoractl("QORA_TIME_SCALE=1000",
                "watch-addresses 'QORA GE1001 Gigabit Ethernet Adapter' 'QORA FE1002 Fast Ethernet Adapter' "
                "--json",
                code);
    EXPECT_EQ(code, 0) << out;
    const auto j = nlohmann::json::parse(out);
    EXPECT_TRUE(j["settled"]);
    // `rounds` must be exactly one round containing no entries.
    EXPECT_EQ(j["rounds"], nlohmann::json::parse("[[]]"));
    m.reopen();
    // The GE1001 adapter's generation must not change, while FE1002's must increase.
    EXPECT_EQ(qora::sim::deviceRestartGeneration(m.context(), kGe1001), dhcpBefore);
    EXPECT_GT(qora::sim::deviceRestartGeneration(m.context(), kFe1002), fixedBefore);
    // Zero rounds is rejected as a usage error before any adapter is touched.
    qoractl("", "watch-addresses 'QORA FE1002 Fast Ethernet Adapter' --rounds 0", code);
    EXPECT_EQ(code, 2);
}

TEST(QoractlFrameCommands, AVlanIsNamedByItsTreeTextOrServiceName) {
    qora::test::TempMachine m("default");
    int code = -1;
    const auto added =
        qoractl("QORA_TIME_SCALE=1000", "vlan add 'QORA GE1001 Gigabit Ethernet Adapter' 5 Sales --yes", code);
    ASSERT_EQ(code, 0) << added;
    // The service name is taken from the last '{' in the output. Its 38 characters are a braced
    // GUID: 36 characters plus the two braces.
    const std::string service = added.substr(added.rfind('{'), 38);
    // Both spellings must open the same VLAN page: the tree text (given in lower case although the
    // VLAN was created as "Sales") and the quoted service name.
    for (const std::string& name : {std::string("'sales (VLAN ID : 5)'"), "'" + service + "'"}) {
        SCOPED_TRACE(name);
        const auto out = qoractl("", "info " + name + " --json", code);
        ASSERT_EQ(code, 0) << out;
        const auto j = nlohmann::json::parse(out);
        EXPECT_EQ(j["service"], service);
        EXPECT_EQ(j["vlan_id"], 5);  // the VLAN's own page, not its adapter's
        EXPECT_EQ(j["vlan_name"], "Sales");
    }
    // No VLAN with ID 6 exists, so the lookup fails with 1 instead of falling back to some other
    // entry.
    qoractl("", "info 'Sales (VLAN ID : 6)'", code);
    EXPECT_EQ(code, 1);
}
