/*
 * Keeps each adapter's last cable and echo results as one JSON file per service. A save takes a
 * file lock, loads the current record, replaces one part and writes the whole record back
 * atomically, so a cable save and an echo save from two processes both survive. Loading checks
 * nesting depth before parsing. It turns any parse or shape error into a damaged result with a
 * message rather than an exception. Absent parts stay absent in the JSON, and the round-trip
 * median is written only when present.
 */
#include "adapter/LastResults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "adapter/AdapterLog.h"
#include "platform/JsonDepth.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"

namespace qora {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

json toJson(const LastResults& r) {
    json j = json::object();
    if (r.cable) {
        j["cable"] = {
            {"time", r.cable->time}, {"snrMarginDb", r.cable->snrMarginDb}, {"lossMarginDb", r.cable->lossMarginDb}};
    }
    if (r.echo) {
        json e = {{"time", r.echo->time},
                  {"sent", r.echo->sent},
                  {"back", r.echo->back},
                  {"lost", r.echo->lost},
                  {"duplicates", r.echo->duplicates}};
        if (r.echo->roundTripMedianSeconds) e["roundTripMedianSeconds"] = *r.echo->roundTripMedianSeconds;
        j["echo"] = e;
    }
    return j;
}

// Throws on anything that is not a record of ours.
LastResults fromJson(const json& j) {
    LastResults r;
    // at() throws on a missing key and get<> on a wrong type, so a record without "time", or with
    // text where a number belongs, is reported as damaged by loadLastResults.
    if (!j.is_object()) throw std::runtime_error("not an object");
    if (j.contains("cable")) {
        const json& c = j.at("cable");
        LastCable cable;
        cable.time = c.at("time").get<double>();
        cable.snrMarginDb = c.at("snrMarginDb").get<std::map<std::string, double>>();
        cable.lossMarginDb = c.at("lossMarginDb").get<std::map<std::string, double>>();
        r.cable = cable;
    }
    if (j.contains("echo")) {
        const json& e = j.at("echo");
        LastEcho echo;
        echo.time = e.at("time").get<double>();
        echo.sent = e.at("sent").get<std::uint64_t>();
        echo.back = e.at("back").get<std::uint64_t>();
        echo.lost = e.at("lost").get<std::uint64_t>();
        echo.duplicates = e.at("duplicates").get<std::uint64_t>();
        if (e.contains("roundTripMedianSeconds"))
            echo.roundTripMedianSeconds = e.at("roundTripMedianSeconds").get<double>();
        r.echo = echo;
    }
    return r;
}

// Writers of one record (a page and qoractl) take turns so that neither loses the other's
// part. Without the lock after a short wait the write still goes ahead.
class WriterLock {
public:
    explicit WriterLock(const std::string& path) : m_fd(openPrivateFile(path + ".lock", O_RDWR | O_CREAT, nullptr)) {
        if (m_fd < 0) return;
        // Up to 200 tries 10 ms apart, about two seconds. After that the object is kept without
        // the lock and the write goes ahead unguarded.
        for (int i = 0; i < 200 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0; ++i) ::usleep(10000);
    }
    ~WriterLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int m_fd;
};

template <typename Change>
bool save(const std::string& path, Change change, std::string& message) {
    message.clear();
    const fs::path dir = fs::path(path).parent_path();
    if (!dir.empty()) preparePrivateFolder(dir.string(), nullptr);  // the state folder is the user's alone
    // Held from the load through the write, so another writer cannot read the old record between
    // this read and this rename.
    const WriterLock lock(path);
    LastResultsLoad existing = loadLastResults(path);
    // A damaged file loads as an empty record, so the write below keeps only the part being
    // changed now.
    if (existing.damaged) message = existing.message + "; replaced by a new record";
    change(existing.results);
    std::string why;
    if (writeFileAtomically(path, toJson(existing.results).dump(2) + "\n", &why)) return true;
    // Appended after any damage note, on its own line.
    message += (message.empty() ? "" : "\n") + std::string("cannot write ") + path + ": " + why;
    return false;
}

}  // namespace

std::string lastResultsPath(const std::string& service) {
    std::string name;
    for (char c : service)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') ? c : '_';
    return platform().stateDir() + "/last-results-" + name + ".json";
}

LastResultsLoad loadLastResults(const std::string& path) {
    LastResultsLoad result;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened is an empty, undamaged record.
    if (!in) return result;
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // Checked before parsing, so deeply nested text is rejected with its line and column instead
    // of reaching the parser.
    if (const std::size_t at = jsonTooDeepAt(text); at != std::string::npos) {
        int line = 0, column = 0;
        textPosition(text, at, line, column);
        result.damaged = true;
        result.message = path + " is damaged (line " + std::to_string(line) + ", column " + std::to_string(column) +
                         ": nested more than " + std::to_string(kMaxJsonDepth) + " levels deep)";
        return result;
    }
    try {
        result.results = fromJson(json::parse(text));
    } catch (const std::exception& e) {
        result.damaged = true;
        result.message = path + " is damaged (" + e.what() + ")";
        kAdapterLog.write("last results not read: " + result.message);
    }
    return result;
}

bool saveLastCable(const std::string& path, const LastCable& cable, std::string& message) {
    return save(
        path, [&](LastResults& r) { r.cable = cable; }, message);
}

bool saveLastEcho(const std::string& path, const LastEcho& echo, std::string& message) {
    return save(
        path, [&](LastResults& r) { r.echo = echo; }, message);
}

double lastResultsNow() {
    using namespace std::chrono;
    // Truncated to whole seconds.
    return static_cast<double>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace qora
