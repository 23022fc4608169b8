/*
 * Tests host facilities that stand behind the platform interfaces. Windows-style command lines and
 * drive paths are mapped onto host programs and folders, and failures are reported with
 * Win32-style error codes. A process that is still running reports the STILL_ACTIVE code, and the
 * console user interaction answers message boxes from QORA_MSGBOX_ANSWER and writes boxes and
 * progress to stderr. The fixture points the child log into QORA_STATE_DIR and makes every child
 * exit with 5.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "SetupTestSupport.h"
#include "platform/Sync.h"

using namespace qora;
using namespace qora::setuptest;

namespace {

class HostProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Requires QORA_STATE_DIR to be set in the test environment.
        m_log = std::string(std::getenv("QORA_STATE_DIR")) + "/p.log";
        ::setenv("QORA_STANDIN_LOG", m_log.c_str(), 1);
        ::setenv("QORA_STANDIN_EXIT", "5", 1);
    }
    void TearDown() override {
        ::unsetenv("QORA_STANDIN_LOG");
        ::unsetenv("QORA_STANDIN_EXIT");
    }
    test::TempMachine m{"default"};
    std::string m_log;
};

}  // namespace

// The recorded command line must match the one passed in exactly, including the double blank and
// the quoted argument. "Z:\tmp" maps to host /tmp, and a bare program name resolves beside the
// running program with the binary folder as cwd. The cwd is checked only where expectedCwd is
// non-empty.
TEST_F(HostProcessesTest, StartsProgramsByWindowsNameWithDirectoryAndExitCode) {
    IProcesses& p = platform().processes();
    struct Case {
        std::string commandLine, workDir, expectedCwd;
    } cases[] = {
        {binDir() + "ntinst.exe  -a \"b c\"", "Z:\\tmp", "/tmp"},
        {"\"" + binDir() + "W9XINST.EXE\" -x", "", ""},
        {"NTINST.EXE", binDir(), QORA_BIN_DIR},  // plain names: beside the running program
    };
    for (const auto& c : cases) {
        ProcessHandle h = p.createProcess(c.commandLine, c.workDir);
        ASSERT_NE(h, InvalidProcess) << c.commandLine << " error " << p.lastError();
        EXPECT_EQ(p.wait(h, Infinite), WaitObject0);
        DWORD code = 0;
        ASSERT_TRUE(p.exitCode(h, &code));
        EXPECT_EQ(code, 5u);
        EXPECT_TRUE(p.closeHandle(h));
        // The last log line belongs to the child just waited for, because each start appends one
        // line.
        std::ifstream in(m_log);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        auto rec = nlohmann::json::parse(last);
        EXPECT_EQ(rec["commandLine"], c.commandLine);
        if (!c.expectedCwd.empty()) {
            EXPECT_EQ(rec["cwd"], c.expectedCwd);
        }
    }
}

// A missing program or path gives FileNotFound, a missing work folder gives PathNotFound, and a
// blank command gives InvalidParameter. winExec follows the WinExec convention: 2 for file not
// found and values above 31 for success. An unknown handle yields no exit code.
TEST_F(HostProcessesTest, ReportsMissingProgramsAndFolders) {
    IProcesses& p = platform().processes();
    struct Case {
        const char* commandLine;
        std::string workDir;
        DWORD error;
    } cases[] = {
        {"NOSUCHPROGRAM.EXE", "", err::FileNotFound},
        {"Z:\\nonexistent\\x.exe", "", err::FileNotFound},
        {"NTINST.EXE", "Z:\\nonexistent\\dir", err::PathNotFound},
        {"   ", "", err::InvalidParameter},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p.createProcess(c.commandLine, c.workDir), InvalidProcess) << c.commandLine;
        EXPECT_EQ(p.lastError(), c.error) << c.commandLine;
    }
    EXPECT_EQ(p.winExec("NOSUCHPROGRAM.EXE", 1), 2u);
    ::unsetenv("QORA_STANDIN_LOG");  // nobody waits for this one: it must not outlive the folder
    EXPECT_GT(p.winExec("NTINST.EXE", 1), 31u);
    DWORD code = 0;
    EXPECT_FALSE(p.exitCode(12345678, &code));
}

// While the child sleeps, a zero timeout gives WaitTimeout and the exit code reads 259
// (STILL_ACTIVE). After closeHandle the handle is dead, so wait returns 0xFFFFFFFF.
TEST_F(HostProcessesTest, RunningChildIsStillActiveUntilItEnds) {
    IProcesses& p = platform().processes();
    ProcessHandle h = p.createProcess("Z:\\bin\\sleep 5", "");  // short: ctest waits for its output pipe to close
    ASSERT_NE(h, InvalidProcess);
    EXPECT_EQ(p.wait(h, 0), WaitTimeout);
    DWORD code = 0;
    ASSERT_TRUE(p.exitCode(h, &code));
    EXPECT_EQ(code, 259u);
    EXPECT_TRUE(p.closeHandle(h));  // let go without waiting; the child is reaped later
    EXPECT_EQ(p.wait(h, 0), 0xFFFFFFFFu);
}

// Answers are matched without case. An answer that doesn't fit the buttons, such as "no" for Ok or
// "garbage" for YesNo, falls back to the default for that button set: No for YesNo, Ok for Ok and
// OkCancel, Cancel for RetryCancel. Every box writes "[caption] text" to stderr first.
TEST(ConsoleUserInteraction, AnswersFromTheEnvironmentAndPrintsCaptionAndText) {
    struct Case {
        const char* env;  // nullptr: unset
        MbButtons buttons;
        MbAnswer expected;
    } cases[] = {
        {nullptr, MbButtons::YesNo, MbAnswer::No},
        {"yes", MbButtons::YesNo, MbAnswer::Yes},
        {"YES", MbButtons::YesNoCancel, MbAnswer::Yes},
        {"cancel", MbButtons::YesNoCancel, MbAnswer::Cancel},
        {nullptr, MbButtons::Ok, MbAnswer::Ok},
        {"no", MbButtons::Ok, MbAnswer::Ok},
        {nullptr, MbButtons::OkCancel, MbAnswer::Ok},
        {"cancel", MbButtons::OkCancel, MbAnswer::Cancel},
        {"garbage", MbButtons::YesNo, MbAnswer::No},
        {nullptr, MbButtons::RetryCancel, MbAnswer::Cancel},
        {"retry", MbButtons::RetryCancel, MbAnswer::Retry},
    };
    auto ui = makeConsoleUserInteraction();
    for (const auto& c : cases) {
        if (c.env)
            ::setenv("QORA_MSGBOX_ANSWER", c.env, 1);
        else
            ::unsetenv("QORA_MSGBOX_ANSWER");
        testing::internal::CaptureStderr();
        MbAnswer a = ui->messageBox("Line one\nline two", "PnpSetup", MbIcon::Question, c.buttons);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(a, c.expected) << (c.env ? c.env : "unset");
        EXPECT_EQ(err.rfind("[PnpSetup] Line one\nline two\n", 0), 0u) << err;
    }
    ::unsetenv("QORA_MSGBOX_ANSWER");

    // The progress window is destroyed at the end of the block, so all its output is captured. Two
    // steps of 1 over a range of 0 to 3 must show "2/3", and the title must be printed only once.
    testing::internal::CaptureStderr();
    {
        auto w = ui->progress({"Working", "", 390, 40, true, false});
        w->setRange(0, 3);
        w->setStep(1);
        w->stepIt();
        w->stepIt();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[Working]\n", 0), 0u) << err;
    EXPECT_NE(err.find("2/3"), std::string::npos) << err;
    EXPECT_EQ(err.find("[Working]", 1), std::string::npos) << err;  // the title once
}
