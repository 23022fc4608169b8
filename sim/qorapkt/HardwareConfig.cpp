/*
 * Builds a HardwareConfig for one adapter from its profile's hardware JSON object, using a default
 * for each absent or unreadable key. Numbers may come as JSON integers, booleans or numeric
 * strings. fromProfile reads plain fields first, then the maximum link speed, the PHY id and the
 * background traffic rates. It then builds the set of vendor requests the driver answers, followed
 * by fixed counters, register defaults and fault settings. The vendor request set is built in a
 * fixed order: base set, then removal of the maximum-speed request, then withoutOids.
 */
#include "sim/qorapkt/HardwareConfig.h"

#include <algorithm>
#include <stdexcept>

#include "adapter/driver/Ndis.h"
#include "sim/qorapkt/OidTable.h"

namespace qora::pkt {

using namespace qora::ndis;

namespace {

std::uint64_t numberOf(const json& v, std::uint64_t fallback) {
    if (v.is_number_unsigned() || v.is_number_integer()) return v.get<std::uint64_t>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        try {
            std::size_t pos = 0;
            // Base 0 lets strings use C prefixes, so "0x1F" gives 31 and "010" gives 8. Trailing
            // characters, as in "12ms", leave pos short of the end and yield the fallback.
            std::uint64_t r = std::stoull(s, &pos, 0);
            if (pos == s.size()) return r;
        } catch (const std::logic_error&) {
            // stoull reports both non-numbers and out-of-range values as logic_error subclasses,
            // and either gives the fallback.
            return fallback;  // not a number
        }
    }
    return fallback;
}

std::uint64_t field(const json& o, const char* key, std::uint64_t fallback) {
    auto it = o.find(key);
    return it == o.end() ? fallback : numberOf(*it, fallback);
}

bool flag(const json& o, const char* key, bool fallback) {
    auto it = o.find(key);
    if (it == o.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    // A non-boolean value counts as true when its number is nonzero. A string that is not a number
    // gets the fallback.
    return numberOf(*it, fallback ? 1 : 0) != 0;
}

}  // namespace

HardwareConfig HardwareConfig::fromProfile(const AdapterEntry& a) {
    HardwareConfig c;
    const json& h = a.hardware;
    c.medium = static_cast<std::uint32_t>(field(h, "medium", 0));
    c.physicalMedium = static_cast<std::uint32_t>(field(h, "physicalMedium", 0));
    c.linkSpeed = static_cast<std::uint32_t>(field(h, "linkSpeed", 1000000));
    c.cableConnected = flag(h, "link", true);
    c.partnerPresent = flag(h, "partner", true);
    c.fullDuplex = flag(h, "fullDuplex", true);
    c.mediaType = static_cast<std::uint32_t>(field(h, "mediaType", 0));
    // Only the low byte is kept, so 0x150 becomes 0x50.
    c.chipRevision = static_cast<std::uint32_t>(field(h, "chipRevision", 0x50)) & 0xFF;
    // A driverName that is not a string falls back to the adapter description.
    c.driverName =
        h.value("driverName", json(a.description)).is_string() ? h.value("driverName", a.description) : a.description;
    c.driverVersion = static_cast<std::uint32_t>(field(h, "driverVersion", 0x00030002));
    c.driverBuild = static_cast<std::uint32_t>(field(h, "driverBuild", 1));
    c.ndisVersion = static_cast<std::uint32_t>(field(h, "ndisVersion", 0x0500));
    if (auto it = h.find("maxLinkSpeed"); it != h.end()) {
        if (it->is_string() && it->get<std::string>() == "unsupported") {
            c.maxSpeedKind = MaxSpeed::Unsupported;
        } else {
            c.maxSpeedKind = MaxSpeed::Value;
            // Any value other than the string "unsupported" is read as a number, falling back to
            // linkSpeed when it is not one.
            c.maxLinkSpeed = static_cast<std::uint32_t>(numberOf(*it, c.linkSpeed));
        }
    }
    c.vlanMax = static_cast<std::uint32_t>(field(h, "vlanMax", 32));
    c.pciBusCapability = static_cast<std::uint32_t>(field(h, "pciBusCapability", 0x0111));
    c.pci66 = static_cast<std::uint32_t>(field(h, "pci66MHz", 0));
    c.pci64 = static_cast<std::uint32_t>(field(h, "pci64Bit", 0));
    c.rxFlowControl = static_cast<std::uint32_t>(field(h, "rxFlowControl", 1));
    c.txFlowControl = static_cast<std::uint32_t>(field(h, "txFlowControl", 1));
    c.eepromPath = static_cast<std::uint32_t>(field(h, "eepromPath", 1));
    c.macOptions = static_cast<std::uint32_t>(field(h, "macOptions", 0x0F));
    c.autonegMs = static_cast<std::uint32_t>(field(h, "autonegMs", 1500));
    // Clamped to 1514..9014, so 100 becomes 1514 and 20000 becomes 9014.
    c.maxTotalSize = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(field(h, "maxTotalSize", 1514)), 1514, 9014);
    // Used only as an array of exactly two entries. An entry that is not a number keeps the
    // current phyId value.
    if (auto id = h.find("phyId"); id != h.end() && id->is_array() && id->size() == 2) {
        c.phyId1 = static_cast<std::uint16_t>(numberOf((*id)[0], c.phyId1));
        c.phyId2 = static_cast<std::uint16_t>(numberOf((*id)[1], c.phyId2));
    }
    if (auto b = h.find("background"); b != h.end() && b->is_object()) {
        c.rxPerSec = static_cast<double>(field(*b, "rxFramesPerSec", 0));
        c.txPerSec = static_cast<double>(field(*b, "txFramesPerSec", 0));
        c.backgroundFrameSize = static_cast<std::uint32_t>(field(*b, "frameSize", 512));
        if (c.backgroundFrameSize < 60 || c.backgroundFrameSize > 1514) c.backgroundFrameSize = 512;
        // Byte rates default to frames times frame size: 100 frames per second at 512 bytes gives
        // 51200. Without a background object every background field keeps its initial value.
        c.txBytesPerSec = static_cast<double>(
            field(*b, "txBytesPerSec", static_cast<std::uint64_t>(c.txPerSec * c.backgroundFrameSize)));
        c.rxBytesPerSec = static_cast<double>(
            field(*b, "rxBytesPerSec", static_cast<std::uint64_t>(c.rxPerSec * c.backgroundFrameSize)));
        c.txErrorsPerSec = static_cast<double>(field(*b, "txErrorsPerSec", 0));
        c.rxErrorsPerSec = static_cast<double>(field(*b, "rxErrorsPerSec", 0));
        c.rxCrcErrorsPerSec = static_cast<double>(field(*b, "rxCrcErrorsPerSec", 0));
    }
    // Which vendor requests the driver knows: all of them for the maker's adapters, none
    // for others, unless the profile lists them; "withoutOids" takes some away.
    auto v = h.find("vendorOids");
    bool all = a.vendorId == MakerVendorId;
    // A string overrides the vendor default: "all" turns every request on, and any other string
    // turns them off. An array, handled below, lists them exactly.
    if (v != h.end() && v->is_string()) all = v->get<std::string>() == "all";
    if (a.standardRequestsOnly) {
        // A VLAN's virtual miniport answers the standard requests only.
    } else if (v != h.end() && v->is_array()) {
        for (const json& o : *v) c.vendorOids.insert(static_cast<std::uint32_t>(numberOf(o, 0)));
    } else if (all) {
        c.vendorOids.insert(vendorOidRows().begin(), vendorOidRows().end());
    }
    // While the kind is still Unknown, the maximum-speed request is removed, even when it was
    // listed or included by "all".
    if (c.maxSpeedKind == MaxSpeed::Unknown) c.vendorOids.erase(OID_CUSTOM_MAX_LINK_SPEED);
    if (auto w = h.find("withoutOids"); w != h.end() && w->is_array())
        for (const json& o : *w) c.vendorOids.erase(static_cast<std::uint32_t>(numberOf(o, 0)));
    if (auto m = h.find("counters"); m != h.end() && m->is_object())
        for (auto& [k, val] : m->items())
            c.fixedCounters[static_cast<std::uint32_t>(numberOf(json(k), 0))] = numberOf(val, 0);
    if (auto m = h.find("macRegisters"); m != h.end() && m->is_object())
        for (auto& [k, val] : m->items())
            c.macDefaults[static_cast<std::uint8_t>(numberOf(json(k), 0))] =
                static_cast<std::uint8_t>(numberOf(val, 0));
    if (auto m = h.find("phyRegisters"); m != h.end() && m->is_object())
        for (auto& [k, val] : m->items())
            c.phyDefaults[static_cast<std::uint8_t>(numberOf(json(k), 0))] =
                static_cast<std::uint16_t>(numberOf(val, 0));
    if (auto f = h.find("faults"); f != h.end() && f->is_object()) {
        if (auto m = f->find("macStuckBits"); m != f->end() && m->is_object())
            for (auto& [k, val] : m->items())
                c.macStuckBits[static_cast<std::uint8_t>(numberOf(json(k), 0))] =
                    static_cast<std::uint8_t>(numberOf(val, 0));
        if (auto m = f->find("phyIgnoresWrites"); m != f->end() && m->is_array())
            for (const json& r : *m) c.phyIgnoresWrites.insert(static_cast<std::uint8_t>(numberOf(r, 0)));
        // These flags are read only inside a faults object. Without one, the fields keep their
        // initial values.
        c.noLoopback = flag(*f, "noLoopback", false);
        c.autonegNeverCompletes = flag(*f, "autonegNeverCompletes", false);
        c.linkDown = flag(*f, "linkDown", false);
        c.queryModeRefused = flag(*f, "queryModeRefused", false);
        c.loopbackCorrupt = flag(*f, "loopbackCorrupt", false);
        c.noVendorRequests = flag(*f, "noVendorRequests", false);
    }
    return c;
}

}  // namespace qora::pkt
