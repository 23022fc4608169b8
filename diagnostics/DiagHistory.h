#pragma once
// Every diagnostics run (page or qoractl) leaves one line in a history file in the
// machine's state folder. Readers skip a line they cannot read and say so; they never move
// or change the file. Only a writer repairs: it sets the damaged file aside untouched and
// starts a new one that carries the readable records over.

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
    std::vector<std::string> faults;        // rows that failed at least once
    std::vector<std::string> notSupported;  // rows the adapter could not run, by their --tests names
    std::string refused;                    // why the adapter refused the run (nothing was tested); empty when it ran
};

// <state folder>/diagnostics-history.jsonl
std::string historyPath();

struct HistoryLoad {
    std::vector<HistoryRecord> records;  // every readable record, damaged lines or not
    bool damaged = false;                // some line could not be read
    int badLines = 0;
    std::string message;        // set when damaged: which lines were skipped and why
    bool unterminated = false;  // the last line has no line break (an append would join it)
};
// A missing file is an empty history. Unreadable lines are skipped and reported; the file
// is left as it is.
HistoryLoad loadHistory(const std::string& path);
// Appends one record. A damaged file is first set aside as it is and replaced by one with
// its readable records (message tells). False when the file cannot be written.
bool appendHistory(const std::string& path, const HistoryRecord& record, std::string& message);

void printHistoryJson(std::ostream& out, const std::vector<HistoryRecord>& records);
void printHistoryCsv(std::ostream& out, const std::vector<HistoryRecord>& records);
void printHistoryText(std::ostream& out, const std::vector<HistoryRecord>& records);

// Names of the rows of an item mask, comma-separated ("mac,phy,loopback,cable").
std::string testsText(std::uint32_t mask);
// The mask of such a list; false on an unknown name.
bool parseTests(const std::string& text, std::uint32_t& mask);

}  // namespace qora::diag
