#include "sim/HostDevices.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/Registry.h"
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

// Refusals of one restart, said together.
void report(std::string& reasons, const std::string& text) {
    if (!reasons.empty()) reasons += " ";
    reasons += text;
}

// The parameters written for the driver, each applied on its own so that a refused one
// leaves the others: a refusal is reported, and the key gets the value the interface keeps.
void applyParameters(MachineContext& ctx, const HostAdapter& a, const host::RouteLinkInfo& now, std::string& refused) {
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
            }
        }
    }
}

}  // namespace

DWORD hostDeviceStateChange(MachineContext& ctx, const std::string& instanceId, DWORD stateChange,
                            std::string& reason) {
    reason.clear();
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
        }
        return err::AccessDenied;
    }
    std::string refused, why;
    host::LinkChange c;
    if (stateChange == kDisable) {
        c.up = false;
    } else {
        applyParameters(ctx, *adapter, *now, refused);
        c.up = true;
    }
    if (const int e = host::changeLink(adapter->ifname, c, why); e != 0) {
        report(refused, "The kernel refused to take " + adapter->ifname +
                            (stateChange == kDisable ? " down: " : " up: ") + why + ".");
        reason = refused;
        return e == EPERM || e == EACCES ? err::AccessDenied : kGenFailure;
    }
    reason = refused;
    return refused.empty() ? err::Success : kGenFailure;
}

void addHostParameters(nlohmann::json& hklm, const std::string& driverKey, std::uint32_t mtu, std::uint32_t minMtu,
                       std::uint32_t maxMtu) {
    json& key = hklm[driverKey];
    key["MaxFrameSize"] = std::to_string(mtu + kEthernetHeader);
    const std::string params = driverKey + "\\Ndi\\params\\";
    // Without limits from the kernel the interface keeps what it has.
    if (minMtu == 0) minMtu = mtu;
    if (maxMtu == 0) maxMtu = mtu;
    hklm[params + "MaxFrameSize"] = {{"ParamDesc", "Largest Frame"},
                                     {"type", "int"},
                                     {"default", "1514"},
                                     {"Base", "10"},
                                     {"Min", std::to_string(minMtu + kEthernetHeader)},
                                     {"Max", std::to_string(maxMtu + kEthernetHeader)},
                                     {"Step", "1"}};
    hklm[params + "NetworkAddress"] = {
        {"ParamDesc", "Network Address"}, {"type", "edit"}, {"default", ""}, {"LimitText", "12"}, {"optional", "1"}};
}

}  // namespace qora::sim
