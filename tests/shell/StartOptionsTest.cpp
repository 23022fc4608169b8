// Where "Show all NIC" starts: off, unless the machine's per-user settings say on, as the
// profile made from the host's own interfaces does.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Platform.h"
#include "shell/InternalOptions.h"
#include "shell/StartOptions.h"
#include "sim/HostProfile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

// Checks how applyStartOptions sets the Show all NIC option from the current user's start-options
// registry value, and that a machine built from a host-interface profile starts with it on. The
// fixture keeps a temporary directory for such a profile. It switches the option back off after
// each test, since InternalOptions keeps it across tests.
struct StartOptions : ::testing::Test {
    test::TempDir dir;
    void TearDown() override { InternalOptions::setShowAllNics(false); }
    std::string hostProfileFile() {
        sim::HostInterfaceInfo i;
        i.name = "eth9";
        i.mac = "02-00-00-00-00-09";
        const std::string path = dir.path() + "/host.json";
        // Writes a profile built from a single interface to host.json in the temporary directory,
        // as JSON indented by two spaces.
        std::ofstream(path) << sim::hostProfile({i}).dump(2);
        return path;
    }
};

}  // namespace

TEST_F(StartOptions, ShowAllNicStartsAsTheSettingsSay) {
    test::TempMachine m("default");
    IRegistry& r = platform().registry();
    ASSERT_EQ(r.createKey(Hive::CurrentUser, kStartOptionsKey), err::Success);
    struct Case {
        const char* what;
        bool write, asDword;
        DWORD value;
        bool expected;
    } cases[] = {
        {"absent", false, true, 0, false},
        {"zero", true, true, 0, false},
        {"one", true, true, 1, true},
        {"text, not a number", true, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an absent value, so a value written by the previous case never
        // carries over.
        r.deleteValue(Hive::CurrentUser, kStartOptionsKey, kShowAllNicValue);
        if (c.write && c.asDword) reg::writeDword(r, Hive::CurrentUser, kStartOptionsKey, kShowAllNicValue, c.value);
        // A string "1" is not taken as on; only a DWORD of 1 is.
        if (c.write && !c.asDword) reg::writeString(r, Hive::CurrentUser, kStartOptionsKey, kShowAllNicValue, "1");
        // Preset to the opposite of the expected result, so the check fails unless
        // applyStartOptions actually sets the option.
        InternalOptions::setShowAllNics(!c.expected);
        applyStartOptions(r);
        EXPECT_EQ(InternalOptions::showAllNics(), c.expected);
    }
}

TEST_F(StartOptions, HostInterfacesMachineStartsWithShowAllNicOn) {
    test::TempMachine m(hostProfileFile());
    applyStartOptions(platform().registry());
    EXPECT_TRUE(InternalOptions::showAllNics());
}
