// The run history: records, output forms, damaged lines skipped by readers and repaired by writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "diagnostics/DiagHistory.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qora::diag;

// Reads in binary so byte-for-byte comparisons see every byte, including line breaks.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// By the name table in TestNames, tests 0x0D is 1+4+8, that is mac, loopback and cable.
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
    // The comma and quotes in the adapter name exercise escaping both in the stored line and in
    // the CSV output.
    ASSERT_TRUE(appendHistory(path, sample("A, \"quoted\""), message));
    ASSERT_TRUE(appendHistory(path, sample("B"), message));
    // The message stays empty when an append had nothing to repair.
    EXPECT_TRUE(message.empty());
    const HistoryLoad h = loadHistory(path);
    ASSERT_FALSE(h.damaged);
    ASSERT_EQ(h.records.size(), 2u);
    EXPECT_EQ(h.records[0].adapter, "A, \"quoted\"");
    EXPECT_EQ(h.records[1].tests, 0x0Du);
    EXPECT_EQ(h.records[1].fail[2], 3);
    std::ostringstream csv;
    printHistoryCsv(csv, h.records);
    // The CSV wraps the adapter name in quotes and doubles its inner quotes, and it writes tests
    // as the comma-joined names.
    EXPECT_NE(csv.str().find("\"A, \"\"quoted\"\"\",\"{SVC}\",\"mac,loopback,cable\",0,3,3,0,0,0,0,3,0,0"),
              std::string::npos)
        << csv.str();
    // A missing file loads as an empty history rather than an error.
    EXPECT_TRUE(loadHistory(dir.path() + "/missing.jsonl").records.empty());
}

TEST(DiagHistory, ReadersSkipBadLinesAndOnlyAWriterSetsTheFileAside) {
    const struct {
        const char* what;
        // The line field is the 1-based line the reader must report: 2 for a line between A and B,
        // 3 after both. The cut-short record also lacks its line break.
        const char* bad;  // written between records A and B, or after them when last
        bool last;
        int line;
    } cases[] = {
        {"garbage line", "{broken\n", false, 2},
        {"wrong field type", "{\"time\":1,\"adapter\":\"a\"}\n", false, 2},
        {"binary bytes", "\xff\xfe\x01\n", false, 2},
        {"record cut short by a killed writer", "{\"time\":\"x\"", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qora::test::TempDir dir;
        const std::string path = dir.path() + "/h.jsonl";
        std::string message;
        appendHistory(path, sample("A"), message);
        const std::string lineA = readAll(path);
        appendHistory(path, sample("B"), message);
        const std::string lineB = readAll(path).substr(lineA.size());
        // The file is rewritten from A's and B's exact bytes with the bad line spliced in.
        std::ofstream(path, std::ios::trunc | std::ios::binary)
            << (c.last ? lineA + lineB + c.bad : lineA + c.bad + lineB);
        const std::string before = readAll(path);

        // Reading (as diag --history does) skips the line, reports it and changes nothing.
        for (int i = 0; i < 2; ++i) {
            const HistoryLoad h = loadHistory(path);
            EXPECT_TRUE(h.damaged);
            EXPECT_EQ(h.badLines, 1);
            ASSERT_EQ(h.records.size(), 2u);
            EXPECT_EQ(h.records[1].adapter, "B");
            EXPECT_NE(h.message.find("line " + std::to_string(c.line)), std::string::npos) << h.message;
        }
        EXPECT_EQ(readAll(path), before);
        EXPECT_FALSE(std::filesystem::exists(path + ".damaged-1"));

        // The next run sets the file aside byte for byte and carries the good records over.
        ASSERT_TRUE(appendHistory(path, sample("C"), message));
        EXPECT_NE(message.find(".damaged-1"), std::string::npos) << message;
        EXPECT_EQ(readAll(path + ".damaged-1"), before);
        const HistoryLoad after = loadHistory(path);
        EXPECT_FALSE(after.damaged);
        ASSERT_EQ(after.records.size(), 3u);
        EXPECT_EQ(after.records[0].adapter + after.records[1].adapter + after.records[2].adapter, "ABC");
    }
}

TEST(DiagHistory, WritersAtOnceLoseNoRecordWhileOthersRepair) {
    qora::test::TempDir dir;
    const std::string path = dir.path() + "/h.jsonl";
    std::string message;
    appendHistory(path, sample("A"), message);
    // Each writer damages the file before its record, so that repairs run all the time.
    constexpr int kEach = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&path, w] {
            for (int i = 0; i < kEach; ++i) {
                std::ofstream(path, std::ios::app | std::ios::binary) << "{broken\n";
                std::string m;
                appendHistory(path, sample("W" + std::to_string(w)), m);
            }
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(loadHistory(path).records.size(), 1u + 3 * kEach);
}

TEST(DiagHistory, WholeLastRecordWithoutLineBreakIsKeptAndEndedBeforeTheNext) {
    qora::test::TempDir dir;
    const std::string path = dir.path() + "/h.jsonl";
    std::string message;
    appendHistory(path, sample("A"), message);
    std::string text = readAll(path);
    // This drops only the final line break, which leaves a complete record with no ending.
    text.pop_back();  // a writer stopped before the line break
    std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
    EXPECT_FALSE(loadHistory(path).damaged);
    ASSERT_TRUE(appendHistory(path, sample("B"), message));
    // An empty message shows no set-aside happened: a line break is added before B, and A is kept.
    EXPECT_TRUE(message.empty()) << message;
    const HistoryLoad h = loadHistory(path);
    EXPECT_FALSE(h.damaged);
    EXPECT_EQ(h.records.size(), 2u);
}

TEST(DiagHistory, RefusedRunKeepsItsReason) {
    qora::test::TempDir dir;
    const std::string path = dir.path() + "/h.jsonl";
    HistoryRecord r = sample("A");
    r.refused = "StartQueryMode() return error code: c0000001";
    std::string message;
    ASSERT_TRUE(appendHistory(path, r, message));
    const HistoryLoad h = loadHistory(path);
    ASSERT_EQ(h.records.size(), 1u);
    EXPECT_EQ(h.records[0].refused, r.refused);
    std::ostringstream text;
    // A refused run prints as "not run:" followed by its reason.
    printHistoryText(text, h.records);
    EXPECT_NE(text.str().find("not run: StartQueryMode() return error code: c0000001"), std::string::npos)
        << text.str();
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
        // The mask is preset to 0xFF and only checked on success.
        std::uint32_t mask = 0xFF;
        EXPECT_EQ(parseTests(c.text, mask), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(mask, c.mask) << c.text;
        }
    }
    // 0x0A is 2+8, printed as phy then cable.
    EXPECT_EQ(testsText(0x0A), "phy,cable");
}

}  // namespace
