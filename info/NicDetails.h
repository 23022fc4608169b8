#pragma once
// What the NIC Details dialog lists for an adapter or VLAN item: the Plug and Play
// device properties on Windows 98/ME and 2000 and later, the PCI configuration header
// on the older 9x systems, nothing elsewhere.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace qora {

struct NicRecord;
struct OSInfo;

struct DetailsRow {
    std::string label;
    std::string value;   // empty when the property could not be read
    std::string reason;  // why the value is empty (the device does not have it, or its kind is not shown)
};

enum class NicDetailsSource { None, DeviceRegistry, PciHeader };

struct NicDetails {
    NicDetailsSource source = NicDetailsSource::None;
    std::vector<DetailsRow> rows;  // empty when the device or header could not be read
    // The driver's own counters (name, decimal value) after the rows; none when it keeps none.
    std::vector<DetailsRow> driverCounters;
};

inline constexpr std::size_t kPciHeaderBytes = 64;
inline constexpr DWORD kDevicePropertyBufferBytes = 1024;
inline constexpr DWORD kNoDeviceProperty = 0xFFFFFFFF;  // row read from the record itself
inline constexpr DWORD kBusTypeGuidProperty = 19;

// The device-property rows in their order: label string id and property code.
struct DevicePropertyRow {
    unsigned labelId;
    DWORD property;
};
const std::vector<DevicePropertyRow>& devicePropertyRows();

// One property value as the dialog shows it, by its registry data type: text as read,
// a 32-bit number as "0x" and upper-case hex, a text list as "[text] " per entry; any
// other type gives an empty text.
std::string formatDeviceProperty(DWORD regType, const std::uint8_t* data, std::size_t size);

// The 26 rows of a type-0 configuration header (reserved bytes are not shown).
std::vector<DetailsRow> pciHeaderRows(const std::uint8_t (&header)[kPciHeaderBytes]);

// Which source the system offers.
NicDetailsSource nicDetailsSourceFor(const OSInfo& os);

// Reads the details of the record's device through the platform.
NicDetails collectNicDetails(const NicRecord& record, const OSInfo& os);

}  // namespace qora
