// The run history: records, output forms, and damaged files set aside whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/DiagHistory.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qora::diag;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

HistoryRecord sample(const std::string& adapter) {
    HistoryRecord r;
    r.time = "2026-01-02T03:04:05Z";
    r.adapter = adapter;
    r.service = "{SVC}";
    r.tests = 0x0D;
    r.times = 3;
    r.pass[0] = 3;
    r.fail[2] = 3;
    r.faults = {"Loopback"};
    return r;
}

TEST(DiagHistory, RecordsRoundTripAndPrint) {
    qora::test::TempDir dir;
    const std::string path = dir.path() + "/h.jsonl";
    std::string message;
    ASSERT_TRUE(appendHistory(path, sample("A, \"quoted\""), message));
    ASSERT_TRUE(appendHistory(path, sample("B"), message));
    EXPECT_TRUE(message.empty());
    const HistoryLoad h = loadHistory(path);
    ASSERT_FALSE(h.damaged);
    ASSERT_EQ(h.records.size(), 2u);
    EXPECT_EQ(h.records[0].adapter, "A, \"quoted\"");
    EXPECT_EQ(h.records[1].tests, 0x0Du);
    EXPECT_EQ(h.records[1].fail[2], 3);
    std::ostringstream csv;
    printHistoryCsv(csv, h.records);
    EXPECT_NE(csv.str().find("\"A, \"\"quoted\"\"\",\"{SVC}\",\"mac,loopback,cable\",0,3,3,0,0,0,0,3,0,0"),
              std::string::npos)
        << csv.str();
    EXPECT_TRUE(loadHistory(dir.path() + "/missing.jsonl").records.empty());
}

TEST(DiagHistory, DamagedFileIsSetAsideWholeAndReported) {
    const struct {
        const char* what;
        const char* tail;
        int line;
    } cases[] = {
        {"garbage line", "{broken\n", 3},
        {"record cut short", "{\"time\":\"x\"", 3},
        {"wrong field type",
         R"({"time":1,"adapter":"a"})"
         "\n",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qora::test::TempDir dir;
        const std::string path = dir.path() + "/h.jsonl";
        std::string message;
        appendHistory(path, sample("A"), message);
        appendHistory(path, sample("B"), message);
        std::ofstream(path, std::ios::app) << c.tail;
        const std::string before = readAll(path);

        const HistoryLoad h = loadHistory(path);
        EXPECT_TRUE(h.damaged);
        EXPECT_EQ(h.records.size(), 2u);
        EXPECT_NE(h.message.find("line " + std::to_string(c.line)), std::string::npos) << h.message;
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(readAll(path + ".damaged-1"), before) << "set aside byte for byte";

        // The next run starts a fresh file.
        ASSERT_TRUE(appendHistory(path, sample("C"), message));
        EXPECT_TRUE(message.empty());
        EXPECT_EQ(loadHistory(path).records.size(), 1u);
    }
}

TEST(DiagHistory, TestNames) {
    const struct {
        const char* text;
        bool ok;
        std::uint32_t mask;
    } cases[] = {{"mac,phy,loopback,cable", true, 0x0F},
                 {"cable,mac", true, 0x09},
                 {"loopback", true, 0x04},
                 {"mac,,phy", true, 0x03},
                 {"mac,disk", false, 0},
                 {"MAC", false, 0}};
    for (const auto& c : cases) {
        std::uint32_t mask = 0xFF;
        EXPECT_EQ(parseTests(c.text, mask), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(mask, c.mask) << c.text;
        }
    }
    EXPECT_EQ(testsText(0x0A), "phy,cable");
}

}  // namespace
