// The wire folders are the user's own: another user's folder, or one others may open, is
// never used, and nothing in it is followed to another file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sim/qorapkt/WireTaps.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempMachine.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using qora::test::readFileText;
using qora::test::ScopedEnv;
using qora::test::TempDir;

namespace {

// lstat reports a symlink itself rather than its target, and 0 doubles as the result for a path
// that does not exist.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool tapOpens(const std::string& segment) {
    const std::int32_t tap = QORAPKT_TapOpen(segment.c_str());
    // A tap that opens is closed at once, so no check leaves a handle behind.
    if (tap >= 0) QORAPKT_TapClose(tap);
    return tap >= 0;
}

}  // namespace

TEST(WireFolder, DefaultsToTheUsersRuntimeFolderAndIsPrivate) {
    TempDir runtime;
    // With QORA_WIRE_DIR set empty, the tap is expected to fall back to a qora-wire folder under
    // XDG_RUNTIME_DIR and create both levels with mode 0700.
    ScopedEnv wire("QORA_WIRE_DIR", "");
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path());
    ASSERT_TRUE(tapOpens("lab"));
    EXPECT_EQ(modeOf(runtime.path() + "/qora-wire"), 0700u);
    EXPECT_EQ(modeOf(runtime.path() + "/qora-wire/lab"), 0700u);
}

TEST(WireFolder, FoldersOthersMayOpenOrOwnAreRefused) {
    struct Case {
        const char* what;
        unsigned mode;
        bool otherOwner;
    } cases[] = {
        {"open to everyone", 0777, false},
        {"readable by others", 0755, false},
        {"another user's, private", 0700, true},
    };
    for (const auto& c : cases) {
        // Giving a folder to another owner needs root, so that case is skipped for other users.
        if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give a folder away
        TempDir base;
        const std::string root = base.path() + "/wire";
        ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(root.c_str(), c.mode), 0);
        if (c.otherOwner) ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
        ScopedEnv wire("QORA_WIRE_DIR", root);
        EXPECT_FALSE(tapOpens("lab")) << c.what;
        // A refusal must also leave no segment folder behind.
        EXPECT_FALSE(fs::exists(root + "/lab")) << c.what;
    }
}

// Someone who could plant a link in the segment folder must not make a tap write through it.
TEST(WireFolder, TheGenerationFileIsNeverFollowedToAnotherFile) {
    TempDir base, elsewhere;
    const std::string root = base.path() + "/wire";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/lab").c_str(), 0700), 0);
    const std::string victim = elsewhere.path() + "/private.txt";
    std::ofstream(victim) << "mine";
    // The generation file is a symlink to a file outside the wire folder.
    fs::create_symlink(victim, root + "/lab/.generation");
    ScopedEnv wire("QORA_WIRE_DIR", root);
    // Two taps are opened on the segment and a broadcast frame is sent, and afterwards the link's
    // target must still read "mine".
    const std::int32_t a = QORAPKT_TapOpen("lab");
    const std::int32_t b = QORAPKT_TapOpen("lab");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const std::uint8_t frame[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(QORAPKT_TapSendRaw(a, frame, sizeof frame), 1);
    QORAPKT_TapClose(a);
    QORAPKT_TapClose(b);
    EXPECT_EQ(readFileText(victim), "mine");
}
