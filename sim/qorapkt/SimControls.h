#pragma once
// Simulation-only controls of a running machine's adapters (qoractl sim): link, speed,
// duplex, background traffic and power events. Each change goes into the adapter's shared
// state, so every process that has the adapter open sees it at its next request.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/qorapkt/MachineAccess.h"

namespace qora::pkt {

// An adapter of the machine by service name, name or description (any case); false when none.
bool findSimAdapter(const std::string& which, AdapterEntry& out);

// A checked change, made only once every setting of a command line was checked.
using SimChange = std::function<void()>;
// Each checks its value for the adapter and returns the change; throws std::invalid_argument
// with the reason when the value is not one it takes.
SimChange prepareLink(const AdapterEntry& adapter, const std::string& value);     // up|down (cable plugged in)
SimChange preparePartner(const AdapterEntry& adapter, const std::string& value);  // present|absent (far end)
SimChange prepareSpeed(const AdapterEntry& adapter, const std::string& value);    // 10|100|1000 (Mbit/s)
SimChange prepareDuplex(const AdapterEntry& adapter, const std::string& value);   // half|full
// TX_FPS,RX_FPS[,TX_BPS,RX_BPS]: frames (and bytes) per second each way.
SimChange prepareTraffic(const AdapterEntry& adapter, const std::string& value);
// suspend|resume: the power broadcast to the machine's top-level windows; a suspend first
// drops every open handle of the machine's adapters, as the driver does when it sleeps.
SimChange preparePower(const AdapterEntry& adapter, const std::string& value);
// The cable keys of one command line (sim/cable/CableModel.h), applied in their order to one
// copy of the adapter's cable; the change saves that copy (or goes back to the profile's cable
// for a final `cable=reset`) and tells the adapter's link at once.
SimChange prepareCable(const AdapterEntry& adapter, const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace qora::pkt
