#pragma once
// The last cable analysis and the last echo test of each adapter, kept per service in the
// user's state folder so that qoractl metrics can report them later. Values that were not
// measured are absent, never zero. A damaged file is reported and replaced by the next write.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qora {

struct LastCable {
    double time = 0;                             // seconds since the epoch
    std::map<std::string, double> snrMarginDb;   // by channel ("A".."D"), measured ones only
    std::map<std::string, double> lossMarginDb;  // by loss kind: the smallest margin over its pairs
};

struct LastEcho {
    double time = 0;
    std::optional<double> roundTripMedianSeconds;  // absent when no frame came back
    std::uint64_t sent = 0, back = 0, lost = 0, duplicates = 0;
};

struct LastResults {
    std::optional<LastCable> cable;
    std::optional<LastEcho> echo;
};

struct LastResultsLoad {
    LastResults results;
    bool damaged = false;
    std::string message;  // set when damaged: the file and why it could not be read
};

// <state folder>/last-results-<service>.json (characters outside [A-Za-z0-9_.-] become '_').
std::string lastResultsPath(const std::string& service);
// A missing file is an empty record.
LastResultsLoad loadLastResults(const std::string& path);
// Replace one part of the record, keeping the other. A damaged file is replaced (message
// tells). Written to a private temporary file and renamed over the old one. False when the
// file cannot be written.
bool saveLastCable(const std::string& path, const LastCable& cable, std::string& message);
bool saveLastEcho(const std::string& path, const LastEcho& echo, std::string& message);

// Wall-clock seconds since the epoch, for the record's times.
double lastResultsNow();

}  // namespace qora
