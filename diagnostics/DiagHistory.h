#pragma once
// Every diagnostics run (page or qoractl) leaves one line in a history file in the
// machine's state folder. A damaged file is never cut short or overwritten: it is renamed
// aside and reported, and a fresh one is started.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qora::diag {

struct HistoryRecord {
    std::string time;     // UTC, ISO 8601
    std::string adapter;  // display name
    std::string service;
    std::uint32_t tests = 0;  // item mask
    bool continuous = false;
    int times = 0;
    int pass[4] = {};
    int fail[4] = {};
    double elapsed = 0;  // seconds
    bool stopped = false;
    std::vector<std::string> faults;  // rows that failed at least once
};

// <state folder>/diagnostics-history.jsonl
std::string historyPath();

struct HistoryLoad {
    std::vector<HistoryRecord> records;
    bool damaged = false;
    std::string message;  // set when damaged: where, and where the file went
};
// A missing file is an empty history. A damaged one is moved aside (records before the
// damage are still returned).
HistoryLoad loadHistory(const std::string& path);
// Appends one record; a damaged file is moved aside first (message tells). False when the
// file cannot be written.
bool appendHistory(const std::string& path, const HistoryRecord& record, std::string& message);

void printHistoryJson(std::ostream& out, const std::vector<HistoryRecord>& records);
void printHistoryCsv(std::ostream& out, const std::vector<HistoryRecord>& records);
void printHistoryText(std::ostream& out, const std::vector<HistoryRecord>& records);

// Names of the rows of an item mask, comma-separated ("mac,phy,loopback,cable").
std::string testsText(std::uint32_t mask);
// The mask of such a list; false on an unknown name.
bool parseTests(const std::string& text, std::uint32_t& mask);

}  // namespace qora::diag
