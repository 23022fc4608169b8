#pragma once
// Plug-and-play device setup: device lists, registry properties, class-installer
// requests, driver update and the device tree. Failures set lastError().

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace qora {

using DevList = std::intptr_t;  // device information set
constexpr DevList InvalidDevList = -1;
using DevInst = std::uint32_t;  // devnode handle; 0 = none

// Flags for getClassDevs.
namespace digcf {
constexpr DWORD Present = 0x02;
constexpr DWORD AllClasses = 0x04;
}  // namespace digcf

// Device registry property codes.
namespace spdrp {
constexpr DWORD DeviceDesc = 0;
constexpr DWORD HardwareId = 1;  // REG_MULTI_SZ
constexpr DWORD CompatibleIds = 2;
constexpr DWORD Service = 4;
constexpr DWORD Class = 7;
constexpr DWORD ClassGuid = 8;
constexpr DWORD Driver = 9;  // "{class guid}\NNNN"
constexpr DWORD Mfg = 11;
constexpr DWORD FriendlyName = 12;
constexpr DWORD LocationInformation = 13;
constexpr DWORD PhysicalDeviceObjectName = 14;
constexpr DWORD BusNumber = 21;
constexpr DWORD Enumerator = 22;
constexpr DWORD Address = 28;
}  // namespace spdrp

// Class-installer function codes and property-change states.
namespace dif {
constexpr DWORD Remove = 0x05;
constexpr DWORD PropertyChange = 0x12;
}  // namespace dif
namespace dics {
constexpr DWORD Enable = 1;
constexpr DWORD Disable = 2;
constexpr DWORD FlagGlobal = 1;
constexpr DWORD FlagConfigSpecific = 2;
}  // namespace dics

// Devnode problem numbers and status bits.
namespace cm {
constexpr DWORD ProblemDisabled = 22;
constexpr DWORD StatusHasProblem = 0x00000400;
constexpr DWORD StatusStarted = 0x00000008;
constexpr DWORD CR_SUCCESS = 0;
constexpr DWORD CR_NO_SUCH_DEVNODE = 0x0D;
constexpr DWORD CR_FAILURE = 0x13;
}  // namespace cm

struct PropertyChangeParams {
    DWORD installFunction = dif::PropertyChange;  // header
    DWORD stateChange = dics::Disable;
    DWORD scope = dics::FlagConfigSpecific;
    DWORD hwProfile = 0;
};

class IDeviceSetup {
public:
    virtual ~IDeviceSetup() = default;

    // classGuid empty = all classes (needs digcf::AllClasses); enumerator e.g. "PCI" or empty for any.
    virtual DevList getClassDevs(const std::string& classGuid, const std::string& enumerator, DWORD flags) = 0;
    virtual bool destroyList(DevList list) = 0;
    // Device at index in the list; false + err::NoMoreItems past the end.
    virtual bool enumDevice(DevList list, DWORD index, std::string& instanceId) = 0;
    // Opens a device of the list by instance ID (case-insensitive).
    virtual bool openDevice(DevList list, const std::string& instanceId) = 0;

    // Property as raw registry-typed bytes. Too small: false, err::InsufficientBuffer, required set.
    virtual bool getDeviceRegistryProperty(DevList list, const std::string& instanceId, DWORD property, DWORD* regType,
                                           std::uint8_t* buffer, DWORD size, DWORD* required) = 0;

    virtual bool setClassInstallParams(DevList list, const std::string& instanceId,
                                       const PropertyChangeParams* params) = 0;
    // dif::PropertyChange applies the last params set for the device; dif::Remove removes it.
    virtual bool callClassInstaller(DWORD installFunction, DevList list, const std::string& instanceId) = 0;

    // Driver update for every present device whose hardware ID matches; force replaces a newer driver.
    virtual bool updateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath,
                                                   bool force, bool* rebootRequired) = 0;
    // Copies an INF into the machine's INF store ("oemN.inf"); returns the destination path.
    virtual bool copyOemInf(const std::string& infPath, const std::string& sourceMediaLocation,
                            std::string* destination) = 0;

    // Device tree (configuration manager). Return CR_* codes.
    virtual DWORD locateDevNode(DevInst* out, const std::string& instanceId /* empty = root */) = 0;
    virtual DWORD getDevNodeStatus(DevInst node, DWORD* status, DWORD* problem) = 0;
    virtual DWORD reenumerateDevNode(DevInst node) = 0;
    virtual DWORD waitNoPendingInstallEvents(DWORD timeoutMs) = 0;  // WAIT_OBJECT_0 (0) when idle

    virtual DWORD lastError() const = 0;
    // The last failure in the words of the device or its driver (why it refused); empty when
    // it gave none.
    virtual std::string lastErrorText() const { return {}; }
};

}  // namespace qora
