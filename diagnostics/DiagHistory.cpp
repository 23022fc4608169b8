#include "diagnostics/DiagHistory.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "diagnostics/DiagnosticsIds.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"

namespace qora::diag {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const char* const kRowNames[4] = {"mac", "phy", "loopback", "cable"};

json toJson(const HistoryRecord& r) {
    return json{{"time", r.time},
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
    return r;
}

std::string setAside(const std::string& path) {
    std::string target;
    for (int n = 1;; ++n) {
        target = path + ".damaged-" + std::to_string(n);
        if (!fs::exists(target)) break;
    }
    std::error_code ec;
    fs::rename(path, target, ec);
    return ec ? std::string() : target;
}

std::string formatDamage(const std::string& path, int line, const std::string& what, const std::string& aside) {
    std::string text = str(sid::HistoryDamaged);
    auto put = [&](const std::string& marker, const std::string& value) {
        auto at = text.find(marker);
        if (at != std::string::npos) text.replace(at, marker.size(), value);
    };
    put("%s", path);
    put("%d", std::to_string(line));
    put("%s", what);
    put("%s", aside.empty() ? std::string("(could not be moved)") : aside);
    return text;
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
    in.close();
    const std::string text = all.str();
    std::size_t pos = 0;
    int line = 0;
    while (pos < text.size()) {
        ++line;
        const std::size_t end = text.find('\n', pos);
        std::string what;
        if (end == std::string::npos) {
            what = "the last record is incomplete";
        } else {
            const std::string l = text.substr(pos, end - pos);
            pos = end + 1;
            if (l.empty()) continue;
            try {
                result.records.push_back(fromJson(json::parse(l)));
                continue;
            } catch (const std::exception& e) {
                what = e.what();
            }
        }
        result.damaged = true;
        result.message = formatDamage(path, line, what, setAside(path));
        return result;
    }
    return result;
}

bool appendHistory(const std::string& path, const HistoryRecord& record, std::string& message) {
    message.clear();
    HistoryLoad existing = loadHistory(path);
    if (existing.damaged) message = existing.message;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << toJson(record).dump() << '\n';
    out.flush();
    if (!out) {
        std::string text = str(sid::HistoryUnwritable);
        text.replace(text.find("%s"), 2, path);
        message += (message.empty() ? "" : "\n") + text;
        return false;
    }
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
    out << ",elapsed,stopped,faults\n";
    for (const auto& r : records) {
        out << r.time << ',' << quoted(r.adapter) << ',' << quoted(r.service) << ',' << quoted(testsText(r.tests))
            << ',' << (r.continuous ? 1 : 0) << ',' << r.times;
        for (int i = 0; i < 4; ++i) out << ',' << r.pass[i] << ',' << r.fail[i];
        std::string faults;
        for (const auto& f : r.faults) faults += (faults.empty() ? "" : ",") + f;
        out << ',' << r.elapsed << ',' << (r.stopped ? 1 : 0) << ',' << quoted(faults) << '\n';
    }
}

void printHistoryText(std::ostream& out, const std::vector<HistoryRecord>& records) {
    for (const auto& r : records) {
        out << r.time << "  " << r.adapter << "  " << testsText(r.tests) << "  "
            << (r.continuous ? std::string("continuous") : "x" + std::to_string(r.times));
        for (int i = 0; i < 4; ++i)
            if (r.tests & (1u << i)) out << "  " << kRowNames[i] << ' ' << r.pass[i] << '/' << r.fail[i];
        out << "  " << r.elapsed << " s" << (r.stopped ? "  stopped" : "") << '\n';
    }
}

}  // namespace qora::diag
