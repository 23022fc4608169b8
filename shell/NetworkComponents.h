#pragma once
// The machine's installed network components, one page per class (Client, NIC,
// Protocol, Service): the network configuration engine on Windows 2000 and later, the
// maker's helper library on the 9x family, nothing elsewhere.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Modules.h"
#include "platform/Types.h"

namespace qora {

struct OSInfo;

enum class ComponentClass { Client, Nic, Protocol, Service };

struct ComponentClassInfo {
    ComponentClass cls;
    unsigned tabLabelId;
    int icon;                   // index into the component icon strip
    const char* classGuid;      // engine class (2000 and later)
    const char* driverPrefix;   // 9x driver key prefix
    const char* countFunction;  // the helper library's functions for this class
    const char* infoFunction;
    const char* descriptionFunction;
    const char* deviceIdFunction;  // NIC only
    const char* regSubKeyFunction;
    const char* classGuidFunction;
    const char* compatibleIdsFunction;
    const char* helpTextFunction;  // not for NIC
};
// In the page order Client, NIC, Protocol, Service.
const std::array<ComponentClassInfo, 4>& componentClasses();
const ComponentClassInfo& componentClass(ComponentClass cls);

// The helper library's 288-byte component record.
struct Win9xComponentRecord {
    static constexpr std::size_t Size = 288;
    std::array<std::uint8_t, Size> bytes{};
    std::string keyName() const;     // byte 0
    std::string hardwareId() const;  // byte 20
    DWORD devnodeStatus() const;     // byte 280
    DWORD problem() const;           // byte 284
};

struct ComponentEntry {
    std::string text;  // shown in the component list
    int icon = 0;
    std::string id;               // engine component ID (2000 and later)
    Win9xComponentRecord record;  // 9x
};

// Texts of the characteristic bits, the devnode status bits and the problem number,
// each name in square brackets.
std::string characteristicsText(DWORD characteristics);
std::string devnodeStatusText(DWORD status);
std::string problemText(DWORD problem);

class NetworkComponents {
public:
    // helperLibrary: the loaded helper library's handle (9x), 0 when not loaded.
    NetworkComponents(const OSInfo& os, ModuleHandle helperLibrary);

    // False when this system should have an inventory but its source cannot be reached
    // (engine refused, helper library missing); true otherwise, also where there is none.
    bool reachable() const;
    bool hasInventory() const { return m_source != Source::None; }

    // The property labels (string ids) for a class on this system; empty when the system
    // has no inventory.
    std::vector<unsigned> propertyLabels(ComponentClass cls) const;
    // The components of a class; duplicates by text left out on the 9x family.
    std::vector<ComponentEntry> list(ComponentClass cls) const;
    // One value per label; a value that cannot be read is empty.
    std::vector<std::string> properties(ComponentClass cls, const ComponentEntry& entry) const;

private:
    enum class Source { None, Engine, Helper };
    Source m_source;
    bool m_helperWanted;
    ModuleHandle m_helper;
};

// The process's inventory: the running system with the helper library the main window
// loaded at start.
NetworkComponents processNetworkComponents();

}  // namespace qora
