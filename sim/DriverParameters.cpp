/*
 * Copies a device's string-typed driver registry values into the device's "loadedParameters"
 * snapshot, returns that snapshot by instance id, and maps the recognised entries onto an
 * adapter's hardware section. snapshotDriverParameters writes into state being modified,
 * loadedDriverParameters reads it inside the state's read callback, and applyDriverParameters
 * turns the result into hardware values.
 */
#include "sim/DriverParameters.h"

#include <cstdlib>

#include "platform/Registry.h"
#include "sim/DeviceState.h"
#include "sim/RegistryTree.h"

namespace qora::sim {

namespace {

constexpr const char* kClassRoot = "System\\CurrentControlSet\\Control\\Class\\";

// A whole decimal number, or nothing.
bool decimal(const std::string& s, long& out) {
    // strtol on an empty string leaves end at the start, which points at the terminator, so
    // without this check "" would parse as 0.
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    return end && *end == 0;
}

struct SpeedDuplex {
    long code;
    std::uint32_t linkSpeed;  // units of 100 bit/s
    bool fullDuplex;
    std::uint16_t phyControl;  // forced speed and duplex, auto-negotiation off
};

// The driver's "SpeedDuplex" codes; 0 (auto-negotiation) keeps what the hardware negotiates.
constexpr SpeedDuplex kSpeedDuplex[] = {
    {1, 100000, false, 0x0000}, {2, 100000, true, 0x0100},    {3, 1000000, false, 0x2000},
    {4, 1000000, true, 0x2100}, {5, 10000000, false, 0x0040}, {6, 10000000, true, 0x0140},
};

}  // namespace

void snapshotDriverParameters(const json& state, json& device) {
    json params = json::object();
    const std::string driver = text(device, "driver");
    if (!driver.empty())
        if (const json* key = RegistryTree::findKey(state, Hive::LocalMachine, kClassRoot + driver))
            for (const auto& v : key->value("values", json::array())) {
                RegValue r = RegistryTree::decodeValue(v);
                // Only REG_SZ values enter the snapshot; other types are skipped.
                if (r.type != REG_SZ) continue;
                std::string s(r.data.begin(), r.data.end());
                // Rebuilding from c_str() stops at the first NUL, dropping the stored terminator.
                params[r.name] = std::string(s.c_str());
            }
    device["loadedParameters"] = std::move(params);
}

json loadedDriverParameters(MachineContext& ctx, const std::string& instanceId) {
    json out = json::object();
    // An empty id returns the empty object without touching the state.
    if (instanceId.empty()) return out;
    ctx.state->read([&](const json& s) {
        auto it = s.find("devices");
        if (it == s.end() || !it->is_array()) return;
        if (const json* d = findDevice(*it, instanceId)) {
            auto p = d->find("loadedParameters");
            if (p != d->end() && p->is_object()) out = *p;
        }
    });
    return out;
}

void applyDriverParameters(json& hardware, const json& parameters) {
    if (!hardware.is_object()) hardware = json::object();
    long v = 0;
    // For example "4" gives linkSpeed 1000000 (100 Mbit/s), full duplex and PHY control 0x2100.
    // Code 0 or an unlisted code leaves these fields as they are.
    if (decimal(parameters.value("SpeedDuplex", std::string()), v))
        for (const auto& sd : kSpeedDuplex)
            if (sd.code == v) {
                hardware["linkSpeed"] = sd.linkSpeed;
                hardware["fullDuplex"] = sd.fullDuplex;
                hardware["phyRegisters"]["0"] = sd.phyControl;
            }
    // Values outside 1514..9014 are ignored.
    if (decimal(parameters.value("MaxFrameSize", std::string()), v) && v >= 1514 && v <= 9014)
        hardware["maxTotalSize"] = v;
    if (decimal(parameters.value("FlowControl", std::string()), v) && v >= 0 && v <= 3) {
        // Bit 2 is receive and bit 1 is transmit, so 2 turns on receive only.
        hardware["rxFlowControl"] = (v & 2) ? 1 : 0;
        hardware["txFlowControl"] = (v & 1) ? 1 : 0;
    }
}

}  // namespace qora::sim
