// The driver's self-test answer as the program reads it: names and results, the driver's
// verdict, and answers whose counts run past their bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adapter/driver/Ndis.h"
#include "diagnostics/DriverSelfTest.h"

using namespace qora::diag;
using namespace qora::ndis;

namespace {

std::vector<std::uint8_t> answer(std::uint32_t flags, std::uint32_t count,
                                 const std::vector<std::pair<std::string, std::uint64_t>>& items) {
    std::vector<std::uint8_t> b(8 + items.size() * (DriverSelfTestNameLength + 8), 0);
    std::memcpy(b.data(), &flags, 4);
    std::memcpy(b.data() + 4, &count, 4);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::uint8_t* at = b.data() + 8 + i * (DriverSelfTestNameLength + 8);
        std::memcpy(at, items[i].first.data(), std::min<std::size_t>(items[i].first.size(), DriverSelfTestNameLength));
        std::memcpy(at + DriverSelfTestNameLength, &items[i].second, 8);
    }
    return b;
}

}  // namespace

TEST(DriverSelfTest, AnswersReadOrRefused) {
    const std::string full(DriverSelfTestNameLength, 'n');  // a name filling its slot, no zero
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool readable, failed;
        std::size_t items;
    } cases[] = {
        {"online, passed", answer(0, 2, {{"Register test", 0}, {full, 0}}), true, false, 2},
        {"offline, failed by the driver", answer(3, 1, {{"Loopback test", 0}}), true, true, 1},
        {"a result nonzero", answer(1, 2, {{"Link test", 0}, {"EEPROM test", 5}}), true, true, 2},
        {"no tests", answer(0, 0, {}), true, false, 0},
        {"count past the bytes", answer(0, 3, {{"Link test", 0}}), false, false, 0},
        {"count beyond the most", answer(0, DriverSelfTestMaxItems + 1, {}), false, false, 0},
        {"shorter than its head", std::vector<std::uint8_t>(6, 0), false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriverSelfTestOutcome o;
        ASSERT_EQ(decodeDriverSelfTest(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), o), c.readable);
        if (!c.readable) continue;
        EXPECT_EQ(o.failed, c.failed);
        ASSERT_EQ(o.items.size(), c.items);
    }
    DriverSelfTestOutcome o;
    const auto b = answer(1, 2, {{"Register test", 0}, {full, 7}});
    ASSERT_TRUE(decodeDriverSelfTest(b.data(), static_cast<std::uint32_t>(b.size()), o));
    EXPECT_TRUE(o.offline);
    EXPECT_EQ(o.items[0].name, "Register test");
    EXPECT_EQ(o.items[1].name, full);
    EXPECT_EQ(o.items[1].result, 7u);
}
