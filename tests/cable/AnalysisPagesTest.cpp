// The Link Analysis and Cable Analysis pages' logic on the simulated machine, measured
// through the stand-in libraries beside the test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "adapter/AdapterSession.h"
#include "adapter/NicRecord.h"
#include "adapter/QueryMode.h"
#include "adapter/driver/Ndis.h"
#include "cable/AnalysisMode.h"
#include "cable/AnalysisSummary.h"
#include "cable/CableAnalysisCore.h"
#include "cable/CableIds.h"
#include "cable/LinkAnalysisCore.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"
#include "sim/cable/CableModel.h"
#include "sim/qorapkt/FaultSwitches.h"
#include "sim/qorapkt/SimControls.h"
#include "tests/qorapkt/PktFixture.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using namespace qora::cable;

namespace {

// Service names of the default machine's gigabit and Fast Ethernet adapters, used to open sessions
// on them.
const char* kGigabit = "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}";
const char* kFastEthernet = "{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1002}";

// Records every message and wait-box text, counts summary and focus requests, and tracks whether a
// wait box is still open. Page changes are ignored.
struct FakeHost : IAnalysisHost {
    std::vector<std::string> messages, waitTexts;
    int summaries = 0, focus = 0;
    bool waitOpen = false;
    void message(const std::string& text, MbIcon) override { messages.push_back(text); }
    void openWaitBox(const std::string& text) override {
        waitOpen = true;
        waitTexts.push_back(text);
    }
    void closeWaitBox() override { waitOpen = false; }
    void pageChanged() override {}
    void focusBytesPerFrame() override { ++focus; }
    void showSummary() override { ++summaries; }
};

// Counts the entry points looked up, passing everything to the machine's loader.
struct CountingModules : IModules {
    std::map<std::string, int> lookups;
    ModuleHandle load(const std::string& n) override { return platform().modules().load(n); }
    void* getProc(ModuleHandle h, const std::string& n) override {
        ++lookups[n];
        return platform().modules().getProc(h, n);
    }
    bool free(ModuleHandle h) override { return platform().modules().free(h); }
    int refCount(const std::string& n) const override { return platform().modules().refCount(n); }
};

// The machine's loader without some entry points, or with one replaced.
struct PatchedModules : IModules {
    // Names found in this map bypass the platform loader. Names not in it are looked up normally.
    std::map<std::string, void*> patched;  // nullptr: the entry point is missing
    ModuleHandle load(const std::string& n) override { return platform().modules().load(n); }
    void* getProc(ModuleHandle h, const std::string& n) override {
        auto it = patched.find(n);
        return it != patched.end() ? it->second : platform().modules().getProc(h, n);
    }
    bool free(ModuleHandle h) override { return platform().modules().free(h); }
    int refCount(const std::string& n) const override { return platform().modules().refCount(n); }
};

// A per-channel length request that fails from channel C on, as a PHY that loses the echo.
using LengthFn = std::int32_t (*)(int, int, std::int32_t*, float*, float*);
// Must be set to the real entry before the patch is installed, because the replacement forwards
// channels 0 and 1 to it.
LengthFn g_realLength = nullptr;
std::int32_t lengthFailingFromChannelC(int phy, int channel, std::int32_t* max, float* c, float* metres) {
    // Channels 2 and 3 (C and D) return 9 without calling the real entry. Channels 0 and 1 still
    // measure.
    return channel >= 2 ? 9 : g_realLength(phy, channel, max, c, metres);
}

// A loader that finds nothing: the libraries are not beside the program.
struct NoModules : IModules {
    ModuleHandle load(const std::string&) override { return 0; }
    void* getProc(ModuleHandle, const std::string&) override { return nullptr; }
    bool free(ModuleHandle) override { return false; }
    int refCount(const std::string&) const override { return 0; }
};

// Each test gets a new default machine, record and host. TearDown closes the session and then
// checks that no path has left query mode on.
class AnalysisPages : public ::testing::Test {
protected:
    void openAdapter(const char* service) {
        record.kind = NicRecord::KindAdapter;
        NicRecord::setText(record.serviceName, service);
        ASSERT_EQ(AdapterSession::Open(record), 1);
    }
    void TearDown() override {
        AdapterSession::Close(record);
        EXPECT_FALSE(queryModeFlag()) << "query mode left on every path";
    }
    // As `qoractl sim` changes the running machine.
    void setCable(const std::string& key, const std::string& value) {
        pkt::AdapterEntry a;
        ASSERT_TRUE(pkt::findSimAdapter(kGigabit, a));
        // prepareCable returns a change, which is applied at once by the trailing call.
        pkt::prepareCable(a, {{key, value}})();
    }
    void simulate(pkt::SimChange (*prepare)(const pkt::AdapterEntry&, const std::string&), const std::string& value) {
        pkt::AdapterEntry a;
        ASSERT_TRUE(pkt::findSimAdapter(kGigabit, a));
        prepare(a, value)();
    }
    // Every row of the kind reads "not measured" with empty value cells.
    void expectNotMeasured(const CableAnalysisCore& cable, int k) {
        EXPECT_FALSE(cable.kindMeasured(k)) << k;
        for (int i = 0; i < curveCount(k); ++i) {
            const CurveResult& r = cable.state().results[k][i];
            EXPECT_FALSE(r.valid) << k << "/" << i;
            EXPECT_EQ(r.compliant, str(ids::kNotMeasured)) << k << "/" << i;
            // Concatenating margin, loss and frequency gives an empty string only when all three
            // cells are empty.
            EXPECT_EQ(r.margin + r.loss + r.frequency, "") << k << "/" << i;
        }
    }

    // A check stopped the analysis: every row of every kind is empty, all five cells, and the
    // page's status says why.
    void expectCleared(const CableAnalysisCore& cable, const std::string& why) {
        EXPECT_EQ(cable.state().status, why);
        EXPECT_FALSE(cable.state().combosEnabled);
        for (int k = 0; k < kKinds; ++k) {
            EXPECT_FALSE(cable.kindMeasured(k)) << k;
            for (int i = 0; i < curveCount(k); ++i) {
                const CurveResult& r = cable.state().results[k][i];
                EXPECT_FALSE(r.valid) << k << "/" << i;
                // All five cells of the row are concatenated, so a single non-empty cell fails the
                // check.
                EXPECT_EQ(r.pair + r.frequency + r.loss + r.margin + r.compliant, "") << k << "/" << i;
            }
        }
    }

    test::TempMachine machine{"default"};
    NicRecord record;
    FakeHost host;
};

}  // namespace

TEST(AnalysisPageRules, LampFollowsChannelAMargin) {
    const struct {
        float margin;
        Lamp lamp;
    } cases[] = {
        {0.5f, Lamp::Normal}, {0.51f, Lamp::Good}, {-0.5f, Lamp::Normal}, {-0.51f, Lamp::Poor}, {0, Lamp::Normal}};
    for (const auto& tc : cases) EXPECT_EQ(lampForMargin(tc.margin), tc.lamp) << tc.margin;
}

TEST(AnalysisPageRules, WorstMarginIsTheFirstSmallestDifference) {
    Curve limit{}, measured{};
    limit.fill(10);
    measured.fill(10);
    // With both curves equal to 10 everywhere, every point has margin 0, and the first index (0)
    // is reported.
    EXPECT_EQ(worstMargin(limit, measured).index, 0);  // equal everywhere: margin 0 at the first point
    EXPECT_EQ(worstMargin(limit, measured).value, 0.0f);
    // Points 40 and 90 both reach -3, i.e. 10 minus 13. Index 40 is chosen as the first of the
    // tied smallest.
    measured[40] = measured[90] = 13;
    const Margin m = worstMargin(limit, measured);
    EXPECT_EQ(m.index, 40);
    EXPECT_EQ(m.value, -3.0f);
}

TEST(AnalysisPageRules, ChannelCellColours) {
    LinkPageState s;
    s.channel[0][1] = "3.20(dB)";
    s.channel[1][1] = "0.00(dB)";
    s.channel[2][1] = "-1.5(dB)";
    // In column 2, the margin column, a positive margin, a zero or negative margin, and an empty
    // cell (row 3 was never set) each get their own colour. Zero shares the negative colour.
    EXPECT_EQ(channelCellColour(s, 0, 2), 0x00FF00u);
    EXPECT_EQ(channelCellColour(s, 1, 2), 0x0000FFu);
    EXPECT_EQ(channelCellColour(s, 2, 2), 0x0000FFu);
    EXPECT_EQ(channelCellColour(s, 3, 2), 0xFFFFFFu);  // empty
    EXPECT_EQ(channelCellColour(s, 0, 1), 0xFFFFFFu);
    // With termination code 2, column 1 takes the colour of a non-positive margin, as column 2
    // already does. Column 3 keeps the empty-cell colour.
    s.terminationCode = 2;  // open: length and margin columns turn red
    EXPECT_EQ(channelCellColour(s, 0, 1), 0x0000FFu);
    EXPECT_EQ(channelCellColour(s, 0, 2), 0x0000FFu);
    EXPECT_EQ(channelCellColour(s, 0, 3), 0xFFFFFFu);
    // After a termination run each row follows its own pair, not the last pair measured.
    s.terminationCode = 0;
    s.measured.termValid = true;
    s.measured.termCode = {0, 1, 0, 0};
    EXPECT_EQ(channelCellColour(s, 1, 1), 0x0000FFu);
    EXPECT_EQ(channelCellColour(s, 0, 1), 0xFFFFFFu);
}

TEST(AnalysisPageRules, WireMapSlotsAndPens) {
    // The eight label slots, top to bottom, show the pins of channels A to D: 1 2, 3 6, 4 5, 7 8.
    const int pinInSlot[8] = {1, 2, 3, 6, 4, 5, 7, 8};
    // Pins 1–8 map to slots in the order 1 2 3 6 4 5 7 8, so pin 3 is slot 3 and pin 6 is slot 4.
    for (int slot = 1; slot <= 8; ++slot) EXPECT_EQ(wireSlotOfPin(pinInSlot[slot - 1]), slot) << slot;
    for (int pin : {-1, 0, 9}) EXPECT_EQ(wireSlotOfPin(pin), 0) << pin;  // not drawn
    EXPECT_EQ(wireColourOfSlot(2), 0x000000u);
    EXPECT_EQ(wireColourOfSlot(3), 0x88CCE0u);
    EXPECT_EQ(wireColourOfSlot(6), 0xFFFFFFu);
    EXPECT_EQ(wireColourOfSlot(7), 0x000080u);
}

TEST_F(AnalysisPages, HealthyCableMeetsEveryLimit) {
    openAdapter(kGigabit);
    LinkAnalysisCore link(record, host);
    CableAnalysisCore cable(record, host);
    // The pages are linked both ways before summary(), which must then show exactly one summary,
    // produce no message, and close its wait box.
    link.setPeer(&cable);
    cable.setPeer(&link);
    link.summary();
    EXPECT_EQ(host.messages, std::vector<std::string>{});
    EXPECT_EQ(host.summaries, 1);
    EXPECT_FALSE(host.waitOpen);

    const LinkMeasurements& m = link.state().measured;
    ASSERT_TRUE(m.linkUp);
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_TRUE(m.lengthValid[ch]);
        EXPECT_NEAR(m.length[ch], 50.0, 1.0) << ch;
        EXPECT_GT(m.snrMargin[ch], 0.5f);
    }
    EXPECT_NEAR(link.state().measured.estimatedLength, 50.0, 1.0);
    EXPECT_EQ(link.state().lamp, Lamp::Good);
    // Each rate in its own row.
    EXPECT_DOUBLE_EQ(std::atof(link.state().quality[0].c_str()), std::atof(format("%g", m.bitErrorRate).c_str()));
    EXPECT_DOUBLE_EQ(std::atof(link.state().quality[1].c_str()), std::atof(format("%g", m.frameLossRate).c_str()));
    EXPECT_GT(m.frameLossRate, m.bitErrorRate);

    for (int k = 0; k < kKinds; ++k)
        for (int i = 0; i < curveCount(k); ++i) {
            const CurveResult& r = cable.state().results[k][i];
            EXPECT_TRUE(r.valid);
            EXPECT_EQ(r.compliant, str(ids::kYes)) << k << "/" << i << " margin " << r.margin;
        }
    const auto& kept = analysisSummary();
    EXPECT_GT(kept.minCableLossMargin, 0);
    EXPECT_GT(kept.minReturnLossMargin, 0);
    EXPECT_GT(kept.minNextLossMargin, 0);
    // The kept summary formats the rates with "%.2lg", so rows 0 and 1 must match that exact text.
    EXPECT_EQ(linkDiagnosticRows(kept)[0].value, format("%.2lg", m.bitErrorRate));
    EXPECT_EQ(linkDiagnosticRows(kept)[1].value, format("%.2lg", m.frameLossRate));
}

TEST_F(AnalysisPages, OpenPairOnPairTwoTakesTheLinkDownAndShowsWhere) {
    // The fault is set before the session opens. An open on pair 2 at 12 m then shows as channel B
    // (index 1) reading open at 12.00 m, while A, C and D read terminated.
    setCable("pair2", "open@12");
    openAdapter(kGigabit);
    LinkAnalysisCore link(record, host);
    CableAnalysisCore cable(record, host);
    link.refresh();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], str(ids::kLinkDown) + "\n\n" + str(ids::kClickForTermination));
    const LinkPageState& s = link.state();
    EXPECT_TRUE(s.terminationHeaders);
    EXPECT_EQ(s.channel[1][0], str(ids::kOpen));
    EXPECT_EQ(s.channel[1][1], "12.00(m)");
    for (int ch : {0, 2, 3}) EXPECT_EQ(s.channel[ch][0], str(ids::kTerminated)) << ch;
    EXPECT_EQ(host.waitTexts.back(), str(ids::kLinkAnalysis) + "\r\n" + str(ids::kTerminationStatus));

    // Without a gigabit link no loss is measured, and nothing reads as compliant.
    host.messages.clear();
    cable.analyseAllKinds();
    // The messages were cleared after refresh(), so these three come from analyseAllKinds alone.
    EXPECT_EQ(host.messages, std::vector<std::string>(3, str(ids::kNeedGigabitLink)));
    expectCleared(cable, str(ids::kNeedGigabitLink));
    for (const SummaryRow& r : cableDiagnosticRows(analysisSummary())) EXPECT_FALSE(r.measured) << r.labelId;
}

// Each fault fails what a real link would: a broken pair 3 or 4 leaves a 100 Mbit/s link (no
// gigabit measurements), a mismatch keeps the gigabit link and fails only that pair's return loss.
TEST_F(AnalysisPages, PairFaultsFailWhatARealLinkWould) {
    const struct {
        const char* key;
        const char* value;
        bool gigabit;
        std::set<std::pair<int, int>> failing;  // (kind, curve) reading "No"
    } cases[] = {
        {"pair4", "short@30", false, {}},
        {"pair3", "open@20", false, {}},
        {"pair3", "mismatch@20", true, {{1, 2}}},
        {"pair2", "crossed3", true, {{2, 3}}},
    };
    openAdapter(kGigabit);
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.key) + "=" + tc.value);
        // The cable is reset before each case so that faults set by earlier rows do not build up
        // on the same machine.
        setCable("cable", "reset");
        setCable(tc.key, tc.value);
        LinkAnalysisCore link(record, host);
        CableAnalysisCore cable(record, host);
        host.messages.clear();
        link.refresh();
        cable.analyseAllKinds();
        EXPECT_EQ(gigabitLinkUp(), tc.gigabit);
        if (!tc.gigabit) {
            // The messages are cleared before refresh(), so the four messages are one from
            // refresh() and three from analyseAllKinds.
            EXPECT_EQ(host.messages, std::vector<std::string>(4, str(ids::kNeedGigabitLink)));
            std::uint32_t speed = 0;
            // OID_GEN_LINK_SPEED counts in units of 100 bit/s, so 1000000 is 100 Mbit/s.
            EXPECT_EQ(AdapterSession::QueryDword(ndis::OID_GEN_LINK_SPEED, speed), 0u);
            EXPECT_EQ(speed, 1000000u) << "100 Mbit/s on pairs 1 and 2";
            expectCleared(cable, str(ids::kNeedGigabitLink));
            continue;
        }
        for (int k = 0; k < kKinds; ++k)
            for (int i = 0; i < curveCount(k); ++i)
                EXPECT_EQ(cable.state().results[k][i].compliant, str(tc.failing.count({k, i}) ? ids::kNo : ids::kYes))
                    << k << "/" << i;
    }
}

// Unplugged or without a partner, no pair is terminated.
TEST_F(AnalysisPages, UnpluggedOrPartnerlessPairsReadOpen) {
    const struct {
        pkt::SimChange (*prepare)(const pkt::AdapterEntry&, const std::string&);
        const char* value;
        float nearMetres;
    } cases[] = {
        {pkt::prepareLink, "down", 0.3f},
        {pkt::prepareFault, "link-down", 0.3f},
        {pkt::preparePartner, "absent", 50.0f},
    };
    openAdapter(kGigabit);
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.value);
        simulate(tc.prepare, tc.value);
        LinkAnalysisCore link(record, host);
        link.refresh();
        const LinkMeasurements& m = link.state().measured;
        ASSERT_TRUE(m.termValid);
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(link.state().channel[ch][0], str(ids::kOpen)) << ch;
            // With the link down, each pair reads open near 0.3 m. With the partner absent, the
            // open shows near 50 m.
            EXPECT_NEAR(m.termMetres[ch], tc.nearMetres, 1.0) << ch;
        }
        // Link, partner and fault are restored after each case because all cases share one session
        // and one machine.
        simulate(pkt::prepareLink, "up");
        simulate(pkt::preparePartner, "present");
        simulate(pkt::prepareFault, "none");
    }
}

// A kind whose curves or limit this analysis did not obtain is "not measured", never "Yes",
// and stays out of the summary.
TEST_F(AnalysisPages, NothingUnmeasuredReadsAsCompliant) {
    openAdapter(kGigabit);
    {
        PatchedModules modules;
        // With the return-loss limit entry missing, only kind 1 is not measured. Kind 0 still
        // measures and reads Yes, and summary row 1 reads "not measured".
        modules.patched["_VeriPHY_GetReturnLossStandard@12"] = nullptr;
        CableLibraries libs(&modules);
        CableAnalysisCore cable(record, host, libs);
        cable.analyseAllKinds();
        expectNotMeasured(cable, 1);
        EXPECT_TRUE(cable.kindMeasured(0));
        EXPECT_EQ(cable.state().results[0][0].compliant, str(ids::kYes));
        const auto rows = cableDiagnosticRows(analysisSummary());
        EXPECT_TRUE(rows[0].measured);
        EXPECT_FALSE(rows[1].measured);
        EXPECT_EQ(rows[1].value, str(ids::kNotMeasured));
    }
    {
        // A second analysis that fails does not keep the first one's results.
        CableAnalysisCore cable(record, host);
        cable.analyseAllKinds();
        EXPECT_TRUE(cable.kindMeasured(2));
        // The refused query mode is set between two analyses. The second analysis must therefore
        // leave every kind, and every cable and link summary row, not measured.
        simulate(pkt::prepareFault, "query-mode-refused");
        LinkAnalysisCore link(record, host);
        link.refresh();
        cable.analyseAllKinds();
        for (int k = 0; k < kKinds; ++k) expectNotMeasured(cable, k);
        for (const auto& rows : {cableDiagnosticRows(analysisSummary()), linkDiagnosticRows(analysisSummary())})
            for (const SummaryRow& r : rows) EXPECT_EQ(r.value, str(ids::kNotMeasured)) << r.labelId;
        simulate(pkt::prepareFault, "none");
    }
}

// Lengths measured on channels A and B only: no estimate averaged with zeros.
TEST_F(AnalysisPages, LengthEstimateNeedsEveryChannel) {
    openAdapter(kGigabit);
    PatchedModules modules;
    CableLibraries libs(&modules);
    LinkAnalysisCore link(record, host, libs);
    ASSERT_TRUE(libs.loaded(Library::VeriPhy));
    // The real entry is fetched through the patched loader before the patch is installed, so
    // getProc still returns the real function.
    g_realLength =
        reinterpret_cast<LengthFn>(libs.entry(Library::VeriPhy, "_VeriPHY_GetCableLength1000BTByChannel@20"));
    ASSERT_NE(g_realLength, nullptr);
    modules.patched["_VeriPHY_GetCableLength1000BTByChannel@20"] = reinterpret_cast<void*>(&lengthFailingFromChannelC);
    link.refresh();
    const LinkPageState& s = link.state();
    // Channel B measures but channel C does not. With no estimate, the estimate cell and channel
    // A's skew cell are empty, summary row 2 reads "not measured", and exactly one error message
    // is shown.
    EXPECT_TRUE(s.measured.lengthValid[1]);
    EXPECT_FALSE(s.measured.lengthValid[2]);
    EXPECT_FALSE(s.measured.estimatedValid);
    EXPECT_EQ(s.estimated, "");
    EXPECT_EQ(s.channel[0][2], "") << "no skew without the estimate";
    EXPECT_EQ(linkDiagnosticRows(analysisSummary())[2].value, str(ids::kNotMeasured));
    EXPECT_EQ(host.messages, std::vector<std::string>{str(ids::kErrLengthByChannel)});
}

TEST_F(AnalysisPages, LimitCurvesAreFetchedOncePerPage) {
    openAdapter(kGigabit);
    CountingModules modules;
    CableLibraries libs(&modules);
    CableAnalysisCore cable(record, host, libs);
    // Across two refreshes, the limit entry is looked up only once, while the per-channel loss
    // entry is looked up 8 times in all.
    cable.refresh();
    cable.refresh();
    EXPECT_EQ(modules.lookups["_VeriPHY_GetCableLossStandard@12"], 1);
    EXPECT_EQ(modules.lookups["_VeriPHY_GetCableLossByChannel@20"], 8);
    EXPECT_EQ(host.messages, std::vector<std::string>{});
}

TEST_F(AnalysisPages, WithoutTheLibrariesEveryEntrySaysSoAndLeavesQueryMode) {
    openAdapter(kGigabit);
    NoModules modules;
    CableLibraries libs(&modules);
    LinkAnalysisCore link(record, host, libs);
    CableAnalysisCore cable(record, host, libs);
    link.setPeer(&cable);
    cable.setPeer(&link);
    const std::string expected = str(ids::kErrorLoad) + " SMIRW.dll";
    // The unary + turns each capture-less lambda into a plain function pointer, giving the braced
    // list one element type.
    for (auto run : {+[](LinkAnalysisCore&l, CableAnalysisCore&) { l.refresh(); },
                     +[](LinkAnalysisCore&l, CableAnalysisCore&) { l.summary(); },
                     +[](LinkAnalysisCore&, CableAnalysisCore&c) { c.refresh(); },
                     +[](LinkAnalysisCore&, CableAnalysisCore&c) { c.summary(); }}) {
        host.messages.clear();
        run(link, cable);
        // Each of the four entry points reports the load failure exactly once, naming SMIRW.dll.
        // It leaves query mode off, shows no summary, and leaves the combo boxes disabled.
        EXPECT_EQ(host.messages, std::vector<std::string>{expected});
        EXPECT_FALSE(queryModeFlag());
    }
    EXPECT_EQ(host.summaries, 0);
    EXPECT_FALSE(cable.state().combosEnabled);
}

TEST_F(AnalysisPages, AdapterWithoutGigabitCapabilityIsRefused) {
    openAdapter(kFastEthernet);
    LinkAnalysisCore link(record, host);
    // refresh() returns false for an adapter that is not gigabit-capable and shows only the
    // incompatibility message.
    EXPECT_FALSE(link.refresh());
    EXPECT_EQ(host.messages, std::vector<std::string>{str(ids::kIncompatible)});
}

TEST_F(AnalysisPages, EmptyBytesPerFrameIsResetWithAMessage) {
    openAdapter(kGigabit);
    LinkAnalysisCore link(record, host);
    // Non-digit characters are dropped, so "12a34" becomes "1234" with no message. An empty value
    // is reset to "1000", produces one range message and moves the focus back once.
    link.onBytesPerFrameChanged("12a34");
    EXPECT_EQ(link.state().bytesPerFrame, "1234");
    link.onBytesPerFrameChanged("");
    EXPECT_EQ(link.state().bytesPerFrame, "1000");
    EXPECT_EQ(host.messages, std::vector<std::string>{str(ids::kBytesPerFrameRange)});
    EXPECT_EQ(host.focus, 1);
}

TEST(AnalysisCapability, MaximumSpeedOrDriverNameDecides) {
    using nlohmann::json;
    const struct {
        const char* service;
        json hardware;
        bool capable;
    } cases[] = {
        {"GIGA", {{"maxLinkSpeed", 10000000}, {"driverName", "XYZ"}}, true},
        {"FAST", {{"maxLinkSpeed", 1000000}, {"driverName", "FET5 Fast"}}, false},
        // The adapter list's top value, from a driver of the gigabit family.
        {"LISTED", {{"maxLinkSpeed", 1000000}, {"driverName", "GET5 Gigabit"}}, true},
        {"NAMEONLY", {{"driverName", "get5 gigabit"}}, true},
        {"FETNAME", {{"driverName", "FET5"}}, false},
        {"REFUSES", {{"maxLinkSpeed", "unsupported"}, {"driverName", "GET5"}}, false},
    };
    json adapters = json::array();
    for (const auto& tc : cases) adapters.push_back(test::pktAdapter(tc.service, tc.hardware));
    // One machine holds every case's adapter. Each case opens and closes its own record, so the
    // sessions do not overlap.
    test::PktMachine machine(test::pktProfile(adapters));
    for (const auto& tc : cases) {
        NicRecord record;
        record.kind = NicRecord::KindAdapter;
        NicRecord::setText(record.serviceName, tc.service);
        ASSERT_EQ(AdapterSession::Open(record), 1) << tc.service;
        EXPECT_EQ(gigabitCapable(), tc.capable) << tc.service;
        AdapterSession::Close(record);
    }
}
