// qoractl cable: the Link Analysis and Cable Analysis pages' measurements on one adapter.
#include <array>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "adapter/AdapterSession.h"
#include "adapter/LastResults.h"
#include "adapter/NicRecord.h"
#include "cable/AnalysisMode.h"
#include "cable/AnalysisSummary.h"
#include "cable/CableAnalysisCore.h"
#include "cable/CableIds.h"
#include "cable/LinkAnalysisCore.h"
#include "cable/ui/CablePlot.h"
#include "resources/StringTable.h"
#include "tools/qoractl/AdapterArg.h"
#include "tools/qoractl/CommandLineUi.h"
#include "tools/qoractl/Commands.h"
#include "tools/qoractl/JsonOut.h"
#include "tools/qoractl/ProgramModule.h"

namespace {

using namespace qora;
using namespace qora::cable;
using json = nlohmann::ordered_json;

// Messages the pages would show in boxes are collected and printed.
struct ConsoleHost : IAnalysisHost {
    std::vector<std::string> messages;
    void message(const std::string& text, MbIcon) override { messages.push_back(qoractl::commandLineText(text)); }
    // Nothing is shown on a console, so the wait box, page changes and summary calls do nothing;
    // only messages are kept, in the order they arrive, and later go to stderr or into the JSON
    // "messages" array.
    void openWaitBox(const std::string&) override {}
    void closeWaitBox() override {}
    void pageChanged() override {}
    void showSummary() override {}
};

// Builds two parallel arrays, "mhz" and "db", each copied element by element into floats, so entry
// n of one belongs with entry n of the other.
json curveJson(const Curve& db, const Curve& mhz) {
    json j;
    j["mhz"] = std::vector<float>(mhz.begin(), mhz.end());
    j["db"] = std::vector<float>(db.begin(), db.end());
    return j;
}

// Produces one of two shapes: with termination set, only the per-pair cable test is reported and
// the function returns early; otherwise quality, rates, per-channel values, the length estimate
// and the wire map follow.
json linkJson(const LinkAnalysisCore& link) {
    const LinkPageState& s = link.state();
    const LinkMeasurements& m = s.measured;
    json j;
    j["linkUp"] = m.linkUp;
    if (m.termination) {
        json pairs = json::array();
        // Because termValid is part of the loop test, an invalid test still writes "termination"
        // but as an empty array.
        for (int ch = 0; ch < 4 && m.termValid; ++ch)
            pairs.push_back({{"channel", str(ids::kChannelA + ch)},
                             {"status", s.channel[ch][0]},
                             {"code", m.termCode[ch]},
                             {"metres", m.termMetres[ch]}});
        j["termination"] = pairs;
        if (m.noCableTest) j["cable_test"] = "not_supported";
        return j;
    }
    // Indexed by the lamp's integer value; entry 0 yields an empty quality string.
    static const char* lamps[] = {"", "Good", "Normal", "Poor"};
    j["quality"] = lamps[static_cast<int>(s.lamp)];
    if (m.berValid) j["bitErrorRate"] = m.bitErrorRate;
    if (m.flrValid) j["frameLossRate"] = m.frameLossRate;
    if (m.freqValid) j["frequencyOffsetPpm"] = m.freqOffsetPpm;
    // A negative mdi means no MDI state is known and leaves the key out; 0 is MDI and any positive
    // value MDI-X.
    if (m.mdi >= 0) j["mdi"] = m.mdi == 0 ? "MDI" : "MDI-X";
    json channels = json::array();
    for (int ch = 0; ch < 4; ++ch) {
        json c = {{"channel", str(ids::kChannelA + ch)}};
        if (m.lengthValid[ch]) c["lengthMetres"] = m.length[ch];
        if (m.snrValid[ch]) c["snrMarginDb"] = m.snrMargin[ch];
        // skewValid covers all four channels at once, so either every channel gets a delay skew or
        // none does.
        if (m.skewValid) c["delaySkewNs"] = m.skewNs[ch];
        channels.push_back(c);
    }
    j["channels"] = channels;
    if (m.estimatedValid) j["estimatedLengthMetres"] = m.estimatedLength;
    json wires = json::array();
    // Each wire is written as a two-element array [local, remote], in wire order 1 to 8.
    for (int i = 0; i < 8; ++i) wires.push_back({s.wireLocal[i], s.wireRemote[i]});
    j["wireMap"] = wires;
    return j;
}

// Returns an array with one object per kind, holding its measured flag, its limit curve when one
// was fetched, and one entry per curve of that kind.
json lossJson(const CableAnalysisCore& cable) {
    const CablePageState& s = cable.state();
    json kinds = json::array();
    for (int k = 0; k < kKinds; ++k) {
        json kind = {{"kind", str(kindNameId(k))}, {"measured", cable.kindMeasured(k)}};
        // Only what this analysis brought back: no curve or limit of zeros.
        if (s.limitFetched[k]) kind["limit"] = curveJson(s.limit[k], s.limitFrequency[k]);
        json curves = json::array();
        for (int i = 0; i < curveCount(k); ++i) {
            const CurveResult& r = s.results[k][i];
            // A curve without a result has a null "compliant"; its status is the page's status
            // text when there is one, otherwise the curve's own compliant text.
            if (!r.valid) {
                curves.push_back(
                    {{"pair", r.pair}, {"compliant", nullptr}, {"status", s.status.empty() ? r.compliant : s.status}});
                continue;
            }
            json c = {{"pair", r.pair},   {"worstIndex", r.worst.index}, {"frequencyMHz", r.frequency},
                      {"lossDb", r.loss}, {"marginDb", r.worst.value},   {"compliant", r.compliant}};
            // The dB curve is paired with s.frequency[i], the frequency axis for curve index i.
            c["curve"] = curveJson(s.curves[k][i], s.frequency[i]);
            curves.push_back(c);
        }
        kind["curves"] = curves;
        kinds.push_back(kind);
    }
    return kinds;
}

// Keys are the translated row labels; an unmeasured row gets null and its label is also added to
// "notMeasured". A label that occurs in both groups ends up with the link group's value, because
// that group is written second.
json summaryJson() {
    json j, notMeasured = json::array();
    for (const auto& rows : {cableDiagnosticRows(analysisSummary()), linkDiagnosticRows(analysisSummary())})
        for (const SummaryRow& r : rows) {
            j[str(r.labelId)] = r.measured ? json(r.value) : json(nullptr);
            if (!r.measured) notMeasured.push_back(str(r.labelId));
        }
    j["notMeasured"] = notMeasured;
    return j;
}

// Every limit of the link analysis met: all four channels measured with no negative SNR
// margin, a quality other than "Poor", an error rate, a length estimate and a straight wire map.
bool linkLimitsMet(const LinkPageState& s) {
    const LinkMeasurements& m = s.measured;
    // Termination mode means the link was down, so it always fails the limits.
    if (!m.linkUp || m.termination || !m.berValid || !m.estimatedValid || s.lamp == Lamp::Poor) return false;
    for (int ch = 0; ch < 4; ++ch)
        if (!m.snrValid[ch] || m.snrMargin[ch] < 0 || !m.lengthValid[ch]) return false;
    for (int i = 0; i < 8; ++i)
        if (s.wireRemote[i] != s.wireLocal[i]) return false;
    return true;
}

void printLink(std::ostream& out, const LinkAnalysisCore& link) {
    const LinkPageState& s = link.state();
    const LinkMeasurements& m = s.measured;
    out << str(ids::kLinkAnalysis) << "\n";
    // Neither a link nor a termination test: nothing was measured.
    if (!m.linkUp && !m.termination) {
        out << "  " << str(ids::kNotMeasured) << "\n";
        return;
    }
    if (m.termination) {
        out << "  " << str(ids::kLinkDown) << "\n";
        const auto h = channelHeaderIds(s);
        // std::left stays set on the stream, so the channel rows below are left-aligned too.
        out << "  " << std::left << std::setw(9) << str(h[0]) << std::setw(20) << str(h[1]) << str(h[2]) << "\n";
        for (int ch = 0; ch < 4; ++ch)
            out << "  " << std::setw(9) << str(ids::kChannelA + ch) << std::setw(20) << s.channel[ch][0]
                << s.channel[ch][1] << "\n";
        return;
    }
    static const unsigned lampText[] = {0, ids::kGood, ids::kNormal, ids::kPoor};
    const unsigned rows[] = {ids::kRowBitErrorRate, ids::kRowFrameLossRate, ids::kRowFreqOffset, ids::kRowMdi};
    // The four quality rows come from s.quality in the same order as the row labels: bit error
    // rate, frame loss rate, frequency offset, MDI.
    for (int r = 0; r < 4; ++r) out << "  " << std::left << std::setw(28) << str(rows[r]) << s.quality[r] << "\n";
    out << "  " << std::setw(28) << str(ids::kGroupQualityText)
        << (s.lamp == Lamp::None ? "" : str(lampText[static_cast<int>(s.lamp)])) << "\n";
    const auto h = channelHeaderIds(s);
    out << "  " << std::setw(9) << str(h[0]) << std::setw(17) << str(h[1]) << std::setw(16) << str(h[2]) << str(h[3])
        << "\n";
    for (int ch = 0; ch < 4; ++ch)
        out << "  " << std::setw(9) << str(ids::kChannelA + ch) << std::setw(17) << s.channel[ch][0] << std::setw(16)
            << s.channel[ch][1] << s.channel[ch][2] << "\n";
    out << "  " << std::setw(28) << str(ids::kEstimatedLength) << s.estimated << "\n";
    out << "  " << str(ids::kLocal) << "/" << str(ids::kRemote) << ":";
    for (int i = 0; i < 8; ++i)
        out << " " << s.wireLocal[i] << "-" << (s.wireRemote[i] ? std::to_string(s.wireRemote[i]) : "x");
    out << "\n";
}

// The page's status on one line (its texts may break lines for the window).
std::string oneLine(std::string s) {
    // Each CR or LF becomes one space, so "a\r\nb" turns into "a  b".
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

void printLoss(std::ostream& out, const CableAnalysisCore& cable) {
    out << str(ids::kCableAnalysis) << "\n";
    if (!cable.state().status.empty()) out << "  " << oneLine(cable.state().status) << "\n";
    const unsigned cols[] = {ids::kColPair, ids::kColFrequency, ids::kColLoss, ids::kColMargin, ids::kColCompliant};
    // The last column gets width 0 because nothing follows it on the line.
    const int widths[] = {14, 17, 11, 13, 0};
    for (int k = 0; k < kKinds; ++k) {
        out << "  " << str(kindNameId(k)) << "\n    ";
        for (int c = 0; c < 5; ++c) out << std::left << std::setw(widths[c]) << str(cols[c]);
        out << "\n";
        for (int i = 0; i < curveCount(k); ++i) {
            const CurveResult& r = cable.state().results[k][i];
            // Every curve slot is printed, including those without a valid result, using the texts
            // the page keeps for them.
            out << "    " << std::setw(14) << r.pair << std::setw(17) << r.frequency << std::setw(11) << r.loss
                << std::setw(13) << r.margin << r.compliant << "\n";
        }
    }
}

void printSummary(std::ostream& out) {
    out << str(ids::kAnalysisSummary) << "\n";
    const unsigned groups[] = {ids::kCableDiagnostic, ids::kLinkDiagnostic};
    int g = 0;
    // The group labels follow the order of this list: cable rows first, then link rows.
    for (const auto& rows : {cableDiagnosticRows(analysisSummary()), linkDiagnosticRows(analysisSummary())}) {
        out << "  " << str(groups[g++]) << "\n";
        for (const SummaryRow& r : rows)
            out << "    " << std::left << std::setw(32) << str(r.labelId) << r.value << "\n";
    }
}

// What this analysis measured, for qoractl metrics; nothing when it measured nothing.
std::optional<LastCable> lastCable(const LinkAnalysisCore& link, const CableAnalysisCore& cable, bool doLink,
                                   bool doLoss) {
    static const char* const channels[4] = {"A", "B", "C", "D"};
    static const char* const kinds[kKinds] = {"cable", "return", "next"};
    LastCable r;
    const LinkMeasurements& m = link.state().measured;
    // SNR margins are skipped in termination mode, where the link was down.
    for (int ch = 0; ch < 4 && doLink && !m.termination; ++ch)
        if (m.snrValid[ch]) r.snrMarginDb[channels[ch]] = m.snrMargin[ch];
    for (int k = 0; k < kKinds && doLoss; ++k)
        for (int i = 0; i < curveCount(k); ++i) {
            const CurveResult& c = cable.state().results[k][i];
            if (!c.valid) continue;
            // For each kind, the first valid curve sets the margin and later ones keep only the
            // smaller value; worst margins 3.1, 1.4 and 2.0 give 1.4.
            auto [at, fresh] = r.lossMarginDb.try_emplace(kinds[k], c.worst.value);
            if (!fresh && c.worst.value < at->second) at->second = c.worst.value;
        }
    // Nothing is returned when there is neither an SNR margin nor a loss margin, so nothing is
    // saved.
    if (r.snrMarginDb.empty() && r.lossMarginDb.empty()) return std::nullopt;
    r.time = lastResultsNow();
    return r;
}

#ifdef QORA_HAVE_CABLE_CHART
// The loss charts into a PNG through the drawing module beside the program, loaded only now.
// False with the reason on failure.
bool plotLossCharts(const CablePageState& state, const std::string& file, std::string& error) {
    // moduleEntry loads the drawing module on its first call and fills error itself when that
    // fails.
    const auto draw = reinterpret_cast<CablePlotPng>(qoractl::moduleEntry(kCablePlotModule, kCablePlotEntry, error));
    if (!draw) return false;
    // The zero-filled buffer gives an empty reason when the drawer reports failure but writes no
    // text.
    std::array<char, 512> reason{};
    if (draw(&state, sizeof state, file.c_str(), reason.data(), reason.size())) return true;
    error = reason.data();
    return false;
}
#endif

// The named adapter made the current one; false, said on err, when it cannot be.
bool openAdapter(const std::string& name, NicRecord& rec, std::ostream& err) {
    // resolveAdapter turns the user's word into a NicRecord; a miss is reported and ends the
    // command.
    if (!qoractl::resolveAdapter(name, rec)) {
        err << "qoractl cable: no adapter '" << name << "' (see qoractl list --all)\n";
        return false;
    }
    // Each successful Open here is paired with AdapterSession::Close in termination and run, which
    // happens before anything is printed.
    if (!AdapterSession::Open(rec)) {
        err << "qoractl cable: cannot open adapter " << rec.serviceName << "\n";
        return false;
    }
    return true;
}

// The termination status alone: the PHY's cable test, on any adapter whose PHY has one.
// Exit 0 when every pair was measured and is terminated.
int termination(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    // Each of these options throws a UsageError when combined with --termination.
    for (const char* other : {"--link", "--loss", "--summary", "--plot"})
        if (args.has(other)) throw qoractl::UsageError{std::string("--termination excludes ") + other};
    NicRecord rec;
    if (!openAdapter(args.positional[0], rec, err)) return 1;
    ConsoleHost host;
    LinkAnalysisCore link(rec, host);
    // rc 2 means the analysis libraries did not load; otherwise 0 when the test is valid and every
    // pair's code is 0, and 1 in all other cases.
    int rc = 2;
    if (link.librariesLoaded()) {
        link.terminationOnly();
        const LinkMeasurements& m = link.state().measured;
        rc = m.termValid ? 0 : 1;
        for (int ch = 0; ch < 4 && m.termValid; ++ch)
            if (m.termCode[ch] != 0) rc = 1;
    }
    AdapterSession::Close(rec);
    if (args.has("--json")) {
        json j;
        j["adapter"] = rec.serviceName;
        j["messages"] = host.messages;
        j["limitsMet"] = rc == 0;
        // Without the libraries there are no measurements, so the "link" section is left out.
        if (rc != 2) j["link"] = linkJson(link);
        qoractl::printJson(out, j);
    } else {
        for (const std::string& m : host.messages) err << "qoractl cable: " << m << "\n";
        const LinkPageState& st = link.state();
        // The session is already closed by this point; the table is built only from the page state
        // the test stored.
        if (rc != 2 && st.measured.termValid) {
            const auto h = channelHeaderIds(st);
            out << str(ids::kTerminationStatus) << "\n  " << std::left << std::setw(9) << str(h[0]) << std::setw(20)
                << str(h[1]) << str(h[2]) << "\n";
            for (int ch = 0; ch < 4; ++ch)
                out << "  " << std::setw(9) << str(ids::kChannelA + ch) << std::setw(20) << st.channel[ch][0]
                    << st.channel[ch][1] << "\n";
        }
    }
    return rc;
}

// Worked cases: with no selection options, all three parts run; "--link" alone runs only the link
// analysis; "--summary" runs both analyses, since the summary draws on both; "--plot" on its own
// selects nothing, so everything runs; "--loss --plot" runs the loss analysis and draws it.
int run(const qoractl::Args& args, std::ostream& out, std::ostream& err) {
    if (args.positional.size() != 1) throw qoractl::UsageError{"needs one ADAPTER"};
    if (args.has("--termination")) return termination(args, out, err);
    const bool any = args.has("--link") || args.has("--loss") || args.has("--summary");
    const bool summary = !any || args.has("--summary");
    const bool doLink = !any || args.has("--link") || summary;
    const bool doLoss = !any || args.has("--loss") || summary || args.has("--plot");
    const bool asJson = args.has("--json");
#ifndef QORA_HAVE_CABLE_CHART
    if (args.has("--plot")) throw qoractl::UsageError{"this build draws no charts (--plot needs the Qt build)"};
#endif

    NicRecord rec;
    if (!openAdapter(args.positional[0], rec, err)) return 1;
    ConsoleHost host;
    LinkAnalysisCore link(rec, host);
    CableAnalysisCore cable(rec, host);
    // Each core is told about the other before either analysis runs.
    link.setPeer(&cable);
    cable.setPeer(&link);

    // The return code is 0 when every limit is met, 1 when a limit is missed or the adapter does
    // not apply, and 2 when the libraries did not load.
    int rc = 0;
    bool met = true;
    // An adapter the analysis does not apply to (not gigabit copper) has nothing to report.
    const bool applies = link.capable();
    if (!applies) {
        rc = 1;
    } else if (!link.librariesLoaded()) {
        rc = 2;
    } else {
        if (doLink) {
            link.analyseInQueryMode();
            met = met && linkLimitsMet(link.state());
        }
        if (doLoss) {
            // Loss analysis needs a gigabit link; without one the message is added, the cable page
            // is cleared with the same text, and the limits count as missed.
            if (!gigabitLinkUp()) {
                host.message(str(ids::kNeedGigabitLink), MbIcon::Error);
                cable.clear(str(ids::kNeedGigabitLink));
                met = false;
            } else {
                cable.analyseAllKinds();
                for (int k = 0; k < kKinds; ++k) {
                    met = met && cable.kindMeasured(k);
                    // Unlike the SNR check, a worst loss margin of exactly 0 fails here, since it
                    // must be strictly positive.
                    for (int i = 0; i < curveCount(k); ++i) met = met && cable.state().results[k][i].worst.value > 0;
                }
            }
        }
        rc = met ? 0 : 1;
    }
    AdapterSession::Close(rec);
    // Results are saved only when an analysis actually ran; a failed save is reported on stderr
    // and does not change rc.
    if (applies && rc != 2) {
        if (const auto measured = lastCable(link, cable, doLink, doLoss)) {
            std::string message;
            saveLastCable(lastResultsPath(rec.serviceName), *measured, message);
            if (!message.empty()) err << "qoractl cable: " << message << "\n";
        }
    }

    bool anyKind = false;
    // anyKind is computed outside the chart block and is used only when chart support is built in.
    for (int k = 0; k < kKinds; ++k) anyKind = anyKind || cable.kindMeasured(k);
#ifdef QORA_HAVE_CABLE_CHART
    if (rc != 2 && args.has("--plot")) {
        std::string error;
        if (!anyKind) {
            // A chart of axes and no curves would look like a result.
            err << "qoractl cable: no chart drawn: " << str(ids::kNotMeasured) << "\n";
            // With no kind measured, no chart is drawn and rc is set to 1.
            rc = 1;
        } else if (!plotLossCharts(cable.state(), args.get("--plot"), error)) {
            err << "qoractl cable: cannot draw " << args.get("--plot") << ": " << error << "\n";
            // A failed drawing turns a return code of 0 into 1 and leaves 1 unchanged.
            if (rc == 0) rc = 1;
        }
    }
#endif

    if (asJson) {
        json j;
        j["adapter"] = rec.serviceName;
        j["messages"] = host.messages;
        // limitsMet follows the final rc, so a chart failure also makes it false.
        j["limitsMet"] = rc == 0;
        j["applies"] = applies;
        // The detail sections appear only when the adapter applies and the libraries loaded, and
        // each only if its part was selected.
        if (applies && rc != 2 && doLink) j["link"] = linkJson(link);
        if (applies && rc != 2 && doLoss) j["loss"] = lossJson(cable);
        if (applies && rc != 2 && summary) j["summary"] = summaryJson();
        qoractl::printJson(out, j);
    } else {
        for (const std::string& m : host.messages) err << "qoractl cable: " << m << "\n";
        // For an adapter the full analysis does not apply to, the hint points to --termination,
        // which works on any PHY that has a cable test.
        if (!applies) err << "(the cable test of the adapter's PHY alone: qoractl cable ADAPTER --termination)\n";
        if (applies && rc != 2) {
            if (doLink) printLink(out, link);
            if (doLoss) printLoss(out, cable);
            if (summary) printSummary(out);
        }
    }
    return rc;
}

}  // namespace

namespace qoractl::cmd {
int cable(const Args& args, std::ostream& out, std::ostream& err) {
    // All of the work is done in run in the unnamed namespace; this is the entry point the command
    // table reaches.
    return run(args, out, err);
}
}  // namespace qoractl::cmd
