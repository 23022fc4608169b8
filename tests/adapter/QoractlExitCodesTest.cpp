// qoractl's exit codes across its commands: 0 success, 1 a failure the system reported,
// 2 a usage error (the command line itself is wrong).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RunQoractl.h"
#include "tests/support/TempDir.h"

namespace {

// All cases share one pair of temporary wire and state directories, created once before the loop,
// so they run in table order against the same state. Expected codes follow the file's rule: 2 for
// a bad command line, 1 for a refusal by the system or adapter, 0 for success.
TEST(QoractlExitCodes, EveryCommandSeparatesUsageFromFailure) {
    qora::test::TempDir wire, state;
    const struct {
        const char* args;
        int exitCode;
    } cases[] = {
        {"", 2},
        {"no-such-command", 2},
        {"--help", 0},
        {"list", 0},
        {"list --bogus", 2},
        {"machine", 0},
        {"query", 2},
        {"query 1 not-a-number", 2},
        {"query no-such-adapter 0x00010107", 1},
        {"query 1 0x00010107", 0},
        {"query 1 0xFFFFFF00", 1},  // the adapter refuses an unknown request
        {"info", 2},
        {"info no-such-adapter", 1},
        {"info 1", 0},
        {"details no-such-adapter", 1},
        {"stats no-such-adapter", 1},
        {"stats 1 --tab bogus", 2},
        {"params no-such-adapter", 1},
        {"phyid no-such-adapter", 1},
        {"diag", 2},
        {"diag no-such-adapter", 1},
        {"cable no-such-adapter", 1},
        {"wake 1", 2},
        {"wake no-such-adapter --magic 00:1F:3D:00:00:09", 1},
        {"vlan bogus", 2},
        {"vlan add no-such-adapter 5 red", 1},
        {"nettest bogus 1", 2},
        {"capture", 2},
        {"inventory --class bogus", 2},
        {"remove-adapter", 2},
        {"send-message", 2},
        {"send-message NoSuchWindowTitle hello", 1},
        {"watch-addresses", 2},
        {"sim", 2},
    };
    for (const auto& c : cases) {
        // The code starts at -1, which no case expects, so a run that never sets it fails every
        // case.
        int code = -1;
        const std::string out = qora::test::runQoractl("default", state.path(), wire.path(), c.args, &code);
        // The arguments and the captured output go into the failure message, so a failing row
        // identifies itself.
        EXPECT_EQ(code, c.exitCode) << "qoractl " << c.args << "\n" << out;
    }
}

}  // namespace
