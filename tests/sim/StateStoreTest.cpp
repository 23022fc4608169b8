/*
 * Exercises StateStore, the JSON state file of a machine folder, from one process or several.
 * Reads and changes go through callbacks; a modify callback that returns true has its change
 * saved, and fork or runInChild supply the other processes. The tests cover several cases. A
 * broken or over-deep file is reported with file, line and column and left byte for byte. Leftover
 * temp files and killed writers never spoil state.json. Concurrent increments are all kept, and
 * saves made elsewhere are seen without reopening. Folders and files are kept private, and a held
 * lock fails in bounded time.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Platform.h"
#include "sim/Machine.h"
#include "sim/StateStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempMachine.h"

namespace fs = std::filesystem;

using qora::MachineError;
using qora::sim::json;
using qora::sim::StateStore;
using qora::test::readFileText;
using qora::test::runInChild;
using qora::test::TempDir;

namespace {

// Writes the text byte for byte, replacing any file at path; the tests use it to plant broken,
// hand-edited or half-written state behind the store's back.
void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Default document given to every store: a folder without state.json starts from {"counter": 0},
// which is why a fresh store's counter reads 0.
json counterState() {
    return json{{"counter", 0}};
}

void increment(StateStore& s) {
    // Returns true so that the change is saved; each call adds exactly one, which the concurrency
    // test counts.
    s.modify([](json& j) {
        j["counter"] = j["counter"].get<int>() + 1;
        return true;
    });
}

int counter(StateStore& s) {
    // Starts at -1 and falls back to -1 when the key is missing, so an absent counter is told
    // apart from 0.
    int v = -1;
    s.read([&](const json& j) { v = j.value("counter", -1); });
    return v;
}

}  // namespace

TEST(StateStore, UnreadableStateIsReportedWithPositionAndNeverOverwritten) {
    TempDir dir;
    const std::string path = dir.path() + "/state.json";
    // The third line is "  oops"; its first letter sits at column 3, the position the error has to
    // carry in file(), line(), column() and in the "path:3:3" prefix of the message.
    const std::string broken = "{\n  \"counter\": 1,\n  oops\n}\n";
    spit(path, broken);
    StateStore s(dir.path(), counterState);
    try {
        s.read([](const json&) {});
        FAIL() << "expected a MachineError";
    } catch (const MachineError& e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_EQ(e.line(), 3);
        EXPECT_EQ(e.column(), 3);
        EXPECT_NE(std::string(e.what()).find(path + ":3:3"), std::string::npos) << e.what();
    }
    // A change must fail on the same unreadable file rather than replace it with the default
    // document; the last check proves the bytes are untouched.
    EXPECT_THROW(increment(s), MachineError);
    EXPECT_EQ(readFileText(path), broken);
}

TEST(StateStore, AStateNestedTooDeepIsReportedWithItsPositionNotACrash) {
    TempDir dir;
    const std::string path = dir.path() + "/state.json";
    // `{"registry": ` takes 13 columns, so the first '[' is at column 14 and opens level 2, the
    // object being level 1. The bracket at column 13 + 1000 therefore opens level 1,001, and the
    // error must stop there, not overflow the stack.
    const std::string deep = "{\"registry\": " + std::string(50000, '[') + std::string(50000, ']') + "}";
    spit(path, deep);
    StateStore s(dir.path(), counterState);
    try {
        s.read([](const json&) {});
        FAIL() << "expected a MachineError";
    } catch (const MachineError& e) {
        EXPECT_EQ(e.line(), 1);
        EXPECT_EQ(e.column(), 13 + 1000);  // the bracket that opens level 1,001
        EXPECT_NE(std::string(e.what()).find("levels deep"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFileText(path), deep);
}

TEST(StateStore, LeftoverTempFilesNeverReplaceTheState) {
    TempDir dir;
    {
        StateStore s(dir.path(), counterState);
        increment(s);
    }
    // What a process killed in the middle of a save leaves behind: its owner is gone.
    pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    // The child exits at once and is reaped, so its pid names no running process when its temp
    // file is planted below.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // Temp files are named state.json.tmp.<pid>. The orphan holds a cut-off document with counter
    // 77 that must never become the state.
    const std::string orphan = dir.path() + "/state.json.tmp." + std::to_string(gone);
    spit(orphan, "{\"counter\": 77, \"half");
    // A writer that still runs keeps its file.
    const std::string live = dir.path() + "/state.json.tmp." + std::to_string(::getppid());
    // The test process's parent runs for the whole test, so a temp file bearing its pid counts as
    // a live writer's and has to survive the clean-up.
    spit(live, "{}");
    StateStore s(dir.path(), counterState);
    // The read gives the saved 1, not the orphan's 77.
    EXPECT_EQ(counter(s), 1);
    EXPECT_TRUE(fs::exists(orphan)) << "reading removes nothing";
    increment(s);
    // A second store reads what the first one's increment saved, so 2 proves the save reached the
    // file and was not kept only in memory.
    StateStore other(dir.path(), counterState);
    EXPECT_EQ(counter(other), 2);
    EXPECT_FALSE(fs::exists(orphan)) << "the next writer removes what a dead writer left";
    EXPECT_TRUE(fs::exists(live));
}

TEST(StateStore, KilledWriterLeavesAValidState) {
    TempDir dir;
    {
        StateStore s(dir.path(), counterState);
        increment(s);
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        StateStore s(dir.path(), counterState);
        // The child increments without end until it is killed, so the kill can land anywhere
        // inside a save.
        for (;;) increment(s);
    }
    // Let it save a few times, then kill it wherever it is.
    StateStore watcher(dir.path(), counterState);
    // Polls for up to about 2000 ms until the child has saved four more times (counter 5), so the
    // kill comes among repeated saves, not before the first.
    for (int i = 0; i < 2000 && counter(watcher) < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    StateStore after(dir.path(), counterState);
    EXPECT_GE(counter(after), 1);
    // Whatever moment of a save the SIGKILL hit, state.json still parses as JSON and keeps at
    // least the count saved before the fork.
    EXPECT_NO_THROW(json::parse(readFileText(dir.path() + "/state.json")));
}

TEST(StateStore, ConcurrentProcessesLoseNoUpdate) {
    TempDir dir;
    constexpr int kPerProcess = 60;
    {
        StateStore s(dir.path(), counterState);
        s.read([](const json&) {});
    }
    // Each worker opens its own store in its own process, so the increments meet only through the
    // file and its lock.
    auto worker = [&] {
        StateStore s(dir.path(), counterState);
        for (int i = 0; i < kPerProcess; ++i) increment(s);
        return 0;
    };
    pid_t a = ::fork();
    if (a == 0) ::_exit(worker());
    // The second worker runs through runInChild while the forked one runs too; both exit codes
    // must be 0.
    int b = runInChild(worker);
    int status = 0;
    ::waitpid(a, &status, 0);
    ASSERT_EQ(b, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    StateStore s(dir.path(), counterState);
    // 2 × 60 = 120: any increment that started from a stale counter would leave the total short.
    EXPECT_EQ(counter(s), 2 * kPerProcess);
}

TEST(StateStore, SeesOtherProcessesSavesWithoutReopening) {
    TempDir dir;
    StateStore s(dir.path(), counterState);
    EXPECT_EQ(counter(s), 0);
    // generation() reflects saves; another process's save has to move it forward.
    const auto before = s.generation();
    ASSERT_EQ(runInChild([&] {
                  StateStore child(dir.path(), counterState);
                  increment(child);
                  return 0;
              }),
              0);
    // The same store, never reopened, sees the child's save.
    EXPECT_EQ(counter(s), 1);
    EXPECT_GT(s.generation(), before);
}

TEST(StateStore, NestedCallsShareOneDocumentAndOneSave) {
    TempDir dir;
    StateStore s(dir.path(), counterState);
    int seenInside = -1;
    s.modify([&](json&) {
        // A part of the machine calling another from inside its own change.
        s.modify([](json& inner) {
            inner["nested"] = 1;
            return true;
        });
        // The read inside the outer change already sees the inner change, so nested calls work on
        // one in-memory document.
        s.read([&](const json& j) { seenInside = j.value("nested", 0); });
        return false;  // the outer change adds nothing itself
    });
    EXPECT_EQ(seenInside, 1);
    // The outer callback returned false, yet the inner change reaches the file through the one
    // save the outer call makes.
    StateStore other(dir.path(), counterState);
    int saved = 0;
    other.read([&](const json& j) { saved = j.value("nested", 0); });
    EXPECT_EQ(saved, 1);
}

// A reader trusts its copy while no process of ours has saved: another store's save, in this
// process or another, is seen at once; an editor's change within moments; a change always starts
// from the file as it is.
TEST(StateStore, SavesAreSeenAtOnceAndEditsWithinMoments) {
    TempDir dir;
    // Two stores of one folder in one process, both on a test clock, so that time-based checks for
    // outside edits move only when the test advances it.
    StateStore reader(dir.path(), counterState), writer(dir.path(), counterState);
    qora::test::ManualClock clock;
    reader.useClock(&clock);
    writer.useClock(&clock);
    EXPECT_EQ(counter(reader), 0);
    increment(writer);
    EXPECT_EQ(counter(reader), 1);
    ASSERT_EQ(runInChild([&] {
                  StateStore child(dir.path(), counterState);
                  increment(child);
                  return 0;
              }),
              0);
    EXPECT_EQ(counter(reader), 2);

    auto edit = [&](int value) {
        // An editor's save: a whole document with its own generation field, renamed over
        // state.json. No store made this write.
        spit(dir.path() + "/edit", "{\"generation\": 9, \"counter\": " + std::to_string(value) + "}");
        fs::rename(dir.path() + "/edit", dir.path() + "/state.json");
    };
    edit(40);
    // The reader notices an outside edit only after time has passed; advancing the test clock by
    // 60 is enough for it to reload and read 40.
    clock.advance(60);
    EXPECT_EQ(counter(reader), 40);
    edit(50);
    // No clock advance: the change still starts from the file as it is, so 50 + 1 = 51 is what the
    // other store reads.
    increment(reader);
    EXPECT_EQ(counter(writer), 51) << "a change made right after an edit builds on the edit";
}

TEST(StateStore, StateIsPrivateToItsUser) {
    TempDir dir;
    const std::string state = dir.path() + "/a/b/machine";
    qora::sim::Machine m("default", state);
    // Machine creates the whole path from a/b down, and each folder it makes, the parents a and
    // a/b included, must be 0700.
    for (const std::string& folder : {dir.path() + "/a", dir.path() + "/a/b", state, state + "/run", state + "/drive_c",
                                      state + "/drive_c/WINDOWS/system32"})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    // The state, lock and saves files must be 0600.
    for (const std::string& file : {state + "/state.json", state + "/state.lock", state + "/state.saves"})
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << file;
}

// Root too: the folder's owner could otherwise point root's writes at any file through links.
TEST(StateStore, AStateFolderOfAnotherUserIsRefusedNamingTheOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    TempDir dir;
    const std::string state = dir.path() + "/theirs";
    fs::create_directories(state);
    // Hands the still-empty folder to uid 65534, so it belongs to a user other than root.
    ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
    try {
        qora::sim::Machine m("default", state);
        FAIL() << "opened another user's state folder";
    } catch (const MachineError& e) {
        EXPECT_NE(std::string(e.what()).find("(uid 65534)"), std::string::npos) << e.what();
    }
    // The refusal comes before anything is written into the folder.
    EXPECT_TRUE(fs::is_empty(state));
}

TEST(StateStore, AFolderOfAnOlderVersionIsClosedToOthers) {
    TempDir dir;
    const std::string state = dir.path() + "/old";
    fs::create_directories(state);
    // Folder 0755 and lock 0604, as an older layout left them; opening the machine must narrow
    // both.
    fs::permissions(state, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    spit(state + "/state.lock", "");
    fs::permissions(state + "/state.lock", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    qora::sim::Machine m("default", state);  // its first save takes the lock
    EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(state + "/state.lock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A lock someone keeps (a hung writer, or a handle opened read-only by anyone) ends the wait
// with an error naming the holder, instead of blocking every change for good.
TEST(StateStore, AHeldLockFailsInBoundedTimeNamingItsHolder) {
    TempDir dir;
    StateStore s(dir.path(), counterState);
    increment(s);
    // Bounds how long a change waits for the lock; 300 ms keeps the refusal well under the 5 s
    // limit checked below.
    s.setLockWait(std::chrono::milliseconds(300));
    int holder[2];
    ASSERT_EQ(::pipe(holder), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // An exclusive flock can be taken through a read-only descriptor, so being able to read
        // the lock file is enough to hold it.
        const int fd = ::open((dir.path() + "/state.lock").c_str(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        // The byte on the pipe tells the parent that the lock is held, so the increment cannot
        // slip in first. pause() then keeps the lock until the child is killed.
        char c = 1;
        (void)!::write(holder[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(holder[0], &c, 1), 1);
    const auto start = std::chrono::steady_clock::now();
    try {
        increment(s);
        ADD_FAILURE() << "changed the state under another process's lock";
    } catch (const MachineError& e) {
        // The error must name the holder's pid.
        EXPECT_NE(std::string(e.what()).find("process " + std::to_string(pid)), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The killed child's lock ends with its process, so the next change goes through and the
    // counter moves from 1 to 2.
    increment(s);
    EXPECT_EQ(counter(s), 2);
}

TEST(StateStore, StateValuesOfTheWrongTypeAreReportedWithTheFile) {
    TempDir dir;
    const std::string path = dir.path() + "/state.json";
    // Both fields have the wrong type. The change must fail naming the file, and the text must
    // stay as written.
    spit(path, "{\"generation\": \"seven\", \"counter\": \"one\"}");
    StateStore s(dir.path(), counterState);
    try {
        increment(s);
        ADD_FAILURE() << "no error";
    } catch (const MachineError& e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_NE(std::string(e.what()).find("wrong type"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFileText(path), "{\"generation\": \"seven\", \"counter\": \"one\"}");
}
