/*
 * Checks the simulated registry behind platform().registry(). Covered are queryValue's size
 * protocol, names that are case-insensitive yet keep their first spelling and creation order,
 * deletion of a whole subtree, exact stored bytes across a reopen, and the reg:: encoding helpers.
 * Each test opens a TempMachine, writes through IRegistry or the reg:: helpers, and reads the
 * result back. runInChild runs a lambda in a fresh process on the same machine and returns its
 * exit code, which lets the later tests check that lookups follow changes made in another process
 * as well as this one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/Platform.h"
#include "platform/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using qora::test::runInChild;
using qora::test::TempMachine;

namespace {
// Key path shared by the tests below.
const std::string kKey = "Software\\QoraTest\\Sub";
}

// "abc" is stored with its terminator as 4 bytes, which is the size every successful case reports.
TEST(SimRegistry, QueryValueFollowsTheSizeProtocol) {
    TempMachine m;
    IRegistry& r = platform().registry();
    ASSERT_EQ(r.createKey(Hive::LocalMachine, kKey), err::Success);
    ASSERT_EQ(reg::writeString(r, Hive::LocalMachine, kKey, "Name", "abc"), err::Success);

    struct Case {
        const char* what;
        std::string path, name;
        bool withBuffer;
        DWORD size;
        DWORD expect, expectSize;
    } cases[] = {
        {"size query", kKey, "name", false, 0, err::Success, 4},
        {"too small", kKey, "NAME", true, 3, err::MoreData, 4},
        {"exact", kKey, "Name", true, 4, err::Success, 4},
        {"missing value", kKey, "Other", true, 16, err::FileNotFound, 16},
        {"missing key", kKey + "\\Nope", "Name", true, 16, err::FileNotFound, 16},
    };
    for (const auto& c : cases) {
        // Zeroed, so EXPECT_STREQ sees a terminated string.
        char buf[16] = {};
        // `size` is both input and output: the caller's buffer length goes in, and the stored
        // length comes out.
        DWORD type = 0, size = c.size;
        // A null buffer turns the call into a size query that succeeds and reports 4. A 3-byte
        // buffer gets MoreData and the needed 4; missing values and keys get FileNotFound.
        EXPECT_EQ(r.queryValue(Hive::LocalMachine, c.path, c.name, &type, c.withBuffer ? buf : nullptr, &size),
                  c.expect)
            << c.what;
        // On FileNotFound, size keeps the caller's 16.
        EXPECT_EQ(size, c.expectSize) << c.what;
        if (c.expect == err::Success) {
            EXPECT_EQ(type, DWORD(REG_SZ)) << c.what;
            if (c.withBuffer) {
                EXPECT_STREQ(buf, "abc") << c.what;
            }
        }
    }
}

// Different spellings reach the same key or value, while enumeration returns names as first
// created and in creation order.
TEST(SimRegistry, NamesAreCaseInsensitiveAndKeepCreationOrderAndCase) {
    TempMachine m;
    IRegistry& r = platform().registry();
    r.createKey(Hive::CurrentUser, "Software\\Order\\Zeta");
    r.createKey(Hive::CurrentUser, "SOFTWARE\\order\\Alpha");
    reg::writeDword(r, Hive::CurrentUser, "software\\ORDER", "Second", 2);
    reg::writeDword(r, Hive::CurrentUser, "software\\ORDER", "First", 1);
    reg::writeDword(r, Hive::CurrentUser, "software\\ORDER", "SECOND", 22);  // replaces, keeps first spelling

    std::string name;
    // Zeta was created before Alpha, so it comes first, and "Alpha" keeps the spelling it was
    // created with.
    ASSERT_EQ(r.enumKey(Hive::CurrentUser, "Software\\Order", 0, name), err::Success);
    EXPECT_EQ(name, "Zeta");
    ASSERT_EQ(r.enumKey(Hive::CurrentUser, "Software\\Order", 1, name), err::Success);
    EXPECT_EQ(name, "Alpha");
    EXPECT_EQ(r.enumKey(Hive::CurrentUser, "Software\\Order", 2, name), err::NoMoreItems);

    RegValue v;
    // "Second" stays first and keeps its spelling, but holds the replacement 22, stored as 4
    // little-endian bytes.
    ASSERT_EQ(r.enumValue(Hive::CurrentUser, "Software\\Order", 0, v), err::Success);
    EXPECT_EQ(v.name, "Second");
    EXPECT_EQ(v.data, (std::vector<std::uint8_t>{22, 0, 0, 0}));
    ASSERT_EQ(r.enumValue(Hive::CurrentUser, "Software\\Order", 1, v), err::Success);
    EXPECT_EQ(v.name, "First");
    EXPECT_EQ(r.enumValue(Hive::CurrentUser, "Software\\Order", 2, v), err::NoMoreItems);
    // The hives are separate.
    EXPECT_FALSE(r.keyExists(Hive::LocalMachine, "Software\\Order"));
}

// Deleting A in another case removes A and its child B but not the sibling Keep. Deleting A again
// fails, the empty path is refused, and writing a value does not recreate the deleted key.
TEST(SimRegistry, DeleteKeyRemovesTheSubtreeOnly) {
    TempMachine m;
    IRegistry& r = platform().registry();
    r.createKey(Hive::LocalMachine, "Software\\Del\\A\\B");
    r.createKey(Hive::LocalMachine, "Software\\Del\\Keep");
    EXPECT_EQ(r.deleteKey(Hive::LocalMachine, "software\\del\\a"), err::Success);
    EXPECT_FALSE(r.keyExists(Hive::LocalMachine, "Software\\Del\\A\\B"));
    EXPECT_TRUE(r.keyExists(Hive::LocalMachine, "Software\\Del\\Keep"));
    EXPECT_EQ(r.deleteKey(Hive::LocalMachine, "Software\\Del\\A"), err::FileNotFound);
    EXPECT_EQ(r.deleteKey(Hive::LocalMachine, ""), err::AccessDenied);
    EXPECT_EQ(reg::writeString(r, Hive::LocalMachine, "Software\\Del\\A", "x", "y"), err::FileNotFound);
}

TEST(SimRegistry, ExactBytesSurviveAReopen) {
    TempMachine m;
    // A multi-string value stored with an exact length and no terminators.
    std::string digits = "00050100" + std::string(120, '0');
    platform().registry().createKey(Hive::LocalMachine, kKey);
    // Stores 128 bytes, which is the whole string without any NUL.
    ASSERT_EQ(platform().registry().setValue(Hive::LocalMachine, kKey, "VLANIDList", REG_MULTI_SZ, digits.data(), 128),
              err::Success);
    const std::uint8_t odd[] = {1, 2, 3};
    // A 3-byte REG_DWORD is stored as given.
    platform().registry().setValue(Hive::LocalMachine, kKey, "Odd", REG_DWORD, odd, 3);
    // Reloads the machine, so the reads below see what was kept, not what is in memory.
    m.reopen();
    std::vector<std::uint8_t> raw;
    ASSERT_TRUE(reg::readBinary(platform().registry(), Hive::LocalMachine, kKey, "VLANIDList", raw));
    EXPECT_EQ(std::string(raw.begin(), raw.end()), digits);
    std::vector<std::string> list;
    ASSERT_TRUE(reg::readMultiString(platform().registry(), Hive::LocalMachine, kKey, "VLANIDList", list));
    // Bytes without any terminator decode to one string holding all 128 characters.
    EXPECT_EQ(list, std::vector<std::string>{digits});
    DWORD d = 0;
    // Three bytes do not make a DWORD, so readDword refuses the value, while readBinary returns
    // the bytes unchanged.
    EXPECT_FALSE(reg::readDword(platform().registry(), Hive::LocalMachine, kKey, "Odd", d));
    ASSERT_TRUE(reg::readBinary(platform().registry(), Hive::LocalMachine, kKey, "Odd", raw));
    EXPECT_EQ(raw, (std::vector<std::uint8_t>{1, 2, 3}));
}

// The parent's write must be visible to the child, and the child's write to the parent; exit codes
// 1 and 2 tell which step failed in the child.
TEST(SimRegistry, ChangesCrossProcesses) {
    TempMachine m;
    IRegistry& r = platform().registry();
    r.createKey(Hive::LocalMachine, kKey);
    reg::writeString(r, Hive::LocalMachine, kKey, "FromParent", "p");
    int rc = runInChild([] {
        // A fresh process: the machine comes from QORA_MACHINE / QORA_STATE_DIR.
        std::string v;
        if (!reg::readString(platform().registry(), Hive::LocalMachine, kKey, "FromParent", v) || v != "p") return 1;
        return reg::writeDword(platform().registry(), Hive::LocalMachine, kKey, "FromChild", 7) == err::Success ? 0 : 2;
    });
    ASSERT_EQ(rc, 0);
    DWORD d = 0;
    ASSERT_TRUE(reg::readDword(r, Hive::LocalMachine, kKey, "FromChild", d));
    // Read without a reopen, so the parent must pick up the child's change on its own.
    EXPECT_EQ(d, 7u);
}

// Subkeys are found through an index of the unchanged state: every change, here or in another
// process, must show in the next lookup, and enumeration keeps the creation order.
TEST(SimRegistry, ManySiblingsStayFoundThroughChanges) {
    TempMachine m;
    IRegistry& r = platform().registry();
    const std::string parent = "System\\Many";
    // Zero-padded names from Key000 to Key199.
    auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "Key%03d", i);
        return std::string(text);
    };
    for (int i = 0; i < 200; ++i) ASSERT_EQ(r.createKey(Hive::LocalMachine, parent + "\\" + name(i)), err::Success);
    ASSERT_EQ(reg::writeDword(r, Hive::LocalMachine, parent + "\\Key150", "V", 150), err::Success);
    EXPECT_TRUE(r.keyExists(Hive::LocalMachine, "SYSTEM\\many\\key199"));
    // Deleting Key100 shifts later siblings down by one: index 100 becomes Key101, and FromChild,
    // created last, lands at index 199 after the 199 survivors.
    EXPECT_EQ(r.deleteKey(Hive::LocalMachine, parent + "\\Key100"), err::Success);
    // Captures `parent` by reference; the child creates its key through its own platform().
    const int rc = runInChild([&] {
        return platform().registry().createKey(Hive::LocalMachine, parent + "\\FromChild") == err::Success ? 0 : 1;
    });
    ASSERT_EQ(rc, 0);

    struct Case {
        std::string path;
        bool exists;
    } cases[] = {{parent + "\\key100", false},
                 {parent + "\\KEY101", true},
                 {parent + "\\Key000", true},
                 {parent + "\\fromchild", true},
                 {parent + "\\Key200", false}};
    for (const auto& c : cases) EXPECT_EQ(r.keyExists(Hive::LocalMachine, c.path), c.exists) << c.path;
    DWORD v = 0;
    // The value written before the delete and the child's change must still be found, under a
    // lower-case path.
    ASSERT_TRUE(reg::readDword(r, Hive::LocalMachine, parent + "\\key150", "v", v));
    EXPECT_EQ(v, 150u);
    std::string at;
    ASSERT_EQ(r.enumKey(Hive::LocalMachine, parent, 100, at), err::Success);
    EXPECT_EQ(at, "Key101");
    ASSERT_EQ(r.enumKey(Hive::LocalMachine, parent, 199, at), err::Success);
    EXPECT_EQ(at, "FromChild");
}

// A key's parent is looked up once per state of the machine: a parent that was missing, deleted or
// made again (in any spelling of the path) must show as it is now at the next lookup.
TEST(SimRegistry, KeysFollowChangesToTheirParents) {
    // Each step changes the registry and then looks one path up, so a cached lookup that missed a
    // change shows as a wrong result.
    TempMachine m;
    IRegistry& r = platform().registry();
    // -1 when the key or the value is missing.
    auto read = [&](const std::string& path) {
        DWORD v = 0;
        return reg::readDword(r, Hive::LocalMachine, path, "V", v) ? static_cast<int>(v) : -1;
    };
    const std::string leaf = "Software\\Late\\Sub\\Leaf";
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string path;
        int expect;  // -1: not found
    } steps[] = {
        {"parent missing", [] {}, leaf, -1},
        {"made after the miss",
         [&] {
             // Creating the leaf also creates the missing Late and Sub keys, as the next read
             // shows.
             r.createKey(Hive::LocalMachine, leaf);
             reg::writeDword(r, Hive::LocalMachine, leaf, "V", 1);
         },
         leaf, 1},
        {"another spelling", [] {}, "SOFTWARE/late//SUB\\leaf\\", 1},
        {"grandparent deleted", [&] { r.deleteKey(Hive::LocalMachine, "Software\\Late"); }, leaf, -1},
        {"made again with another value",
         [&] {
             // Made again in lower case; the original spelling must find it and its new value 2.
             r.createKey(Hive::LocalMachine, "software\\late\\sub\\leaf");
             reg::writeDword(r, Hive::LocalMachine, leaf, "V", 2);
         },
         leaf, 2},
        {"sibling under the same parent",
         [&] {
             r.createKey(Hive::LocalMachine, "Software\\Late\\Sub\\Other");
             reg::writeDword(r, Hive::LocalMachine, "Software\\Late\\Sub\\Other", "V", 3);
         },
         "Software\\Late\\Sub\\Other", 3},
        {"made by another process",
         [&] {
             // ASSERT_EQ returns from this lambda, so a failing child ends only this step's
             // change.
             ASSERT_EQ(runInChild([] {
                           IRegistry& child = platform().registry();
                           const std::string key = "Software\\Late\\Sub\\FromChild";
                           return child.createKey(Hive::LocalMachine, key) == err::Success &&
                                          reg::writeDword(child, Hive::LocalMachine, key, "V", 4) == err::Success
                                      ? 0
                                      : 1;
                       }),
                       0);
         },
         "Software\\Late\\Sub\\FromChild", 4},
    };
    // Steps run in order and build on each other. For example, "another spelling" reads the leaf
    // made one step earlier through '/', a doubled separator and a trailing backslash.
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(read(step.path), step.expect) << step.what;
        // keyExists must agree with whether the read found the value.
        EXPECT_EQ(r.keyExists(Hive::LocalMachine, step.path), step.expect != -1) << step.what;
    }
}

// Reads with a size limit fail when the stored value needs more; the 200 'x' plus a terminator
// take 201 bytes.
TEST(RegHelpers, ReadsRefuseWhatDoesNotFit) {
    TempMachine m;
    IRegistry& r = platform().registry();
    r.createKey(Hive::LocalMachine, kKey);
    reg::writeString(r, Hive::LocalMachine, kKey, "Long", std::string(200, 'x'));
    reg::writeDword(r, Hive::LocalMachine, kKey, "Dw", 5);
    std::string s;
    EXPECT_FALSE(reg::readString(r, Hive::LocalMachine, kKey, "Long", s, 128));  // 201 bytes
    EXPECT_TRUE(reg::readString(r, Hive::LocalMachine, kKey, "Long", s, 201));
    EXPECT_FALSE(reg::readString(r, Hive::LocalMachine, kKey, "Dw", s));  // wrong type

    struct Case {
        std::vector<std::string> list;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {{}, {0}},
        {{"a"}, {'a', 0, 0}},
        {{"ab", "c"}, {'a', 'b', 0, 'c', 0, 0}},
    };
    for (const auto& c : cases) {
        // Encoding ends each string with a NUL and adds one more at the end, so an empty list
        // becomes a single 0.
        EXPECT_EQ(reg::encodeMultiString(c.list), c.bytes);
        EXPECT_EQ(reg::decodeMultiString(c.bytes.data(), c.bytes.size()), c.list);
    }
    const std::uint8_t unterminated[] = {'x', 0, 'y', 'z'};
    // A last string with no terminator is still returned, as "yz".
    EXPECT_EQ(reg::decodeMultiString(unterminated, 4), (std::vector<std::string>{"x", "yz"}));
}
