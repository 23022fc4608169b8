/*
 * Tests the simulated module loader. Module names match without regard to case or leading path,
 * and each load and free moves a per-module reference count. The machine profile decides which
 * built-in modules exist and may limit their entry points. Other names load real shared libraries
 * placed beside the test program.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Platform.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using qora::test::TempDir;
using qora::test::TempMachine;

TEST(SimModules, BuiltInModulesAreReferenceCountedPerProfile) {
    TempMachine m("default");
    IModules& mods = platform().modules();
    ModuleHandle a = mods.load("SETUPAPI.DLL");
    ModuleHandle b = mods.load("c:\\windows\\system32\\setupapi.dll");
    // These tests treat a handle below 32 as a failed load.
    ASSERT_GE(a, 32u);
    EXPECT_EQ(a, b);
    // The two loads used different spellings but share one handle, so the count is 2.
    EXPECT_EQ(mods.refCount("SetupApi"), 2);
    EXPECT_NE(mods.getProc(a, "SetupDiGetClassDevsA"), nullptr);
    EXPECT_TRUE(mods.free(a));
    EXPECT_EQ(mods.refCount("SETUPAPI.DLL"), 1);
    EXPECT_TRUE(mods.free(b));
    EXPECT_EQ(mods.refCount("SETUPAPI.DLL"), 0);
    // Once the count reaches 0, another free fails and the old handle resolves nothing.
    EXPECT_FALSE(mods.free(b));
    EXPECT_EQ(mods.getProc(b, "SetupDiGetClassDevsA"), nullptr);

    TempMachine nt4("nt4");
    // platform() now reaches the nt4 machine, whose profile offers no SETUPAPI.DLL, so this load
    // fails like an unknown name.
    EXPECT_LT(platform().modules().load("SETUPAPI.DLL"), 32u);
    EXPECT_LT(platform().modules().load("NOSUCH.DLL"), 32u);
}

TEST(SimModules, ExportListsLimitEntryPoints) {
    TempDir dir;
    const std::string path = dir.path() + "/limited.json";
    std::ofstream(path) << R"({"os": {"platformId": 2, "major": 5, "minor": 1, "build": 2600},
        "modules": [{"name": "NETAPI32.DLL", "exports": ["NetApiBufferFree"]}]})";
    TempMachine m(path);
    ModuleHandle h = platform().modules().load("netapi32.dll");
    ASSERT_GE(h, 32u);
    EXPECT_NE(platform().modules().getProc(h, "NetApiBufferFree"), nullptr);
    // Only names in the profile's "exports" list resolve; other entry points of the same module
    // return null.
    EXPECT_EQ(platform().modules().getProc(h, "NetWkstaGetInfo"), nullptr);
}

TEST(SimModules, StandInsAreRealLibrariesBesideTheProgram) {
    TempMachine m("default");
    IModules& mods = platform().modules();
    // Built as libqorasimtestmod.so: found whatever the case of the requested name.
    ModuleHandle h = mods.load("QORASIMTESTMOD.DLL");
    ASSERT_GE(h, 32u);
    using Fn = int (*)();
    auto fn = reinterpret_cast<Fn>(mods.getProc(h, "qoraSimTestAnswer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    // A decorated "_name@0" form resolves to the same function as the plain name.
    EXPECT_EQ(reinterpret_cast<Fn>(mods.getProc(h, "_qoraSimTestAnswer@0")), fn);
    EXPECT_EQ(mods.getProc(h, "missing"), nullptr);
    EXPECT_TRUE(mods.free(h));
}
