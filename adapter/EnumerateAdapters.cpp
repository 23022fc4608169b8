/*
 * Rebuilds the adapter tree from the driver's list of registry adapter entries. The old tree is
 * cleared under the refresh mark, then a computer root is inserted. Each raw entry is decoded,
 * filtered by `AdapterPassesRecordTest`, turned into a `NicRecord` and inserted in sorted order
 * under the root. The device list and the network-configuration components are read lazily, at
 * most once per enumeration, into a shared `AdapterLookups`. Menu and VLAN callbacks run last,
 * followed by a default selection and expanding the root.
 */
#include "adapter/EnumerateAdapters.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "adapter/QueryAdapterOnce.h"
#include "adapter/driver/Ndis.h"
#include "adapter/driver/W32N.h"
#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"

namespace qora {

namespace {

constexpr unsigned kStringMyComputer = 600;
constexpr unsigned kStringFastEthernetPrefix = 61259;
constexpr int kImageComputer = 0;
constexpr int kImageAdapter = 1;

std::string fixedText(const std::uint8_t* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// The driver instance key's name as "%.4d" writes the number (at least four digits), without a
// format call for each of a listing's adapters.
std::string instanceKeyName(std::int32_t number) {
    // Widening to 64 bits before negating keeps `INT32_MIN` from overflowing. For example, 7 gives
    // "0007", 12345 gives "12345" and -3 gives "-0003".
    std::string digits = std::to_string(number < 0 ? -static_cast<std::int64_t>(number) : std::int64_t{number});
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return number < 0 ? "-" + digits : digits;
}

// Device instance ID and friendly name of the present network device whose driver key
// ends in the instance number (the first such device). False when the device list cannot be
// had or none matches. The list is read once per enumeration.
bool findDeviceByInstanceNumber(AdapterLookups& lookups, std::int32_t instanceNumber, std::string& instanceId,
                                std::string& friendlyName) {
    if (!lookups.devicesRead) {
        // The flag is set before reading, so a failed list read is not retried. Later calls then
        // find an empty map and return false.
        lookups.devicesRead = true;
        SetupApiUser setup;
        DevList list = setup->getClassDevs(classguid::Net, "", digcf::Present);
        if (list == InvalidDevList) return false;
        std::string id;
        for (DWORD i = 0; setup->enumDevice(list, i, id); ++i) {
            std::string driver;
            if (!setup->getDeviceStringProperty(list, id, spdrp::Driver, driver)) continue;
            auto slash = driver.find('\\');
            if (slash == std::string::npos) continue;
            const char* digits = driver.c_str() + slash + 1;
            if (!std::isdigit(static_cast<unsigned char>(*digits))) continue;
            // `atoi` reads the digits after the first backslash; for example, "X\0007" yields 7.
            const std::int32_t number = std::atoi(digits);
            // When several devices share a number, the first one listed is kept.
            if (lookups.deviceByInstance.count(number)) continue;
            std::string friendly;
            // A device without a friendly name is still stored, with an empty name.
            if (!setup->getDeviceStringProperty(list, id, spdrp::FriendlyName, friendly)) friendly.clear();
            lookups.deviceByInstance.emplace(number, std::pair(id, friendly));
        }
        setup->destroyList(list);
    }
    auto found = lookups.deviceByInstance.find(instanceNumber);
    if (found == lookups.deviceByInstance.end()) return false;
    instanceId = found->second.first;
    friendlyName = found->second.second;
    return true;
}

// The network configuration's adapter component with this instance GUID (nullptr when none); read
// once per enumeration.
const NetComponentInfo* findComponentByGuid(AdapterLookups& lookups, const Guid& guid) {
    if (!lookups.netCfgRead) {
        lookups.netCfgRead = true;
        std::unique_ptr<INetCfgEngine> engine;
        if (NetCfgObtain(false, kNetCfgClientName, engine, nullptr) == 0 && engine) {
            std::vector<NetComponentInfo> adapters;
            if (engine->enumComponents(classguid::Net, adapters) >= 0)
                for (auto& c : adapters) lookups.componentByGuid.emplace(c.instanceGuid.toString(), std::move(c));
            NetCfgRelease(engine, false);
        }
    }
    auto found = lookups.componentByGuid.find(guid.toString());
    return found == lookups.componentByGuid.end() ? nullptr : &found->second;
}

}  // namespace

// The raw entry is 788 bytes: three 260-byte texts at offsets 0, 260 and 520, a 2-byte vendor id
// at 780, a 2-byte device id at 782 and a 4-byte exclusion mark at 784. `memcpy` avoids unaligned
// reads.
AdapterRegistryInfo AdapterRegistryInfo::decode(const std::uint8_t* p) {
    AdapterRegistryInfo r;
    r.name = fixedText(p, 260);
    r.description = fixedText(p + 260, 260);
    r.serviceName = fixedText(p + 520, 260);
    std::memcpy(&r.vendorId, p + 780, 2);
    std::memcpy(&r.deviceId, p + 782, 2);
    std::memcpy(&r.exclusionMark, p + 784, 4);
    return r;
}

// Only the first '[' is examined. "Card [12]" gives 12. "[]", "[12", "[1x]" and "[3000000000]"
// (above 0x7FFFFFFF) all give -1.
std::int32_t DriverInstanceNumber(const std::string& description) {
    auto open = description.find('[');
    if (open == std::string::npos) return -1;
    std::size_t i = open + 1;
    std::int64_t n = 0;
    std::size_t digits = 0;
    while (i < description.size() && std::isdigit(static_cast<unsigned char>(description[i]))) {
        n = n * 10 + (description[i] - '0');
        if (n > 0x7FFFFFFF) return -1;
        ++i;
        ++digits;
    }
    if (digits == 0 || i >= description.size() || description[i] != ']') return -1;
    return static_cast<std::int32_t>(n);
}

bool AdapterPassesRecordTest(const AdapterRegistryInfo& info, bool showAllNic, bool ntAfterWin2k) {
    // With every NIC shown, or on systems before the later NT family, only the exclusion mark
    // decides.
    if (showAllNic || !ntAfterWin2k) return info.exclusionMark == 0;
    if (info.vendorId != ndis::MakerVendorId || info.exclusionMark != 0) return false;
    std::uint32_t needed = 0, status = 0, value = 0;
    if (!QueryAdapterOnce(info.serviceName, ndis::OID_GEN_MEDIA_SUPPORTED, &value, 4, needed) ||
        value != ndis::NdisMedium802_3)
        return false;
    value = 0;
    if (QueryAdapterOnce(info.serviceName, ndis::OID_GEN_PHYSICAL_MEDIUM, &value, 4, needed) &&
        value == ndis::NdisPhysicalMediumWirelessLan)
        return false;
    value = 0;
    // When the link-speed query answers, its value alone decides. Any failure other than an
    // invalid OID lets the adapter pass.
    if (QueryAdapterOnce(info.serviceName, ndis::OID_CUSTOM_MAX_LINK_SPEED, &value, 4, needed, status))
        return value <= 1000000;
    if (status != ndis::NDIS_STATUS_INVALID_OID) return true;
    char name[260] = {};
    // At most the first three characters of the driver name are compared, case-insensitively, with
    // the string-table prefix. One byte of the buffer is kept as a terminator.
    if (!QueryAdapterOnce(info.serviceName, ndis::OID_CUSTOM_DRIVER_NAME, name, sizeof name - 1, needed)) return false;
    return toUpper(std::string(name, strnlen(name, 3))) == toUpper(str(kStringFastEthernetPrefix));
}

void FillAdapterRecord(NicRecord& rec, const AdapterRegistryInfo& info, const OSInfo& os) {
    // This overload uses its own fresh lookups, so it rereads the lists on every call.
    AdapterLookups lookups;
    FillAdapterRecord(rec, info, os, lookups);
}

void FillAdapterRecord(NicRecord& rec, const AdapterRegistryInfo& info, const OSInfo& os, AdapterLookups& lookups) {
    rec.kind = NicRecord::KindAdapter;
    rec.handle = -1;
    rec.instanceNumber = DriverInstanceNumber(info.description);
    // The display name starts as the entry's name on Windows 2000 or later and as its description
    // before that; the lookups below may replace it.
    NicRecord::setText(rec.displayName, os.isWin2000OrLater() ? info.name : info.description);
    NicRecord::setText(rec.serviceName, info.serviceName);
    rec.vendorId = info.vendorId;
    rec.deviceId = info.deviceId;

    std::string deviceId;
    if (os.isWin2000OrLater()) {
        // The network-configuration lookup is tried only when the service name parses as a GUID. A
        // match supplies the device id and, if not empty, the display name.
        if (auto guid = Guid::parse(info.serviceName)) {
            if (const NetComponentInfo* component = findComponentByGuid(lookups, *guid)) {
                deviceId = component->pnpDeviceId;
                if (!component->displayName.empty()) NicRecord::setText(rec.displayName, component->displayName);
            }
        }
    }
    // The device-list fallback runs only when no component gave a device id. On 98/ME the name
    // gets an instance prefix; for example, instance 2 with friendly name "X" becomes "[2] X".
    if (deviceId.empty() && os.isWin98OrLater()) {
        std::string friendly;
        if (findDeviceByInstanceNumber(lookups, rec.instanceNumber, deviceId, friendly)) {
            if (os.isWin2000OrLater()) {
                NicRecord::setText(rec.displayName, friendly);
            } else if (os.isWin98OrME()) {
                char text[600];
                std::snprintf(text, sizeof text, "[%d] %s", rec.instanceNumber, friendly.c_str());
                NicRecord::setText(rec.displayName, text);
            }
        } else {
            // When no device matches, the device id stays empty and the display name keeps its
            // earlier value.
            deviceId.clear();
        }
    }
    NicRecord::setText(rec.deviceInstanceId, deviceId);

    // VLANs can be configured where the driver instance key carries a "VLANID" value (NT family).
    rec.vlanFlag = 0;
    if (os.isNT() && os.major >= 4) {
        static const std::string kClassKey =
            std::string("System\\CurrentControlSet\\Control\\Class\\") + classguid::Net;
        const std::string key = kClassKey + "\\" + instanceKeyName(rec.instanceNumber);
        std::uint8_t buf[128];
        DWORD type = 0, size = sizeof buf;
        // Only the presence of a "VLANID" value under the instance key (for example, ...\0003)
        // matters; its contents are not used.
        if (platform().registry().queryValue(Hive::LocalMachine, key, "VLANID", &type, buf, &size) == err::Success)
            rec.vlanFlag = 1;
    }
    std::memset(rec.tail, 0, sizeof rec.tail);
}

int EnumerateAdapters(AdapterTreeModel& tree, const EnumerateOptions& options) {
    // Clearing under the refresh mark removes the old selection without sending `selectionChanged`
    // for it.
    tree.setRefreshMark(true);
    tree.clear();
    tree.setRefreshMark(false);

    auto root = std::make_unique<NicRecord>();
    root->kind = NicRecord::KindComputer;
    root->handle = -1;
    const TreeItemId rootId =
        tree.insert(NoItem, str(kStringMyComputer), kImageComputer, kImageComputer, std::move(root));

    const bool ntAfterWin2k = W32N_IsNTAfterWin2k() != 0;
    int count = 0;
    std::uint8_t raw[788];
    AdapterLookups lookups;
    // The walk continues while the driver returns 0, and each call overwrites `raw` in place.
    for (std::uint32_t more = W32N_GetFirstAdapterRegistryInfo(raw); more == 0;
         more = W32N_GetNextAdapterRegistryInfo(raw)) {
        AdapterRegistryInfo info = AdapterRegistryInfo::decode(raw);
        if (!AdapterPassesRecordTest(info, options.showAllNic, ntAfterWin2k)) continue;
        auto rec = std::make_unique<NicRecord>();
        FillAdapterRecord(*rec, info, options.os, lookups);
        // The text is copied before `rec` is moved into the tree.
        const std::string text = rec->displayName;
        tree.insert(rootId, text, kImageAdapter, kImageAdapter, std::move(rec), AdapterTreeModel::Insert::Sorted);
        ++count;
    }

    if (options.buildMenu) options.buildMenu(tree);
    if (options.addVlanItems) options.addVlanItems(tree);
    // A selection made by the callbacks is kept. Otherwise the first adapter in sorted order is
    // selected, or the root when there are none.
    if (tree.selected() == NoItem) {
        auto kids = tree.children(rootId);
        tree.select(kids.empty() ? rootId : kids.front());
    }
    tree.expand(rootId);
    // The count covers only adapters inserted here; it excludes the root and any items the
    // callbacks add.
    return count;
}

}  // namespace qora
