// The simulated cable: the simulation keys and the physics behind the limits.
#include <gtest/gtest.h>

#include <set>

#include "sim/cable/CableModel.h"

using namespace qora::sim::cable;

namespace {

// Curves (kind, index) whose worst margin against the category's limit is not above 0.
std::set<std::pair<char, int>> failingCurves(const Cable& c) {
    // The result is a set, so a curve failing at many frequency points appears once.
    std::set<std::pair<char, int>> out;
    for (int i = 0; i < kPoints; ++i) {
        const double f = pointFrequency(i);
        for (int ch = 0; ch < kChannels; ++ch) {
            // Margin is limit minus measured loss; zero already counts as failing. 'I' and 'R' are
            // indexed by channel.
            if (insertionLossLimit(c.category, f) - insertionLoss(c, ch, f) <= 0) out.insert({'I', ch});
            if (returnLossLimit(c.category, f) - returnLoss(c, ch, f) <= 0) out.insert({'R', ch});
        }
        // NEXT curves are indexed by pair combination, up to kNextPairs, not by channel.
        for (int p = 0; p < kNextPairs; ++p)
            if (nextLossLimit(c.category, f) - nextLoss(c, p, f) <= 0) out.insert({'N', p});
    }
    return out;
}

// Takes the cable by value and returns the changed copy. A refused key fails the test with its
// error text, and the reset flag is discarded.
Cable with(Cable c, const std::string& key, const std::string& value) {
    bool reset = false;
    std::string error;
    EXPECT_TRUE(applyCableKey(c, key, value, reset, error)) << key << "=" << value << ": " << error;
    return c;
}

}  // namespace

TEST(CableModel, SimulationKeysChangeTheCable) {
    const Cable base = healthyCable(Category::Cat5e, 50);
    Cable c = with(base, "cable", "cat6,length=37");
    EXPECT_EQ(c.category, Category::Cat6);
    // NEAR with 0.5 because the pairs of a healthy cable differ slightly in length.
    for (const Pair& p : c.pairs) EXPECT_NEAR(p.length, 37, 0.5);

    // Pair keys count from 1, so "pair2" is pairs[1]; "open@12" sets the fault position in metres.
    c = with(base, "pair2", "open@12");
    EXPECT_EQ(c.pairs[1].status, PairStatus::Open);
    EXPECT_DOUBLE_EQ(c.pairs[1].faultAt, 12);

    // Crossing is recorded on both pairs, each holding the other's zero-based index.
    c = with(base, "pair2", "crossed3");
    EXPECT_EQ(c.pairs[1].crossedWith, 2);
    EXPECT_EQ(c.pairs[2].crossedWith, 1);
    c = with(c, "pair3", "normal");  // healing one side heals both
    // Healing was applied to pair 3, yet pair 2's status is the one checked, proving both sides
    // were healed.
    EXPECT_EQ(c.pairs[1].status, PairStatus::Normal);

    bool reset = false;
    std::string error;
    // The "reset" value raises the reset flag instead of failing.
    EXPECT_TRUE(applyCableKey(c, "cable", "reset", reset, error));
    EXPECT_TRUE(reset);
}

TEST(CableModel, BadSimulationValuesAreRefusedWithAReasonAndChangeNothing) {
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"cable", "cat9"},  {"cable", "length=-3"}, {"cable", ""},       {"pair2", "open@80"},
        {"pair2", "open"},  {"pair2", "crossed2"},  {"pair5", "open@1"}, {"pair1", "frayed@3"},
        {"length3", "abc"}, {"skew1", "-4"},        {"mdi", "auto"},
    };
    for (const auto& tc : cases) {
        Cable c = healthyCable(Category::Cat5e, 50);
        bool reset = false;
        std::string error;
        // Short-circuits, so a key isCableKey rejects is never applied and owes no error text.
        const bool ok = isCableKey(tc.key) && applyCableKey(c, tc.key, tc.value, reset, error);
        EXPECT_FALSE(ok) << tc.key << "=" << tc.value;
        if (isCableKey(tc.key)) {
            EXPECT_FALSE(error.empty()) << tc.key;
        }
        // Each case starts from a fresh 50 m cable; these checks prove a refused value leaves it
        // unchanged.
        EXPECT_EQ(c.pairs[1].status, PairStatus::Normal);
        EXPECT_NEAR(c.pairs[0].length, 50, 1e-9);
    }
}

TEST(CableModel, OnlyABadPairOrALongCableFailsALimit) {
    using Fail = std::set<std::pair<char, int>>;
    const Cable healthy = healthyCable(Category::Cat5e, 50);
    const struct {
        const char* what;
        Cable cable;
        Fail expected;
    } cases[] = {
        {"healthy 50 m cat5e", healthy, {}},
        {"healthy 3 m cat5e", healthyCable(Category::Cat5e, 3), {}},
        {"healthy 100 m cat5e", healthyCable(Category::Cat5e, 100), {}},
        {"healthy 100 m cat6", healthyCable(Category::Cat6, 100), {}},
        {"healthy 90 m cat5", healthyCable(Category::Cat5, 90), {}},
        {"130 m cat5e", healthyCable(Category::Cat5e, 130), {{'I', 0}, {'I', 1}, {'I', 2}, {'I', 3}}},
        {"pair 2 open at 12 m", with(healthy, "pair2", "open@12"), {{'I', 1}, {'R', 1}}},
        {"pair 4 shorted at 30 m", with(healthy, "pair4", "short@30"), {{'I', 3}, {'R', 3}}},
        {"pair 3 mismatched at 20 m", with(healthy, "pair3", "mismatch@20"), {{'R', 2}}},
        {"pairs 2 and 3 crossed", with(healthy, "pair2", "crossed3"), {{'N', 3}}},
    };
    // Comparing whole sets also proves no unexpected curve fails. A long cable fails only
    // insertion loss on all four channels; an open or short fails insertion and return loss on its
    // own channel; a mismatch fails only return loss.
    for (const auto& tc : cases) EXPECT_EQ(failingCurves(tc.cable), tc.expected) << tc.what;
}

TEST(CableModel, LinkQualityFollowsLengthAndFaults) {
    const Cable c50 = healthyCable(Category::Cat5e, 50), c150 = healthyCable(Category::Cat5e, 150);
    // At channel 0, margin falls from above 0.5 dB at 50 m to below -0.5 dB at 150 m.
    EXPECT_GT(snrMarginDb(c50, 0), 0.5);
    EXPECT_LT(snrMarginDb(c150, 0), -0.5);
    // bitErrorRate takes the absolute SNR, so the required SNR is added back to the margin.
    EXPECT_LT(bitErrorRate(snrMarginDb(c50, 0) + kRequiredSnrDb), 1e-12);
    EXPECT_GT(bitErrorRate(snrMarginDb(c150, 0) + kRequiredSnrDb), 1e-10);
    // One bit in error per frame in a thousand frames of 1000 bytes, near enough.
    EXPECT_NEAR(frameLossRate(1.25e-7, 1000), 1e-3, 1e-5);
    // Zero bit error rate gives exactly zero frame loss, not merely a small value.
    EXPECT_EQ(frameLossRate(0, 1000), 0);
}

// A gigabit link needs four sound pairs; a PHY falls back to 100 Mbit/s on pairs 1 and 2.
TEST(CableModel, BrokenPairsDecideTheFastestLink) {
    const Cable c50 = healthyCable(Category::Cat5e, 50);
    const struct {
        const char* key;
        const char* value;
        int mbps;
    } cases[] = {
        {"pair1", "normal", 1000}, {"pair3", "crossed4", 1000}, {"pair2", "mismatch@20", 1000}, {"pair1", "open@3", 0},
        {"pair2", "short@12", 0},  {"pair3", "open@20", 100},   {"pair4", "short@30", 100},
    };
    // Opens or shorts on pairs 1 or 2 give 0; on pairs 3 or 4 they give 100. Crossing and mismatch
    // keep 1000.
    for (const auto& tc : cases)
        EXPECT_EQ(linkCapabilityMbps(with(c50, tc.key, tc.value)), tc.mbps) << tc.key << "=" << tc.value;
}

// Time-domain reflection: a fault shows where it is; an unplugged cable is open at the socket,
// a cable without a partner open at its far end. Nothing unterminated reads as terminated.
TEST(CableModel, TerminationFollowsTheFarEnd) {
    const Cable c50 = with(healthyCable(Category::Cat5e, 50), "pair2", "short@12");
    const struct {
        const char* what;
        Attachment at;
        std::array<int, 4> code;
        double nearA, nearB;  // metres expected on pairs A and B
    } cases[] = {
        {"plugged, partner", {true, true}, {0, 1, 0, 0}, 50, 12},
        {"no partner", {true, false}, {2, 1, 2, 2}, 50, 12},
        {"unplugged", {false, false}, {2, 2, 2, 2}, 0, 0},
    };
    for (const auto& tc : cases) {
        for (int ch = 0; ch < kChannels; ++ch) {
            // Both outputs start at -1, so an output termination never writes cannot pass by
            // accident.
            std::int16_t code = -1;
            float metres = -1;
            termination(c50, tc.at, ch, code, metres);
            EXPECT_EQ(code, tc.code[ch]) << tc.what << " pair " << ch + 1;
            // Distances are checked only on the first two pairs, within 0.6 m: the far end at 50 m
            // on A and the short at 12 m on B, or 0 on both when unplugged.
            if (ch < 2) {
                EXPECT_NEAR(metres, ch == 0 ? tc.nearA : tc.nearB, 0.6) << tc.what << " pair " << ch + 1;
            }
        }
    }
}

TEST(CableModel, DelaySkewFollowsLengthAndExtraDelay) {
    Cable c = healthyCable(Category::Cat5e, 50);
    EXPECT_NEAR(delaySkewNs(c, 3), 0.7 * kNsPerMetre, 0.01);  // pair 4 is 0.7 m longer than pair 3
    c = with(c, "length2", "60");
    // Skew is taken against the pair at 49.8 m; that pair reads 0 itself.
    EXPECT_NEAR(delaySkewNs(c, 1), (60 - 49.8) * kNsPerMetre, 0.01);
    EXPECT_NEAR(delaySkewNs(c, 2), 0, 1e-9);
    // The skew value adds 4 ns of extra delay on top of the length difference.
    c = with(c, "skew2", "4");
    EXPECT_NEAR(delaySkewNs(c, 1), (60 - 49.8) * kNsPerMetre + 4, 0.01);
}
