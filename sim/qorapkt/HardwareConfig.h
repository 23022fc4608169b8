#pragma once
// The typed record of a simulated adapter's "hardware" profile section (see README.md):
// every key is read here, once, with its default; the driver model and its request table
// read the fields, never the profile.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "sim/qorapkt/MachineAccess.h"

namespace qora::pkt {

struct HardwareConfig {
    std::uint32_t medium = 0;
    std::uint32_t physicalMedium = 0;
    std::uint32_t linkSpeed = 1000000;  // units of 100 bit/s
    bool cableConnected = true;
    bool partnerPresent = true;  // a powered link partner at the cable's far end
    bool fullDuplex = true;
    std::uint32_t mediaType = 0;
    std::uint32_t chipRevision = 0x50;
    std::string driverName;
    std::uint32_t driverVersion = 0x00030002;
    std::uint32_t driverBuild = 1;
    std::uint32_t ndisVersion = 0x0500;
    enum class MaxSpeed { Unknown, Unsupported, Value } maxSpeedKind = MaxSpeed::Unknown;
    std::uint32_t maxLinkSpeed = 0;
    std::uint32_t vlanMax = 32;
    std::uint32_t pciBusCapability = 0x0111;
    std::uint32_t pci66 = 0, pci64 = 0, rxFlowControl = 1, txFlowControl = 1, eepromPath = 1;
    std::uint32_t macOptions = 0x0F;
    std::uint32_t maxTotalSize = 1514;
    std::uint16_t phyId1 = 0x001F, phyId2 = 0x3D10;
    std::uint32_t autonegMs = 1500;
    double rxPerSec = 0, txPerSec = 0;
    std::uint32_t backgroundFrameSize = 512;
    double rxBytesPerSec = 0, txBytesPerSec = 0;  // default: frames times the frame size
    double rxErrorsPerSec = 0, txErrorsPerSec = 0, rxCrcErrorsPerSec = 0;
    std::set<std::uint32_t> vendorOids;                    // vendor-private OIDs the driver knows
    std::map<std::uint32_t, std::uint64_t> fixedCounters;  // extra value added to an OID's answer
    std::map<std::uint8_t, std::uint8_t> macDefaults;
    std::map<std::uint8_t, std::uint16_t> phyDefaults;
    // Fault switches.
    std::map<std::uint8_t, std::uint8_t> macStuckBits;  // register -> bits stuck at 0
    std::set<std::uint8_t> phyIgnoresWrites;
    bool noLoopback = false;
    bool autonegNeverCompletes = false;
    bool linkDown = false;
    bool queryModeRefused = false;
    bool loopbackCorrupt = false;
    bool noVendorRequests = false;

    // The adapter's section with the driver parameters of its last start applied.
    static HardwareConfig fromProfile(const AdapterEntry& adapter);
};

}  // namespace qora::pkt
