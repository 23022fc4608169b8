/*
 * Turns the text values of simulation commands into changes for a running machine's adapters. Each
 * prepare function checks its value, opens the adapter's hardware model through the packet driver
 * and returns a closure that applies the change later, so a caller can check every setting before
 * applying any. Closures hold the model by shared pointer, keeping it alive until they run. Power
 * changes instead act on every adapter and send a power broadcast to every titled top-level window
 * of the machine.
 */
#include "sim/qorapkt/SimControls.h"

#include <dirent.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/Types.h"
#include "platform/WindowMessaging.h"
#include "sim/cable/CableModel.h"
#include "sim/qorapkt/HardwareModel.h"
#include "sim/qorapkt/PacketDriver.h"

namespace qora::pkt {

namespace {

// The Windows power broadcast message and its suspend and resume-from-suspend events, sent as the
// system would.
constexpr UINT kPowerBroadcast = 0x0218;
constexpr WPARAM kSuspend = 4;
constexpr WPARAM kResumeSuspend = 7;

// Throws instead of returning null, so no change is ever built around a model that cannot be
// opened.
std::shared_ptr<HardwareModel> modelOf(const AdapterEntry& a) {
    auto m = PacketDriver::instance().model(a);
    if (!m) throw std::runtime_error("the state of adapter " + a.service + " cannot be opened");
    return m;
}

// Being noreturn lets it end an if/else chain, as in prepareSpeed, without leaving a value unset.
[[noreturn]] void badValue(const std::string& key, const std::string& value, const std::string& expected) {
    throw std::invalid_argument(key + "=" + value + ": expected " + expected);
}

// Only 1 to 12 decimal digits pass, so stoull can neither throw nor overflow; "100000000001"
// parses but is refused by the bound below.
bool parseRate(const std::string& text, std::uint64_t& out) {
    if (text.empty() || text.size() > 12 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = std::stoull(text);
    return out <= 100000000000ull;  // 100 GB/s: beyond any link the machine has
}

// Every titled top-level window of the machine, by the files its window sockets leave.
std::vector<HWND> topLevelWindows(const WindowSpace& space) {
    std::vector<HWND> out;
    DIR* dir = ::opendir(space.windowsDir().c_str());
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        // Names must be a hex handle followed by ".title"; a bare ".title" is skipped by the
        // length test.
        if (n.size() <= 6 || n.compare(n.size() - 6, 6, ".title") != 0) continue;
        try {
            std::size_t pos = 0;
            const std::string hex = n.substr(0, n.size() - 6);
            // pos must cover the whole prefix, so "1a2x" is refused; invalid_argument and
            // out_of_range both derive from logic_error and are caught below.
            const auto h = static_cast<HWND>(std::stoull(hex, &pos, 16));
            if (pos == hex.size() && h) out.push_back(h);
        } catch (const std::logic_error&) {
            continue;  // not a window's file
        }
    }
    ::closedir(dir);
    // Sorted so the broadcast reaches windows in handle order, not folder order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The first adapter in the machine's order that matches wins; out is left untouched when none
// does.
bool findSimAdapter(const std::string& which, AdapterEntry& out) {
    for (const AdapterEntry& a : MachineAccess::instance().adapters()) {
        if (iequals(a.service, which) || iequals(a.name, which) || iequals(a.description, which)) {
            out = a;
            return true;
        }
    }
    return false;
}

SimChange prepareLink(const AdapterEntry& a, const std::string& value) {
    if (value != "up" && value != "down") badValue("link", value, "up or down");
    auto m = modelOf(a);
    const std::uint32_t v = value == "up" ? 1 : 2;
    return [m, v] { m->setLinkOverride(v); };
}

SimChange preparePartner(const AdapterEntry& a, const std::string& value) {
    if (value != "present" && value != "absent") badValue("partner", value, "present or absent");
    auto m = modelOf(a);
    const std::uint32_t v = value == "present" ? 1 : 2;
    return [m, v] { m->setPartnerOverride(v); };
}

SimChange prepareCable(const AdapterEntry& a, const std::vector<std::pair<std::string, std::string>>& keys) {
    namespace cable = qora::sim::cable;
    // Starts from the cable in force now, overrides included, not from the profile's.
    cable::Cable scratch = cable::currentCable(a.service);
    bool reset = false;
    for (const auto& [key, value] : keys) {
        bool resetHere = false;
        std::string error;
        if (!cable::applyCableKey(scratch, key, value, resetHere, error))
            throw std::invalid_argument(key + "=" + value + ": " + error);
        // Later keys change the profile's cable, as they would after a separate reset.
        if (resetHere) scratch = cable::profileCable(a.service);
        // Only the last key decides: a reset followed by another key saves the profile's cable
        // with that key applied.
        reset = resetHere;
    }
    auto m = modelOf(a);
    // The save or clear happens when the change runs, and a failure throws then; cableChanged is
    // called only after it succeeds.
    return [m, service = a.service, scratch, reset] {
        std::string error;
        if (reset ? !cable::clearCableOverride(service) : !cable::saveCableOverride(service, scratch, error))
            throw std::runtime_error("the cable of " + service + " cannot be saved" +
                                     (error.empty() ? "" : ": " + error));
        m->cableChanged();
    };
}

SimChange prepareSpeed(const AdapterEntry& a, const std::string& value) {
    std::uint32_t speed = 0;
    // speedOverride counts 100 bit/s, so 10 Mbit/s is 100000 units.
    if (value == "10")
        speed = 100000;
    else if (value == "100")
        speed = 1000000;
    else if (value == "1000")
        speed = 10000000;
    else
        badValue("speed", value, "10, 100 or 1000 (Mbit/s)");
    auto m = modelOf(a);
    return [m, speed] { m->setSpeedOverride(speed); };
}

SimChange prepareDuplex(const AdapterEntry& a, const std::string& value) {
    if (value != "half" && value != "full") badValue("duplex", value, "half or full");
    auto m = modelOf(a);
    const std::uint32_t v = value == "full" ? 2 : 1;
    return [m, v] { m->setDuplexOverride(v); };
}

SimChange prepareTraffic(const AdapterEntry& a, const std::string& value) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        // "1,2," yields an empty third part, giving three parts and a refusal; empty parts also
        // fail parseRate.
        parts.push_back(value.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const std::string expected = "TX_FPS,RX_FPS[,TX_BPS,RX_BPS] as whole numbers per second";
    if (parts.size() != 2 && parts.size() != 4) badValue("traffic", value, expected);
    std::uint64_t n[4] = {};
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!parseRate(parts[i], n[i])) badValue("traffic", value, expected);
    auto m = modelOf(a);
    std::uint64_t rates[TrafficRateCount] = {};
    rates[TxFramesRate] = n[0];
    rates[RxFramesRate] = n[1];
    // In the two-value form bytes are frames times the profile's frame size, e.g. 100 frames at
    // 1000 bytes gives 100000 bytes per second.
    const std::uint64_t frameSize = m->config().backgroundFrameSize;
    rates[TxBytesRate] = parts.size() == 4 ? n[2] : n[0] * frameSize;
    rates[RxBytesRate] = parts.size() == 4 ? n[3] : n[1] * frameSize;
    // Bytes need frames to travel in, and no frame is shorter than 60 bytes or longer than 1514.
    for (int dir = 0; dir < 2; ++dir) {
        const std::uint64_t frames = rates[TxFramesRate + dir], bytes = rates[TxBytesRate + dir];
        // The check covers derived bytes as well, so zero frames allow only zero bytes; the
        // largest rate times 1514 still fits in 64 bits.
        if (bytes < frames * 60 || bytes > frames * 1514)
            badValue("traffic", value, "bytes between 60 and 1514 per frame");
    }
    const HardwareConfig& c = m->config();
    // Error rates are not part of the command: they are taken from the adapter's configuration.
    rates[TxErrorsRate] = static_cast<std::uint64_t>(c.txErrorsPerSec);
    rates[RxErrorsRate] = static_cast<std::uint64_t>(c.rxErrorsPerSec);
    rates[RxCrcErrorsRate] = static_cast<std::uint64_t>(c.rxCrcErrorsPerSec);
    // to_array lets the lambda hold the rates by value; each run copies them back into a plain
    // array for setTraffic.
    return [m, r = std::to_array(rates)] {
        std::uint64_t copy[TrafficRateCount];
        std::copy(r.begin(), r.end(), copy);
        m->setTraffic(copy);
    };
}

// The adapter is ignored: a power event concerns the whole machine. Adapters whose model cannot be
// opened are skipped, not reported.
SimChange preparePower(const AdapterEntry&, const std::string& value) {
    if (value != "suspend" && value != "resume") badValue("power", value, "suspend or resume");
    const bool suspend = value == "suspend";
    return [suspend] {
        if (suspend)
            for (const AdapterEntry& a : MachineAccess::instance().adapters())
                if (auto m = PacketDriver::instance().model(a)) m->dropHandles();
        const WindowSpace space = WindowSpace::current();
        for (HWND w : topLevelWindows(space))
            space.sendMessage(w, kPowerBroadcast, suspend ? kSuspend : kResumeSuspend, 0);
    };
}

}  // namespace qora::pkt
