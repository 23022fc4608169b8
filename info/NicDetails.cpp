/*
 * Builds what the NIC Details dialog lists for an adapter or VLAN record. The system decides the
 * source. Either each Plug and Play device property is read through the setup API wrapper, in the
 * order devicePropertyRows gives, or the driver returns a 64-byte PCI configuration header that is
 * cut into fixed hex rows. For any adapter-or-VLAN record the driver's own counters are read
 * first, whatever the source. Property data is turned into text by formatDeviceProperty according
 * to its registry type, and a row whose value stays empty carries a reason string instead.
 */
#include "info/NicDetails.h"

#include <cstdio>
#include <cstring>

#include "adapter/NicRecord.h"
#include "adapter/driver/W32N.h"
#include "config/DeviceRestart.h"
#include "config/access/NetCfgAccess.h"
#include "info/DriverCounters.h"
#include "info/InfoIds.h"
#include "platform/Registry.h"
#include "resources/StringTable.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

namespace {

// One header field: its byte offset, how many bytes form its value (1, 2 or 4), and how many hex
// digits the shown text is padded to.
struct PciField {
    const char* label;
    std::size_t offset;
    std::size_t width;  // bytes read
    int digits;         // hex digits shown
};

// The type-0 header as the dialog lists it; bytes 52-59 are reserved and left out.
constexpr PciField kPciFields[] = {
    {"VendorID", 0, 2, 4},          {"DeviceID", 2, 2, 4},
    {"Command", 4, 2, 4},           {"Status", 6, 2, 4},
    {"RevisionID", 8, 1, 2},        {"Programming Interface", 9, 1, 2},
    {"SubClass", 10, 1, 2},         {"BaseClass", 11, 1, 2},
    {"CacheLineSize", 12, 1, 2},    {"LatencyTimer", 13, 1, 2},
    {"HeaderType", 14, 1, 2},       {"BIST", 15, 1, 2},
    {"BaseAddresses[0]", 16, 4, 8}, {"BaseAddresses[1]", 20, 4, 8},
    {"BaseAddresses[2]", 24, 4, 8}, {"BaseAddresses[3]", 28, 4, 8},
    {"BaseAddresses[4]", 32, 4, 8}, {"BaseAddresses[5]", 36, 4, 8},
    {"CardBusCISPtr", 40, 4, 8},    {"SubVendorID", 44, 2, 4},
    {"SubsystemID", 46, 2, 4},      {"ROMBaseAddress", 48, 4, 8},
    {"InterruptLine", 60, 1, 2},    {"InterruptPin", 61, 1, 2},
    {"MinimumGrant", 62, 1, 4},     {"MaximumLatency", 63, 1, 4},
};

// Zero-pads to the given digit count, e.g. value 0x5 with 2 digits gives "0x05" and 0x8086 with 4
// gives "0x8086". The 16-byte buffer holds "0x", eight digits and the NUL.
std::string hexText(std::uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

// Walks from the last byte down, so the first byte ends up lowest: bytes {0x86, 0x80} with width 2
// give 0x8086. A width above 4 would shift the high bytes out of the 32-bit result.
std::uint32_t littleEndian(const std::uint8_t* p, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = v << 8 | p[i];
    return v;
}

// Text up to the first NUL, never beyond the data.
std::string textAt(const std::uint8_t* data, std::size_t size) {
    // strnlen stops the scan at size, so data with no NUL yields all size bytes and nothing past
    // them.
    const char* s = reinterpret_cast<const char*>(data);
    return std::string(s, strnlen(s, size));
}

// A failed property call gives an empty value with the DetailAbsent reason. Otherwise the bytes
// held are formatted by kind.
DetailsRow readDeviceRow(SetupApiUser& setup, DevList list, const std::string& id, DWORD property) {
    std::uint8_t buffer[kDevicePropertyBufferBytes] = {};
    DWORD type = 0, required = 0;
    DetailsRow row;
    if (!setup->getDeviceRegistryProperty(list, id, property, &type, buffer, sizeof buffer, &required)) {
        row.reason = str(info::sid::DetailAbsent);
        return row;
    }
    // required can exceed the 1024-byte buffer for a larger property. Only the bytes actually held
    // are formatted, e.g. required 2000 gives size 1024.
    const std::size_t size = required < sizeof buffer ? required : sizeof buffer;
    // The bus type property is read as 16 raw bytes and shown as GUID text here rather than by
    // formatDeviceProperty. Fewer than 16 bytes give DetailUnshown.
    if (property == kBusTypeGuidProperty) {
        if (size < 16) {
            row.reason = str(info::sid::DetailUnshown);
            return row;
        }
        Guid g;
        std::memcpy(g.bytes.data(), buffer, 16);
        row.value = g.toString();
        return row;
    }
    row.value = formatDeviceProperty(type, buffer, size);
    // An empty value of a kind formatDeviceProperty does turn into text, or a zero-byte read,
    // counts as empty data (DetailEmpty). Any other type counts as not shown (DetailUnshown), e.g.
    // REG_BINARY of 8 bytes.
    const bool shownKind = type == REG_SZ || type == REG_DWORD || type == REG_MULTI_SZ;
    if (row.value.empty()) row.reason = str(shownKind || size == 0 ? info::sid::DetailEmpty : info::sid::DetailUnshown);
    return row;
}

}  // namespace

// The row order of the dialog. The kNoDeviceProperty row carries the instance id itself, and the
// bus type row is handled apart in readDeviceRow. The static vector is built once, on the first
// call.
const std::vector<DevicePropertyRow>& devicePropertyRows() {
    static const std::vector<DevicePropertyRow> rows = {
        {750, kNoDeviceProperty},
        {751, 28},
        {752, 21},
        {753, kBusTypeGuidProperty},
        {754, 15},
        {755, 27},
        {756, 7},
        {757, 8},
        {758, 2},
        {759, 10},
        {760, 0},
        {761, 25},
        {762, 9},
        {763, 22},
        {764, 26},
        {765, 12},
        {766, 1},
        {767, 20},
        {768, 13},
        {769, 18},
        {770, 11},
        {771, 14},
        {772, 23},
        {773, 4},
        {774, 16},
        {775, 30},
        {776, 17},
    };
    return rows;
}

std::string formatDeviceProperty(DWORD regType, const std::uint8_t* data, std::size_t size) {
    if (!data) return {};
    switch (regType) {
        case REG_SZ:
            return textAt(data, size);
        case REG_DWORD: {
            // Fewer than 4 bytes cannot hold the DWORD, so the text is empty; the caller then
            // gives the DetailEmpty reason, since REG_DWORD is a shown kind.
            if (size < 4) return {};
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%X", littleEndian(data, 4));
            return buf;
        }
        case REG_MULTI_SZ: {
            std::string out;
            // Each entry ends at its NUL, and the walk stops at an empty entry or at size. For
            // example "a\0bc\0\0" gives "[a] [bc] ". The step of item.size() + 1 skips the
            // terminator, and an unterminated last entry pushes at past size, which ends the loop.
            for (std::size_t at = 0; at < size && data[at];) {
                const std::string item = textAt(data + at, size - at);
                out += "[" + item + "] ";
                at += item.size() + 1;
            }
            return out;
        }
        default:
            return {};
    }
}

// One row per kPciFields entry: the label plus the field read little-endian and shown in hex.
std::vector<DetailsRow> pciHeaderRows(const std::uint8_t (&header)[kPciHeaderBytes]) {
    std::vector<DetailsRow> rows;
    for (const PciField& f : kPciFields)
        rows.push_back({f.label, hexText(littleEndian(header + f.offset, f.width), f.digits)});
    return rows;
}

// The 98-or-later test comes first, so only 9x systems that fail it reach the PCI header source.
// Any other system gets None.
NicDetailsSource nicDetailsSourceFor(const OSInfo& os) {
    if (os.isWin98OrLater()) return NicDetailsSource::DeviceRegistry;
    // Every 9x system before 98 (95, its service pack and OSR2) reads the header instead.
    if (os.isWin9x()) return NicDetailsSource::PciHeader;
    return NicDetailsSource::None;
}

// The source is set even for a record that is neither adapter nor VLAN, and such a record returns
// with no rows and no counters.
NicDetails collectNicDetails(const NicRecord& record, const OSInfo& os) {
    NicDetails details;
    details.source = nicDetailsSourceFor(os);
    if (!record.isAdapterOrVlan()) return details;
    // A result of 0 from readDriverCounters is taken as success. serviceName is a fixed char
    // array, so strnlen bounds the name even when it has no NUL.
    std::vector<info::DriverCounter> counters;
    if (info::readDriverCounters(
            std::string(record.serviceName, strnlen(record.serviceName, sizeof record.serviceName)), counters) == 0)
        for (const auto& c : counters) details.driverCounters.push_back({c.name, std::to_string(c.value)});

    if (details.source == NicDetailsSource::PciHeader) {
        std::uint8_t header[kPciHeaderBytes] = {};
        const std::string service(record.serviceName, strnlen(record.serviceName, sizeof record.serviceName));
        // When the driver call fails, rows stays empty and only the counters are returned.
        if (W32N_GetDevicePCICfg(service.c_str(), header)) details.rows = pciHeaderRows(header);
        return details;
    }
    if (details.source != NicDetailsSource::DeviceRegistry) return details;

    // Without an instance id no device can be opened, so no rows are listed.
    const std::string id = DeviceRestart::InstanceIdOf(record);
    if (id.empty()) return details;
    SetupApiUser setup;
    // The list covers present devices of the network class. Once it is obtained, it is destroyed
    // below whether or not the device opens.
    DevList list = setup->getClassDevs(classguid::Net, "", digcf::Present);
    if (list == InvalidDevList) return details;
    if (setup->openDevice(list, id)) {
        for (const DevicePropertyRow& row : devicePropertyRows()) {
            // The kNoDeviceProperty row takes the instance id as its value without any read. Every
            // row then gets its label from the string table by labelId.
            DetailsRow r = row.property == kNoDeviceProperty ? DetailsRow{{}, id, {}}
                                                             : readDeviceRow(setup, list, id, row.property);
            r.label = str(row.labelId);
            details.rows.push_back(std::move(r));
        }
    }
    setup->destroyList(list);
    return details;
}

}  // namespace qora
