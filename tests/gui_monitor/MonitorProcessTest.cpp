#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "monitor/MonitorIds.h"
#include "platform/WindowMessaging.h"
#include "resources/StringTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using namespace qora::mon;

namespace {

// A QORAMon process on the machine in stateDir, with no display and no platform chosen,
// so it has to find its own way to run headless. Its standard error goes to a file.
class MonitorProcess {
public:
    MonitorProcess(const std::string& stateDir, const std::string& errFile) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("QORA_STATE_DIR", stateDir.c_str(), 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("QT_QPA_PLATFORM");
            int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(err, 2);
            ::dup2(null, 1);
            ::execl(QORAMON_EXE, QORAMON_EXE, nullptr);
            ::_exit(127);
        }
    }
    ~MonitorProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    void signal(int sig) { ::kill(m_pid, sig); }
    // Exit status once the program has ended by itself (bounded, so a hang fails the test).
    int waitExit(int seconds = 30) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -2;
    }

private:
    pid_t m_pid = -1;
};

// The monitor window of a space once it answers its presence query (bounded wait).
HWND waitForMonitor(const WindowSpace& space) {
    const UINT check = registerWindowMessage(msg::CheckMonIsRunning);
    for (int i = 0; i < 600; ++i) {
        HWND h = space.findWindow("QORAMon");
        if (h && space.sendMessage(h, check, 0, 0) == msg::PresenceAnswer) return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// Runs qoractl on the test's machine; returns what it wrote, exit code in *rc.
std::string qoractl(const std::string& args, int* rc) {
    return qora::test::runCommand(std::string(QORACTL_EXE) + " " + args, rc);
}

std::string runValue(IRegistry& r) {
    std::string v;
    return reg::readString(r, Hive::LocalMachine, RunKeyPath, "NIC Monitor", v) ? v : "<none>";
}

}  // namespace

TEST(QORAMonProgram, AnswersOtherProgramsAndLeavesWithItsStartupEntry) {
    qora::test::TempMachine machine;
    qora::test::TempDir logs;
    reg::writeString(platform().registry(), Hive::LocalMachine, RunKeyPath, "NIC Monitor", "QORAMon.exe");
    WindowSpace space = WindowSpace::current();
    const std::string errFile = logs.path() + "/stderr.txt";

    MonitorProcess monitor(machine.stateDir(), errFile);
    HWND h = waitForMonitor(space);
    ASSERT_NE(h, 0) << readFile(errFile);

    // A second monitor hands over to the first and ends; the first keeps running.
    MonitorProcess second(machine.stateDir(), errFile);
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_EQ(space.findWindow("QORAMon"), h);

    // Hiding and showing the icon again: without a tray that is said once, not every time.
    EXPECT_EQ(space.sendMessage(h, registerWindowMessage(MsgShowIcon), 1, 0), 0);
    EXPECT_EQ(space.sendMessage(h, registerWindowMessage(MsgShowIcon), 0, 0), 0);
    EXPECT_EQ(space.sendMessage(h, registerWindowMessage(MsgTaskbarCreated), 0, 0), 0);

    int rc = -1;
    EXPECT_EQ(qoractl("send-message QORAMon CheckQORAMonIsRunning", &rc), "0x1F3D1F3D\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(qoractl("send-message QORAMon CloseExitQORAMon 1", &rc), "0x0\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(monitor.waitExit(), 0);
    EXPECT_EQ(space.findWindow("QORAMon"), 0);
    machine.reopen();
    EXPECT_EQ(runValue(platform().registry()), "<none>");
    EXPECT_EQ(countOf(readFile(errFile), loadString(sid::NoTray)), 1) << readFile(errFile);
    EXPECT_NE(qoractl("send-message QORAMon CheckQORAMonIsRunning", &rc).find("No window titled \"QORAMon\" answers."),
              std::string::npos);
    EXPECT_EQ(rc, 1);
}

TEST(QORAMonProgram, PlainExitKeepsTheStartupEntry) {
    qora::test::TempMachine machine;
    qora::test::TempDir logs;
    reg::writeString(platform().registry(), Hive::LocalMachine, RunKeyPath, "NIC Monitor", "QORAMon.exe");
    WindowSpace space = WindowSpace::current();
    MonitorProcess monitor(machine.stateDir(), logs.path() + "/stderr.txt");
    HWND h = waitForMonitor(space);
    ASSERT_NE(h, 0);
    EXPECT_EQ(space.sendMessage(h, registerWindowMessage(msg::CloseExitMon), 0, 0), 0);
    EXPECT_EQ(monitor.waitExit(), 0);
    machine.reopen();
    EXPECT_EQ(runValue(platform().registry()), "QORAMon.exe");
}

TEST(QORAMonProgram, MonitorsOfTwoMachinesRunSideBySide) {
    qora::test::TempMachine machine;
    qora::test::TempDir other, logs;
    MonitorProcess a(machine.stateDir(), logs.path() + "/a.txt");
    HWND ha = waitForMonitor(WindowSpace::current());
    ASSERT_NE(ha, 0);
    MonitorProcess b(other.path(), logs.path() + "/b.txt");
    // The second machine's monitor does not see the first one, so it stays.
    HWND hb = waitForMonitor(WindowSpace(other.path() + "/run"));
    ASSERT_NE(hb, 0);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(WindowSpace::current().sendMessage(ha, registerWindowMessage(msg::CloseExitMon), 0, 0), 0);
    EXPECT_EQ(a.waitExit(), 0);
    EXPECT_EQ(WindowSpace(other.path() + "/run").findWindow("QORAMon"), hb) << "the other machine's monitor runs on";
}

TEST(QORAMonProgram, EndsCleanlyWhenTerminated) {
    qora::test::TempMachine machine;
    qora::test::TempDir logs;
    WindowSpace space = WindowSpace::current();
    MonitorProcess monitor(machine.stateDir(), logs.path() + "/stderr.txt");
    ASSERT_NE(waitForMonitor(space), 0);
    monitor.signal(SIGTERM);
    EXPECT_EQ(monitor.waitExit(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(space.windowsDir())) << "the window is removed, not left behind";
}
