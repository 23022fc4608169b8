/*
 * Lists the installed network components of one class and reads each one's property values, from a
 * source chosen at construction. That source is either the network configuration engine, obtained
 * afresh for each call through the Engine wrapper, or the 9x helper library, whose per-class
 * exported functions are looked up by name from kClasses. The helper fills a fixed-size record per
 * component, and helperText asks its text functions for descriptions and other strings about that
 * record. propertyLabels and properties return lists of the same length for a given class and
 * source, so the page can pair each label with its value.
 */
#include "shell/NetworkComponents.h"

#include <cstring>
#include <memory>

#include "config/DeviceRestart.h"
#include "config/access/NetCfgAccess.h"
#include "platform/Platform.h"
#include "shell/ShellLog.h"
#include "shell/osinfo/OSInfo.h"

namespace qora {

namespace {

using CountFn = int (*)();
using InfoFn = int (*)(int index, void* record);
using TextFn = unsigned (*)(const void* record, char* buffer, unsigned* length);

// Bounds helperText's buffer: a reported length above 64 KiB yields an empty string and a log line
// instead of an allocation.
constexpr unsigned kMaxHelperText = 64 * 1024;  // a longer answer is not believed

// Rows are in the page order componentClasses returns; only the NIC row has a device-ID function,
// and only it lacks a help-text function.
const std::array<ComponentClassInfo, 4> kClasses = {{
    {ComponentClass::Client, 611, 3, classguid::NetClient, "NetClient\\", "Win9xGetClientCount", "Win9xGetClientInfo",
     "Win9xGetClientDescription", nullptr, "Win9xGetClientRegSubKey", "Win9xGetClientClassGUID",
     "Win9xGetClientCompatibleIDs", "Win9xGetClientHelpText"},
    {ComponentClass::Nic, 608, 0, classguid::Net, "Net\\", "Win9xGetNICCount", "Win9xGetAdapterInfo",
     "Win9xGetAdapterDescription", "Win9xGetAdapterDeviceID", "Win9xGetAdapterRegSubKey", "Win9xGetAdapterClassGUID",
     "Win9xGetAdapterCompatibleIDs", nullptr},
    {ComponentClass::Protocol, 609, 1, classguid::NetTrans, "NetTrans\\", "Win9xGetProtocolCount",
     "Win9xGetProtocolInfo", "Win9xGetProtocolDescription", nullptr, "Win9xGetProtocolRegSubKey",
     "Win9xGetProtocolClassGUID", "Win9xGetProtocolCompatibleIDs", "Win9xGetProtocolHelpText"},
    {ComponentClass::Service, 610, 2, classguid::NetService, "NetService\\", "Win9xGetServiceCount",
     "Win9xGetServiceInfo", "Win9xGetServiceDescription", nullptr, "Win9xGetServiceRegSubKey",
     "Win9xGetServiceClassGUID", "Win9xGetServiceCompatibleIDs", "Win9xGetServiceHelpText"},
}};

struct BitName {
    DWORD bit;
    const char* name;
};

constexpr BitName kCharacteristics[] = {
    {0x20000, "NCF_FIXED_BINDING"},
    {0x2000, "NCF_HIDE_BINDING"},
    {0x1000, "NCF_DONTEXPOSELOWER"},
    {0x400, "NCF_FILTER"},
    {0x80, "NCF_HAS_UI"},
    {0x40, "NCF_MULTIPORT_INSTANCED_ADAPTER"},
    {0x20, "NCF_NOT_USER_REMOVABLE"},
    {0x10, "NCF_NO_SERVICE"},
    {0x08, "NCF_HIDDEN"},
    {0x04, "NCF_PHYSICAL"},
    {0x02, "NCF_SOFTWARE_ENUMERATED"},
    {0x01, "NCF_VIRTUAL"},
};

constexpr BitName kDevnodeStatus[] = {
    {0x002, "DN_DRIVER_LOADED"},   {0x004, "DN_ENUM_LOADED"}, {0x080, "DN_HARDWARE_ENUM"}, {0x200, "DN_HAS_MARK"},
    {0x400, "DN_HAS_PROBLEM"},     {0x100, "DN_LIAR"},        {0x020, "DN_NEED_TO_ENUM"},  {0x040, "DN_NOT_FIRST_TIME"},
    {0x001, "DN_ROOT_ENUMERATED"}, {0x008, "DN_STARTED"},
};

constexpr BitName kProblems[] = {
    {2, "CM_PROB_DEVLOADER_FAILED"},    {3, "CM_PROB_OUT_OF_MEMORY"},
    {4, "CM_PROB_ENTRY_IS_WRONG_TYPE"}, {6, "CM_PROB_BOOT_CONFIG_CONFLICT"},
    {7, "CM_PROB_FAILED_FILTER"},       {12, "CM_PROB_NORMAL_CONFLICT"},
    {19, "CM_PROB_REGISTRY"},           {20, "CM_PROB_VXDLDR"},
    {22, "CM_PROB_DISABLED"},           {23, "CM_PROB_DEVLOADER_NOT_READY"},
    {24, "CM_PROB_DEVICE_NOT_THERE"},
};

// Appends "[NAME] " for each table bit set in value, in table order, each with a trailing space;
// bits not in the table are dropped. Example: characteristics 0x0C gives "[NCF_HIDDEN]
// [NCF_PHYSICAL] ", because 0x08 comes first in the table.
template <std::size_t N>
std::string bitNames(DWORD value, const BitName (&names)[N]) {
    std::string out;
    for (const BitName& b : names)
        if (value & b.bit) out += std::string("[") + b.name + "] ";
    return out;
}

// Little-endian: bytes 01 02 00 00 read as 0x201.
std::uint32_t read32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Stops at the first NUL or after size bytes, so a field filled to its end without a terminator is
// still read only within its own bytes.
std::string fieldText(const std::uint8_t* p, std::size_t size) {
    const char* s = reinterpret_cast<const char*>(p);
    return std::string(s, strnlen(s, size));
}

// A text that parses as a GUID comes back in Guid's own string form; any other text is returned
// unchanged.
std::string braced(const std::string& guid) {
    auto g = Guid::parse(guid);
    return g ? g->toString() : guid;
}

// One engine for one listing or lookup; released when done.
class Engine {
public:
    // A failed obtain leaves the wrapper empty, which callers test through operator bool before
    // any use of operator->.
    Engine() {
        if (NetCfgObtain(false, kNetCfgClientName, m_engine, nullptr) < 0) {
            kShellLog.write("network configuration engine not obtained: no components listed");
            m_engine.reset();
        }
    }
    // Only an engine that was actually obtained is released.
    ~Engine() {
        if (m_engine) NetCfgRelease(m_engine, false);
    }
    INetCfgEngine* operator->() const { return m_engine.get(); }
    explicit operator bool() const { return m_engine != nullptr; }

private:
    std::unique_ptr<INetCfgEngine> m_engine;
};

}  // namespace

// The record's fields: key name in bytes 0 to 19, hardware ID in bytes 20 to 279, then two
// little-endian 32-bit values at 280 and 284.
std::string Win9xComponentRecord::keyName() const {
    return fieldText(bytes.data(), 20);
}
std::string Win9xComponentRecord::hardwareId() const {
    return fieldText(bytes.data() + 20, 260);
}
DWORD Win9xComponentRecord::devnodeStatus() const {
    return read32(bytes.data() + 280);
}
DWORD Win9xComponentRecord::problem() const {
    return read32(bytes.data() + 284);
}

const std::array<ComponentClassInfo, 4>& componentClasses() {
    return kClasses;
}

// Every enum value has a row, so the fallback to the Client row is reached only with a value
// outside the enum.
const ComponentClassInfo& componentClass(ComponentClass cls) {
    for (const auto& c : kClasses)
        if (c.cls == cls) return c;
    return kClasses[0];
}

std::string characteristicsText(DWORD characteristics) {
    return bitNames(characteristics, kCharacteristics);
}
std::string devnodeStatusText(DWORD status) {
    return bitNames(status, kDevnodeStatus);
}

// Unlike the bit texts, the problem is matched as a whole number: one bracketed name with no
// trailing space, or empty for any number not in the table, including 0.
std::string problemText(DWORD problem) {
    for (const BitName& p : kProblems)
        if (p.bit == problem) return std::string("[") + p.name + "]";
    return {};
}

// The engine is used from Windows 2000 on; the 9x family uses the helper only when its handle is
// 32 or above, lower values counting as not loaded. m_helperWanted records that 9x expects the
// helper even when it is missing.
NetworkComponents::NetworkComponents(const OSInfo& os, ModuleHandle helperLibrary)
    : m_source(os.isWin2000OrLater()                 ? Source::Engine
               : os.isWin9x() && helperLibrary >= 32 ? Source::Helper
                                                     : Source::None),
      m_helperWanted(os.isWin9x()),
      m_helper(helperLibrary) {}

bool NetworkComponents::reachable() const {
    // Obtains and releases a throwaway engine only to see whether one can be had.
    if (m_source == Source::Engine) return static_cast<bool>(Engine());
    // 9x without a usable helper is the only non-engine case that reports false.
    return m_source == Source::Helper || !m_helperWanted;
}

// The lengths match what properties returns: 7 for either kind from the engine, and from the
// helper 8 for a NIC and 9 for other classes.
std::vector<unsigned> NetworkComponents::propertyLabels(ComponentClass cls) const {
    const bool nic = cls == ComponentClass::Nic;
    switch (m_source) {
        case Source::Engine:
            return nic ? std::vector<unsigned>{615, 613, 620, 618, 617, 619, 616}
                       : std::vector<unsigned>{615, 613, 620, 617, 619, 614, 616};
        case Source::Helper:
            return nic ? std::vector<unsigned>{615, 613, 623, 619, 624, 625, 621, 622}
                       : std::vector<unsigned>{615, 613, 623, 619, 624, 625, 614, 621, 622};
        case Source::None:
            break;
    }
    return {};
}

namespace {

// The helper's text for a record: asked once for the length, then with a buffer that big.
std::string helperText(ModuleHandle helper, const char* function, const Win9xComponentRecord& record) {
    if (!function) return {};
    auto fn = reinterpret_cast<TextFn>(platform().modules().getProc(helper, function));
    if (!fn) return {};
    // The length query may report "buffer too small" as well as success: only the length counts.
    unsigned length = 0;
    fn(record.bytes.data(), nullptr, &length);
    if (length == 0 || length > kMaxHelperText) {
        if (length > kMaxHelperText) kShellLog.write(std::string(function) + " claimed a text too long to believe");
        return {};
    }
    // One byte beyond the reported length leaves room for a terminator, and the copy at the end
    // stops at the first NUL, dropping the padding.
    std::string buffer(length + 1, '\0');
    unsigned given = length;
    // Any nonzero return from the second call counts as failure and yields an empty text.
    if (fn(record.bytes.data(), buffer.data(), &given) != 0) return {};
    return std::string(buffer.c_str());
}

}  // namespace

std::vector<ComponentEntry> NetworkComponents::list(ComponentClass cls) const {
    const ComponentClassInfo& info = componentClass(cls);
    std::vector<ComponentEntry> entries;
    if (m_source == Source::Engine) {
        Engine engine;
        std::vector<NetComponentInfo> components;
        // No engine or a failed enumeration gives an empty list rather than an error.
        if (!engine || engine->enumComponents(info.classGuid, components) < 0) return entries;
        for (const auto& c : components) {
            // Components without an ID or display name are left out; the ID is the key properties
            // uses to look a component up again.
            if (c.id.empty() || c.displayName.empty()) continue;
            ComponentEntry e;
            e.text = c.displayName;
            e.icon = info.icon;
            e.id = c.id;
            entries.push_back(std::move(e));
        }
    } else if (m_source == Source::Helper) {
        auto count = reinterpret_cast<CountFn>(platform().modules().getProc(m_helper, info.countFunction));
        auto fill = reinterpret_cast<InfoFn>(platform().modules().getProc(m_helper, info.infoFunction));
        // A helper lacking either function for this class lists nothing.
        if (!count || !fill) return entries;
        const int n = count();
        for (int i = 0; i < n; ++i) {
            ComponentEntry e;
            // fill writes the 288-byte record straight into the entry; a zero return skips that
            // index.
            if (!fill(i, e.record.bytes.data())) continue;
            e.text = helperText(m_helper, info.descriptionFunction, e.record);
            if (e.text.empty()) continue;
            bool seen = false;
            // The duplicate check compares the description against every entry kept so far, so the
            // first component with a given text wins.
            for (const auto& other : entries) seen = seen || other.text == e.text;
            if (seen) continue;
            e.icon = info.icon;
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

std::vector<std::string> NetworkComponents::properties(ComponentClass cls, const ComponentEntry& entry) const {
    const ComponentClassInfo& info = componentClass(cls);
    const bool nic = cls == ComponentClass::Nic;
    std::vector<std::string> values;
    if (m_source == Source::Engine) {
        Engine engine;
        NetComponentInfo c;
        // Seven empty values on failure match the seven engine labels, so every label still gets a
        // row.
        if (!engine || engine->findComponent(entry.id, &c) != hr::S_OK_) return std::vector<std::string>(7);
        // The order follows propertyLabels: a NIC adds its PnP device ID after the bind name, and
        // other classes add help text before the characteristics.
        values = {c.id, c.displayName, c.bindName};
        if (nic) values.push_back(c.pnpDeviceId);
        values.push_back(c.instanceGuid.toString());
        values.push_back(braced(c.classGuid));
        if (!nic) values.push_back(c.helpText);
        values.push_back(characteristicsText(c.characteristics));
    } else if (m_source == Source::Helper) {
        const Win9xComponentRecord& r = entry.record;
        // A NIC's first value comes from the helper's device-ID function, while other classes take
        // the hardware ID straight from the record. The class GUID is upper-cased, and the driver
        // key joins the class prefix with the record's key name, so a NIC with key name 0003 reads
        // Net\0003.
        values = {nic ? helperText(m_helper, info.deviceIdFunction, r) : r.hardwareId(),
                  helperText(m_helper, info.descriptionFunction, r),
                  helperText(m_helper, info.regSubKeyFunction, r),
                  toUpper(helperText(m_helper, info.classGuidFunction, r)),
                  info.driverPrefix + r.keyName(),
                  helperText(m_helper, info.compatibleIdsFunction, r)};
        if (!nic) values.push_back(helperText(m_helper, info.helpTextFunction, r));
        values.push_back(devnodeStatusText(r.devnodeStatus()));
        values.push_back(problemText(r.problem()));
    }
    return values;
}

// Builds the inventory for the running system, using the helper library handle that DeviceRestart
// holds.
NetworkComponents processNetworkComponents() {
    return NetworkComponents(osInfo(), DeviceRestart::HelperLibrary());
}

}  // namespace qora
