/*
 * Drives MonitorCore through its messages, icon callbacks and commands, with a FakeHost window and
 * a FakeProcesses starter over a temporary machine. It checks the host calls of each step, the
 * icon state, the Run key startup value and the two menus. SetUp calls initDialog and then clears
 * the recorded calls, so a test sees only what it caused. A test that needs the initial add builds
 * its own host and core. The hand-over tests run a threaded WindowEndpoint inside a WindowSpace
 * directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "monitor/MonitorCore.h"
#include "monitor/MonitorIds.h"
#include "resources/StringTable.h"
#include "tests/monitor/FakeHost.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using namespace qora::mon;
using qora::mon::test::FakeHost;
using qora::mon::test::FakeProcesses;

namespace {

bool hasItem(const std::vector<MenuItem>& menu, unsigned id) {
    return std::any_of(menu.begin(), menu.end(), [id](const MenuItem& m) { return m.id == id; });
}

// Members are built in declaration order: the TempMachine must exist before platform().registry()
// is taken, and host and processes before core is given them.
class MonitorCoreTest : public ::testing::Test {
protected:
    qora::test::TempMachine machine;
    IRegistry& registry = platform().registry();
    FakeHost host;
    FakeProcesses processes;
    MonitorCore core{registry, processes, host};
    MonitorCore::Messages msgs = MonitorCore::registerMessages();

    void SetUp() override {
        core.initDialog(0x1234);
        host.calls.clear();
    }
    std::string runValue() {
        std::string v;
        return reg::readString(registry, Hive::LocalMachine, RunKeyPath, "NIC Monitor", v) ? v : "<none>";
    }
};

}  // namespace

// A fresh host is used because the fixture has already cleared the add made in SetUp.
TEST_F(MonitorCoreTest, StartAddsTheIconWithItsRecord) {
    FakeHost h;
    MonitorCore c(registry, processes, h);
    c.initDialog(0x77);
    ASSERT_EQ(h.joined(), "add");
    const NotifyIconData& d = h.icons[0];
    EXPECT_EQ(d.cbSize, 488u);
    EXPECT_EQ(d.hWnd, 0x77);
    EXPECT_EQ(d.uID, 101u);
    EXPECT_EQ(d.uFlags, 7u);
    EXPECT_EQ(d.uCallbackMessage, WM_USER + 1);
    EXPECT_EQ(d.szTip, "Double click to launch PELTRO");
    EXPECT_EQ(c.iconState(), MonitorCore::IconShown | 1u);
}

TEST_F(MonitorCoreTest, RegisteredMessages) {
    struct Step {
        UINT msg;
        WPARAM w;
        std::optional<LRESULT> result;
        const char* hostCalls;
        bool shownAfter;
    };
    // One sequence, since the icon state carries from step to step.
    const std::vector<Step> steps = {
        {msgs.checkRunning, 0, 0x1F3D1F3D, "", true},
        {msgs.taskbarCreated, 0, 0, "add", true},  // taskbar restarted: the shown icon returns
        {msgs.showIcon, 1, 0, "delete", false},
        {msgs.taskbarCreated, 0, 0, "", false},         // a hidden icon stays away
        {msgs.checkRunning, 0, 0x1F3D1F3D, "", false},  // hidden, still answering
        {msgs.showIcon, 0, 0, "add", true},
        {registerWindowMessage("SomethingElse"), 0, std::nullopt, "", true},
    };
    // Calls are cleared before each step; a message that was never registered with the core must
    // come back as nullopt.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        host.calls.clear();
        EXPECT_EQ(core.onMessage(steps[i].msg, steps[i].w, 0), steps[i].result) << "step " << i;
        EXPECT_EQ(host.joined(), steps[i].hostCalls) << "step " << i;
        EXPECT_EQ(core.iconShown(), steps[i].shownAfter) << "step " << i;
        EXPECT_EQ(core.iconState() & (MonitorCore::IconShown | MonitorCore::IconHidden),
                  steps[i].shownAfter ? MonitorCore::IconShown : MonitorCore::IconHidden)
            << "exactly one of shown/hidden, step " << i;
    }
}

// For wParam 0 and 1 alike the entry is written first; closeExit must then delete the icon,
// destroy the window and empty both menus, and only wParam 1 also removes the Run value.
TEST_F(MonitorCoreTest, CloseExitEndsTheProgramAndOptionallyDropsTheStartupEntry) {
    for (WPARAM w : {WPARAM{0}, WPARAM{1}}) {
        ASSERT_EQ(core.startupEntry().write(), err::Success);
        FakeHost h;
        MonitorCore c(registry, processes, h);
        c.initDialog(1);
        h.calls.clear();
        EXPECT_EQ(c.onMessage(msgs.closeExit, w, 0), 0);
        EXPECT_EQ(h.joined(), "delete,destroy") << "wParam " << w;
        EXPECT_TRUE(c.menuCopy(0).empty() && c.menuCopy(1).empty()) << "menus are destroyed with the window";
        EXPECT_EQ(runValue(), w == 0 ? "QORAMon.exe" : "<none>") << "wParam " << w;
    }
}

// isPresent holds only for a string equal to the monitor's file name ignoring case; a path,
// another name, a 200-byte value and a DWORD do not count.
TEST_F(MonitorCoreTest, StartupEntryCountsOnlyWhenItNamesTheMonitor) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool present;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false},
        {"exact", "QORAMon.exe", true},
        {"other case", "qoramon.EXE", true},
        {"other program", "Other.exe", false},
        {"with a path", "C:\\QORA\\QORAMon.exe", false},
        {"longer than 128 bytes", std::string(200, 'Q'), false},
    };
    for (const auto& c : cases) {
        core.startupEntry().remove();
        if (c.value) reg::writeString(registry, Hive::LocalMachine, RunKeyPath, "NIC Monitor", *c.value);
        EXPECT_EQ(core.startupEntry().isPresent(), c.present) << c.name;
    }
    core.startupEntry().remove();
    reg::writeDword(registry, Hive::LocalMachine, RunKeyPath, "NIC Monitor", 1);
    EXPECT_FALSE(core.startupEntry().isPresent()) << "a number is not the entry";
}

// Menu 0 offers ID_EXIT_NO_STARTUP and menu 1 ID_START_AT_STARTUP. A right click brings the window
// forward, then shows the menu that fits whether the entry exists. Choosing ID_START_AT_STARTUP
// writes the entry and flips the next menu.
TEST_F(MonitorCoreTest, MenuOffersExactlyOneStartupItem) {
    EXPECT_FALSE(hasItem(core.menuCopy(0), ID_START_AT_STARTUP));
    EXPECT_TRUE(hasItem(core.menuCopy(0), ID_EXIT_NO_STARTUP));
    EXPECT_TRUE(hasItem(core.menuCopy(1), ID_START_AT_STARTUP));
    EXPECT_FALSE(hasItem(core.menuCopy(1), ID_EXIT_NO_STARTUP));

    core.startupEntry().remove();
    core.onIconCallback(WM_RBUTTONUP);
    EXPECT_EQ(host.joined(), "foreground,menu");
    EXPECT_TRUE(hasItem(host.lastMenu, ID_START_AT_STARTUP));
    EXPECT_FALSE(hasItem(host.lastMenu, ID_EXIT_NO_STARTUP));

    core.onCommand(ID_START_AT_STARTUP);
    EXPECT_EQ(runValue(), "QORAMon.exe");
    core.onIconCallback(WM_RBUTTONUP);
    EXPECT_FALSE(hasItem(host.lastMenu, ID_START_AT_STARTUP));
    EXPECT_TRUE(hasItem(host.lastMenu, ID_EXIT_NO_STARTUP));
    // Items with id 0 are skipped; every other item must have non-empty text in the string table.
    for (const auto& item : host.lastMenu) {
        if (item.id) {
            EXPECT_NE(loadString(item.textId)[0], '\0') << "text for item " << item.id;
        }
    }
}

// A double click and ID_LAUNCH each start one process and modify the icon. Once the icon is
// hidden, a double click still starts a process but leaves the icon alone.
TEST_F(MonitorCoreTest, LaunchAndHideCommands) {
    core.onIconCallback(WM_LBUTTONDBLCLK);
    core.onCommand(ID_LAUNCH);
    ASSERT_EQ(processes.started.size(), 2u);
    EXPECT_EQ(processes.started[0], std::make_pair(std::string("Control QORADiag.CPL"), 10));
    EXPECT_EQ(host.joined(), "modify,modify");

    host.calls.clear();
    core.onCommand(ID_HIDE_ICON);
    core.onIconCallback(WM_LBUTTONDBLCLK);  // launches, but a hidden icon is not touched
    core.onIconCallback(0x0201);            // other mouse messages do nothing
    EXPECT_EQ(host.joined(), "delete");
    EXPECT_EQ(processes.started.size(), 3u);
    EXPECT_EQ(core.onMessage(msgs.checkRunning, 0, 0), 0x1F3D1F3D) << "hiding the icon does not end the monitor";

    host.calls.clear();
    core.onCommand(ID_EXIT);
    EXPECT_EQ(host.joined(), "delete,destroy");
}

// Hides the fixture's icon, then runs a threaded endpoint named QORAMon that feeds each message to
// core under m; handOverToRunningInstance must find it and make it show the icon again.
TEST_F(MonitorCoreTest, SecondInstanceHandsOverToTheRunningOne) {
    qora::test::TempDir dir;
    WindowSpace space(dir.path());
    EXPECT_FALSE(MonitorCore::handOverToRunningInstance(space)) << "nobody runs yet";

    core.onMessage(msgs.showIcon, 1, 0);
    std::mutex m;
    WindowEndpoint first(
        dir.path(), "QORAMon",
        [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            std::lock_guard lock(m);
            return core.onMessage(msg, w, l).value_or(0);
        },
        WindowEndpoint::Mode::Threaded);
    EXPECT_TRUE(MonitorCore::handOverToRunningInstance(space));
    // A send after the post is handled after it.
    space.sendMessage(first.handle(), msgs.checkRunning, 0, 0);
    // m is taken before reading core, since the endpoint's thread calls onMessage under the same
    // lock.
    std::lock_guard lock(m);
    EXPECT_TRUE(core.iconShown()) << "the running monitor shows its icon again";
}

// A window named QORAMon that answers every message with 1 is not taken for a running monitor.
TEST(MonitorHandOver, AWindowThatAnswersSomethingElseIsNotTheMonitor) {
    qora::test::TempDir dir;
    WindowSpace space(dir.path());
    WindowEndpoint impostor(
        dir.path(), "QORAMon", [](UINT, WPARAM, LPARAM) -> LRESULT { return 1; }, WindowEndpoint::Mode::Threaded);
    EXPECT_FALSE(MonitorCore::handOverToRunningInstance(space));
}
