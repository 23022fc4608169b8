#pragma once
// Fills the adapter tree: the computer root and one item per listed adapter the packet
// driver knows, each with its NicRecord.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "adapter/AdapterTreeModel.h"
#include "platform/NetConfig.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

// The 788-byte record of W32N_GetFirst/NextAdapterRegistryInfo, decoded.
struct AdapterRegistryInfo {
    std::string name;
    std::string description;
    std::string serviceName;
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
    std::uint32_t exclusionMark = 0;

    static AdapterRegistryInfo decode(const std::uint8_t* record788);
};

struct EnumerateOptions {
    OSInfo os;                // the system the program runs on
    bool showAllNic = false;  // Internal Setting "Show all NIC on the system ( including vendor )"
    std::function<void(AdapterTreeModel&)> buildMenu;     // after the adapters are listed
    std::function<void(AdapterTreeModel&)> addVlanItems;  // VLAN items under their adapters
};

// Rebuilds every item. Returns the number of adapter items.
int EnumerateAdapters(AdapterTreeModel& tree, const EnumerateOptions& options);

// The record test: true when the adapter is listed.
bool AdapterPassesRecordTest(const AdapterRegistryInfo& info, bool showAllNic, bool ntAfterWin2k);
// The number between the first "[" and its "]"; -1 when there is none.
std::int32_t DriverInstanceNumber(const std::string& description);
// Builds the record of an adapter that passed the test (names, device instance ID, VLAN flag).
void FillAdapterRecord(NicRecord& record, const AdapterRegistryInfo& info, const OSInfo& os);

// The network configuration's adapters and the present network devices, each read at most
// once for all the records of one enumeration: a machine with thousands of adapters must not
// read both lists again for every one of them. Same answers as the per-record lookups.
struct AdapterLookups {
    bool netCfgRead = false;
    std::unordered_map<std::string, NetComponentInfo> componentByGuid;  // upper-case braced GUID, first wins
    bool devicesRead = false;
    std::unordered_map<std::int32_t, std::pair<std::string, std::string>> deviceByInstance;  // id, friendly name
};
void FillAdapterRecord(NicRecord& record, const AdapterRegistryInfo& info, const OSInfo& os, AdapterLookups& lookups);

}  // namespace qora
