#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "adapter/AdapterTreeModel.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/driver/Ndis.h"
#include "adapter/driver/NdisRequestRecord.h"
#include "adapter/driver/W32N.h"
#include "config/ConfigIds.h"
#include "config/ParamDescriptor.h"
#include "config/PlatformVlanHost.h"
#include "config/VlanCommands.h"
#include "config/VlanModel.h"
#include "config/VlanRepair.h"
#include "config/VlanWorkflow.h"
#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "platform/Sync.h"
#include "resources/StringTable.h"
#include "shell/osinfo/OSInfo.h"
#include "sim/SimDhcp.h"
#include "sim/qorapkt/WireTaps.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunQoractl.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using qora::test::TempDir;
using qora::test::TempMachine;

namespace {

constexpr const char* kGigabit = "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}";
constexpr const char* kGigabitKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";

std::vector<std::uint8_t> multi(std::initializer_list<const char*> items) {
    std::vector<std::uint8_t> out;
    for (const char* s : items) {
        out.insert(out.end(), s, s + std::strlen(s));
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// The default machine's adapters with their VLAN items, as the main tree shows them.
void fillTree(AdapterTreeModel& tree) {
    resetOsInfo();
    EnumerateOptions o;
    o.os = osInfo();
    o.addVlanItems = [](AdapterTreeModel& t) { vlan::ReadVlanItems(t, osInfo()); };
    EnumerateAdapters(tree, o);
}

TreeItemId gigabitItem(AdapterTreeModel& tree) {
    for (TreeItemId id : tree.children(tree.children(NoItem).front()))
        if (iequals(tree.record(id)->serviceName, kGigabit)) return id;
    return NoItem;
}

std::string registryDump(TempMachine& m) {
    std::string dump;
    m.context().state->read([&](const nlohmann::json& s) { dump = s["registry"].dump(); });
    return dump;
}

// Answers every question with Yes, records what was asked and shown.
struct RecordingHost : PlatformVlanHost {
    explicit RecordingHost(AdapterTreeModel& t) : PlatformVlanHost(t) {
        answerFor = [this](const std::string& text) {
            asked.push_back(text);
            return std::optional<MbAnswer>(MbAnswer::Yes);
        };
    }
    void progressText(const std::string& text) override { shown.push_back(text); }
    void progressAppend(const std::string&) override {}
    void progressClose() override {}
    std::vector<std::string> asked, shown;
};

// qoractl beside this test program, started on the test's machine (output discarded).
std::string qoractlPath() {
    char self[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
    std::string path = self;
    return path.substr(0, path.rfind('/')) + "/qoractl";
}

pid_t startQoractl(const std::vector<std::string>& args) {
    static const std::string path = qoractlPath();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1), ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>("qoractl")};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int exitCode(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runQoractl(const std::vector<std::string>& args) {
    return exitCode(startQoractl(args));
}

std::uint64_t generation(TempMachine& m) {
    std::uint64_t g = 0;
    m.context().state->read([&](const nlohmann::json& s) { g = s.value("generation", std::uint64_t{0}); });
    return g;
}

// The VLAN IDs of the gigabit adapter as a fresh start reads them.
std::vector<std::uint32_t> storedIds() {
    AdapterTreeModel tree;
    fillTree(tree);
    return vlan::CollectIds(tree, gigabitItem(tree));
}

std::string idList() {
    std::vector<std::uint8_t> ids;
    reg::readBinary(platform().registry(), Hive::LocalMachine, kGigabitKey, "VLANIDList", ids);
    return std::string(ids.begin(), ids.end());
}

}  // namespace

TEST(VlanFormats, IdListHasThirtyTwoFourDigitSlots) {
    struct Case {
        std::vector<std::uint32_t> ids;
        std::string head;
    } cases[] = {
        {{5, 100}, "00050100"},
        {{4094}, "4094"},
        {{7}, "0007"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        const std::string list = EncodeVlanIdList(c.ids);
        ASSERT_EQ(list.size(), 128u);
        EXPECT_EQ(list, c.head + std::string(128 - c.head.size(), '0'));
        EXPECT_EQ(DecodeVlanIdList(list), c.ids);
    }
    // More IDs than slots: the list stays 128 bytes and keeps the first 32.
    std::vector<std::uint32_t> many;
    for (std::uint32_t i = 1; i <= 40; ++i) many.push_back(i);
    EXPECT_EQ(DecodeVlanIdList(EncodeVlanIdList(many)), std::vector<std::uint32_t>(many.begin(), many.begin() + 32));
    EXPECT_EQ(VlanCapacity(std::nullopt), 32u);
    EXPECT_EQ(VlanCapacity(64), 32u);
    EXPECT_EQ(VlanCapacity(8), 8u);
}

TEST(VlanFormats, RemovingAnUpperBindingKeepsTheValueWellFormed) {
    struct Case {
        std::vector<std::uint8_t> before;
        int removed;
        std::optional<std::vector<std::uint8_t>> after;  // nullopt: value deleted
    } cases[] = {
        {multi({"\\Device\\{A}", "\\Device\\{B}"}), 1, multi({"\\Device\\{B}"})},
        {multi({"\\Device\\{a}"}), 1, std::nullopt},
        {multi({"\\Device\\{B}"}), 0, multi({"\\Device\\{B}"})},  // absent: untouched
        {multi({"\\Device\\{A}", "\\Device\\{B}", "\\Device\\{A}"}), 2, multi({"\\Device\\{B}"})},
        {{'\\', 'D', '{', 'A', '}'}, 0, multi({"\\D{A}"})},  // unterminated value read back whole
    };
    for (const auto& c : cases) {
        auto edit = RemoveMultiSzEntry(c.before, "\\Device\\{A}");
        EXPECT_EQ(edit.removed, c.removed);
        EXPECT_EQ(edit.value, c.after);
    }
}

TEST(VlanEditing, ValidationMessagesAndLimits) {
    struct Case {
        std::uint32_t id;
        const char* name;
        std::string expected;
    } cases[] = {
        {5, "Sales", ""},
        {0, "", str(config::sid::BadId) + "\n" + str(config::sid::NoName)},
        {4095, "X", str(config::sid::BadId)},
        {100, "Dup", str(config::sid::DuplicateId)},
        // Names the registry cannot keep and give back: refused, never cut or stored half.
        {9, "ok\xff", str(config::sid::NameNotUtf8)},
        {9, "a\nb", str(config::sid::NameControl)},
        {9, "tab\there", str(config::sid::NameControl)},
        {9, "\xc3", str(config::sid::NameNotUtf8)},  // a character cut short
    };
    for (const auto& c : cases) EXPECT_EQ(ValidateVlanEntry(c.id, c.name, {100, 7}), c.expected) << c.id;
    std::string e129, e130;
    for (int i = 0; i < 129; ++i) e129 += "\xc3\xa9";
    e130 = e129 + "\xc3\xa9";
    EXPECT_EQ(ValidateVlanEntry(9, e129, {}), "") << "258 bytes are read back whole";
    EXPECT_EQ(ValidateVlanEntry(9, e130, {}), str(config::sid::NameTooLong)) << "260 bytes would read back empty";
    EXPECT_EQ(ValidateVlanEntry(9, std::string(260, 'x'), {}), str(config::sid::NameTooLong));
    // A record field never ends in half a character.
    NicRecord rec;
    vlan::SetVlanFields(rec, 9, e130 + "x");
    EXPECT_EQ(vlan::VlanName(rec), e129);

    AdapterTreeModel tree;
    const TreeItemId adapter = tree.insert(NoItem, "A", 1, 1, std::make_unique<NicRecord>());
    VlanEditList list(tree, adapter, VlanCapacity(64));
    for (std::uint32_t id = 1; id <= 32; ++id) ASSERT_EQ(list.add(id, "V"), "") << id;
    EXPECT_EQ(list.add(33, "V"), str(config::sid::Maximum));
    EXPECT_EQ(list.entries().size(), 32u);

    // Leaving a row with an invalid ID reverts it; a name that differs only in case is no change.
    list.edit(0, 4095, "v");
    EXPECT_EQ(list.validateRow(0), str(config::sid::BadId));
    EXPECT_EQ(list.entries()[0].id, 1u);
    list.edit(0, 1, "v");
    EXPECT_FALSE(list.entries()[0].changed());
    list.edit(0, 1, "W");
    EXPECT_TRUE(list.entries()[0].changed());
    const std::uint32_t proposed = list.proposeId(417);
    EXPECT_TRUE(proposed != 0 && list.find(proposed) < 0);
    EXPECT_EQ(VlanEditList::proposedName(417), "VLAN0417");
}

// The dialog's proposed ID comes from the machine's clock: a fixed clock gives a fixed
// proposal, never zero and never an ID a row already has.
TEST(VlanEditList, ProposalFollowsThePlatformClock) {
    TempMachine m("default");
    auto clock = std::make_unique<test::ManualClock>(417);
    test::ManualClock& time = *clock;
    m.machine().useClock(std::move(clock));
    AdapterTreeModel tree;
    const TreeItemId adapter = tree.insert(NoItem, "A", 1, 1, std::make_unique<NicRecord>());
    VlanEditList list(tree, adapter, kVlanIdListSlots);
    const std::uint32_t first = list.proposeNow();
    EXPECT_EQ(first, list.proposeId(417));
    EXPECT_EQ(list.proposeNow(), first) << "the clock stood still";
    ASSERT_EQ(list.add(first, "Taken"), "");
    const std::uint32_t next = list.proposeNow();
    EXPECT_TRUE(next != 0 && next != first);
    time.advance(1000);
    EXPECT_EQ(list.proposeNow(), list.proposeId(1417));
}

// Adding VLANs 5 and 100 creates their virtual adapters, lists and tags; removing them
// gives back the registry exactly as it was.
TEST(VlanWorkflow, AddThenRemoveLeavesTheRegistryAsBefore) {
    TempMachine m("default");
    ASSERT_EQ(InstallIntermediateDriver(), 0);
    const std::string before = registryDump(m);

    AdapterTreeModel tree;
    fillTree(tree);
    TreeItemId adapter = gigabitItem(tree);
    ASSERT_NE(adapter, NoItem);
    {
        VlanEditList list(tree, adapter, VlanCapacity(vlan::QueryVlanMaximum(kGigabit)));
        ASSERT_EQ(list.add(5, "Sales"), "");
        ASSERT_EQ(list.add(100, "Eng"), "");
        RecordingHost host(tree);
        ApplyVlanEdits(tree, list, host, osInfo());
        EXPECT_NE(std::find(host.shown.begin(), host.shown.end(), str(config::sid::FirstVirtual)), host.shown.end());
    }
    IRegistry& r = platform().registry();
    std::vector<std::uint8_t> ids;
    ASSERT_TRUE(reg::readBinary(r, Hive::LocalMachine, kGigabitKey, "VLANIDList", ids));
    EXPECT_EQ(std::string(ids.begin(), ids.end()), "00050100" + std::string(120, '0'));
    std::string tag;
    EXPECT_TRUE(reg::readString(r, Hive::LocalMachine, kGigabitKey, "8021pqtag", tag));
    EXPECT_EQ(tag, "1");
    std::vector<std::string> bindings;
    ASSERT_TRUE(reg::readMultiString(r, Hive::LocalMachine, vlan::AdaptersKeyOf(kGigabit), "UpperBindings", bindings));
    EXPECT_EQ(bindings.size(), 2u);

    // A fresh start reads both back under the adapter.
    AdapterTreeModel again;
    fillTree(again);
    adapter = gigabitItem(again);
    std::vector<std::string> labels;
    for (TreeItemId v : vlan::VlanChildren(again, adapter)) labels.push_back(again.item(v)->text);
    EXPECT_EQ(labels, (std::vector<std::string>{"Eng (VLAN ID : 100)", "Sales (VLAN ID : 5)"}));

    // A frame sent on VLAN 5 goes out with its 802.1Q tag.
    TreeItemId sales = vlan::VlanChildren(again, adapter).back();
    const std::string name = std::string("\\Device\\") + again.record(sales)->serviceName;
    const std::int32_t tap = QORAPKT_TapOpen("lab");
    ASSERT_GE(tap, 0);
    W32N_HANDLE h = W32N_OpenAdapterA(name.c_str());
    ASSERT_NE(h, W32N_INVALID_HANDLE);
    std::vector<std::uint8_t> frame(60, 0);
    std::memset(frame.data(), 0xFF, 6);
    std::memcpy(frame.data() + 6, "\x00\x1F\x3D\x10\x01\x01", 6);
    frame[12] = 0x08, frame[13] = 0x06;
    std::uint32_t sent = 0;
    ASSERT_TRUE(W32N_PacketSend(h, frame.data(), static_cast<std::uint32_t>(frame.size()), &sent, nullptr));
    std::uint8_t got[2048];
    const std::int32_t n = QORAPKT_TapRead(tap, got, sizeof got, 5000);
    ASSERT_EQ(n, 64);
    EXPECT_EQ(std::vector<std::uint8_t>(got + 12, got + 18),
              (std::vector<std::uint8_t>{0x81, 0x00, 0x00, 0x05, 0x08, 0x06}));
    W32N_CloseAdapter(h);
    QORAPKT_TapClose(tap);

    // Frames reaching the segment: the VLAN takes only those tagged with its ID, untagged.
    W32N_HANDLE vlanHandle = W32N_OpenAdapterA(name.c_str());
    W32N_HANDLE parent = W32N_OpenAdapterA((std::string("\\Device\\") + kGigabit).c_str());
    ASSERT_NE(vlanHandle, W32N_INVALID_HANDLE);
    ASSERT_NE(parent, W32N_INVALID_HANDLE);
    std::uint32_t filter = 0x08;  // broadcast
    NdisRequestRecord req{};
    req.prepare(NdisRequestRecord::Set, ndis::OID_GEN_CURRENT_PACKET_FILTER, &filter, 4);
    W32N_OVERLAPPED reqOv{};
    ASSERT_EQ(W32N_MakeNdisRequest(vlanHandle, &req, &reqOv, 1), 0u);
    struct Read {
        std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(W32N_RECV_HEADER_SIZE + 2048, 0);
        std::uint32_t count = 0;
        W32N_OVERLAPPED ov{};
        int completions = 0;
        static void done(std::uint32_t, std::uint32_t, W32N_OVERLAPPED* ov) {
            reinterpret_cast<Read*>(ov->OffsetHigh)->completions++;
        }
    } read;
    const std::uint32_t capacity = 2048;
    std::memcpy(read.buffer.data() + W32N_RECV_CAPACITY, &capacity, 4);
    read.ov.OffsetHigh = reinterpret_cast<std::uintptr_t>(&read);
    ASSERT_EQ(W32N_PacketReadEx(vlanHandle, read.buffer.data(), &read.count, &read.ov, &Read::done), 1);
    auto tagged = [&](std::uint16_t vid) {
        std::vector<std::uint8_t> t(frame.size() + 4);
        std::memcpy(t.data(), frame.data(), 12);
        const std::uint8_t tag[4] = {0x81, 0x00, static_cast<std::uint8_t>(vid >> 8), static_cast<std::uint8_t>(vid)};
        std::memcpy(t.data() + 12, tag, 4);
        std::memcpy(t.data() + 16, frame.data() + 12, frame.size() - 12);
        t[20] = static_cast<std::uint8_t>(vid);  // tells the two frames apart
        return t;
    };
    for (std::uint16_t vid : {100, 5}) {
        auto t = tagged(vid);
        ASSERT_TRUE(W32N_PacketSend(parent, t.data(), static_cast<std::uint32_t>(t.size()), &sent, nullptr));
    }
    auto wake = createEvent(false, false);
    for (int rounds = 0; rounds < 100 && read.completions == 0; ++rounds) waitForSingleObject(*wake, 50, true);
    ASSERT_EQ(read.completions, 1);
    std::uint32_t length = 0;
    std::memcpy(&length, read.buffer.data() + W32N_RECV_LENGTH, 4);
    ASSERT_EQ(length, 60u);
    const std::uint8_t* got5 = read.buffer.data() + W32N_RECV_HEADER_SIZE;
    std::vector<std::uint8_t> expected = frame;
    expected[16] = 5;
    EXPECT_EQ(std::vector<std::uint8_t>(got5, got5 + 60), expected);
    W32N_CloseAdapter(vlanHandle);
    W32N_CloseAdapter(parent);

    // Remove both through the dialog's list; the last one offers to turn tagging off.
    VlanEditList list(again, adapter, 32);
    list.remove(1);
    list.remove(0);
    RecordingHost host(again);
    ApplyVlanEdits(again, list, host, osInfo());
    EXPECT_EQ(host.asked, std::vector<std::string>{str(config::sid::DisableTagging)});
    EXPECT_TRUE(vlan::VlanChildren(again, adapter).empty());
    // The tagging restarts took the adapter's DHCP address for a while; once it is back,
    // nothing differs.
    sim::dhcp::answerNow(m.context());
    EXPECT_EQ(registryDump(m), before);
}

TEST(VlanWorkflow, ChangeRewritesPropertiesAndList) {
    TempMachine m("default");
    AdapterTreeModel tree;
    fillTree(tree);
    TreeItemId adapter = gigabitItem(tree);
    VlanEditList list(tree, adapter, 32);
    ASSERT_EQ(list.add(5, "Sales"), "");
    ASSERT_EQ(list.add(7, "Ops"), "");
    RecordingHost host(tree);
    ApplyVlanEdits(tree, list, host, osInfo());
    const auto vlans = vlan::VlanChildren(tree, adapter);
    ASSERT_EQ(vlans.size(), 2u);
    const TreeItemId sales = vlans.back();
    EXPECT_EQ(ValidateVlanChange(tree, sales, 7, "Sales"), str(config::sid::DuplicateId));
    EXPECT_FALSE(ChangeVlanCommand(tree, sales, 5, "SALES", host));  // case only: no change
    EXPECT_EQ(vlan::VlanName(*tree.record(sales)), "Sales");
    // The Add / Remove dialog writes every row it edited, a case-only rename included, and
    // reloads that VLAN's driver.
    {
        VlanEditList edits(tree, adapter, 32);
        const int row = edits.find(5);
        ASSERT_GE(row, 0);
        edits.edit(static_cast<std::size_t>(row), 5, "SALES");
        EXPECT_FALSE(edits.entries()[static_cast<std::size_t>(row)].changed()) << "the icon stays unchanged";
        RecordingHost dialog(tree);
        EXPECT_EQ(ApplyVlanEdits(tree, edits, dialog, osInfo()), VlanOutcome::Done);
        EXPECT_NE(std::find(dialog.shown.begin(), dialog.shown.end(), str(config::sid::ReloadVlanDone)),
                  dialog.shown.end());
        EXPECT_EQ(vlan::VlanName(*tree.record(sales)), "SALES");
        AdapterTreeModel fresh;
        fillTree(fresh);
        std::vector<std::string> labels;
        for (TreeItemId v : vlan::VlanChildren(fresh, gigabitItem(fresh))) labels.push_back(fresh.item(v)->text);
        EXPECT_EQ(labels, (std::vector<std::string>{"Ops (VLAN ID : 7)", "SALES (VLAN ID : 5)"}));
    }
    ASSERT_TRUE(ChangeVlanCommand(tree, sales, 9, "Sale", host));

    AdapterTreeModel again;
    fillTree(again);
    std::vector<std::string> labels;
    for (TreeItemId v : vlan::VlanChildren(again, gigabitItem(again))) labels.push_back(again.item(v)->text);
    EXPECT_EQ(labels, (std::vector<std::string>{"Ops (VLAN ID : 7)", "Sale (VLAN ID : 9)"}));
    std::vector<std::uint8_t> ids;
    ASSERT_TRUE(reg::readBinary(platform().registry(), Hive::LocalMachine, kGigabitKey, "VLANIDList", ids));
    EXPECT_EQ(std::string(ids.begin(), ids.begin() + 8), "00070009");
}

// The tree's commands run one at a time: a second one started while the first works (its
// message boxes run the event loop) does nothing; the window's address watch rests meanwhile.
TEST(VlanCommands, OneAtATimeWithTheWatchResting) {
    TempMachine m("default");
    struct Window : IVlanCommandWindow {
        AdapterTreeModel model;
        std::vector<std::string> calls;
        bool nested = false;
        AdapterTreeModel& tree() override { return model; }
        bool editVlans(VlanEditList& list, const std::string&) override {
            calls.push_back("edit");
            return list.add(5, "Sales").empty();
        }
        std::optional<VlanProperties> editProperties(TreeItemId) override {
            calls.push_back("properties");
            return VlanProperties{9, "Sale"};
        }
        void setCommandBusy(bool busy) override {
            calls.push_back(busy ? "busy" : "idle");
            EXPECT_EQ(vlanCommandRunning(), busy);
            if (busy && !std::exchange(nested, true)) runAddRemoveVlan(*this, gigabitItem(model));
        }
        void connectHost(PlatformVlanHost& host) override {
            host.answerFor = [](const std::string&) { return std::optional<MbAnswer>(MbAnswer::Yes); };
        }
        void vlanItemsChanged() override { calls.push_back("changed"); }
    } w;
    fillTree(w.model);
    const TreeItemId adapter = gigabitItem(w.model);
    ASSERT_NE(adapter, NoItem);
    runAddRemoveVlan(w, adapter);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"edit", "busy", "changed", "idle"}));
    EXPECT_FALSE(vlanCommandRunning());
    EXPECT_EQ(storedIds(), std::vector<std::uint32_t>{5});

    // A VLAN item is no adapter: Add / Remove VLAN on it asks nothing.
    w.calls.clear();
    const auto vlans = vlan::VlanChildren(w.model, adapter);
    ASSERT_EQ(vlans.size(), 1u);
    runAddRemoveVlan(w, vlans.front());
    EXPECT_TRUE(w.calls.empty());
}

// Two programs adding a VLAN each at the same moment: whichever way they interleave, a
// program that says "added" has its VLAN, and removing both gives back the registry.
TEST(VlanConcurrency, TwoWritersAtOnceKeepEveryVlanTheyReport) {
    TempMachine m("default");
    ASSERT_EQ(runQoractl({"vlan", "add", kGigabit, "5", "Base"}), 0);
    const std::string before = registryDump(m);
    for (int round = 0; round < 6; ++round) {
        const pid_t a = startQoractl({"vlan", "add", kGigabit, "10", "A"});
        const pid_t b = startQoractl({"vlan", "add", kGigabit, "11", "B"});
        const int ra = exitCode(a), rb = exitCode(b);
        const auto ids = storedIds();
        auto has = [&](std::uint32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
        EXPECT_TRUE(ra != 0 || has(10)) << "round " << round;
        EXPECT_TRUE(rb != 0 || has(11)) << "round " << round;
        EXPECT_EQ(ra, 0) << "the lock waits long enough for one add";
        EXPECT_EQ(rb, 0);
        auto listed = DecodeVlanIdList(idList()), want = ids;
        std::sort(listed.begin(), listed.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(listed, want) << "the ID list names exactly the VLANs there are";
        runQoractl({"vlan", "remove", kGigabit, "10"});
        runQoractl({"vlan", "remove", kGigabit, "11"});
        EXPECT_EQ(registryDump(m), before) << "round " << round;
    }
}

// Links planted at the names of the state's files (by whoever could write there) are never
// written through, and every file and folder the commands leave is the user's alone.
TEST(StateFiles, PlantedLinksAreNeverFollowedAndEverythingStaysPrivate) {
    TempMachine m("default");
    TempDir elsewhere;
    const std::string victim = elsewhere.path() + "/theirs.txt";
    {
        const int fd = ::open(victim.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(fd, "untouched", 9), 9);
        ::close(fd);
        ::chmod(victim.c_str(), 0644);
    }
    const std::string holder = m.stateDir() + "/netcfg.holder";
    const std::string hardware = m.stateDir() + "/run/qorapkt-_6A3B0F21_7C41_4E55_9B1D_2F8C0A1E1001_.hw";
    const std::string oldTemp = m.stateDir() + "/state.json.tmp." + std::to_string(::getpid());
    ::unlink(hardware.c_str());
    for (const std::string& link : {holder, hardware, oldTemp}) ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    const mode_t old = ::umask(0);
    EXPECT_EQ(runQoractl({"vlan", "add", kGigabit, "9", "x"}), 0);
    EXPECT_EQ(runQoractl({"list"}), 0);
    ::umask(old);
    char text[16] = {};
    const int fd = ::open(victim.c_str(), O_RDONLY);
    ASSERT_EQ(::read(fd, text, sizeof text), 9);
    ::close(fd);
    EXPECT_STREQ(text, "untouched");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    for (const auto& e : std::filesystem::recursive_directory_iterator(m.stateDir())) {
        if (e.is_symlink() || e.is_socket()) continue;
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, e.is_directory() ? 0700u : 0600u) << e.path();
    }
}

// A VLAN name in the state holding escape sequences (written by anything but us) reaches the
// terminal escaped: it can neither retitle the window nor clear the screen.
TEST(StateFiles, TextFromTheStateReachesTheTerminalEscaped) {
    TempMachine m("default");
    TempDir wire;
    ASSERT_EQ(runQoractl({"vlan", "add", kGigabit, "9", "red"}), 0);
    m.context().state->modify([](nlohmann::json& s) {
        std::function<void(nlohmann::json&)> walk = [&](nlohmann::json& key) {
            for (auto& v : key["values"])
                if (v.value("name", "") == "VLANName")
                    v["string"] =
                        "red\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                        "1m";
            for (auto& k : key["keys"]) walk(k);
        };
        walk(s["registry"]["HKLM"]);
        return true;
    });
    const std::string shown = test::runQoractl("default", m.stateDir(), wire.path(), "vlan list");
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.find('\x07'), std::string::npos);
    EXPECT_EQ(shown.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(shown.find("red\\x1b]0;owned\\x07\\x1b[2J\\u009b1m"), std::string::npos) << shown;
}

// A writer holding the configuration lock makes a command wait its time, then fail with the
// holder's name, writing nothing.
TEST(VlanConcurrency, LockHeldElsewhereFailsClearlyWithoutWriting) {
    TempMachine m("default");
    m.machine().useClock(std::make_unique<test::ManualClock>(1000));
    ASSERT_EQ(InstallIntermediateDriver(), 0);
    AdapterTreeModel tree;
    fillTree(tree);
    const TreeItemId adapter = gigabitItem(tree);
    VlanEditList list(tree, adapter, 32);
    ASSERT_EQ(list.add(5, "Sales"), "");
    std::unique_ptr<INetCfgEngine> other;
    ASSERT_GE(platform().netConfig().obtain(true, "OtherTool", 0, other, nullptr), 0);
    const std::string before = registryDump(m);
    RecordingHost host(tree);
    EXPECT_EQ(ApplyVlanEdits(tree, list, host, osInfo()), VlanOutcome::Locked);
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_NE(host.asked[0].find("OtherTool"), std::string::npos) << host.asked[0];
    EXPECT_EQ(registryDump(m), before);
    other->releaseWriteLock();
    EXPECT_EQ(ApplyVlanEdits(tree, list, host, osInfo()), VlanOutcome::Done);
}

// kill -9 at every save of an add, a change and a remove: the machine reopened lists the
// adapter (a restart begun is finished), and the next VLAN command repairs what the run
// left, so that removing its VLAN gives back the registry as it was.
TEST(VlanWorkflow, KilledCommandsLeaveNothingTheNextCommandDoesNotRepair) {
    TempMachine m("default");
    ASSERT_EQ(runQoractl({"vlan", "add", kGigabit, "5", "Base"}), 0);
    const std::string base = registryDump(m);
    struct Case {
        std::vector<std::string> setup, command;
    } cases[] = {
        {{}, {"vlan", "add", kGigabit, "10", "A"}},
        {{"vlan", "add", kGigabit, "10", "A"}, {"vlan", "change", kGigabit, "10", "--id", "12", "--name", "Changed"}},
        {{"vlan", "add", kGigabit, "10", "A"}, {"vlan", "remove", kGigabit, "10"}},
    };
    int killed = 0;
    for (const auto& c : cases) {
        for (int saves = 1; saves < 20; ++saves) {
            if (!c.setup.empty()) ASSERT_EQ(runQoractl(c.setup), 0);
            const std::uint64_t start = generation(m);
            const pid_t pid = startQoractl(c.command);
            int status = 0;
            bool reaped = false, finished = false;
            const std::uint64_t target = start + static_cast<std::uint64_t>(saves);
            while (generation(m) < target)
                if (::waitpid(pid, &status, WNOHANG) != 0) {
                    reaped = true;
                    // Done before this many saves: the command has no later save to be killed at.
                    // Otherwise it only ran past the point between two looks (a busy machine).
                    finished = generation(m) < target;
                    break;
                }
            if (!reaped) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ++killed;
            }
            m.reopen();
            AdapterTreeModel tree;
            fillTree(tree);
            ASSERT_NE(gigabitItem(tree), NoItem) << c.command[1] << " killed after " << saves << " saves";
            runQoractl({"vlan", "remove", kGigabit, "10"});
            runQoractl({"vlan", "remove", kGigabit, "12"});
            EXPECT_EQ(registryDump(m), base) << c.command[1] << " killed after " << saves << " saves";
            EXPECT_EQ(storedIds(), std::vector<std::uint32_t>{5});
            if (finished) break;
        }
    }
    EXPECT_GE(killed, 6);
}

// What no journal names is never touched, whoever made it: a virtual adapter no binding
// names, an announcement no installation took, a binding to an adapter that is gone and an
// ID list that names VLANs the adapter does not carry all stay, and nothing is sent.
TEST(VlanRepair, LeavesWhatNoJournalNames) {
    TempMachine m("default");
    ASSERT_EQ(runQoractl({"vlan", "add", kGigabit, "5", "Base"}), 0);
    IRegistry& r = platform().registry();
    const std::string key = vlan::AdaptersKeyOf(kGigabit);
    {
        std::unique_ptr<INetCfgEngine> engine;
        ASSERT_GE(NetCfgObtain(true, kNetCfgClientName, engine, nullptr), 0);
        ASSERT_GE(engine->install(classguid::Net, kIntermediateMiniportId), 0);
        ASSERT_GE(engine->apply(), 0);
        NetCfgRelease(engine, true);
    }
    ASSERT_TRUE(vlan::AnnounceVlan(kGigabit, 77, "Half"));
    std::vector<std::string> bindings;
    ASSERT_TRUE(reg::readMultiString(r, Hive::LocalMachine, key, "UpperBindings", bindings));
    bindings.push_back("\\Device\\{0BADC0DE-0000-4000-8000-000000000001}");
    const auto value = reg::encodeMultiString(bindings);
    ASSERT_EQ(r.setValue(Hive::LocalMachine, key, "UpperBindings", REG_MULTI_SZ, value.data(),
                         static_cast<DWORD>(value.size())),
              err::Success);
    ASSERT_TRUE(vlan::WriteVlanIdList(kGigabit, {5, 21, 22}));
    const std::string before = registryDump(m);
    EXPECT_TRUE(RepairVlanState().empty());
    EXPECT_EQ(registryDump(m), before);
}

// A journal left by a killed command names what it was doing: each step is finished when it
// had taken effect, taken back when it had not, and said; the ID list follows the VLANs the
// adapter then carries; the journal goes.
TEST(VlanRepair, FinishesOrTakesBackWhatTheJournalNames) {
    TempMachine m("default");
    ASSERT_EQ(runQoractl({"vlan", "add", kGigabit, "5", "Base"}), 0);
    ASSERT_EQ(runQoractl({"vlan", "add", kGigabit, "10", "Ten"}), 0);
    ASSERT_EQ(runQoractl({"vlan", "add", kGigabit, "11", "Eleven"}), 0);
    IRegistry& r = platform().registry();
    const std::string key = vlan::AdaptersKeyOf(kGigabit);
    auto guidOf = [](std::uint32_t id) {
        for (const auto& v : vlan::ReadStoredVlans(kGigabit))
            if (v.id == id) return v.component.instanceGuid.toString();
        return std::string();
    };
    const std::string ten = guidOf(10), eleven = guidOf(11);
    ASSERT_FALSE(ten.empty());
    // Killed while: adding 77 (announced, not installed); adding 10 (made, list not written);
    // removing 11 (deinstalled, binding left); changing 5 to 6 "Six" (nothing written yet).
    ASSERT_TRUE(vlan::AnnounceVlan(kGigabit, 77, "Half"));
    ASSERT_TRUE(vlan::WriteVlanIdList(kGigabit, {5}));
    {
        std::unique_ptr<INetCfgEngine> engine;
        ASSERT_GE(NetCfgObtain(true, kNetCfgClientName, engine, nullptr), 0);
        ASSERT_GE(engine->deinstall(eleven), 0);
        ASSERT_GE(engine->apply(), 0);
        NetCfgRelease(engine, true);
    }
    VlanJournalRecord j{kGigabit, {}};
    auto step = [&](VlanJournalStep::Kind k, std::uint32_t id, const char* name, const std::string& guid) {
        VlanJournalStep st;
        st.kind = k, st.id = id, st.name = name, st.guid = guid;
        j.steps.push_back(st);
    };
    step(VlanJournalStep::Add, 77, "Half", "");
    step(VlanJournalStep::Add, 10, "Ten", ten);
    step(VlanJournalStep::Remove, 11, "Eleven", eleven);
    step(VlanJournalStep::Change, 6, "Six", guidOf(5));
    j.steps.back().oldId = 5, j.steps.back().oldName = "Base";
    ASSERT_TRUE(WriteVlanJournal(j));
    ASSERT_EQ(ReadVlanJournal()->steps.size(), 4u);

    const auto repairs = RepairVlanState();
    const std::string gigabit = "QORA GE1001 Gigabit Ethernet Adapter";
    EXPECT_EQ(repairs, (std::vector<std::string>{
                           "took back the unfinished addition of Half (VLAN ID : 77) to " + gigabit,
                           "finished adding Ten (VLAN ID : 10) to " + gigabit,
                           "finished removing Eleven (VLAN ID : 11) from " + gigabit,
                           "finished changing Base (VLAN ID : 5) on " + gigabit + " to Six (VLAN ID : 6)",
                       }));
    DWORD announced = 0;
    EXPECT_FALSE(reg::readDword(r, Hive::LocalMachine, key, "AddVLANID", announced));
    std::vector<std::string> bindings;
    ASSERT_TRUE(reg::readMultiString(r, Hive::LocalMachine, key, "UpperBindings", bindings));
    EXPECT_EQ(bindings.size(), 2u);
    EXPECT_EQ(storedIds(), (std::vector<std::uint32_t>{6, 10}));
    EXPECT_EQ(idList(), "00060010" + std::string(120, '0'));
    EXPECT_FALSE(ReadVlanJournal());
    EXPECT_TRUE(RepairVlanState().empty()) << "nothing left to repair";
}

// A tree that no longer shows what the machine holds is refreshed, not written from:
// "Change VLAN Properties" on a VLAN removed elsewhere writes no IDs of VLANs that are gone.
TEST(VlanWorkflow, StaleViewIsRefreshedInsteadOfWritten) {
    TempMachine m("default");
    ASSERT_EQ(runQoractl({"vlan", "add", kGigabit, "5", "Sales"}), 0);
    ASSERT_EQ(runQoractl({"vlan", "add", kGigabit, "6", "Eng"}), 0);
    AdapterTreeModel view;
    fillTree(view);
    const TreeItemId adapter = gigabitItem(view);
    ASSERT_EQ(vlan::CountVlans(view, adapter), 2);
    ASSERT_EQ(runQoractl({"vlan", "remove", kGigabit, "6"}), 0);  // another program
    const std::string before = registryDump(m);

    struct StaleHost : RecordingHost {
        using RecordingHost::RecordingHost;
        void refreshTree() override { ++refreshed; }
        int refreshed = 0;
    } host(view);
    TreeItemId eng = NoItem;
    for (TreeItemId v : vlan::VlanChildren(view, adapter))
        if (view.record(v)->vlanFlag == 6) eng = v;
    ASSERT_NE(eng, NoItem);
    EXPECT_EQ(ChangeVlanItem(view, eng, 7, "Eng2", host), VlanOutcome::Stale);
    EXPECT_EQ(RemoveVlanItem(view, eng, host, osInfo()), VlanOutcome::Stale);
    VlanEditList edits(view, adapter, 32);
    ASSERT_EQ(edits.add(8, "New"), "");
    EXPECT_EQ(ApplyVlanEdits(view, edits, host, osInfo()), VlanOutcome::Stale);
    EXPECT_EQ(host.refreshed, 3);
    EXPECT_EQ(std::count(host.asked.begin(), host.asked.end(), str(config::sid::StaleView)), 3);
    EXPECT_EQ(registryDump(m), before);
    EXPECT_EQ(idList(), "0005" + std::string(124, '0'));
}

// Input the registry cannot keep is refused with exit 2 before anything is written, and a
// value that fits is read back as written.
TEST(VlanWorkflow, TextTheRegistryCannotKeepIsRefusedBeforeWriting) {
    TempMachine m("default");
    ASSERT_EQ(runQoractl({"vlan", "add", kGigabit, "5", "Sales"}), 0);
    std::string e130;
    for (int i = 0; i < 130; ++i) e130 += "\xc3\xa9";
    const std::vector<std::vector<std::string>> refused = {
        {"vlan", "add", kGigabit, "9", "ok\xff"},
        {"vlan", "add", kGigabit, "9", e130},
        {"vlan", "add", kGigabit, "9", "two\nlines"},
        {"vlan", "change", kGigabit, "5", "--name", e130},
        {"vlan", "change", kGigabit, "5", "--name", "bad\xff"},
        {"vlan", "change", kGigabit, "5", "--id", "4095"},
        {"params", kGigabit, "set", "DriverTag", "\xff"},
        {"params", kGigabit, "set", "DriverTag", std::string(128, 'x')},
        {"params", kGigabit, "set", "DriverTag", "a\x01b"},
    };
    const std::uint64_t before = generation(m);
    for (const auto& args : refused) EXPECT_EQ(runQoractl(args), 2) << args[0] << " " << args.back().size();
    EXPECT_EQ(generation(m), before) << "nothing was written";
    ASSERT_EQ(runQoractl({"params", kGigabit, "set", "DriverTag", "\xc3\xa9t\xc3\xa9", "--no-restart"}), 0);
    std::string tag;
    EXPECT_TRUE(reg::readString(platform().registry(), Hive::LocalMachine, kGigabitKey, "DriverTag", tag, 128));
    EXPECT_EQ(tag, "\xc3\xa9t\xc3\xa9");
    // An edit parameter without a limit of its own still takes no more than is read back.
    ParamDescriptor unlimited;
    unlimited.kind = ParamDescriptor::Edit;
    unlimited.name = "Free";
    EXPECT_TRUE(CheckParamValue(unlimited, std::string(127, 'x')).value);
    EXPECT_EQ(CheckParamValue(unlimited, std::string(128, 'x')).error, str(config::sid::ValueTooLong));
}

// Without the intermediate driver nothing changes but the message.
TEST(VlanWorkflow, MissingIntermediateDriverStopsBeforeAnyChange) {
    TempMachine m("default");
    AdapterTreeModel tree;
    fillTree(tree);
    const TreeItemId adapter = gigabitItem(tree);
    VlanEditList list(tree, adapter, 32);
    ASSERT_EQ(list.add(5, "Sales"), "");
    struct NoDriverHost : RecordingHost {
        using RecordingHost::RecordingHost;
        bool intermediateInstalled() override { return false; }
        long installIntermediate() override { return 1; }
    } host(tree);
    const std::string before = registryDump(m);
    ApplyVlanEdits(tree, list, host, osInfo());
    EXPECT_EQ(host.shown, std::vector<std::string>{str(config::sid::InstallingDriver)});
    EXPECT_EQ(host.asked, std::vector<std::string>{str(config::sid::NoDriver)});
    EXPECT_TRUE(vlan::VlanChildren(tree, adapter).empty());
    EXPECT_EQ(registryDump(m), before);
}
