// The one way our programs write or lock files: planted links are never followed, what is
// created is private whatever the umask, and a folder of another user is refused (root too).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/JsonDepth.h"
#include "platform/PrivateFiles.h"
#include "platform/Utf8.h"
#include "tests/support/TempDir.h"

using namespace qora;
using qora::test::readFileText;
using qora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A uid other than the test's own, given to folders and files with chown in the tests that run as
// root.
constexpr uid_t kOtherUser = 65534;

// lstat reports a link's own mode rather than its target's. The mask keeps the permission and
// special bits, and a missing path gives 0.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A file of someone else's that a planted link points at.
struct Victim {
    TempDir dir;
    std::string path = dir.path() + "/theirs.txt";
    Victim() { std::ofstream(path) << "untouched"; }
    // Both the text and the 0644 mode are checked, so either a write or a chmod through a link
    // breaks it.
    bool untouched() const { return readFileText(path) == "untouched" && modeOf(path) == 0644; }
};

// Sets the process umask for a scope and restores the previous one on destruction.
struct Umask {
    mode_t old;
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
};

std::size_t entries(const std::string& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(AtomicWrite, ReplacesALinkInsteadOfFollowingItAndSetsItsModeWhateverTheUmask) {
    Victim victim;
    ::chmod(victim.path.c_str(), 0644);
    TempDir dir;
    const std::string target = dir.path() + "/state.json";
    fs::create_symlink(victim.path, target);
    // Links at every name a writer once used for its temporary (fixed, or by process id).
    for (const std::string& name : {target + ".tmp", target + ".tmp." + std::to_string(::getpid()),
                                    dir.path() + "/.state.json." + std::to_string(::getpid()) + ".tmp"})
        fs::create_symlink(victim.path, name);
    // Under umask 0277 a file created as 0600 would end up 0400, so 0600 and then 0644 on both
    // passes show the mode is set regardless of umask.
    for (const mode_t mask : {mode_t{0}, mode_t{0277}}) {
        const Umask umask(mask);
        std::string why;
        ASSERT_TRUE(writeFileAtomically(target, "{}\n", &why)) << why;
        EXPECT_TRUE(victim.untouched());
        EXPECT_EQ(readFileText(target), "{}\n");
        EXPECT_EQ(modeOf(target), 0600u) << "umask " << mask;
        ASSERT_TRUE(writeFileAtomically(target, "{}\n", &why, {.mode = 0644})) << why;
        EXPECT_EQ(modeOf(target), 0644u) << "umask " << mask;
    }
    // Four entries means the target and the three temporary-name links are all that remain: no
    // temporary was left, and the links were not replaced.
    EXPECT_EQ(entries(dir.path()), 4u);  // the file and the three planted links: no temporary left
}

TEST(AtomicWrite, AFolderOfAnotherUserIsRefusedNamingTheOwnerUnlessAllowed) {
    // chown to another uid needs root, so other users skip this test.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    Victim victim;
    ::chmod(victim.path.c_str(), 0644);
    TempDir base;
    const std::string theirs = base.path() + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    fs::create_symlink(victim.path, theirs + "/qora.prom");

    std::string why;
    // The folder belongs to kOtherUser, so the write is refused and the reason names the owner by
    // user name and uid.
    EXPECT_FALSE(writeFileAtomically(theirs + "/qora.prom", "x", &why));
    EXPECT_NE(why.find("belongs to user " + userNameOf(kOtherUser) + " (uid 65534)"), std::string::npos) << why;
    EXPECT_FALSE(preparePrivateFolder(theirs, &why));
    EXPECT_NE(why.find("uid 65534"), std::string::npos) << why;
    // The refusal comes before any file is created, as the next check confirms.
    EXPECT_LT(openPrivateFile(theirs + "/netcfg.lock", O_RDWR | O_CREAT, &why), 0);
    EXPECT_FALSE(fs::exists(theirs + "/netcfg.lock"));

    // Where the user asked for it (an exporter's folder), the write goes ahead, still never
    // through the planted link.
    ASSERT_TRUE(writeFileAtomically(theirs + "/qora.prom", "x", &why, {.mode = 0644, .ownFolderOnly = false})) << why;
    EXPECT_TRUE(victim.untouched());
    EXPECT_EQ(readFileText(theirs + "/qora.prom"), "x");
}

TEST(PrivateFile, LinksPipesAndFilesOfOthersAreRefusedAndOursAreClosedToOthers) {
    Victim victim;
    ::chmod(victim.path.c_str(), 0644);
    TempDir dir;
    const std::string link = dir.path() + "/netcfg.holder", pipe = dir.path() + "/pipe",
                      loose = dir.path() + "/netcfg.lock", fresh = dir.path() + "/run.hw";
    fs::create_symlink(victim.path, link);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(loose) << "";
    ::chmod(loose.c_str(), 0644);

    std::string why;
    // The link is refused before anything is opened through it, and the reason mentions the link.
    EXPECT_LT(openPrivateFile(link, O_WRONLY | O_CREAT | O_TRUNC, &why), 0);
    EXPECT_NE(why.find("link"), std::string::npos) << why;
    EXPECT_TRUE(victim.untouched());
    EXPECT_LT(openPrivateFile(pipe, O_RDWR | O_CREAT, &why), 0);  // refused, not left waiting for a reader
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    // A write-only open of the FIFO is refused too.
    EXPECT_LT(openPrivateFile(pipe, O_WRONLY | O_CREAT, &why), 0);

    // With umask 0, a plain create could leave wider modes. Both the existing 0644 file and a new
    // one end at 0600, so an existing file is narrowed as well.
    const Umask umask(0);
    for (const std::string& path : {loose, fresh}) {
        const int fd = openPrivateFile(path, O_RDWR | O_CREAT, &why);
        ASSERT_GE(fd, 0) << path << ": " << why;
        ::close(fd);
        EXPECT_EQ(modeOf(path), 0600u) << path;
    }
    // Only root can hand the file to kOtherUser. Once it belongs to someone else, opening it is
    // refused.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(loose.c_str(), kOtherUser, kOtherUser), 0);
        EXPECT_LT(openPrivateFile(loose, O_RDWR | O_CREAT, &why), 0);
        EXPECT_NE(why.find("uid 65534"), std::string::npos) << why;
    }
}

TEST(AtomicWrite, TemporariesOfWritersThatDiedAreRemovedOthersKept) {
    TempDir dir;
    // The child exits at once and is reaped by waitpid, so its pid names a process that is no
    // longer running.
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    // Temporaries of state.json with the dead pid, with or without a trailing suffix, are to be
    // removed. The one naming the running parent's pid, and cable.json's despite its dead pid, are
    // to be kept.
    const std::string orphan = dir.path() + "/state.json.tmp." + std::to_string(dead) + ".0123456789abcdef",
                      older = dir.path() + "/state.json.tmp." + std::to_string(dead),
                      live = dir.path() + "/state.json.tmp." + std::to_string(::getppid()) + ".00",
                      other = dir.path() + "/cable.json.tmp." + std::to_string(dead) + ".00";
    for (const auto& p : {orphan, older, live, other}) std::ofstream(p) << "x";
    removeOrphanedTemporaries(dir.path(), "state.json");
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
}

TEST(TerminalText, ControlCharactersAndBrokenBytesAreEscaped) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"VLAN 7", "VLAN 7"},
        {"r\x1b[2J\x1b]0;owned\x07", "r\\x1b[2J\\x1b]0;owned\\x07"},
        {"a\nb\tc\rd\x7f", "a\\x0ab\\x09c\\x0dd\\x7f"},
        {"csi \xc2\x9b"
         "31m",
         "csi \\u009b31m"},  // the one-character CSI of C1
        {"bare \x9b byte", "bare \\x9b byte"},
        {"caf\xc3\xa9 \xe2\x82\xac \\n", "caf\xc3\xa9 \xe2\x82\xac \\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeControlCharacters(c.in), c.out) << c.out;
}

// jsonTooDeepAt returns the offset of the first opening bracket deeper than the bound, or npos.
// Brackets inside strings, including after an escaped quote, are not counted.
TEST(JsonDepth, TheFirstBracketPastTheBoundIsFoundOutsideStrings) {
    const std::string deep = std::string(5, '[') + std::string(5, ']');
    EXPECT_EQ(jsonTooDeepAt(deep, 5), std::string::npos);
    EXPECT_EQ(jsonTooDeepAt(deep, 4), 4u);
    EXPECT_EQ(jsonTooDeepAt(R"({"a": "[[[[[[", "b\"[[[[": [[1]]})", 3), std::string::npos);
    // The depths of "{", "[", "{" are 1 to 3, so the "[" at offset 13 is the first at depth 4.
    EXPECT_EQ(jsonTooDeepAt(R"({"a": [{"b": [1]}]})", 3), 13u);
    const std::string huge = std::string(50000, '[');
    // With the default bound, the answer is offset kMaxJsonDepth, the bracket at depth
    // kMaxJsonDepth + 1, since offset equals depth minus 1 here.
    EXPECT_EQ(jsonTooDeepAt(huge), kMaxJsonDepth);
    int line = 0, column = 0;
    textPosition("{\n  \"a\": [[", 9, line, column);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(column, 8);
}
