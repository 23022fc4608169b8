/*
 * Simulates DHCP leases for network bindings kept in the shared machine state. requestLease zeroes
 * a binding's Dhcp address and mask and queues a pending entry stamped with wall-clock time.
 * settle later copies each due entry's address and mask into its Tcpip key once the lease delay,
 * converted to host time, has passed. deviceRestarted maps a restarted device to its profile
 * adapter or virtual component and requests a lease for it. hold pauses all answers, and answerNow
 * makes every queued entry due at once.
 */
#include "sim/SimDhcp.h"

#include <chrono>

#include "platform/Registry.h"
#include "sim/DeviceState.h"
#include "sim/RegistryTree.h"

namespace qora::sim::dhcp {

namespace {

const std::string kServices = "System\\CurrentControlSet\\Services\\";

std::string tcpipKey(const std::string& service) {
    return kServices + service + "\\Parameters\\Tcpip";
}

std::uint64_t wallMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Returns the value's bytes as text cut at the first NUL, or an empty string when the value is
// absent.
std::string stringValue(const json& key, const char* name) {
    const json* v = RegistryTree::findValue(key, name);
    if (!v) return {};
    RegValue r = RegistryTree::decodeValue(*v);
    std::string s(r.data.begin(), r.data.end());
    return s.substr(0, s.find('\0'));
}

bool dhcpOn(const json& key) {
    const json* v = RegistryTree::findValue(key, "EnableDHCP");
    if (!v) return false;
    RegValue r = RegistryTree::decodeValue(*v);
    // DHCP counts as on only when the first four bytes read as the little-endian DWORD 1; shorter
    // data or any other value means off.
    return r.data.size() >= 4 && r.data[0] == 1 && r.data[1] == 0 && r.data[2] == 0 && r.data[3] == 0;
}

// The host time an answer takes: the delay in this process's platform time.
std::uint64_t delayHostMs(MachineContext& ctx) {
    // Without a clock, the delay is used as host milliseconds unchanged.
    if (!ctx.clock) return kLeaseDelayMs;
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(ctx.clock->toHost(milliseconds(kLeaseDelayMs))).count());
}

// For example, an entry with requestedAt 1000 and delay 1500 becomes due at now 2500. Entries with
// an empty address never count, and nothing is due while answers are held.
bool due(const json& state, std::uint64_t now, std::uint64_t delay) {
    auto d = state.find("dhcp");
    if (d == state.end() || !d->is_object() || d->value("held", false)) return false;
    for (const auto& p : d->value("pending", json::array()))
        if (!text(p, "address").empty() && num(p.value("requestedAt", json(0))) + delay <= now) return true;
    return false;
}

}  // namespace

void requestLease(json& state, const std::string& service, const std::string& address, const std::string& mask) {
    json* key = RegistryTree::findKey(state, Hive::LocalMachine, tcpipKey(service));
    if (!key || !dhcpOn(*key)) return;  // a fixed address stays
    std::string want = address;
    json& d = state["dhcp"];
    if (!d.is_object()) d = json::object();
    json& pending = d["pending"];
    if (!pending.is_array()) pending = json::array();
    // A new request replaces an earlier one for the same service and inherits its address when
    // none is given.
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (iequals(text(*it, "service"), service)) {
            if (want.empty()) want = text(*it, "address");
            pending.erase(it);
            break;
        }
    const std::string held = stringValue(*key, "DhcpIPAddress");
    // The address is chosen in this order: the one passed in, the earlier pending one, then the
    // currently held one unless it is 0.0.0.0. If it stays empty, settle keeps the entry but never
    // answers it.
    if (want.empty() && !held.empty() && held != "0.0.0.0") want = held;
    std::string wantMask = mask;
    if (wantMask.empty()) wantMask = stringValue(*key, "DhcpSubnetMask");
    if (wantMask.empty() || wantMask == "0.0.0.0") wantMask = "255.255.255.0";
    RegistryTree::setString(state, Hive::LocalMachine, tcpipKey(service), "DhcpIPAddress", "0.0.0.0");
    RegistryTree::setString(state, Hive::LocalMachine, tcpipKey(service), "DhcpSubnetMask", "0.0.0.0");
    pending.push_back({{"service", service}, {"address", want}, {"mask", wantMask}, {"requestedAt", wallMs()}});
}

// Only the first profile adapter whose device matches is used. Components are searched only when
// no adapter matches.
void deviceRestarted(json& state, const json& profile, const std::string& instanceId) {
    if (auto it = profile.find("adapters"); it != profile.end() && it->is_array())
        for (const auto& a : *it)
            if (a.is_object() && iequals(text(a, "device"), instanceId)) {
                const json ip = a.value("ip", json::object());
                requestLease(state, text(a, "service"), ip.is_object() ? text(ip, "address") : std::string(),
                             ip.is_object() ? text(ip, "mask") : std::string());
                return;
            }
    // A virtual adapter: its binding is named by its instance GUID.
    if (auto it = state.find("components"); it != state.end() && it->is_array())
        for (const auto& c : *it)
            if (iequals(text(c, "pnpDeviceId"), instanceId) && !text(c, "parentService").empty()) {
                // One of a host interface has the host's addresses, never one handed out here.
                if (text(c, "hostLink").empty()) requestLease(state, text(c, "instanceGuid"), {}, {});
                return;
            }
}

void settle(MachineContext& ctx) {
    if (!ctx.state) return;
    const std::uint64_t now = wallMs(), delay = delayHostMs(ctx);
    bool any = false;
    // A read-only check first avoids a modify when nothing is due.
    ctx.state->read([&](const json& s) { any = due(s, now, delay); });
    if (!any) return;
    ctx.state->modify([&](json& s) {
        // The check is repeated inside modify because another process may have answered these
        // entries after the read.
        if (!due(s, now, delay)) return false;
        json& pending = s["dhcp"]["pending"];
        json keep = json::array();
        for (auto& p : pending) {
            // Not yet, or no server answers this one.
            if (text(p, "address").empty() || num(p.value("requestedAt", json(0))) + delay > now) {
                keep.push_back(p);
                continue;
            }
            const std::string address = text(p, "address");
            const std::string key = tcpipKey(text(p, "service"));
            json* k = RegistryTree::findKey(s, Hive::LocalMachine, key);
            // The entry is dropped here, not kept.
            if (!k || !dhcpOn(*k)) continue;  // the binding went, or took a fixed address meanwhile
            RegistryTree::setString(s, Hive::LocalMachine, key, "DhcpIPAddress", address);
            RegistryTree::setString(s, Hive::LocalMachine, key, "DhcpSubnetMask", text(p, "mask"));
        }
        // Answered and dropped entries leave the queue; entries that are not yet due stay.
        pending = keep;
        return true;
    });
}

bool isTcpipKey(const std::string& path) {
    static const std::string tail = "\\parameters\\tcpip";
    // Matches the suffix case-insensitively, whatever hive path precedes it.
    return path.size() >= tail.size() && iequals(path.substr(path.size() - tail.size()), tail);
}

bool readBinding(const json& state, const std::string& service, Binding& out) {
    const json* key = RegistryTree::findKey(state, Hive::LocalMachine, tcpipKey(service));
    // A Tcpip key without EnableDHCP is not treated as a binding.
    if (!key || !RegistryTree::findValue(*key, "EnableDHCP")) return false;
    out.dhcp = dhcpOn(*key);
    out.address = stringValue(*key, out.dhcp ? "DhcpIPAddress" : "IPAddress");
    out.mask = stringValue(*key, out.dhcp ? "DhcpSubnetMask" : "SubnetMask");
    return true;
}

void hold(MachineContext& ctx, bool held) {
    ctx.state->modify([&](json& s) {
        json& d = s["dhcp"];
        if (!d.is_object()) d = json::object();
        d["held"] = held;
        return true;
    });
}

void answerNow(MachineContext& ctx) {
    ctx.state->modify([](json& s) {
        auto d = s.find("dhcp");
        if (d == s.end() || !d->is_object() || !d->contains("pending")) return false;
        // Zeroing requestedAt makes every entry with an address due at once. While answers are
        // held, settle still answers none of them.
        for (auto& p : (*d)["pending"]) p["requestedAt"] = 0;
        return true;
    });
    settle(ctx);
}

}  // namespace qora::sim::dhcp
