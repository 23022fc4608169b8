// Adapter enumeration: which adapters the tree lists, how they are named on each system,
// and what the records carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "adapter/AdapterSession.h"
#include "adapter/EnumerateAdapters.h"
#include "shell/osinfo/OSInfo.h"
#include "tests/qorapkt/PktFixture.h"

using namespace qora;
using nlohmann::json;

namespace {

// Collects the service names of the children of the first top-level item only, in tree order; a
// tree with no top-level item gives an empty list, and every child is expected to carry a record.
std::vector<std::string> listed(AdapterTreeModel& tree) {
    std::vector<std::string> out;
    auto top = tree.children(NoItem);
    if (top.empty()) return out;
    for (TreeItemId id : tree.children(top.front())) out.push_back(tree.record(id)->serviceName);
    return out;
}

// Builds one adapter profile entry whose description ends in the service name's length in
// brackets, e.g. "A_FETNAME" gets "A_FETNAME [9]", so each record has a bracketed number of the
// form DriverInstanceNumber reads.
json maker(const std::string& service, json hardware, json extra = json::object()) {
    json a = test::pktAdapter(service, std::move(hardware));
    a["description"] = service + " [" + std::to_string(service.size()) + "]";
    // Keys in extra are merged last, so they override what pktAdapter and the description set.
    a.update(extra);
    return a;
}

TEST(EnumerateAdapters, RecordTestListsOnlyWiredMakerFastEthernet) {
    json absent = maker("K_ABSENT", {{"maxLinkSpeed", 1000}});
    // Keeps the gigabit speed but gives the entry its own device path; the second listing shows it
    // is never listed, even with showAllNic.
    absent["device"] = "PCI\\VEN_1F3D&DEV_1001\\GONE";
    test::PktMachine m(test::pktProfile({
        maker("A_FETNAME", {{"driverName", "FET5 driver"}}),
        maker("B_MAX1000000", {{"maxLinkSpeed", 1000000}}),
        maker("C_MAX1000001", {{"maxLinkSpeed", 1000001}}),
        maker("D_fetlower", {{"driverName", "fet lower case"}}),
        maker("E_GETNAME", {{"driverName", "GET5 driver"}}),
        maker("F_MAXREFUSED", {{"maxLinkSpeed", "unsupported"}}),
        maker("G_WIRELESS", {{"physicalMedium", 1}, {"maxLinkSpeed", 540000}}),
        maker("H_TOKENRING", {{"medium", 1}, {"maxLinkSpeed", 1000000}}),
        maker("I_OTHERVENDOR", {{"maxLinkSpeed", 1000000}}, {{"vendorId", "0x7A11"}}),
        maker("J_EXCLUDED", {{"maxLinkSpeed", 1000000}}, {{"exclude", 1}}),
        absent,
    }));
    AdapterTreeModel tree;
    EnumerateOptions options;
    options.os = osInfo();
    // Of the eleven entries only four pass the default filter: a "FET" driver name in any case, a
    // maximum speed of exactly 1000000 (1000001 fails), or a refused speed query. Wireless, token
    // ring, another vendor, "GET" names, the exclude flag and the absent device all drop out.
    EXPECT_EQ(EnumerateAdapters(tree, options), 4);
    EXPECT_EQ(listed(tree), (std::vector<std::string>{"A_FETNAME", "B_MAX1000000", "D_fetlower", "F_MAXREFUSED"}));

    options.showAllNic = true;
    // Enumerating again into the same tree replaces the earlier items, so the count below is nine
    // rather than four plus nine.
    EnumerateAdapters(tree, options);
    auto all = listed(tree);
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(std::count(all.begin(), all.end(), "J_EXCLUDED"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "K_ABSENT"), 0);
}

TEST(EnumerateAdapters, TreeShapeSelectionAndRecords) {
    test::TempMachine m("default");
    AdapterTreeModel tree;
    int built = 0, vlans = 0;
    EnumerateOptions options;
    options.os = osInfo();
    // Each hook runs exactly once per enumeration, with the tree it fills.
    options.buildMenu = [&](AdapterTreeModel&) { built++; };
    options.addVlanItems = [&](AdapterTreeModel&) { vlans++; };
    ASSERT_EQ(EnumerateAdapters(tree, options), 2);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(vlans, 1);
    auto top = tree.children(NoItem);
    ASSERT_EQ(top.size(), 1u);
    const auto* root = tree.item(top.front());
    EXPECT_EQ(root->text, "My Computer");
    EXPECT_EQ(root->record->kind, NicRecord::KindComputer);
    EXPECT_TRUE(root->expanded);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(tree.selected(), root->children.front()) << "the root's first child is selected";

    const auto* first = tree.item(root->children[0]);
    const auto* second = tree.item(root->children[1]);
    // "QORA FE1002" sorts ahead of "QORA GE1001" by text, though the gigabit adapter has instance
    // number 1.
    EXPECT_EQ(first->text, "QORA FE1002 Fast Ethernet Adapter") << "sorted by text";
    EXPECT_EQ(second->text, "QORA GE1001 Gigabit Ethernet Adapter");
    const NicRecord& gig = *second->record;
    EXPECT_EQ(gig.kind, NicRecord::KindAdapter);
    // A freshly enumerated record carries handle -1 even though the adapter exists.
    EXPECT_EQ(gig.handle, -1);
    EXPECT_EQ(gig.instanceNumber, 1);
    EXPECT_EQ(gig.vendorId, 0x1F3D);
    EXPECT_EQ(gig.deviceId, 0x1001);
    EXPECT_STREQ(gig.deviceInstanceId, "PCI\\VEN_1F3D&DEV_1001&SUBSYS_00011F3D&REV_01\\4&2A8C1B5&0&18F0");
    EXPECT_EQ(first->image, 1);

    // A refresh closes the open current adapter with its item.
    ASSERT_EQ(AdapterSession::Open(*tree.record(root->children[1])), 1);
    // Enumerating again with the session open on the second item must close that session.
    EnumerateAdapters(tree, options);
    EXPECT_FALSE(AdapterSession::isOpen());
}

TEST(EnumerateAdapters, DisplayNamesFollowTheSystem) {
    struct Case {
        const char* machine;
        const char* name;
        const char* deviceId;
    } cases[] = {
        {"nt4", "QORA FE1002 Fast Ethernet Adapter [1]", ""},
        {"win98se", "[1] QORA FE1002 Fast Ethernet Adapter",
         "PCI\\VEN_1F3D&DEV_1002&SUBSYS_00011F3D&REV_02\\4&2A8C1B5&0&20F0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        test::TempMachine m(c.machine);
        // Clears the cached OS information so osInfo() reflects this case's machine; the call
        // after the loop keeps the last machine from leaking into later tests.
        resetOsInfo();
        AdapterTreeModel tree;
        EnumerateOptions options;
        options.os = osInfo();
        ASSERT_EQ(EnumerateAdapters(tree, options), 1);
        const NicRecord* rec = tree.record(tree.children(tree.children(NoItem).front()).front());
        EXPECT_STREQ(rec->displayName, c.name);
        EXPECT_STREQ(rec->deviceInstanceId, c.deviceId);
        EXPECT_EQ(rec->vlanFlag, 0u);
    }
    resetOsInfo();
}

TEST(EnumerateAdapters, DriverInstanceNumberFromTheDescription) {
    struct Case {
        const char* text;
        int number;
    } cases[] = {{"Adapter [12]", 12}, {"A [3] and [4]", 3}, {"No brackets", -1}, {"Bad [12x]", -1},
                 {"Open [7", -1},      {"Empty []", -1},     {"[0]", 0},          {"Huge [99999999999]", -1}};
    // Only the first bracket pair counts, it must hold digits only and be closed and non-empty,
    // and a value too large gives -1; "[0]" shows 0 is a valid result, so -1 alone means failure.
    for (const auto& c : cases) EXPECT_EQ(DriverInstanceNumber(c.text), c.number) << c.text;
}

}  // namespace
