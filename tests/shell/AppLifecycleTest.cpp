// Single-instance rule, tray-monitor toggle and the About line, against real window
// endpoints in a folder of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "platform/Platform.h"
#include "platform/WindowMessaging.h"
#include "resources/ProgramMessages.h"
#include "shell/AppLifecycle.h"
#include "shell/FrameIds.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/TempDir.h"

using namespace qora;
namespace fs = std::filesystem;

namespace {

// Tests the application's lifecycle rules against real window endpoints: finding an already
// running instance, toggling the tray monitor, building the About line and deciding driver removal
// on close. Space gives each test its own temporary directory and builds threaded WindowEndpoint
// objects in it. An AppLifecycle built on a WindowSpace of that same directory therefore sees only
// the test's own windows. An instance counts as found only when a window answers the presence
// query with msg::PresenceAnswer. Toggling either sends the close message to a running monitor or
// asks FakeProcesses to start one.
struct Space : ::testing::Test {
    test::TempDir temp;
    fs::path dir{temp.path()};
    std::unique_ptr<WindowEndpoint> window(const std::string& title, WindowEndpoint::Handler h) {
        return std::make_unique<WindowEndpoint>(dir.string(), title, std::move(h), WindowEndpoint::Mode::Threaded);
    }
};

using test::FakeProcesses;

// Builds a handler that replies with answer to the one message query and with 0 to every other
// message, so a window can be made to answer a presence check with any value.
WindowEndpoint::Handler answering(UINT query, LRESULT answer) {
    return [query, answer](UINT msg, WPARAM, LPARAM) -> LRESULT { return msg == query ? answer : 0; };
}

}  // namespace

TEST_F(Space, FirstInstanceIsFoundOnlyWhenItAnswersPresence) {
    AppLifecycle life{WindowSpace(dir.string())};
    EXPECT_EQ(life.runningInstance(), 0);

    // Some other program's window with our title: not us.
    auto stranger = window("PELTRO", answering(AppLifecycle::checkDiagMessage(), 1));
    // The window has the expected title but answers the check with 1 instead of
    // msg::PresenceAnswer, so it is not taken for a running instance.
    EXPECT_EQ(life.runningInstance(), 0);
    stranger.reset();

    auto first = window("PELTRO", answering(AppLifecycle::checkDiagMessage(), msg::PresenceAnswer));
    // Same title, and this time the reply equals msg::PresenceAnswer, so runningInstance returns
    // this window's handle.
    EXPECT_EQ(life.runningInstance(), first->handle());
    first->close();
    // Once closed, the window no longer answers, so the lookup falls back to 0.
    EXPECT_EQ(life.runningInstance(), 0);
}

TEST_F(Space, TrayToggleClosesARunningMonitorOrStartsOne) {
    AppLifecycle life{WindowSpace(dir.string())};
    FakeProcesses procs;

    // Atomics, because the threaded endpoint runs its handler on another thread while the test
    // reads these counts.
    std::atomic<int> closes{0};
    // Starts at 99 so that the check below proves the close message really carried 0.
    std::atomic<WPARAM> closeParam{99};
    auto monitor = window("QORAMon", [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == AppLifecycle::checkMonMessage()) return msg::PresenceAnswer;
        if (msg == AppLifecycle::closeMonMessage()) {
            closeParam = w;
            ++closes;
        }
        return 0;
    });
    EXPECT_TRUE(life.monitorRunning());
    // A running monitor is closed through its window, and nothing is launched.
    EXPECT_EQ(life.toggleMonitor(procs), AppLifecycle::ToggleResult::Closed);
    EXPECT_EQ(closes.load(), 1);
    EXPECT_EQ(closeParam.load(), 0u);  // exit, but keep the start-up entry
    EXPECT_TRUE(procs.started.empty());
    monitor.reset();

    EXPECT_FALSE(life.monitorRunning());
    // With the window gone, toggling launches the monitor executable once, with 1 as the second
    // value of the recorded pair.
    EXPECT_EQ(life.toggleMonitor(procs), AppLifecycle::ToggleResult::Started);
    ASSERT_EQ(procs.started.size(), 1u);
    EXPECT_EQ(procs.started[0], (std::pair<std::string, int>{"QORAMon.exe", 1}));

    procs.result = 2;  // file not found
    // A launch result of 2 makes toggleMonitor report Failed rather than Started.
    EXPECT_EQ(life.toggleMonitor(procs), AppLifecycle::ToggleResult::Failed);
}

TEST_F(Space, AboutLineUsesPackageVersionOrDefault) {
    auto machine = openMachine("default", (dir / "state").string());
    IRegistry& r = machine->registry();
    const std::string key = "Software\\ZEB\\PELTRO";
    r.deleteKey(Hive::LocalMachine, key);
    // With the key absent, the line falls back to the built-in default version text, which ends in
    // a space.
    EXPECT_EQ(AppLifecycle::aboutFirstLine(r), "ZEB PELTRO  Version 1.25 ");
    ASSERT_EQ(r.createKey(Hive::LocalMachine, key), err::Success);
    reg::writeString(r, Hive::LocalMachine, key, "vPackageVersion", "");
    // An empty package version is treated like a missing one and also gives the default.
    EXPECT_EQ(AppLifecycle::aboutFirstLine(r), "ZEB PELTRO  Version 1.25 ");
    reg::writeString(r, Hive::LocalMachine, key, "vPackageVersion", "v2.10.7");
    // A non-empty value replaces the whole default suffix and follows the name after a single
    // space.
    EXPECT_EQ(AppLifecycle::aboutFirstLine(r), "ZEB PELTRO v2.10.7");
}

TEST(AppLifecycleClose, IntermediateDriverRemovedOnlyWhenUnused) {
    // Of the three cases, only (false, true) removes the driver; a true first argument or a false
    // second one keeps it.
    EXPECT_TRUE(AppLifecycle::removeIntermediateOnClose(false, true));
    EXPECT_FALSE(AppLifecycle::removeIntermediateOnClose(true, true));
    EXPECT_FALSE(AppLifecycle::removeIntermediateOnClose(false, false));
}
