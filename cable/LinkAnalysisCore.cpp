/*
 * Runs the link page's analysis. linkAnalysis reads link status, then link quality, PHY and cable
 * values in that order, filling list cells, raw measurements and the link half of the shared
 * summary values. A link that is down becomes a termination-status reading instead. refresh and
 * summary check capability and libraries first and run the analysis inside query mode. The free
 * functions map stored state to lamps, cell colours, headers and wire-map slots.
 */
#include "cable/LinkAnalysisCore.h"

#include <algorithm>
#include <cstdlib>

#include "cable/AnalysisMode.h"
#include "cable/AnalysisSummary.h"
#include "cable/CableAnalysisCore.h"
#include "cable/CableIds.h"
#include "cable/VeriPhy.h"
#include "resources/StringTable.h"

namespace qora::cable {

namespace {

constexpr std::uint32_t kGreen = 0x00FF00, kRed = 0x0000FF, kWhite = 0xFFFFFF;
// The link status value that counts as a failed reading, the same as a failed call.
constexpr std::int16_t kLinkStatusError = -100;
// The range handed to each per-channel length request, set anew for every channel.
constexpr std::int32_t kLengthRange = 200;

std::string waitText(unsigned second) {
    return str(ids::kLinkAnalysis) + "\r\n" + str(second);
}

}  // namespace

// Above 0.5 is Good, and -0.5 to 0.5 inclusive is Normal: 0.6 gives Good, 0.5 and -0.5 give
// Normal, and -0.6 gives Poor.
Lamp lampForMargin(float m) {
    if (m > 0.5f) return Lamp::Good;
    if (m >= -0.5f) return Lamp::Normal;
    return Lamp::Poor;
}

// Only rows 0-3 and columns 1-3 are coloured. Codes 1 and 2 paint columns 1 and 2 red. Otherwise
// column 2 follows the sign of the number its text starts with: "3.20(dB)" is green, "-1.00(dB)"
// or "0.00(dB)" is red, and empty text is white.
std::uint32_t channelCellColour(const LinkPageState& s, int row, int column) {
    if (row < 0 || row > 3 || column < 1 || column > 3) return kWhite;
    // Each pair's own termination code marks its row: a fault on pair A shows even when pair D is sound.
    const int code = s.measured.termValid ? s.measured.termCode[row] : s.terminationCode;
    if ((column == 1 || column == 2) && (code == 1 || code == 2)) return kRed;
    if (column != 2) return kWhite;
    const std::string& text = s.channel[row][1];
    if (text.empty()) return kWhite;
    return std::atof(text.c_str()) > 0 ? kGreen : kRed;
}

// After a termination reading, the columns show status and faulty point instead of length and SNR
// margin.
std::array<unsigned, 4> channelHeaderIds(const LinkPageState& s) {
    if (s.terminationHeaders) return {ids::kColChannel, ids::kTerminationStatus, ids::kFaultyPoint, ids::kColDelaySkew};
    return {ids::kColChannel, ids::kColCableLength, ids::kColSnrMargin, ids::kColDelaySkew};
}

// Pins 1-8 map to wire slots: pin 4 to 5, pin 6 to 4, and the rest to themselves. Any other pin
// gives 0.
int wireSlotOfPin(int pin) {
    static constexpr int slots[9] = {30, 1, 2, 3, 5, 6, 4, 7, 8};
    return (pin >= 1 && pin <= 8) ? slots[pin] : 0;
}

// Slots up to 2, including 0, share one colour, then 3-4, 5-6, and 7 upward.
std::uint32_t wireColourOfSlot(int slot) {
    if (slot <= 2) return 0x000000;
    if (slot <= 4) return 0x88CCE0;
    if (slot <= 6) return 0xFFFFFF;
    return 0x000080;
}

LinkAnalysisCore::LinkAnalysisCore(NicRecord& record, IAnalysisHost& host, CableLibraries& libraries)
    : m_record(record), m_host(host), m_ref(libraries) {}

LinkAnalysisCore::~LinkAnalysisCore() = default;

// Resets the values and the summary's link fields but keeps bytes per frame, the wire maps and the
// column headers.
void LinkAnalysisCore::clear() {
    for (auto& q : m_state.quality) q.clear();
    for (auto& row : m_state.channel)
        for (auto& cell : row) cell.clear();
    m_state.lamp = Lamp::None;
    m_state.estimated.clear();
    m_state.measured = LinkMeasurements{};
    forgetKeptValues();
    m_host.pageChanged();
}

// Touches only the link fields; the cable page's margins in the same summary stay.
void LinkAnalysisCore::forgetKeptValues() {
    auto& kept = analysisSummary();
    kept.minSnrMargin = 0;
    kept.bitErrorRate = 0;
    kept.frameLossRate = 0;
    kept.estimatedLength = 0;
    kept.snrMeasured = kept.bitErrorRateMeasured = kept.frameLossRateMeasured = kept.lengthMeasured = false;
}

void LinkAnalysisCore::stop(unsigned messageId, MbIcon icon) {
    m_host.message(str(messageId), icon);
    clear();
}

void LinkAnalysisCore::failure(unsigned messageId) {
    m_host.message(str(messageId), MbIcon::Error);
}

bool LinkAnalysisCore::capable() {
    if (gigabitCapable()) return true;
    stop(ids::kIncompatible, MbIcon::Information);
    return false;
}

bool LinkAnalysisCore::librariesLoaded() {
    // Stops at the first missing library, so only one message is shown even when both are missing.
    for (Library lib : {Library::Smi, Library::VeriPhy}) {
        if (m_ref.libraries().loaded(lib)) continue;
        m_host.message(format("%s %s", str(ids::kErrorLoad).c_str(), libraryName(lib)), MbIcon::Error);
        clear();
        return false;
    }
    return true;
}

bool LinkAnalysisCore::refresh() {
    // The gigabit link check is left to linkAnalysis, which can fall back to a termination reading
    // when the link is down.
    if (!capable() || !librariesLoaded()) return false;
    analyseInQueryMode();
    return true;
}

void LinkAnalysisCore::analyseInQueryMode() {
    // The scope ends query mode however linkAnalysis returns.
    AnalysisModeScope mode;
    linkAnalysis();
}

void LinkAnalysisCore::summary() {
    // The libraries are checked here too: without them every request would fail in turn.
    if (!capable() || !librariesLoaded()) return;
    // Unlike refresh, a summary stops here when no gigabit link is up, before query mode is
    // entered.
    if (!gigabitLinkUp()) {
        stop(ids::kNeedGigabitLink, MbIcon::Error);
        return;
    }
    analyseInQueryMode();
    // The peer's kinds run through its own refresh, each with its own checks.
    if (m_peer) m_peer->analyseAllKinds();
    m_host.showSummary();
}

void LinkAnalysisCore::terminationOnly() {
    AnalysisModeScope mode;
    const VeriPhy v(m_ref.libraries());
    // terminationStatus clears the page too; the summary values are forgotten before the adapter
    // is opened.
    forgetKeptValues();
    v.openAdapter(m_record.serviceName);
    v.init(8);
    terminationStatus();
    v.closeAdapter();
}

void LinkAnalysisCore::onPaint() {
    if (m_painted) return;
    m_painted = true;
    refresh();
}

void LinkAnalysisCore::onBytesPerFrameChanged(const std::string& text) {
    std::string digits;
    // Keeps at most seven digits and drops everything else: "12a3" becomes "123", so atoi later
    // never exceeds 9999999.
    for (char c : text)
        if (c >= '0' && c <= '9' && digits.size() < 7) digits += c;
    // With no digit, the field is reset to 1000 and refocused.
    if (digits.empty()) {
        m_host.message(str(ids::kBytesPerFrameRange), MbIcon::Information);
        m_state.bytesPerFrame = "1000";
        m_host.pageChanged();
        m_host.focusBytesPerFrame();
        return;
    }
    m_state.bytesPerFrame = digits;
}

void LinkAnalysisCore::linkAnalysis() {
    const VeriPhy v(m_ref.libraries());
    LinkPageState& s = m_state;
    // Whatever stops this analysis, the summary must not show an earlier one's values as its own.
    forgetKeptValues();
    // Cleared for this run so that an earlier termination code does not colour cells.
    s.terminationCode = 0;
    s.wireMapStarted = true;
    v.openAdapter(m_record.serviceName);
    v.init(8);

    std::int16_t link = 0;
    // A failed call and the error value both stop the analysis and clear the page.
    if (!v.linkStatus(link).ok() || link == kLinkStatusError) {
        stop(ids::kLinkStatusError, MbIcon::Information);
        v.closeAdapter();
        return;
    }
    if (link == 0) {
        m_host.message(str(ids::kLinkDown) + "\n\n" + str(ids::kClickForTermination), MbIcon::Information);
        // A link that is down gets the termination reading instead, which clears the page itself.
        terminationStatus();
        v.closeAdapter();
        return;
    }
    if (!gigabitLinkUp()) {
        stop(ids::kNeedGigabitLink, MbIcon::Error);
        v.closeAdapter();
        return;
    }
    LinkMeasurements& m = s.measured;
    // Fresh measurements, so flags from a previous run never mark this run's values valid.
    m = LinkMeasurements{};
    m.linkUp = true;
    s.terminationHeaders = false;
    auto& kept = analysisSummary();

    m_host.openWaitBox(waitText(ids::kWaitLinkQuality));
    std::int16_t mdi = -1;
    // Only a reported 0 or 1 replaces the default MDI state.
    if (v.mdiStatus(mdi).ok() && (mdi == 0 || mdi == 1)) m.mdi = mdi;
    s.quality[3] = m.mdi == 0 ? str(ids::kMdi) : m.mdi == 1 ? str(ids::kMdiX) : std::string();
    m.freqValid = v.freqOffset(m.freqOffsetPpm).ok();
    s.quality[2] = m.freqValid ? format(str(ids::kPpmFormat).c_str(), m.freqOffsetPpm) : std::string();

    m_host.openWaitBox(waitText(ids::kWaitPhyInformation));
    std::array<float, 4> snr{};
    bool group = true;
    float minMargin = 0;
    // Stops at the first channel that fails, so later channels are not requested and the bit error
    // rate chain is skipped.
    for (int ch = 0; ch < 4 && group; ++ch) {
        if (!v.snrByChannel(ch, snr[ch], m.snrMargin[ch]).ok()) {
            s.channel[ch][1].clear();
            failure(ids::kErrSnrByChannel);
            group = false;
            break;
        }
        m.snrValid[ch] = true;
        s.channel[ch][1] = format("%.2f(dB)", m.snrMargin[ch]);
        minMargin = ch == 0 ? m.snrMargin[ch] : std::min(minMargin, m.snrMargin[ch]);
    }
    // The minimum is over the four channels or not known.
    kept.snrMeasured = group;
    kept.minSnrMargin = group ? minMargin : 0;
    std::int32_t worst = 0;
    // The four SNR values give the worst figure that the bit error rate request takes.
    if (group && !v.snrByPhy(snr, worst).ok()) {
        failure(ids::kErrSnrByPhy);
        group = false;
    }
    if (group && !v.bitErrorRate(worst, m.bitErrorRate).ok()) {
        failure(ids::kErrBitErrorRate);
        group = false;
    }
    m.berValid = group;
    // The bit error rate under its own label; the frame loss rate goes to the next row.
    s.quality[0] = group ? format("%g", m.bitErrorRate) : std::string();
    kept.bitErrorRate = group ? m.bitErrorRate : 0;
    kept.bitErrorRateMeasured = group;

    // The lamp follows channel A's margin alone.
    s.lamp = m.snrValid[0] ? lampForMargin(m.snrMargin[0]) : Lamp::None;

    // Without a measured bit error rate there is no frame loss rate to show.
    if (m.berValid) {
        // The field holds only digits, so atoi reads the whole value.
        const std::int32_t bytes = std::atoi(s.bytesPerFrame.c_str());
        m.flrValid = v.frameLossRate(m.bitErrorRate, bytes, m.frameLossRate).ok();
        if (!m.flrValid) failure(ids::kErrFrameLossRate);
    }
    s.quality[1] = m.flrValid ? format("%g", m.frameLossRate) : std::string();
    kept.frameLossRate = m.flrValid ? m.frameLossRate : 0;
    kept.frameLossRateMeasured = m.flrValid;

    std::int32_t byPhy = 0;
    if (!v.cableLengthByPhy(byPhy).ok()) failure(ids::kErrLengthByPhy);

    m_host.openWaitBox(waitText(ids::kWaitCableInformation));
    std::array<float, 4> delay{};
    bool allChannels = true;
    for (int ch = 0; ch < 4; ++ch) {
        std::int32_t range = kLengthRange;
        if (!v.cableLengthByChannel(ch, range, delay[ch], m.length[ch]).ok()) {
            s.channel[ch][0].clear();
            failure(ids::kErrLengthByChannel);
            allChannels = false;
            break;
        }
        m.lengthValid[ch] = true;
        s.channel[ch][0] = format("%.2f(m)", m.length[ch]);
    }
    // An estimate over channels that were not measured would average in their zeros: none then.
    if (allChannels) {
        m.estimatedValid = v.cableLengthByIndex(delay, m.estimatedLength).ok();
        if (!m.estimatedValid) failure(ids::kErrLengthByIndex);
    }
    s.estimated = m.estimatedValid ? format("%.2f(m)", m.estimatedLength) : std::string();
    kept.estimatedLength = m.estimatedValid ? m.estimatedLength : 0;
    kept.lengthMeasured = m.estimatedValid;
    const bool skew = v.delaySkew(m.skewNs).ok();
    if (!skew) failure(ids::kErrDelaySkew);
    // Skew is shown only alongside an estimated length, even when its own request succeeded.
    m.skewValid = skew && m.estimatedValid;
    for (int ch = 0; ch < 4; ++ch)
        s.channel[ch][2] = m.skewValid ? format("%ld(ns)", static_cast<long>(m.skewNs[ch])) : "";

    // The request works on copies, so a failed wire map keeps the previous maps.
    std::array<std::int16_t, 8> local = s.wireLocal, remote = s.wireRemote;
    if (v.wireMap(local, remote).ok()) {
        s.wireLocal = local;
        s.wireRemote = remote;
    } else {
        failure(ids::kErrWireMap);
    }
    m_host.pageChanged();

    m_host.closeWaitBox();
    v.closeAdapter();
    m_host.pageChanged();
}

void LinkAnalysisCore::terminationStatus() {
    const VeriPhy v(m_ref.libraries());
    // Clears first, which empties the rows and forgets the summary's link values before the
    // reading.
    clear();
    m_host.openWaitBox(waitText(ids::kTerminationStatus));
    LinkMeasurements& m = m_state.measured;
    m.termination = true;
    const CallResult begun = v.beginTermStatus();
    // Either status means no cable test can run here; it gets an information message with the
    // adapter's display name instead of an error.
    if (begun.called && (begun.status() == kStatusNoCableTest || begun.status() == kStatusCableTestDenied)) {
        // Said as it is: no cable test here is no fault of the cable.
        m.noCableTest = true;
        m_host.message(
            format(str(begun.status() == kStatusNoCableTest ? ids::kNoCableTest : ids::kCableTestDenied).c_str(),
                   m_record.displayName),
            MbIcon::Information);
    } else if (!begun.ok()) {
        failure(ids::kErrBeginTerm);
    } else {
        m.termValid = v.termStatus(m.termCode, m.termMetres).ok();
        if (!m.termValid) failure(ids::kErrTermByPhy);
        // Ended even after a failed reading, so the library is not left measuring.
        if (!v.endTermStatus().ok() && m.termValid) failure(ids::kErrEndTerm);
    }
    m_host.closeWaitBox();
    // Rows change only for a valid reading; otherwise they stay as clear left them.
    if (m.termValid) {
        for (int ch = 0; ch < 4; ++ch) {
            const int code = m.termCode[ch];
            // A pair the PHY gave no result for is not shown as terminated.
            m_state.channel[ch][0] = str(code < 0                ? ids::kNotMeasured
                                         : code == kTermShort    ? ids::kShort
                                         : code == kTermOpen     ? ids::kOpen
                                         : code == kTermMismatch ? ids::kMismatch
                                                                 : ids::kTerminated);
            // A negative distance leaves the faulty-point cell empty.
            m_state.channel[ch][1] = m.termMetres[ch] >= 0 ? format("%.2f(m)", m.termMetres[ch]) : std::string();
            // Overwritten on each pass, so it ends as the last pair's code.
            m_state.terminationCode = code;
        }
        // Switches the headers to status and faulty point; linkAnalysis switches them back.
        m_state.terminationHeaders = true;
    }
    m_host.pageChanged();
}

}  // namespace qora::cable
