#pragma once
// Where VLAN configuration lives: the intermediate driver's per-adapter key, the virtual
// adapters' parameter keys, the physical adapter's ID list and tagging switch, and the
// driver request that hands the ID list to the adapter. The primitives here report
// success or failure and show nothing; the workflows decide what the user sees.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adapter/AdapterTreeModel.h"
#include "adapter/NicRecord.h"
#include "config/ConfigIds.h"
#include "config/StoredText.h"
#include "platform/NetConfig.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

inline constexpr unsigned kVlanIdListSlots = 32;  // four digits each, 128 bytes in all
inline constexpr std::uint32_t kVlanIdMax = 4094;
// "VLANName" is read into 260 bytes: a longer name would read back empty.
inline constexpr std::size_t kVlanNameMaxBytes = 259;
inline constexpr StoredTextRule kVlanNameText{kVlanNameMaxBytes, config::sid::NameNotUtf8, config::sid::NameControl,
                                              config::sid::NameTooLong};
inline constexpr int kImageVlan = 3;
inline constexpr const char* kVlanAdaptersKey = "System\\CurrentControlSet\\Services\\QORAIMTP\\Parameters\\Adapters";

// "Sales (VLAN ID : 5)".
std::string VlanItemText(const std::string& name, std::uint32_t id);
// The 128 ASCII digits of "VLANIDList": four per slot, unused slots "0000". Only the
// first 32 IDs fit; the caller keeps the count within that.
std::string EncodeVlanIdList(const std::vector<std::uint32_t>& ids);
// The non-zero IDs of a stored list (tolerates a short or odd value).
std::vector<std::uint32_t> DecodeVlanIdList(const std::string& digits);
// How many VLANs an adapter may carry: what the driver reports, never more than the list
// has slots; 32 when the driver does not answer.
unsigned VlanCapacity(std::optional<std::uint32_t> driverMaximum);

// Removes every entry equal (ignoring case) to `entry` from a REG_MULTI_SZ value. The new
// length comes from what was copied, so an absent or repeated entry cannot corrupt it.
// Returns nullopt when the value should be deleted (nothing but the terminator is left).
struct UpperBindingsEdit {
    std::optional<std::vector<std::uint8_t>> value;
    int removed = 0;
};
UpperBindingsEdit RemoveMultiSzEntry(const std::vector<std::uint8_t>& value, const std::string& entry);

// The driver instance key of an adapter record ("" on a system of neither family).
std::string DriverInstanceKey(const OSInfo& os, std::int32_t instanceNumber);

namespace vlan {

std::string AdaptersKeyOf(const std::string& physicalService);

// A VLAN as the machine holds it now: an "UpperBindings" entry of the physical adapter whose
// virtual adapter exists, with the VLAN values of that adapter's parameter key.
struct StoredVlan {
    NetComponentInfo component;  // the virtual adapter
    std::uint32_t id = 0;
    std::string name;
};
// The adapter's VLANs in binding order (bindings without a virtual adapter are left out).
std::vector<StoredVlan> ReadStoredVlans(const std::string& physicalService);
// The record a VLAN item of the stored VLAN holds.
NicRecord VlanRecordOf(const StoredVlan& v);
// True when the tree's VLAN children of the adapter are exactly the stored VLANs (same
// virtual adapters, IDs and names): a view that is not is stale and must not be written from.
bool TreeMatchesStored(AdapterTreeModel& tree, TreeItemId adapter);

// Adds the VLAN items under every VLAN-capable adapter item (NT family from version 4).
void ReadVlanItems(AdapterTreeModel& tree, const OSInfo& os);
// The VLAN children of an adapter item, in tree order.
std::vector<TreeItemId> VlanChildren(const AdapterTreeModel& tree, TreeItemId adapter);
std::vector<std::uint32_t> CollectIds(AdapterTreeModel& tree, TreeItemId adapter);
int CountVlans(const AdapterTreeModel& tree, TreeItemId adapter);

// The entry "\Device\<service>" leaves the adapter's "UpperBindings".
bool RemoveUpperBinding(const std::string& physicalService, const std::string& entry);
// "VLANIDList" in the physical adapter's parameter key; deleted for an empty list.
bool WriteVlanIdList(const std::string& physicalService, const std::vector<std::uint32_t>& ids);
// Hands the ID list to the adapter's driver (a single 0 when the list is empty).
bool SendVlanIdList(const std::string& physicalService, const std::vector<std::uint32_t>& ids);
// The driver's maximum, asked of the adapter (nullopt when it does not answer).
std::optional<std::uint32_t> QueryVlanMaximum(const std::string& physicalService);

int GetTagging(const NicRecord& adapter, const OSInfo& os);
bool SetTagging(const NicRecord& adapter, const OSInfo& os, bool on);

// Announces the VLAN that the next virtual adapter will carry.
bool AnnounceVlan(const std::string& physicalService, std::uint32_t id, const std::string& name);
// "VLANID"/"VLANName" of a VLAN item's virtual adapter, from its record.
bool WriteVlanProperties(const NicRecord& vlanRecord);

// Installs a virtual adapter and inserts its item under the parent. NoItem on failure.
// installing is told the new adapter's instance GUID before the installation is applied.
TreeItemId CreateVirtualAdapter(AdapterTreeModel& tree, TreeItemId parent, std::uint32_t id, const std::string& name,
                                std::string* guid = nullptr,
                                const std::function<void(const std::string&)>& installing = {});
// Deletes the item (closing it when current), then deinstalls its virtual adapter.
bool RemoveVirtualAdapter(AdapterTreeModel& tree, TreeItemId vlanItem);

// Record fields of a VLAN item.
std::string VlanName(const NicRecord& r);
std::string VlanDeviceId(const NicRecord& r);
void SetVlanFields(NicRecord& r, std::uint32_t id, const std::string& name);

}  // namespace vlan
}  // namespace qora
