// The maker's helper library's network component functions, as the simulated 9x machine
// offers them. Components are the four-digit keys under the machine's 9x class keys
// (Services\Class\Net, NetTrans, NetClient, NetService); adapters are matched to their
// plug-and-play device through its driver key.
//
// Per class: Count() -> number; Info(index, record) -> nonzero when the 288-byte record was
// filled (key name at byte 0, hardware ID at 20, devnode status at 280, problem at 284);
// text functions (record, buffer, length*) -> 0, or 122 when the buffer is too small
// (length then holds the size needed), 2 when the component has no such text, 87 for bad
// arguments. A null buffer asks for the length.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/DeviceSetup.h"
#include "platform/ExportGuard.h"
#include "platform/Platform.h"
#include "platform/Registry.h"

namespace {

using namespace qora;

// Log category for the exceptions caught below and for the exported wrappers' guards.
constexpr LogCategory kLog{"qoratk32"};

// Result codes of the text functions; a lookup that throws also yields kNotFound, so a registry
// failure looks the same to the caller as a missing text.
constexpr unsigned kOk = 0, kNotFound = 2, kBadArgument = 87, kTooSmall = 122;
constexpr const char* kClassRoot = "System\\CurrentControlSet\\Services\\Class\\";
// Software components are loaded by the root enumerator and started.
constexpr DWORD kSoftwareStatus = 0x001 | 0x002 | 0x008;

// One of the four 9x network classes. info and text tell the adapter class apart by address (&cls
// == &kNet), so the exported functions must pass these constants themselves, never a copy.
struct ClassKey {
    const char* name;  // key under the class root
    const char* guid;  // reported in lower case, as the 9x registry keeps it
};
// Only keys under Net are matched to a plug-and-play device; the other three classes take their
// IDs from their own registry values.
constexpr ClassKey kNet{"Net", "{4d36e972-e325-11ce-bfc1-08002be10318}"};
constexpr ClassKey kClient{"NetClient", "{4d36e973-e325-11ce-bfc1-08002be10318}"};
constexpr ClassKey kService{"NetService", "{4d36e974-e325-11ce-bfc1-08002be10318}"};
constexpr ClassKey kTrans{"NetTrans", "{4d36e975-e325-11ce-bfc1-08002be10318}"};

// Exactly four decimal digits, e.g. "0000" or "0012"; "Ndi" and "00001" are refused. Also checks
// the key read back from a caller's record.
bool isInstanceKey(const std::string& name) {
    return name.size() == 4 && name.find_first_not_of("0123456789") == std::string::npos;
}

// Walks the class key's subkeys by index until enumKey returns nonzero, keeping instance keys in
// enumeration order. The index given to info is a position in this list, so a count and later
// indexes agree only while the class key is unchanged.
std::vector<std::string> componentKeys(const ClassKey& cls) {
    std::vector<std::string> keys;
    std::string name;
    IRegistry& reg = platform().registry();
    for (DWORD i = 0; reg.enumKey(Hive::LocalMachine, std::string(kClassRoot) + cls.name, i, name) == 0; ++i)
        if (isInstanceKey(name)) keys.push_back(name);
    return keys;
}

std::string keyPath(const ClassKey& cls, const std::string& key) {
    return std::string(kClassRoot) + cls.name + "\\" + key;
}

// readString's result is not checked; callers treat an empty string as a missing value.
std::string value(const ClassKey& cls, const std::string& key, const char* name) {
    std::string out;
    reg::readString(platform().registry(), Hive::LocalMachine, keyPath(cls, key), name, out);
    return out;
}

// Reads the key name from the record's first 20 bytes, stopping at the first NUL or after 20
// bytes, so an unterminated field still gives at most 20 characters.
std::string keyOf(const void* record) {
    const char* s = static_cast<const char*>(record);
    return std::string(s, strnlen(s, 20));
}

// Reads a multi-string property and splits it at each NUL until an empty string. Passing two bytes
// less than the buffer keeps a zeroed double terminator even when the property fills it. A failed
// read gives an empty list.
std::vector<std::string> deviceList(IDeviceSetup& ds, DevList list, const std::string& id, DWORD property) {
    std::uint8_t buf[2048] = {};
    DWORD type = 0, required = 0;
    std::vector<std::string> out;
    if (!ds.getDeviceRegistryProperty(list, id, property, &type, buf, sizeof buf - 2, &required)) return out;
    for (const char* p = reinterpret_cast<const char*>(buf); *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

// The adapter's plug-and-play device: the one whose driver key ends in "\<key>".
struct AdapterDevice {
    std::string instanceId;
    std::vector<std::string> hardwareIds, compatibleIds;
    DWORD status = 0, problem = 0;
};

// Matches the present Net device whose Driver text after its last backslash equals key exactly
// (case-sensitive), e.g. "{4d36e972-...}\0003" for key "0003". The list is destroyed whether or
// not one matched. Status and problem stay 0 when the devnode cannot be located.
bool findAdapterDevice(const std::string& key, AdapterDevice& out) {
    IDeviceSetup& ds = platform().devices();
    DevList list = ds.getClassDevs(classguid::Net, "", digcf::Present);
    if (list == InvalidDevList) return false;
    bool found = false;
    std::string id;
    // The !found test ends the walk at the first match.
    for (DWORD i = 0; !found && ds.enumDevice(list, i, id); ++i) {
        std::vector<std::string> driver = deviceList(ds, list, id, spdrp::Driver);
        const std::string d = driver.empty() ? std::string() : driver.front();
        const auto slash = d.rfind('\\');
        // A driver text with no backslash never matches.
        if (slash == std::string::npos || d.substr(slash + 1) != key) continue;
        found = true;
        out.instanceId = id;
        out.hardwareIds = deviceList(ds, list, id, spdrp::HardwareId);
        out.compatibleIds = deviceList(ds, list, id, spdrp::CompatibleIds);
        DevInst node = 0;
        if (ds.locateDevNode(&node, id) == cm::CR_SUCCESS) ds.getDevNodeStatus(node, &out.status, &out.problem);
    }
    ds.destroyList(list);
    return found;
}

// {"A","B"} gives "A,B" with no trailing comma; an empty list gives "".
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += (out.empty() ? "" : ",") + s;
    return out;
}

// Zero-fills the field, then copies at most size - 1 bytes, so the text is always NUL-terminated:
// key "0012" in 20 bytes leaves 16 zero bytes after it. size must be at least 1.
void putText(std::uint8_t* at, std::size_t size, const std::string& text) {
    std::memset(at, 0, size);
    std::memcpy(at, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}

// Little-endian whatever the host order: 0x0000000B is stored as 0B 00 00 00.
void put32(std::uint8_t* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An exception counts as an empty class: 0.
int count(const ClassKey& cls) {
    try {
        return static_cast<int>(componentKeys(cls).size());
    } catch (...) {
        kLog.caught("component count");
        return 0;
    }
}

// A null record or a negative or out-of-range index returns 0 and leaves the record untouched;
// otherwise all 288 bytes are rebuilt on each call.
int info(const ClassKey& cls, int index, void* record) {
    if (!record || index < 0) return 0;
    try {
        const auto keys = componentKeys(cls);
        if (static_cast<std::size_t>(index) >= keys.size()) return 0;
        const std::string& key = keys[static_cast<std::size_t>(index)];
        auto* r = static_cast<std::uint8_t*>(record);
        std::memset(r, 0, 288);
        putText(r, 20, key);
        std::string hardwareId;
        DWORD status = kSoftwareStatus, problem = 0;
        AdapterDevice dev;
        // Adapters start from status and problem 0 and keep them, with an empty hardware ID, when
        // no device matches the key.
        if (&cls == &kNet) {
            status = problem = 0;
            if (findAdapterDevice(key, dev)) {
                // A device listing no hardware IDs is named by its instance ID.
                hardwareId = dev.hardwareIds.empty() ? dev.instanceId : dev.hardwareIds.front();
                status = dev.status, problem = dev.problem;
            }
        } else {
            hardwareId = value(cls, key, "ComponentId");
            if (hardwareId.empty()) {
                // Without its own ID a component is known by its driver's file name.
                hardwareId = value(cls, key, "DeviceVxDs");
                // E.g. "nwlink.vxd" becomes "NWLINK"; a name without a dot is kept whole, and a
                // missing value stays empty.
                hardwareId = toUpper(hardwareId.substr(0, hardwareId.find('.')));
            }
        }
        putText(r + 20, 260, hardwareId);
        put32(r + 280, status);
        put32(r + 284, problem);
        // 1 only once every field is written; an exception after the memset returns 0 with the
        // record partly filled.
        return 1;
    } catch (...) {
        kLog.caught("component record");
        return 0;
    }
}

// Which text a function fetches. DeviceId is exported for the adapter class only, HelpText for the
// other three.
enum class Text { Description, DeviceId, RegSubKey, ClassGuid, CompatibleIds, HelpText };

// The key comes from the record's first bytes, so any record holding a four-digit key works, not
// only one filled by info. The device lookup runs only for the adapter class.
unsigned text(const ClassKey& cls, Text which, const void* record, char* buffer, unsigned* length) {
    if (!record || !length) return kBadArgument;
    std::string out;
    try {
        const std::string key = keyOf(record);
        if (!isInstanceKey(key)) return kBadArgument;
        AdapterDevice dev;
        const bool adapter = &cls == &kNet && findAdapterDevice(key, dev);
        switch (which) {
            case Text::Description:
                out = value(cls, key, "DriverDesc");
                break;
            // Empty when no device matched, which ends in kNotFound.
            case Text::DeviceId:
                out = dev.instanceId;
                break;
            case Text::RegSubKey:
                out = keyPath(cls, key);
                break;
            case Text::ClassGuid:
                out = cls.guid;
                break;
            case Text::CompatibleIds:
                // Adapters join their device's compatible IDs with commas; other classes read
                // their own CompatibleIDs value.
                out = adapter ? joined(dev.compatibleIds) : value(cls, key, "CompatibleIDs");
                break;
            case Text::HelpText:
                out = value(cls, key, "HelpText");
                break;
        }
    } catch (...) {
        kLog.caught("component text");
        return kNotFound;
    }
    // A value stored as "" cannot be told apart from a missing one.
    if (out.empty()) return kNotFound;
    // Counts the terminating NUL: "Realtek" needs 8.
    const unsigned needed = static_cast<unsigned>(out.size() + 1);
    // A null buffer asks for the size: *length's input is ignored and kOk returned.
    if (!buffer) {
        *length = needed;
        return kOk;
    }
    // Too small: the buffer is not written; only the needed size is reported.
    if (*length < needed) {
        *length = needed;
        return kTooSmall;
    }
    std::memcpy(buffer, out.c_str(), needed);
    *length = needed;
    return kOk;
}

}  // namespace

// C linkage and default visibility, so the functions are exported under their plain names.
#define QORATK32_EXPORT extern "C" __attribute__((visibility("default")))
// Defines one exported text function; guardExport returns kNotFound in place of whatever escapes
// the call.
#define QORATK32_TEXT(fn, cls, which)                                                                    \
    QORATK32_EXPORT unsigned fn(const void* r, char* b, unsigned* n) noexcept {                          \
        return qora::guardExport(kLog, #fn, kNotFound, [&] { return text(cls, Text::which, r, b, n); }); \
    }
// Defines a class's count, info and four text functions; prefix is pasted into the names, e.g.
// Adapter gives Win9xGetAdapterDescription.
#define QORATK32_CLASS(count_fn, info_fn, prefix, cls)                                         \
    QORATK32_EXPORT int count_fn() noexcept {                                                  \
        return qora::guardExport(kLog, #count_fn, 0, [&] { return count(cls); });              \
    }                                                                                          \
    QORATK32_EXPORT int info_fn(int index, void* record) noexcept {                            \
        return qora::guardExport(kLog, #info_fn, 0, [&] { return info(cls, index, record); }); \
    }                                                                                          \
    QORATK32_TEXT(Win9xGet##prefix##Description, cls, Description)                             \
    QORATK32_TEXT(Win9xGet##prefix##RegSubKey, cls, RegSubKey)                                 \
    QORATK32_TEXT(Win9xGet##prefix##ClassGUID, cls, ClassGuid)                                 \
    QORATK32_TEXT(Win9xGet##prefix##CompatibleIDs, cls, CompatibleIds)

// The adapter class also exports its device ID; the three others export their help text instead.
QORATK32_CLASS(Win9xGetNICCount, Win9xGetAdapterInfo, Adapter, kNet)
QORATK32_TEXT(Win9xGetAdapterDeviceID, kNet, DeviceId)
QORATK32_CLASS(Win9xGetClientCount, Win9xGetClientInfo, Client, kClient)
QORATK32_TEXT(Win9xGetClientHelpText, kClient, HelpText)
QORATK32_CLASS(Win9xGetProtocolCount, Win9xGetProtocolInfo, Protocol, kTrans)
QORATK32_TEXT(Win9xGetProtocolHelpText, kTrans, HelpText)
QORATK32_CLASS(Win9xGetServiceCount, Win9xGetServiceInfo, Service, kService)
QORATK32_TEXT(Win9xGetServiceHelpText, kService, HelpText)
