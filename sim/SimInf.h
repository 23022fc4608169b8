#pragma once
// The simulated device installer's reading of a driver INF: the text (UTF-16 with its
// byte-order mark as well as 8-bit), the driver version, and the checks made before a
// driver is installed from it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace qora::sim {

// UTF-16LE with a byte-order mark becomes 8-bit text (non-ASCII as '?'); a UTF-8 mark is dropped.
std::string infText(const std::vector<std::uint8_t>& bytes);

// The value of the DriverVer line ("mm/dd/yyyy,a.b.c.d"); empty when absent.
std::string infDriverVer(const std::string& text);

// True when the text names the ID as a whole ("PCI\VEN_1F3D&DEV_1001" is not named by
// "PCI\VEN_1F3D&DEV_10012").
bool infNamesId(const std::string& text, const std::string& id);

// Whether the INF can install a driver for a device with these hardware/compatible IDs:
// a model section listed under [Manufacturer] has a line for one of the IDs, the install
// section that line names exists, and every file its CopyFiles sections name exists.
// fileBesideInf: whether a file of that name lies beside the INF.
// err::Success, err::NoDriverSelected (no model line for the IDs), err::SectionNotFound
// (the install section or a CopyFiles section is missing) or err::FileNotFound.
DWORD checkInfInstall(const std::string& text, const std::vector<std::string>& deviceIds,
                      const std::function<bool(const std::string&)>& fileBesideInf);

}  // namespace qora::sim
