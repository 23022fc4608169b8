#include "sim/HostDevices.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Registry.h"
#include "sim/HostVlans.h"
#include "sim/host/EthtoolSocket.h"
#include "sim/host/RouteLink.h"

namespace qora::sim {

namespace {

constexpr DWORD kDisable = 2;  // DICS_DISABLE; enable (1) and a property-change restart (3) start the driver
constexpr std::uint32_t kEthernetHeader = 14;
constexpr DWORD kGenFailure = 31;  // ERROR_GEN_FAILURE: the device did not do what was asked

struct HostAdapter {
    std::string ifname, driverKey;
};

std::optional<HostAdapter> hostAdapterOf(MachineContext& ctx, const std::string& instanceId) {
    auto list = ctx.profile.find("adapters");
    if (list == ctx.profile.end() || !list->is_array()) return std::nullopt;
    for (const auto& a : *list) {
        if (!a.is_object() || !a.contains("device") || !a["device"].is_string() ||
            !iequals(a["device"].get<std::string>(), instanceId))
            continue;
        auto hw = a.find("hardware");
        if (hw == a.end() || !hw->is_object() || !hw->contains("host") || !(*hw)["host"].is_string())
            return std::nullopt;
        return HostAdapter{(*hw)["host"].get<std::string>(), hw->value("parameterKey", std::string())};
    }
    return std::nullopt;
}

std::optional<std::string> readText(MachineContext& ctx, const std::string& key, const std::string& name) {
    if (!ctx.registry || key.empty()) return std::nullopt;
    char buffer[128] = {};
    DWORD type = 0, size = sizeof buffer - 1;
    if (ctx.registry->queryValue(Hive::LocalMachine, key, name, &type, buffer, &size) != err::Success || type != REG_SZ)
        return std::nullopt;
    return std::string(buffer);
}

void writeText(MachineContext& ctx, const std::string& key, const std::string& name, const std::string& value) {
    if (ctx.registry && !key.empty())
        ctx.registry->setValue(Hive::LocalMachine, key, name, REG_SZ, value.c_str(),
                               static_cast<DWORD>(value.size() + 1));
}

std::optional<std::array<std::uint8_t, 6>> parseAddress(const std::string& text) {
    std::string hex;
    for (char c : text)
        if (c != '-' && c != ':') hex += c;
    if (hex.size() != 12) return std::nullopt;
    std::array<std::uint8_t, 6> a{};
    for (int i = 0; i < 6; ++i) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1) return std::nullopt;
        a[i] = static_cast<std::uint8_t>(v);
    }
    return a;
}

std::string addressText(const std::array<std::uint8_t, 6>& a) {
    char t[16];
    std::snprintf(t, sizeof t, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return t;
}

// The link speed and duplex values of the Setting page: 0 is autonegotiation.
struct ModeCode {
    const char* code;
    host::LinkMode mode;
    const char* text;
};
constexpr ModeCode kModeCodes[] = {
    {"1", {10, false}, "10Mbps/Half Duplex"},     {"2", {10, true}, "10Mbps/Full Duplex"},
    {"3", {100, false}, "100Mbps/Half Duplex"},   {"4", {100, true}, "100Mbps/Full Duplex"},
    {"5", {1000, false}, "1000Mbps/Half Duplex"}, {"6", {1000, true}, "1000Mbps/Full Duplex"},
};

// A forced speed the page has no value for counts as autonegotiation: left alone unless changed.
std::string speedDuplexCode(const host::LinkModes& m) {
    if (m.autoneg.value_or(true) || !m.speedMbps || !m.fullDuplex) return "0";
    for (const auto& k : kModeCodes)
        if (k.mode == host::LinkMode{*m.speedMbps, *m.fullDuplex}) return k.code;
    return "0";
}

std::string flowControlCode(const host::PauseSettings& p) {
    return std::to_string((p.rx ? 2 : 0) | (p.tx ? 1 : 0));
}

// Wake-on-LAN modes (WAKE_* bits) as the Setting page names them. Secured magic frames need a
// password and filters a rule set of their own: those two are not offered.
constexpr const char* kWakeModes[] = {"Link Change", "Unicast", "Multicast", "Broadcast", "ARP", "Magic Packet"};
constexpr std::uint32_t kWakeOffered = (1u << std::size(kWakeModes)) - 1;

std::string wakeText(std::uint32_t modes) {
    if (!modes) return "Disabled";
    std::string t;
    for (std::size_t b = 0; b < 32; ++b) {
        if (!(modes & (1u << b))) continue;
        if (!t.empty()) t += " + ";
        t += b < std::size(kWakeModes) ? kWakeModes[b] : "mode " + std::to_string(b);
    }
    return t;
}

std::optional<std::uint32_t> wakeValue(const std::string& text) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end || v > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// One driver setting of the interface behind a Setting page parameter.
struct DriverSetting {
    const char* name;  // the parameter
    const char* what;  // for messages
    // The interface's value as the parameter's text; nullopt when the kernel does not say.
    std::function<std::optional<std::string>(const std::string& ifname)> current;
    // The SET request for a value: nullopt when the value is not one the interface takes.
    std::function<std::optional<host::Bytes>(const std::string& ifname, const std::string& value)> request;
    // A value as the Setting page names it, for messages.
    std::function<std::string(const std::string& value)> text = [](const std::string& v) { return v; };
};

std::string speedDuplexText(const std::string& code) {
    if (code == "0") return "Auto Negotiation";
    for (const auto& k : kModeCodes)
        if (code == k.code) return k.text;
    return code;
}

std::string flowControlText(const std::string& code) {
    static const char* const names[] = {"Disabled", "Tx Enabled", "Rx Enabled", "Rx & Tx Enabled"};
    return code.size() == 1 && code[0] >= '0' && code[0] <= '3' ? names[code[0] - '0'] : code;
}

std::optional<std::uint32_t> ringValue(const std::string& text) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end || v == 0 || v > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// The receive or the send ring's size.
DriverSetting ringSetting(bool receive) {
    return {receive ? "ReceiveBuffers" : "TransmitBuffers", receive ? "the receive ring size" : "the send ring size",
            [receive](const std::string& ifname) -> std::optional<std::string> {
                host::RingSizes r;
                if (!host::readRings(ifname, r).ok || !(receive ? r.rxMax : r.txMax)) return std::nullopt;
                return std::to_string(receive ? r.rx : r.tx);
            },
            [receive](const std::string& ifname, const std::string& value) -> std::optional<host::Bytes> {
                const auto v = ringValue(value);
                if (!v) return std::nullopt;
                const auto family = static_cast<std::uint16_t>(host::ethtoolFamily());
                return receive ? host::buildRingsSet(family, ifname, 1, *v, std::nullopt)
                               : host::buildRingsSet(family, ifname, 1, std::nullopt, *v);
            }};
}

const std::vector<DriverSetting>& driverSettings() {
    static const std::vector<DriverSetting> settings = {
        {"SpeedDuplex", "the link speed and duplex",
         [](const std::string& ifname) -> std::optional<std::string> {
             host::LinkModes m;
             if (!host::readLinkModes(ifname, m).ok) return std::nullopt;
             return speedDuplexCode(m);
         },
         [](const std::string& ifname, const std::string& value) -> std::optional<host::Bytes> {
             const auto family = static_cast<std::uint16_t>(host::ethtoolFamily());
             if (value == "0") return host::buildLinkModesSet(family, ifname, 1, std::nullopt);
             for (const auto& k : kModeCodes)
                 if (value == k.code) return host::buildLinkModesSet(family, ifname, 1, k.mode);
             return std::nullopt;
         },
         speedDuplexText},
        {"FlowControl", "flow control",
         [](const std::string& ifname) -> std::optional<std::string> {
             host::PauseSettings p;
             if (!host::readPause(ifname, p).ok) return std::nullopt;
             return flowControlCode(p);
         },
         [](const std::string& ifname, const std::string& value) -> std::optional<host::Bytes> {
             if (value.size() != 1 || value[0] < '0' || value[0] > '3') return std::nullopt;
             const int v = value[0] - '0';
             return host::buildPauseSet(static_cast<std::uint16_t>(host::ethtoolFamily()), ifname, 1, v & 2, v & 1);
         },
         flowControlText},
        ringSetting(true),
        ringSetting(false),
        {"WakeOnLan", "wake-on-LAN",
         [](const std::string& ifname) -> std::optional<std::string> {
             host::WakeOnLan w;
             if (!host::readWakeOnLan(ifname, w).ok || !w.supported) return std::nullopt;
             return std::to_string(w.active);
         },
         [](const std::string& ifname, const std::string& value) -> std::optional<host::Bytes> {
             host::WakeOnLan w;
             const auto v = wakeValue(value);
             // Only modes the driver offers (it would refuse the others anyway).
             if (!v || !host::readWakeOnLan(ifname, w).ok || (*v & ~(w.supported & kWakeOffered))) return std::nullopt;
             return host::buildWakeOnLanSet(static_cast<std::uint16_t>(host::ethtoolFamily()), ifname, 1, *v);
         },
         [](const std::string& value) {
             const auto v = wakeValue(value);
             return v ? wakeText(*v) : value;
         }},
    };
    return settings;
}

// Refusals of one restart, said together.
void report(std::string& reasons, const std::string& text) {
    if (!reasons.empty()) reasons += " ";
    reasons += text;
}

// A driver setting the kernel accepted in this restart, with the value asked for.
struct Accepted {
    const DriverSetting* setting;
    std::string wanted;
};

// The parameters written for the driver, each applied on its own so that a refused one
// leaves the others: a refusal is reported, and the key gets the value the interface keeps.
// The driver settings the kernel accepted go into accepted, to be read back once the link is up.
void applyParameters(MachineContext& ctx, const HostAdapter& a, const host::RouteLinkInfo& now, std::string& refused,
                     std::vector<Accepted>& accepted) {
    // Every setting's value before any is changed: one change can move another (a forced
    // speed turns the driver's flow control off), which is not the user's to be applied.
    std::vector<std::optional<std::string>> before;
    for (const auto& s : driverSettings()) before.push_back(s.current(a.ifname));
    for (std::size_t n = 0; n < driverSettings().size(); ++n) {
        const DriverSetting& s = driverSettings()[n];
        const auto wanted = readText(ctx, a.driverKey, s.name);
        if (!wanted) continue;  // not offered for this interface
        const auto& current = before[n];
        if (!current || *wanted == *current) continue;
        const auto request = s.request(a.ifname, *wanted);
        int e = EINVAL;
        std::string why = "not a value the interface takes";
        if (request) e = host::sendSet(*request, why);
        if (e == 0) {
            accepted.push_back({&s, *wanted});
            continue;
        }
        // The setting is offered (the driver reports it), so a refusal is of this value here.
        report(refused, e == EOPNOTSUPP
                            ? "The driver of " + a.ifname + " refused " + s.what + " '" + s.text(*wanted) +
                                  "': not supported on this device. It stays '" + s.text(*current) + "'."
                            : "The kernel refused " + std::string(s.what) + " '" + s.text(*wanted) + "' on " +
                                  a.ifname + ": " + why + ". It stays '" + s.text(*current) + "'.");
        writeText(ctx, a.driverKey, s.name, *current);
    }
    std::string reason;
    if (auto frame = readText(ctx, a.driverKey, "MaxFrameSize")) {
        const std::uint32_t mtu =
            static_cast<std::uint32_t>(std::strtoul(frame->c_str(), nullptr, 10)) - kEthernetHeader;
        if (mtu != now.mtu) {
            host::LinkChange c;
            c.mtu = mtu;
            if (host::changeLink(a.ifname, c, reason) != 0) {
                report(refused, "The kernel refused the largest frame of " + *frame + " bytes on " + a.ifname + ": " +
                                    reason + ". It stays " + std::to_string(now.mtu + kEthernetHeader) + ".");
                writeText(ctx, a.driverKey, "MaxFrameSize", std::to_string(now.mtu + kEthernetHeader));
            } else if (const auto after = host::readLink(a.ifname); after && after->mtu != mtu) {
                report(refused, "The driver of " + a.ifname + " took the largest frame of " + *frame +
                                    " bytes but runs with " + std::to_string(after->mtu + kEthernetHeader) + ".");
                writeText(ctx, a.driverKey, "MaxFrameSize", std::to_string(after->mtu + kEthernetHeader));
            }
        }
    }
    if (auto text = readText(ctx, a.driverKey, "NetworkAddress"); text && !text->empty()) {
        const auto address = parseAddress(*text);
        if (!address) {
            report(refused, "The network address '" + *text + "' of " + a.ifname +
                                " is not 12 hexadecimal digits; the address stays " + addressText(now.address) + ".");
            writeText(ctx, a.driverKey, "NetworkAddress", addressText(now.address));
        } else if (*address != now.address) {
            host::LinkChange c;
            c.address = *address;
            if (host::changeLink(a.ifname, c, reason) != 0) {
                report(refused, "The kernel refused the network address " + *text + " on " + a.ifname + ": " + reason +
                                    ". The address stays " + addressText(now.address) + ".");
                writeText(ctx, a.driverKey, "NetworkAddress", addressText(now.address));
            } else if (const auto after = host::readLink(a.ifname); after && after->address != *address) {
                report(refused, "The driver of " + a.ifname + " took the network address " + *text + " but runs with " +
                                    addressText(after->address) + ".");
                writeText(ctx, a.driverKey, "NetworkAddress", addressText(after->address));
            }
        }
    }
}

std::string linkText(const host::LinkModes& m) {
    std::string t = std::to_string(*m.speedMbps) + " Mbit/s";
    if (m.fullDuplex) t += *m.fullDuplex ? " full duplex" : " half duplex";
    if (m.autoneg) t += *m.autoneg ? " (autonegotiated)" : " (autonegotiation off)";
    return t;
}

// The link once it is up again: its speed is known only then (autonegotiation takes seconds).
std::optional<host::LinkModes> linkOnceUp(MachineContext& ctx, const std::string& ifname) {
    constexpr DWORD kStepMs = 100, kLinkWaitMs = 8000;
    host::LinkModes m;
    for (DWORD waited = 0;; waited += kStepMs) {
        if (host::readLinkModes(ifname, m).ok && m.speedMbps) return m;
        if (waited >= kLinkWaitMs || !ctx.clock) return std::nullopt;
        ctx.clock->sleepMs(kStepMs);
    }
}

// The driver settings the kernel accepted, read back from the driver and the link after the
// restart: one the driver took but did not put into effect is reported with what runs, and
// the key gets that value.
void verifyAccepted(MachineContext& ctx, const HostAdapter& a, const std::vector<Accepted>& accepted,
                    std::string& refused) {
    for (const auto& [s, wanted] : accepted) {
        const std::string name = s->name;
        if (name == "SpeedDuplex") {
            const auto link = linkOnceUp(ctx, a.ifname);
            const auto now = s->current(a.ifname);
            const bool wantAuto = wanted == "0";
            // A forced mode counts where the link runs at it; autonegotiation where it is on.
            const bool runs = link && (wantAuto ? link->autoneg.value_or(false) : now && *now == wanted);
            if (runs) continue;
            report(refused,
                   "The driver of " + a.ifname + " took the link speed and duplex '" + s->text(wanted) + "', but " +
                       (link ? "the link runs at " + linkText(*link) : std::string("the link has not come up")) + ".");
            if (now) writeText(ctx, a.driverKey, name, *now);
            continue;
        }
        const auto now = s->current(a.ifname);
        if (!now || *now == wanted) continue;
        report(refused, "The driver of " + a.ifname + " took " + s->what + " '" + s->text(wanted) +
                            "' but runs with '" + s->text(*now) + "'.");
        writeText(ctx, a.driverKey, name, *now);
    }
}

}  // namespace

DWORD hostDeviceStateChange(MachineContext& ctx, const std::string& instanceId, DWORD stateChange,
                            std::string& reason) {
    reason.clear();
    if (const auto vlan = hostVlanStateChange(ctx, instanceId, stateChange, reason)) return *vlan;
    const auto adapter = hostAdapterOf(ctx, instanceId);
    if (!adapter) return err::Success;
    const auto now = host::readLink(adapter->ifname);
    if (!now) {
        reason = "The interface " + adapter->ifname + " no longer exists.";
        return err::FileNotFound;
    }
    // Checked before anything is done, so that nothing is left half-changed: the values just
    // written for the driver go back to what the interface has.
    if (!host::mayChangeInterfaces()) {
        reason = host::changePermissionMessage(adapter->ifname);
        if (stateChange != kDisable) {
            writeText(ctx, adapter->driverKey, "MaxFrameSize", std::to_string(now->mtu + kEthernetHeader));
            if (auto text = readText(ctx, adapter->driverKey, "NetworkAddress"); text && !text->empty())
                writeText(ctx, adapter->driverKey, "NetworkAddress", addressText(now->address));
            for (const auto& s : driverSettings())
                if (readText(ctx, adapter->driverKey, s.name))
                    if (const auto current = s.current(adapter->ifname))
                        writeText(ctx, adapter->driverKey, s.name, *current);
        }
        return err::AccessDenied;
    }
    std::string refused, why;
    std::vector<Accepted> accepted;
    host::LinkChange c;
    if (stateChange == kDisable) {
        c.up = false;
    } else {
        applyParameters(ctx, *adapter, *now, refused, accepted);
        c.up = true;
    }
    if (const int e = host::changeLink(adapter->ifname, c, why); e != 0) {
        report(refused, "The kernel refused to take " + adapter->ifname +
                            (stateChange == kDisable ? " down: " : " up: ") + why + ".");
        reason = refused;
        return e == EPERM || e == EACCES ? err::AccessDenied : kGenFailure;
    }
    verifyAccepted(ctx, *adapter, accepted, refused);
    reason = refused;
    return refused.empty() ? err::Success : kGenFailure;
}

void addHostParameters(nlohmann::json& hklm, const std::string& driverKey, const HostInterfaceInfo& i) {
    json& key = hklm[driverKey];
    key["MaxFrameSize"] = std::to_string(i.mtu + kEthernetHeader);
    const std::string params = driverKey + "\\Ndi\\params\\";
    // Without limits from the kernel the interface keeps what it has.
    const std::uint32_t minMtu = i.minMtu ? i.minMtu : i.mtu, maxMtu = i.maxMtu ? i.maxMtu : i.mtu;
    hklm[params + "MaxFrameSize"] = {{"ParamDesc", "Largest Frame"},
                                     {"type", "int"},
                                     {"default", "1514"},
                                     {"Base", "10"},
                                     {"Min", std::to_string(minMtu + kEthernetHeader)},
                                     {"Max", std::to_string(maxMtu + kEthernetHeader)},
                                     {"Step", "1"}};
    // The same for every interface: copied, not built again from its list.
    static const json kNetworkAddress = {
        {"ParamDesc", "Network Address"}, {"type", "edit"}, {"default", ""}, {"LimitText", "12"}, {"optional", "1"}};
    hklm[params + "NetworkAddress"] = kNetworkAddress;
    // The driver's own settings: offered only where the kernel reports them, with the
    // interface's present value as the default (nothing changes unless asked).
    if (i.linkModes) {
        key["SpeedDuplex"] = speedDuplexCode(*i.linkModes);
        json options = {{"0", "Auto Negotiation"}};
        for (const auto& k : kModeCodes)
            if (std::find(i.linkModes->supported.begin(), i.linkModes->supported.end(), k.mode) !=
                i.linkModes->supported.end())
                options[k.code] = k.text;
        hklm[params + "SpeedDuplex"] = {{"ParamDesc", "Link Speed & Duplex"}, {"type", "enum"}, {"default", "0"}};
        hklm[params + "SpeedDuplex\\enum"] = options;
    }
    if (i.pause) {
        key["FlowControl"] = flowControlCode(*i.pause);
        hklm[params + "FlowControl"] = {
            {"ParamDesc", "Flow Control"}, {"type", "enum"}, {"default", key["FlowControl"]}};
        hklm[params + "FlowControl\\enum"] = {
            {"0", "Disabled"}, {"1", "Tx Enabled"}, {"2", "Rx Enabled"}, {"3", "Rx & Tx Enabled"}};
    }
    auto ring = [&](const char* name, const char* desc, std::uint32_t now, std::uint32_t max) {
        if (!max) return;
        key[name] = std::to_string(now);
        hklm[params + name] = {{"ParamDesc", desc}, {"type", "int"}, {"default", std::to_string(now)},
                               {"Base", "10"},      {"Min", "1"},    {"Max", std::to_string(max)},
                               {"Step", "1"}};
    };
    if (i.rings) {
        ring("ReceiveBuffers", "Receive Buffers", i.rings->rx, i.rings->rxMax);
        ring("TransmitBuffers", "Transmit Buffers", i.rings->tx, i.rings->txMax);
    }
    // Wake-on-LAN where the driver offers a mode: off, each mode alone, every mode offered
    // together, and the modes now on when they are another combination.
    if (const std::uint32_t offered = i.wake ? i.wake->supported & kWakeOffered : 0) {
        key["WakeOnLan"] = std::to_string(i.wake->active);
        json options = {{"0", wakeText(0)}};
        for (std::size_t b = 0; b < std::size(kWakeModes); ++b)
            if (offered & (1u << b)) options[std::to_string(1u << b)] = wakeText(1u << b);
        options[std::to_string(offered)] = wakeText(offered);
        options[std::to_string(i.wake->active)] = wakeText(i.wake->active);
        hklm[params + "WakeOnLan"] = {{"ParamDesc", "Wake on LAN"}, {"type", "enum"}, {"default", key["WakeOnLan"]}};
        hklm[params + "WakeOnLan\\enum"] = options;
    }
}

}  // namespace qora::sim
