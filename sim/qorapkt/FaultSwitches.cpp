/*
 * Maps fault switch names to bits and back, and turns switches on at run time on the adapter model
 * the packet driver finds by service name. The names table sets both the lookup order and the
 * order of faultSwitchText output. applyFaultSwitch checks the name and then the adapter.
 * prepareFault checks only the name at once and leaves the adapter lookup to the change it
 * returns.
 */
#include "sim/qorapkt/FaultSwitches.h"

#include <stdexcept>

#include "sim/qorapkt/PacketDriver.h"

namespace qora::pkt {

const std::vector<FaultSwitchName>& faultSwitchNames() {
    static const std::vector<FaultSwitchName> names = {
        {"mac-stuck-bit", FaultMacStuckBit},           {"phy-loses-writes", FaultPhyLosesWrites},
        {"autoneg-never", FaultAutonegNever},          {"link-down", FaultLinkDown},
        {"loopback-lost", FaultLoopbackLost},          {"loopback-corrupt", FaultLoopbackCorrupt},
        {"no-vendor-requests", FaultNoVendorRequests}, {"query-mode-refused", FaultQueryModeRefused},
    };
    return names;
}

std::uint32_t faultSwitchBit(const std::string& name) {
    for (const auto& n : faultSwitchNames())
        if (name == n.name) return n.bit;
    return 0;
}

std::string faultSwitchText(std::uint32_t bits) {
    std::string s;
    for (const auto& n : faultSwitchNames())
        if (bits & n.bit) s += (s.empty() ? "" : ",") + std::string(n.name);
    return s.empty() ? "none" : s;
}

bool runtimeFaultSwitches(const std::string& service, std::uint32_t& bits, std::string& error) {
    auto model = PacketDriver::instance().modelByService(service);
    if (!model) {
        error = "no adapter with service name " + service + " on this machine";
        return false;
    }
    bits = model->runtimeFaults();
    return true;
}

bool applyFaultSwitch(const std::string& service, const std::string& name, std::string& error) {
    const std::uint32_t bit = faultSwitchBit(name);
    // Unknown names and "none" both map to 0, so "none" has to be told apart by its text.
    if (bit == 0 && name != "none") {
        error = "unknown fault \"" + name + "\"; known: none";
        for (const auto& n : faultSwitchNames()) error += std::string(", ") + n.name;
        return false;
    }
    auto model = PacketDriver::instance().modelByService(service);
    if (!model) {
        error = "no adapter with service name " + service + " on this machine";
        return false;
    }
    // Switches accumulate: each name ORs its bit into the current set, and only "none" clears them
    // all.
    model->setRuntimeFaults(bit == 0 ? 0 : (model->runtimeFaults() | bit));
    return true;
}

SimChange prepareFault(const AdapterEntry& adapter, const std::string& name) {
    if (faultSwitchBit(name) == 0 && name != "none") {
        std::string known = "none";
        for (const auto& n : faultSwitchNames()) known += std::string(", ") + n.name;
        throw std::invalid_argument("unknown fault \"" + name + "\"; known: " + known);
    }
    // The service is captured by value, so the change looks the adapter up again when it runs and
    // throws runtime_error if it is gone.
    return [service = adapter.service, name] {
        std::string error;
        if (!applyFaultSwitch(service, name, error)) throw std::runtime_error(error);
    };
}

}  // namespace qora::pkt
