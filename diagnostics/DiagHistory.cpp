#include "diagnostics/DiagHistory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "diagnostics/DiagnosticsIds.h"
#include "platform/JsonDepth.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"
#include "resources/StringTable.h"

namespace qora::diag {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const char* const kRowNames[4] = {"mac", "phy", "loopback", "cable"};

json toJson(const HistoryRecord& r) {
    json j{{"time", r.time},
           {"adapter", r.adapter},
           {"service", r.service},
           {"tests", testsText(r.tests)},
           {"continuous", r.continuous},
           {"times", r.times},
           {"pass", r.pass},
           {"fail", r.fail},
           {"elapsed", r.elapsed},
           {"stopped", r.stopped},
           {"faults", r.faults}};
    if (!r.refused.empty()) j["refused"] = r.refused;
    if (!r.notSupported.empty()) j["notSupported"] = r.notSupported;
    return j;
}

// Throws on anything that is not a record of ours.
HistoryRecord fromJson(const json& j) {
    HistoryRecord r;
    r.time = j.at("time").get<std::string>();
    r.adapter = j.at("adapter").get<std::string>();
    r.service = j.at("service").get<std::string>();
    if (!parseTests(j.at("tests").get<std::string>(), r.tests)) throw std::runtime_error("unknown test name");
    r.continuous = j.at("continuous").get<bool>();
    r.times = j.at("times").get<int>();
    const auto pass = j.at("pass").get<std::vector<int>>();
    const auto fail = j.at("fail").get<std::vector<int>>();
    if (pass.size() != 4 || fail.size() != 4) throw std::runtime_error("pass and fail need four counts");
    for (int i = 0; i < 4; ++i) r.pass[i] = pass[i], r.fail[i] = fail[i];
    r.elapsed = j.at("elapsed").get<double>();
    r.stopped = j.at("stopped").get<bool>();
    r.faults = j.at("faults").get<std::vector<std::string>>();
    // Records written before refusals were recorded have no such field.
    if (j.contains("refused")) r.refused = j.at("refused").get<std::string>();
    if (j.contains("notSupported")) r.notSupported = j.at("notSupported").get<std::vector<std::string>>();
    return r;
}

// The string's %s and %d markers, in order.
std::string fill(unsigned id, std::initializer_list<std::string> values) {
    std::string text = str(id);
    std::size_t from = 0;
    for (const std::string& v : values) {
        std::size_t at = text.find('%', from);
        while (at != std::string::npos && (at + 1 >= text.size() || (text[at + 1] != 's' && text[at + 1] != 'd')))
            at = text.find('%', at + 1);
        if (at == std::string::npos) break;
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
}

// A second name for the file beside it (the file itself stays); empty when none could be made.
std::string setAside(const std::string& path) {
    for (int n = 1; n < 10000; ++n) {
        const std::string target = path + ".damaged-" + std::to_string(n);
        if (::link(path.c_str(), target.c_str()) == 0) return target;
        if (errno != EEXIST) break;
    }
    return {};
}

std::string linesOf(const std::vector<HistoryRecord>& records, bool breakFirst) {
    std::string text = breakFirst ? "\n" : "";
    for (const HistoryRecord& r : records) text += toJson(r).dump() + '\n';
    return text;
}

// Appended in one write to the user's own file, never through a link.
bool appendText(const std::string& path, const std::string& text) {
    const int fd = openPrivateFile(path, O_WRONLY | O_CREAT | O_APPEND, nullptr);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

// Writers of one history (the page and qoractl may end runs at once) take turns, so that a
// repair never moves a record another writer has just added out of the file. The wait is
// the kernel's queue: a holder keeps the lock for one write of the file, and one that dies
// releases it. (A bounded wait that appended without the lock once it ran out could add a
// record to the file a repair was moving aside: lost from the history.) Only a lock file
// that cannot be opened at all leaves the record appended without it.
class WriterLock {
public:
    explicit WriterLock(const std::string& path) : m_fd(openPrivateFile(path + ".lock", O_RDWR | O_CREAT, nullptr)) {
        if (m_fd < 0) return;
        int r;
        while ((r = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~WriterLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::string unwritable(const std::string& path) {
    return fill(sid::HistoryUnwritable, {path});
}

}  // namespace

std::string historyPath() {
    return platform().stateDir() + "/diagnostics-history.jsonl";
}

HistoryLoad loadHistory(const std::string& path) {
    HistoryLoad result;
    std::ifstream in(path, std::ios::binary);
    if (!in) return result;
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    result.unterminated = !text.empty() && text.back() != '\n';
    int firstBad = 0;
    std::string firstWhat;
    std::size_t pos = 0;
    for (int line = 1; pos < text.size(); ++line) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string l = text.substr(pos, end - pos);
        pos = end + 1;
        if (l.empty()) continue;
        try {
            if (const std::size_t at = jsonTooDeepAt(l); at != std::string::npos)
                throw std::runtime_error("column " + std::to_string(at + 1) + ": nested more than " +
                                         std::to_string(kMaxJsonDepth) + " levels deep");
            result.records.push_back(fromJson(json::parse(l)));
        } catch (const std::exception& e) {
            if (++result.badLines == 1) {
                firstBad = line;
                firstWhat = end == text.size() ? std::string("the last record is incomplete") : e.what();
            }
        }
    }
    if (result.badLines > 0) {
        result.damaged = true;
        result.message =
            fill(sid::HistoryDamaged, {path, std::to_string(result.badLines), std::to_string(firstBad), firstWhat});
    }
    return result;
}

bool appendHistory(const std::string& path, const HistoryRecord& record, std::string& message) {
    message.clear();
    preparePrivateFolder(fs::path(path).parent_path().string(), nullptr);  // the state folder is the user's alone
    const WriterLock lock(path);
    HistoryLoad existing = loadHistory(path);
    if (!existing.damaged || !lock.held()) {
        // A last record without its line break (a writer stopped just before it) is whole:
        // end its line before adding ours.
        if (appendText(path, linesOf({record}, existing.unterminated))) return true;
        message = unwritable(path);
        return false;
    }
    // The damaged file keeps a name of its own before the repaired one replaces it at once, so a
    // failure loses nothing.
    existing.records.push_back(record);
    const std::string aside = setAside(path);
    if (aside.empty()) {  // the damaged file stays where it is, untouched
        message = existing.message + "\n" + unwritable(path);
        return false;
    }
    if (!writeFileAtomically(path, linesOf(existing.records, false), nullptr)) {
        ::unlink(aside.c_str());
        message = existing.message + "\n" + unwritable(path);
        return false;
    }
    message =
        existing.message + "\n" + fill(sid::HistoryRepaired, {aside, std::to_string(existing.records.size() - 1)});
    return true;
}

std::string testsText(std::uint32_t mask) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) s += (s.empty() ? "" : ",") + std::string(kRowNames[i]);
    return s;
}

bool parseTests(const std::string& text, std::uint32_t& mask) {
    mask = 0;
    std::stringstream ss(text);
    std::string word;
    while (std::getline(ss, word, ',')) {
        if (word.empty()) continue;
        int found = -1;
        for (int i = 0; i < 4; ++i)
            if (word == kRowNames[i]) found = i;
        if (found < 0) return false;
        mask |= 1u << found;
    }
    return true;
}

void printHistoryJson(std::ostream& out, const std::vector<HistoryRecord>& records) {
    json a = json::array();
    for (const auto& r : records) a.push_back(toJson(r));
    out << a.dump(2) << '\n';
}

void printHistoryCsv(std::ostream& out, const std::vector<HistoryRecord>& records) {
    auto quoted = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    };
    out << "time,adapter,service,tests,continuous,times";
    for (const char* n : kRowNames) out << ',' << n << "_pass," << n << "_fail";
    out << ",elapsed,stopped,faults,refused\n";
    for (const auto& r : records) {
        out << r.time << ',' << quoted(r.adapter) << ',' << quoted(r.service) << ',' << quoted(testsText(r.tests))
            << ',' << (r.continuous ? 1 : 0) << ',' << r.times;
        for (int i = 0; i < 4; ++i) out << ',' << r.pass[i] << ',' << r.fail[i];
        std::string faults;
        for (const auto& f : r.faults) faults += (faults.empty() ? "" : ",") + f;
        out << ',' << r.elapsed << ',' << (r.stopped ? 1 : 0) << ',' << quoted(faults) << ',' << quoted(r.refused)
            << '\n';
    }
}

namespace {
// A driver message may carry tabs and line breaks; the text form keeps one run a line.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    std::string out;
    for (char c : s)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    return out;
}
}  // namespace

void printHistoryText(std::ostream& out, const std::vector<HistoryRecord>& records) {
    for (const auto& r : records) {
        out << r.time << "  " << r.adapter << "  " << testsText(r.tests) << "  "
            << (r.continuous ? std::string("continuous") : "x" + std::to_string(r.times));
        for (int i = 0; i < 4; ++i) {  // a refused run, or a row it could not run, has no counts to show
            if (!(r.tests & (1u << i)) || !r.refused.empty()) continue;
            const bool unsupported =
                std::find(r.notSupported.begin(), r.notSupported.end(), kRowNames[i]) != r.notSupported.end();
            out << "  " << kRowNames[i] << ' ';
            if (unsupported)
                out << "not supported";
            else
                out << r.pass[i] << '/' << r.fail[i];
        }
        out << "  " << r.elapsed << " s" << (r.stopped ? "  stopped" : "");
        if (!r.refused.empty()) out << "  not run: " << oneLine(r.refused);
        out << '\n';
    }
}

}  // namespace qora::diag
