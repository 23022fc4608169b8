#pragma once
// The Link Analysis page's behaviour, free of any toolkit: link quality, cable length,
// delay skew and wire map of a gigabit copper link, or the termination status of its
// pairs while the link is down. All work runs on the calling (user-interface) thread.

#include <array>
#include <cstdint>
#include <string>

#include "adapter/NicRecord.h"
#include "cable/CableLibraries.h"
#include "cable/IAnalysisHost.h"

namespace qora::cable {

class CableAnalysisCore;

enum class Lamp { None, Good, Normal, Poor };

// What a measurement brought back, as numbers (the page shows them as text).
struct LinkMeasurements {
    bool linkUp = false;
    bool termination = false;  // the termination status was measured instead
    int mdi = -1;              // 0 MDI, 1 MDI-X, -1 unknown
    bool freqValid = false;
    std::int32_t freqOffsetPpm = 0;
    std::array<bool, 4> snrValid{};
    std::array<float, 4> snrMargin{};
    bool berValid = false, flrValid = false;
    double bitErrorRate = 0, frameLossRate = 0;
    std::array<bool, 4> lengthValid{};
    std::array<float, 4> length{};
    bool estimatedValid = false;
    float estimatedLength = 0;
    bool skewValid = false;
    std::array<std::int16_t, 4> skewNs{};
    bool termValid = false;
    bool noCableTest = false;  // the PHY has no cable test (or it may not be run): nothing measured
    std::array<std::int16_t, 4> termCode{};
    std::array<float, 4> termMetres{};
};

struct LinkPageState {
    // List 1003, column 1: bit error rate, frame loss rate, frequency offset, MDI/MDI-X.
    std::array<std::string, 4> quality;
    // List 1004, columns 1-3 (length or termination, SNR margin or faulty point, skew) per channel.
    std::array<std::array<std::string, 3>, 4> channel;
    bool terminationHeaders = false;  // columns 1 and 2 read "Termination Status", "Faulty Point"
    Lamp lamp = Lamp::None;
    std::string estimated;  // edit 1182
    std::string bytesPerFrame = "1000";
    std::array<std::int16_t, 8> wireLocal{}, wireRemote{};
    bool wireMapStarted = false;  // a link analysis has been started on this page
    int terminationCode = 0;
    LinkMeasurements measured;
};

// Lamp for channel A's SNR margin.
Lamp lampForMargin(float margin);
// Background COLORREF of a cell of list 1004 (columns 1-3; column 0 is the channel label).
std::uint32_t channelCellColour(const LinkPageState& s, int row, int column);
// Header string numbers of list 1004's four columns.
std::array<unsigned, 4> channelHeaderIds(const LinkPageState& s);
// Wire-map label slot (1-8, top to bottom) of a pin; 0 when the pin has none.
int wireSlotOfPin(int pin);
// COLORREF of the line drawn from a local slot.
std::uint32_t wireColourOfSlot(int slot);

class LinkAnalysisCore {
public:
    LinkAnalysisCore(NicRecord& record, IAnalysisHost& host, CableLibraries& libraries = CableLibraries::process());
    ~LinkAnalysisCore();

    const LinkPageState& state() const { return m_state; }
    void setPeer(CableAnalysisCore* cablePage) { m_peer = cablePage; }

    // Refresh button: checks, query mode, link analysis, query mode left. False when a
    // check stopped it.
    bool refresh();
    // Summary button: link analysis, the three loss analyses of the peer, the summary dialog.
    void summary();
    // The link analysis inside query mode, as the Cable Analysis page's Summary runs it.
    void analyseInQueryMode();
    // The termination status alone (the PHY's cable test), whatever the link and its speed.
    void terminationOnly();
    // The first paint after initialisation runs Refresh once.
    void onPaint();
    // Bytes Per Frame edited (digits only, at most seven).
    void onBytesPerFrameChanged(const std::string& text);
    void clear();

    // Whether both libraries are loaded; shows "Error load" for the first missing one.
    bool librariesLoaded();
    // The capability check; on failure the message and a cleared page.
    bool capable();

private:
    void linkAnalysis();
    void terminationStatus();
    void stop(unsigned messageId, MbIcon icon);
    void failure(unsigned messageId);
    void forgetKeptValues();

    NicRecord& m_record;
    IAnalysisHost& m_host;
    CableLibraryRef m_ref;
    CableAnalysisCore* m_peer = nullptr;
    LinkPageState m_state;
    bool m_painted = false;
};

}  // namespace qora::cable
