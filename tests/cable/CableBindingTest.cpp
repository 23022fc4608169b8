// The binding to the cable-diagnostics libraries: decorated names, loading by reference
// count, and calls that cannot be made.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "cable/CableLibraries.h"
#include "cable/VeriPhy.h"

using namespace qora;
using namespace qora::cable;

namespace {

// Stands in for every entry point FakeModules resolves. It writes 7 through the out pointer and
// returns 0x00010000, whose low 16 bits are zero, so a caller that reads only the low half sees a
// status that ok() accepts.
std::int32_t answerSeven(int, std::int16_t* out) {
    *out = 7;
    return 0x00010000;  // high half is not part of the status
}

// A loader with named libraries, each exporting a set of names.
class FakeModules : public IModules {
public:
    // Maps each library name to its exported names. A library missing from the map fails to load;
    // one mapped to an empty set loads but exports nothing.
    std::map<std::string, std::set<std::string>> libraries;
    // Counted per library on every call, failed loads included, so tests can check that loading
    // and freeing happen once per first and last user.
    std::map<std::string, int> loads, frees;

    ModuleHandle load(const std::string& name) override {
        ++loads[name];
        if (!libraries.count(name)) return 0;
        // Unknown libraries get handle 0; known ones get fixed handles, so getProc and free can
        // turn a handle back into its name.
        return name == "SMIRW.dll" ? 0x1000 : 0x2000;
    }
    void* getProc(ModuleHandle h, const std::string& name) override {
        // Any handle other than 0x1000 is read as the VeriPHY library.
        const std::string lib = h == 0x1000 ? "SMIRW.dll" : "VeriPHYAPI_8201.dll";
        // Recorded before the existence check, so a test can see which decorated name was asked
        // for even when the lookup fails.
        lastLookup = name;
        if (!libraries.count(lib) || !libraries[lib].count(name)) return nullptr;
        return reinterpret_cast<void*>(&answerSeven);
    }
    bool free(ModuleHandle h) override {
        ++frees[h == 0x1000 ? "SMIRW.dll" : "VeriPHYAPI_8201.dll"];
        return true;
    }
    int refCount(const std::string&) const override { return 0; }
    std::string lastLookup;
};

}  // namespace

// A decorated name is an underscore, the name, '@' and the byte count; the count comes from
// argumentBytes.
TEST(CableBinding, DecoratedNamesCountArgumentsAsA32BitCallerPushesThem) {
    EXPECT_EQ(decoratedName("VeriPHY_Init", argumentBytes<int>()), "_VeriPHY_Init@4");
    EXPECT_EQ(decoratedName("SmiOpenAdatper", argumentBytes<const char*>()), "_SmiOpenAdatper@4");
    // An empty argument list gives 0, hence "@0".
    EXPECT_EQ(decoratedName("SmiCloseAdapter", argumentBytes<>()), "_SmiCloseAdapter@0");
    // Pointers count 4 even on a 64-bit host; a double counts 8.
    EXPECT_EQ((argumentBytes<int, double, int, double*>()), 20u);
    EXPECT_EQ((argumentBytes<int, int, int*, float*, float*>()), 20u);
    // A short is widened to a 4-byte slot: 4 + 4 + 4 = 12.
    EXPECT_EQ((argumentBytes<int, short, std::int16_t*>()), 12u);
}

TEST(CableBinding, CallsLookUpTheDecoratedNameAndReadTheLowHalfAsStatus) {
    FakeModules modules;
    // Only the decorated name is exported, so the call succeeds only if linkStatus looks up
    // "_VeriPHY_GetLinkStatus@8" (int + pointer = 8).
    modules.libraries["VeriPHYAPI_8201.dll"] = {"_VeriPHY_GetLinkStatus@8"};
    modules.libraries["SMIRW.dll"] = {};
    CableLibraries libs(&modules);
    // The reference loads the libraries. Without a live CableLibraryRef nothing is loaded, as the
    // last test shows, and the call would find no entry point.
    CableLibraryRef ref(libs);
    std::int16_t link = 0;
    const CallResult r = VeriPhy(libs).linkStatus(link);
    EXPECT_EQ(modules.lastLookup, "_VeriPHY_GetLinkStatus@8");
    EXPECT_TRUE(r.called);
    EXPECT_TRUE(r.ok());
    // The 7 comes from answerSeven writing through the pointer the binding passed along.
    EXPECT_EQ(link, 7);
}

TEST(CableBinding, MissingLibraryOrEntryPointCallsNothingAndIsNotSuccess) {
    FakeModules modules;
    modules.libraries["SMIRW.dll"] = {};  // loaded, but without the open call; VeriPHY absent
    CableLibraries libs(&modules);
    CableLibraryRef ref(libs);
    EXPECT_TRUE(libs.loaded(Library::Smi));
    EXPECT_FALSE(libs.loaded(Library::VeriPhy));

    // SMIRW.dll is loaded, so the lookup still happens and fails for want of the export;
    // lastLookup shows the name tried.
    const CallResult open = VeriPhy(libs).openAdapter("svc");
    EXPECT_EQ(modules.lastLookup, "_SmiOpenAdatper@4");
    std::int16_t untouched = 42;
    // VeriPHY never loaded, so no lookup or call happens and the output keeps its 42.
    const CallResult link = VeriPhy(libs).linkStatus(untouched);
    for (const CallResult& r : {open, link}) {
        EXPECT_FALSE(r.called);
        // Calls that are never made report raw 0 and not ok.
        EXPECT_EQ(r.raw, 0u);
        EXPECT_FALSE(r.ok());
    }
    EXPECT_EQ(untouched, 42);
}

TEST(CableBinding, LibrariesLoadWithTheFirstUserAndAreFreedWithTheLast) {
    FakeModules modules;
    modules.libraries["SMIRW.dll"] = {};
    modules.libraries["VeriPHYAPI_8201.dll"] = {};
    CableLibraries libs(&modules);
    {
        CableLibraryRef linkPage(libs);
        {
            CableLibraryRef cablePage(libs);
            // Two users exist but each library was loaded only once.
            EXPECT_EQ(libs.users(), 2);
            EXPECT_EQ(modules.loads["SMIRW.dll"], 1);
            EXPECT_EQ(modules.loads["VeriPHYAPI_8201.dll"], 1);
        }
        // The inner reference is gone while the outer one remains, so nothing is freed yet.
        EXPECT_EQ(modules.frees["SMIRW.dll"], 0);
        EXPECT_TRUE(libs.loaded(Library::VeriPhy));
    }
    EXPECT_EQ(libs.users(), 0);
    // The last user's release frees each library exactly once.
    EXPECT_EQ(modules.frees["SMIRW.dll"], 1);
    EXPECT_EQ(modules.frees["VeriPHYAPI_8201.dll"], 1);
    EXPECT_FALSE(libs.loaded(Library::Smi));
    // A later page loads them afresh.
    CableLibraryRef again(libs);
    // A second load after the free shows the state starts over rather than sticking.
    EXPECT_EQ(modules.loads["SMIRW.dll"], 2);
}
