/*
 * Serves device-setup calls against the device entries kept in the machine state. A caller first
 * gets a list of instance IDs filtered by class, enumerator and presence, then reads properties,
 * changes state or removes devices through that list. Lists live only in this object under
 * m_mutex, while device entries go through the state's read and modify callbacks. A disable writes
 * the caller's process ID onto the entry before outside code is asked, so
 * completeInterruptedRestarts can later restart a device whose disabler died. Errors are kept as a
 * per-thread last error with its text.
 */
#include "sim/SimDeviceSetup.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "sim/DeviceDrivers.h"
#include "sim/DeviceState.h"
#include "sim/DriverParameters.h"
#include "sim/SimDhcp.h"
#include "sim/SimInf.h"

namespace qora::sim {

namespace {

constexpr DWORD kClassMismatch = 0xE0000201;
constexpr DWORD kNoClassInstallParams = 0xE0000215;
constexpr DWORD kDnDriverLoaded = 0x00000002;
constexpr DWORD kConfigFlagDisabled = 0x00000001;
constexpr DWORD kLegacyBusPci = 5;
constexpr DWORD kLastPropertyCode = 30;
constexpr DWORD kProblemFailedInstall = 28;  // no driver installed
constexpr DevInst kRootNode = 1;
// A device disabled through a list that is still open: the process that disabled it, which
// is expected to enable it again (a restart). Gone once it did, or once it closed the list.
constexpr const char* kRestartBy = "restartBy";
constexpr LogCategory kLog{"sim"};

// A process counts as gone only when signal 0 fails with ESRCH. One this process may not signal
// (EPERM) counts as alive, and pid 0 is never gone.
bool processGone(std::uint64_t pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The device runs again and rereads its parameters.
void startAgain(json& s, const json& profile, json& d, const std::string& instanceId) {
    // Only the disabled problem is cleared; any other problem code survives the restart. The
    // generation is bumped, the driver parameters are taken again and the address side is told of
    // the restart.
    if (num(d.value("problem", json(0))) == cm::ProblemDisabled) d["problem"] = 0;
    d["restartGeneration"] = num(d.value("restartGeneration", json(0))) + 1;
    snapshotDriverParameters(s, d);
    dhcp::deviceRestarted(s, profile, instanceId);
}

thread_local DWORD t_lastError = 0;        // like the system's per-thread last error
thread_local std::string t_lastErrorText;  // the reason given with it

// Wall-clock milliseconds of the host, the time base of the installPendingUntil stamps, not the
// machine's own clock.
std::uint64_t hostNowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Without a stored enumerator, this is the part of the instance ID before the first backslash:
// "PCI\\X\\Y" gives "PCI". An ID with no backslash is taken whole.
std::string enumeratorOf(const json& d) {
    std::string e = text(d, "enumerator");
    if (!e.empty()) return e;
    std::string id = text(d, "instanceId");
    return id.substr(0, id.find('\\'));
}

bool isPci(const json& d) {
    return iequals(enumeratorOf(d), "PCI");
}

std::vector<std::string> ids(const json& d, const char* key) {
    std::vector<std::string> out;
    auto it = d.find(key);
    if (it != d.end() && it->is_array())
        for (const auto& v : *it)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

std::vector<std::uint8_t> sz(const std::string& s) {
    std::vector<std::uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}
// Each string is zero-terminated and one more zero ends the list: ["a","b"] gives {'a',0,'b',0,0},
// and an empty list gives {0}.
std::vector<std::uint8_t> multiSz(const std::vector<std::string>& list) {
    std::vector<std::uint8_t> v;
    for (const auto& s : list) {
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
    }
    v.push_back(0);
    return v;
}
// The low 32 bits, little-endian; any higher bits are dropped.
std::vector<std::uint8_t> dword(std::uint64_t n) {
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 24)};
}

// Only the four network classes have a name. Any other GUID gives an empty name, which
// propertyValue treats as no property.
std::string className(const std::string& classGuid) {
    if (iequals(classGuid, classguid::Net)) return "Net";
    if (iequals(classGuid, classguid::NetClient)) return "NetClient";
    if (iequals(classGuid, classguid::NetService)) return "NetService";
    if (iequals(classGuid, classguid::NetTrans)) return "NetTrans";
    return {};
}

// Property value from the profile's optional "properties" override ({"15": 0x84, ...}).
bool overrideValue(const json& d, DWORD code, DWORD& type, std::vector<std::uint8_t>& data) {
    // Keys are decimal property codes. A string gives REG_SZ, an integer REG_DWORD, and a list
    // gives REG_MULTI_SZ with its non-string entries skipped. Any other JSON type falls back to
    // the computed property.
    auto props = d.find("properties");
    if (props == d.end() || !props->is_object()) return false;
    auto it = props->find(std::to_string(code));
    if (it == props->end()) return false;
    if (it->is_string()) {
        type = REG_SZ, data = sz(it->get<std::string>());
    } else if (it->is_number_integer()) {
        type = REG_DWORD, data = dword(it->get<std::uint64_t>());
    } else if (it->is_array()) {
        std::vector<std::string> list;
        for (const auto& s : *it)
            if (s.is_string()) list.push_back(s.get<std::string>());
        type = REG_MULTI_SZ, data = multiSz(list);
    } else {
        return false;
    }
    return true;
}

// The registry-typed value of one device property; false when the device has none.
bool propertyValue(const json& d, std::size_t index, DWORD code, DWORD& type, std::vector<std::uint8_t>& data) {
    // The override is tried first, so a profile can replace even computed properties such as the
    // location or the address.
    if (overrideValue(d, code, type, data)) return true;
    const json pci = d.value("pci", json::object());
    auto textProperty = [&](const std::string& s) {
        if (s.empty()) return false;
        type = REG_SZ, data = sz(s);
        return true;
    };
    switch (code) {
        case spdrp::DeviceDesc:
            return textProperty(text(d, "deviceDesc"));
        case spdrp::HardwareId:
        case spdrp::CompatibleIds: {
            auto list = ids(d, code == spdrp::HardwareId ? "hardwareIds" : "compatibleIds");
            if (list.empty()) return false;
            type = REG_MULTI_SZ, data = multiSz(list);
            return true;
        }
        case spdrp::Service:
            return textProperty(text(d, "service"));
        case spdrp::Class:
            return textProperty(className(text(d, "classGuid")));
        case spdrp::ClassGuid:
            return textProperty(text(d, "classGuid"));
        case spdrp::Driver:
            return textProperty(text(d, "driver"));
        // Config flags are always reported. The disabled bit is set exactly when the stored
        // problem is the disabled problem.
        case 10:  // config flags
            type = REG_DWORD,
            data = dword(num(d.value("problem", json(0))) == cm::ProblemDisabled ? kConfigFlagDisabled : 0);
            return true;
        case spdrp::Mfg:
            return textProperty(text(d, "mfg"));
        case spdrp::FriendlyName:
            return textProperty(text(d, "friendlyName"));
        case spdrp::LocationInformation: {
            std::string loc = text(d, "location");
            // A PCI device with no stored location gets one built from its address, with missing
            // fields counted as 0. Bus 0, device 3, function 0 gives "PCI bus 0, device 3,
            // function 0".
            if (loc.empty() && isPci(d) && pci.is_object()) {
                char buf[80];
                std::snprintf(buf, sizeof buf, "PCI bus %u, device %u, function %u",
                              static_cast<unsigned>(num(pci.value("bus", json(0)))),
                              static_cast<unsigned>(num(pci.value("device", json(0)))),
                              static_cast<unsigned>(num(pci.value("function", json(0)))));
                loc = buf;
            }
            return textProperty(loc);
        }
        case spdrp::PhysicalDeviceObjectName: {
            char buf[40];
            // The name comes from the entry's position in the stored list, not from its ID. The
            // entry at index 2 gives "\\Device\\00000003".
            std::snprintf(buf, sizeof buf, "\\Device\\%08zx", index + 1);
            return textProperty(buf);
        }
        case 16:  // UI number
            if (!isPci(d)) return false;
            type = REG_DWORD, data = dword(num(pci.value("device", json(0))));
            return true;
        case 19: {  // bus type GUID, as 16 raw bytes
            if (!isPci(d)) return false;
            // Every PCI device reports the same bytes, taken from the GUID that stableGuid gives
            // for the text "bus type PCI".
            auto g = Guid::parse(stableGuid("bus type PCI"));
            type = REG_BINARY, data.assign(g->bytes.begin(), g->bytes.end());
            return true;
        }
        case 20:  // legacy bus type
            if (!isPci(d)) return false;
            type = REG_DWORD, data = dword(kLegacyBusPci);
            return true;
        case spdrp::BusNumber:
            if (!isPci(d)) return false;
            type = REG_DWORD, data = dword(num(pci.value("bus", json(0))));
            return true;
        case spdrp::Enumerator:
            return textProperty(enumeratorOf(d));
        case spdrp::Address:
            if (!isPci(d)) return false;
            type = REG_DWORD,
            data = dword(num(pci.value("device", json(0))) << 16 | num(pci.value("function", json(0))));
            return true;
        default:
            return false;
    }
}

// "mm/dd/yyyy,a.b.c.d" of an INF's DriverVer line, as a comparable tuple; zeros when absent.
using DriverVersion = std::tuple<int, int, int, int, int, int, int>;
DriverVersion parseDriverVer(const std::string& s) {
    int mm = 0, dd = 0, yyyy = 0, a = 0, b = 0, c = 0, e = 0;
    std::sscanf(s.c_str(), "%d/%d/%d , %d.%d.%d.%d", &mm, &dd, &yyyy, &a, &b, &c, &e);
    return {yyyy, mm, dd, a, b, c, e};
}

// The text after the last slash of either kind; a path with no slash is returned whole.
std::string baseName(const std::string& path) {
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

SimDeviceSetup::SimDeviceSetup(MachineContext& ctx) : m_ctx(ctx) {
    // A wrong device entry is reported when the machine opens, not misread later.
    if (!ctx.profileBuiltHere) {
        auto [key, what] = deviceProfileProblem(ctx.profile);
        if (!key.empty()) throw MachineError(ctx.profilePath, 0, 0, "\"" + key + "\" " + what);
    }
    completeInterruptedRestarts();
}

// A restart the system has begun is finished even when its caller died between the disable
// and the enable: the next opening of the machine enables the device again, and a device
// carried out elsewhere (a host interface) is started there first, as the enable would have.
void SimDeviceSetup::completeInterruptedRestarts() {
    // Works in three steps. A read finds marked devices whose marking process is gone, then the
    // outside hook is asked to enable each one outside the state lock. Finally one modify clears
    // the marks and starts the devices again. The mark is checked again inside modify because
    // another process may have finished the restart in between. An access-denied answer leaves the
    // device marked for a later attempt; other refusals are only logged, and the device is still
    // started.
    if (!m_ctx.state) return;
    std::vector<std::string> interrupted;
    m_ctx.state->read([&](const json& s) {
        auto it = s.find("devices");
        if (it == s.end() || !it->is_array()) return;
        for (const auto& d : *it)
            if (d.contains(kRestartBy) && processGone(num(d[kRestartBy]))) interrupted.push_back(text(d, "instanceId"));
    });
    if (interrupted.empty()) return;
    std::set<std::string> waiting;  // left for a program that may change the device
    if (m_ctx.beforeDeviceStateChange)
        for (const auto& id : interrupted) {
            std::string reason;
            const DWORD e = m_ctx.beforeDeviceStateChange(id, dics::Enable, reason);
            if (e == err::AccessDenied) waiting.insert(toUpper(id));
            if (e != err::Success)
                kLog.write("the interrupted restart of " + id + (e == err::AccessDenied ? " waits: " : ": ") + reason);
        }
    m_ctx.state->modify([&](json& s) {
        bool changed = false;
        for (auto& d : s["devices"]) {
            if (!d.contains(kRestartBy) || !processGone(num(d[kRestartBy]))) continue;
            if (waiting.count(toUpper(text(d, "instanceId")))) continue;
            d.erase(kRestartBy);
            startAgain(s, m_ctx.profile, d, text(d, "instanceId"));
            changed = true;
        }
        return changed;
    });
}

// Always returns false, so callers can write return fail(code). The text is kept per thread beside
// the code.
bool SimDeviceSetup::fail(DWORD code, const std::string& text) const {
    t_lastError = code;
    t_lastErrorText = text;
    return false;
}

DWORD SimDeviceSetup::lastError() const {
    return t_lastError;
}

std::string SimDeviceSetup::lastErrorText() const {
    // Text is given only while an error is set. Successful calls reset just the code, and this
    // check hides any text left from an earlier failure.
    return t_lastError ? t_lastErrorText : std::string();
}

SimDeviceSetup::ListData* SimDeviceSetup::listOf(DevList list) {
    auto it = m_lists.find(list);
    return it == m_lists.end() ? nullptr : &it->second;
}

bool SimDeviceSetup::memberOf(const ListData& l, const std::string& instanceId) const {
    return std::any_of(l.members.begin(), l.members.end(),
                       [&](const std::string& m) { return iequals(m, instanceId); });
}

DevList SimDeviceSetup::getClassDevs(const std::string& classGuid, const std::string& enumerator, DWORD flags) {
    // A program that stays open meets a restart another one left unfinished here too.
    completeInterruptedRestarts();
    std::string wantedClass;
    if (classGuid.empty()) {
        // Without AllClasses, an empty class GUID is an invalid parameter and an unreadable one an
        // invalid class. With AllClasses, the given GUID is ignored.
        if (!(flags & digcf::AllClasses)) return fail(err::InvalidParameter), InvalidDevList;
    } else if (!(flags & digcf::AllClasses)) {
        auto g = Guid::parse(classGuid);
        if (!g) return fail(err::InvalidClass), InvalidDevList;
        wantedClass = g->toString();
    }
    ListData data;
    data.classGuid = wantedClass;
    data.presentOnly = (flags & digcf::Present) != 0;
    // Membership is fixed when the list is made. The list holds IDs, not entries, so each later
    // call looks the device up in the state again.
    m_ctx.state->read([&](const json& s) {
        for (const auto& d : storedDevices(m_ctx, s)) {
            // Removed entries and entries not yet enumerated never enter a list. An entry without
            // "enumerated" counts as enumerated.
            if (d.value("removed", false) || !d.value("enumerated", true)) continue;
            if (data.presentOnly && !entryPresent(d)) continue;
            if (!wantedClass.empty() && !iequals(text(d, "classGuid"), wantedClass)) continue;
            if (!enumerator.empty() && !iequals(enumeratorOf(d), enumerator)) continue;
            data.members.push_back(text(d, "instanceId"));
        }
    });
    // The state read is finished before the list lock is taken, so the two locks do not nest here.
    std::lock_guard lock(m_mutex);
    DevList id = m_nextList++;
    m_lists[id] = std::move(data);
    t_lastError = err::Success;
    return id;
}

bool SimDeviceSetup::destroyList(DevList list) {
    // Only marks written by this process are cleared. A device disabled through this list and
    // never enabled again stays disabled, and no later opening restarts it. The list is erased
    // under the lock before the state is changed.
    std::set<std::string> disabled;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_lists.find(list);
        if (it == m_lists.end()) return fail(err::InvalidHandle);
        disabled = std::move(it->second.disabled);
        m_lists.erase(it);
    }
    // Closed without enabling them again: those devices are meant to stay disabled.
    if (!disabled.empty())
        m_ctx.state->modify([&](json& s) {
            bool changed = false;
            for (const auto& id : disabled)
                if (json* d = findDevice(s["devices"], id);
                    d && num(d->value(kRestartBy, json(0))) == static_cast<std::uint64_t>(::getpid())) {
                    d->erase(kRestartBy);
                    changed = true;
                }
            return changed;
        });
    t_lastError = err::Success;
    return true;
}

bool SimDeviceSetup::enumDevice(DevList list, DWORD index, std::string& instanceId) {
    std::lock_guard lock(m_mutex);
    ListData* l = listOf(list);
    if (!l) return fail(err::InvalidHandle);
    // The index counts from zero over the list as built, plus any devices openDevice added. Past
    // the end gives NoMoreItems, which ends an enumeration loop.
    if (index >= l->members.size()) return fail(err::NoMoreItems);
    instanceId = l->members[index];
    t_lastError = err::Success;
    return true;
}

bool SimDeviceSetup::openDevice(DevList list, const std::string& instanceId) {
    std::string classGuid;
    bool presentOnly = false;
    {
        std::lock_guard lock(m_mutex);
        ListData* l = listOf(list);
        if (!l) return fail(err::InvalidHandle);
        classGuid = l->classGuid;
        presentOnly = l->presentOnly;
    }
    std::string storedId;
    DWORD error = err::NoSuchDevinst;
    // The device must pass the list's own filters. A class mismatch gets its own error code, and
    // every other miss gives NoSuchDevinst.
    m_ctx.state->read([&](const json& s) {
        const json& devices = storedDevices(m_ctx, s);
        const json* d = findDevice(devices, instanceId);
        if (!d || d->value("removed", false) || !d->value("enumerated", true)) return;
        if (presentOnly && !entryPresent(*d)) return;
        if (!classGuid.empty() && !iequals(text(*d, "classGuid"), classGuid)) {
            error = kClassMismatch;
            return;
        }
        storedId = text(*d, "instanceId");
        error = err::Success;
    });
    if (error) return fail(error);
    // The list is looked up again after the read, since it may have been destroyed in between. The
    // stored spelling of the ID is added once, so later calls that name the device in any case
    // find it.
    std::lock_guard lock(m_mutex);
    ListData* l = listOf(list);
    if (!l) return fail(err::InvalidHandle);
    if (!memberOf(*l, storedId)) l->members.push_back(storedId);
    t_lastError = err::Success;
    return true;
}

bool SimDeviceSetup::getDeviceRegistryProperty(DevList list, const std::string& instanceId, DWORD property,
                                               DWORD* regType, std::uint8_t* buffer, DWORD size, DWORD* required) {
    {
        std::lock_guard lock(m_mutex);
        ListData* l = listOf(list);
        if (!l) return fail(err::InvalidHandle);
        if (!memberOf(*l, instanceId)) return fail(err::NoSuchDevinst);
    }
    // Codes above kLastPropertyCode are refused before the state is read.
    if (property > kLastPropertyCode) return fail(err::InvalidParameter);
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    bool found = false, known = false;
    m_ctx.state->read([&](const json& s) {
        const json& devices = storedDevices(m_ctx, s);
        // Every entry with the ID is visited, and the last one decides known and found.
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (!iequals(text(devices[i], "instanceId"), instanceId)) continue;
            known = !devices[i].value("removed", false);
            found = known && propertyValue(devices[i], i, property, type, data);
        }
    });
    // Errors come in order: an unknown or removed device, then a missing property, then a short
    // buffer. Type and required size are set before the buffer check, so a first call with no
    // buffer still learns the size it needs.
    if (!known) return fail(err::NoSuchDevinst);
    if (!found) return fail(err::InvalidData);
    if (regType) *regType = type;
    if (required) *required = static_cast<DWORD>(data.size());
    if (!buffer || size < data.size()) return fail(err::InsufficientBuffer);
    std::memcpy(buffer, data.data(), data.size());
    t_lastError = err::Success;
    return true;
}

bool SimDeviceSetup::setClassInstallParams(DevList list, const std::string& instanceId,
                                           const PropertyChangeParams* params) {
    std::lock_guard lock(m_mutex);
    ListData* l = listOf(list);
    if (!l) return fail(err::InvalidHandle);
    if (!memberOf(*l, instanceId)) return fail(err::NoSuchDevinst);
    const std::string key = toUpper(instanceId);
    // A null request clears any request stored for the device.
    if (!params) {
        l->params.erase(key);
        t_lastError = err::Success;
        return true;
    }
    // Only property-change requests are kept: enable, disable or restart (3), with global or
    // config-specific scope. They are stored by upper-cased ID and used by the next
    // class-installer call through this list.
    const bool knownState = params->stateChange == dics::Enable || params->stateChange == dics::Disable ||
                            params->stateChange == 3 /* property change: restart */;
    const bool knownScope = params->scope == dics::FlagGlobal || params->scope == dics::FlagConfigSpecific;
    if (params->installFunction != dif::PropertyChange || !knownState || !knownScope)
        return fail(err::InvalidParameter);
    l->params[key] = *params;
    t_lastError = err::Success;
    return true;
}

bool SimDeviceSetup::applyPropertyChange(DevList list, const std::string& instanceId, const PropertyChangeParams& p) {
    // Disable takes its own path. For enable and restart, outside code is asked first, but its
    // refusal does not stop the state change: the device is still started, and the refusal then
    // becomes the call's error.
    if (p.stateChange == dics::Disable) return disableDevice(list, instanceId);
    DWORD refused = err::Success;
    std::string reason;
    if (m_ctx.beforeDeviceStateChange) refused = m_ctx.beforeDeviceStateChange(instanceId, p.stateChange, reason);
    DWORD error = err::Success;
    m_ctx.state->modify([&](json& s) {
        ensureDeviceSections(m_ctx, s);
        json* d = findDevice(s["devices"], instanceId);
        // The comma expression records the error and returns false from the callback, telling
        // modify that nothing changed.
        if (!d || !entryPresent(*d)) return error = err::NoSuchDevinst, false;
        const std::uint64_t problem = num(d->value("problem", json(0)));
        const std::uint64_t generation = num(d->value("restartGeneration", json(0)));
        // Enable clears the restart mark and the disabled problem. A plain restart only bumps the
        // generation, and only when the device has no problem.
        if (p.stateChange == dics::Enable) {
            d->erase(kRestartBy);
            startAgain(s, m_ctx.profile, *d, instanceId);  // the driver re-reads its parameters
        } else if (problem == 0) {
            (*d)["restartGeneration"] = generation + 1;
            snapshotDriverParameters(s, *d);
            dhcp::deviceRestarted(s, m_ctx.profile, instanceId);
        }
        return true;
    });
    if (error) return fail(error);
    // Started, but a parameter was refused: the caller learns it.
    return refused ? fail(refused, reason) : (t_lastError = err::Success, true);
}

// Recorded before the device is stopped outside the machine (a host interface taken down), so
// that a caller killed in between leaves a restart the next opening finishes; a refusal
// outside puts the record back as it was.
bool SimDeviceSetup::disableDevice(DevList list, const std::string& instanceId) {
    // The steps come in order. The old "problem" and mark are saved, then the disabled problem and
    // this process's ID are written, and only then is the outside hook asked. On refusal, each key
    // is put back to its saved value, or erased if it was not there before.
    DWORD error = err::Success;
    json before;  // the entry's "problem" and restart mark before
    m_ctx.state->modify([&](json& s) {
        ensureDeviceSections(m_ctx, s);
        json* d = findDevice(s["devices"], instanceId);
        if (!d || !entryPresent(*d)) return error = err::NoSuchDevinst, false;
        for (const char* key : {"problem", kRestartBy})
            if (d->contains(key)) before[key] = (*d)[key];
        (*d)["problem"] = cm::ProblemDisabled;
        (*d)[kRestartBy] = static_cast<std::uint64_t>(::getpid());
        return true;
    });
    if (error) return fail(error);
    std::string reason;
    if (const DWORD refused =
            m_ctx.beforeDeviceStateChange ? m_ctx.beforeDeviceStateChange(instanceId, dics::Disable, reason) : 0) {
        m_ctx.state->modify([&](json& s) {
            json* d = findDevice(s["devices"], instanceId);
            if (!d) return false;
            for (const char* key : {"problem", kRestartBy})
                if (before.contains(key))
                    (*d)[key] = before[key];
                else
                    d->erase(key);
            return true;
        });
        return fail(refused, reason);
    }
    {
        std::lock_guard lock(m_mutex);
        // The ID joins the list's disabled set only on success, for destroyList. If the list was
        // destroyed in the meantime, the device stays disabled and marked.
        if (ListData* l = listOf(list)) l->disabled.insert(instanceId);
    }
    t_lastError = err::Success;
    return true;
}

bool SimDeviceSetup::removeDevice(const std::string& instanceId) {
    DWORD error = err::Success;
    m_ctx.state->modify([&](json& s) {
        ensureDeviceSections(m_ctx, s);
        json* d = findDevice(s["devices"], instanceId);
        // Removal only flags the entry, which stays in the list. reenumerateDevNode can bring it
        // back while its PCI function is still on the bus.
        if (!d || d->value("removed", false) || !d->value("enumerated", true)) return error = err::NoSuchDevinst, false;
        (*d)["removed"] = true;
        // The device's network component goes with its driver; it comes back when a
        // re-enumeration finds the hardware again.
        for (auto& c : s["components"])
            if (iequals(text(c, "pnpDeviceId"), instanceId)) c["withRemovedDevice"] = true;
        return true;
    });
    return error ? fail(error) : (t_lastError = err::Success, true);
}

bool SimDeviceSetup::callClassInstaller(DWORD installFunction, DevList list, const std::string& instanceId) {
    PropertyChangeParams params;
    bool haveParams = false;
    {
        std::lock_guard lock(m_mutex);
        ListData* l = listOf(list);
        if (!l) return fail(err::InvalidHandle);
        if (!memberOf(*l, instanceId)) return fail(err::NoSuchDevinst);
        auto it = l->params.find(toUpper(instanceId));
        // Params are copied under the lock, so the state change below runs without holding it.
        if (it != l->params.end()) params = it->second, haveParams = true;
    }
    // PropertyChange needs params stored earlier by setClassInstallParams. Remove needs none, and
    // any other function is refused.
    switch (installFunction) {
        case dif::PropertyChange:
            if (!haveParams) return fail(kNoClassInstallParams);
            return applyPropertyChange(list, instanceId, params);
        case dif::Remove:
            return removeDevice(instanceId);
        default:
            return fail(err::NotSupported);
    }
}

bool SimDeviceSetup::updateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath,
                                                       bool force, bool* rebootRequired) {
    // rebootRequired is always reported false.
    if (rebootRequired) *rebootRequired = false;
    if (hardwareId.empty()) return fail(err::InvalidParameter);
    std::vector<std::uint8_t> bytes;
    if (!m_ctx.files || !m_ctx.files->readFile(infPath, bytes)) return fail(err::FileNotFound);
    const std::string inf = infText(bytes);
    const std::string version = infDriverVer(inf);
    const DriverVersion newVersion = parseDriverVer(version);
    const auto slash = infPath.find_last_of("\\/");
    const std::string infDir = slash == std::string::npos ? std::string() : infPath.substr(0, slash + 1);
    // A file the INF names counts only when it is a bare name found as a regular file in the INF's
    // own folder. Names with slashes are refused.
    auto besideInf = [&](const std::string& name) {
        return name.find_first_of("\\/") == std::string::npos && m_ctx.files->exists(infDir + name) &&
               !m_ctx.files->isDirectory(infDir + name);
    };

    DWORD error = err::Success;
    DWORD installError = err::Success;  // why an INF naming the device could not serve it
    m_ctx.state->modify([&](json& s) {
        ensureDeviceSections(m_ctx, s);
        json& devices = s["devices"];
        int matched = 0, offered = 0, updated = 0;
        for (auto& d : devices) {
            if (!entryPresent(d)) continue;
            auto hw = ids(d, "hardwareIds"), compat = ids(d, "compatibleIds");
            hw.insert(hw.end(), compat.begin(), compat.end());
            // Hardware and compatible IDs both count as a match for hardwareId.
            if (std::none_of(hw.begin(), hw.end(), [&](const std::string& h) { return iequals(h, hardwareId); }))
                continue;
            ++matched;
            // Only an INF with a whole driver for one of the device's IDs can serve it.
            const DWORD verdict = checkInfInstall(inf, hw, besideInf);
            if (verdict != err::Success) {
                // A specific reason from checkInfInstall is kept over NoDriverSelected, and the
                // last one seen wins.
                if (verdict != err::NoDriverSelected) installError = verdict;
                continue;
            }
            ++offered;
            // Without force, only a strictly newer installed driver is kept; an equal version is
            // installed again. Dates decide first, so an installed 2021 driver beats a new 2020
            // one whatever their version numbers.
            if (!force && parseDriverVer(text(d, "driverVersion")) > newVersion) continue;
            d["infPath"] = infPath;
            d["infName"] = baseName(infPath);
            d["driverVersion"] = version;
            // A device keeps its existing driver key; a new one is given only when it has none.
            if (text(d, "driver").empty()) d["driver"] = nextDriverKey(devices, text(d, "classGuid"));
            d["restartGeneration"] = num(d.value("restartGeneration", json(0))) + 1;  // the new driver starts
            ++updated;
        }
        // Failures are reported in order. No present device names the ID, or no matched device can
        // be served by the INF, or every served device already has a newer driver (NoMoreItems).
        if (matched == 0)
            error = err::NoSuchDevinst;
        else if (offered == 0)
            error = installError ? installError : err::NoDriverSelected;
        else if (updated == 0)
            error = err::NoMoreItems;
        return updated > 0;
    });
    return error ? fail(error) : (t_lastError = err::Success, true);
}

bool SimDeviceSetup::copyOemInf(const std::string& infPath, const std::string& sourceMediaLocation,
                                std::string* destination) {
    std::vector<std::uint8_t> bytes;
    if (!m_ctx.files || !m_ctx.files->readFile(infPath, bytes)) return fail(err::FileNotFound);
    const std::string dir = windowsDir(m_ctx) + "\\inf";
    const std::string original = baseName(infPath);
    m_ctx.files->createDirectory(windowsDir(m_ctx));
    m_ctx.files->createDirectory(dir);

    std::string name;
    DWORD error = err::Success;
    // Under one modify, store entries whose file is gone are dropped first. A copy with the same
    // original name and identical bytes reuses that entry's name. Otherwise the lowest oemN.inf
    // unused both on disk and in the store is taken: with oem0.inf and oem1.inf present, the copy
    // becomes oem2.inf.
    m_ctx.state->modify([&](json& s) {
        ensureDeviceSections(m_ctx, s);
        json& store = s["infStore"];
        // Copies deleted from the folder leave the store.
        for (auto it = store.begin(); it != store.end();)
            it = m_ctx.files->exists(dir + "\\" + text(*it, "name")) ? it + 1 : store.erase(it);
        // The same INF copied again keeps its first name.
        for (const auto& e : store) {
            std::vector<std::uint8_t> existing;
            if (iequals(text(e, "originalName"), original) &&
                m_ctx.files->readFile(dir + "\\" + text(e, "name"), existing) && existing == bytes) {
                name = text(e, "name");
                return false;
            }
        }
        for (int n = 0;; ++n) {
            std::string candidate = "oem" + std::to_string(n) + ".inf";
            bool used = m_ctx.files->exists(dir + "\\" + candidate) ||
                        std::any_of(store.begin(), store.end(),
                                    [&](const json& e) { return iequals(text(e, "name"), candidate); });
            if (!used) {
                name = candidate;
                break;
            }
        }
        if (!m_ctx.files->writeFile(dir + "\\" + name, bytes)) {
            // Falls back to AccessDenied when the file layer reports no code.
            error = m_ctx.files->lastError() ? m_ctx.files->lastError() : err::AccessDenied;
            return false;
        }
        store.push_back(
            {{"name", name}, {"originalName", original}, {"source", infPath}, {"sourceMedia", sourceMediaLocation}});
        return true;
    });
    if (error) return fail(error);
    if (destination) *destination = dir + "\\" + name;
    t_lastError = err::Success;
    return true;
}

// Handles are positions: the empty ID gives the root (1), and the device at list index i gets i+2,
// so 0 and 1 never name a device. The last present entry with the ID decides.
DWORD SimDeviceSetup::locateDevNode(DevInst* out, const std::string& instanceId) {
    if (!out) return cm::CR_FAILURE;
    *out = 0;
    if (instanceId.empty()) {
        *out = kRootNode;
        return cm::CR_SUCCESS;
    }
    DWORD result = cm::CR_NO_SUCH_DEVNODE;
    m_ctx.state->read([&](const json& s) {
        const json& devices = storedDevices(m_ctx, s);
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (iequals(text(devices[i], "instanceId"), instanceId) && entryPresent(devices[i])) {
                *out = static_cast<DevInst>(i + 2);
                result = cm::CR_SUCCESS;
            }
    });
    return result;
}

DWORD SimDeviceSetup::getDevNodeStatus(DevInst node, DWORD* status, DWORD* problem) {
    if (node == kRootNode) {
        if (status) *status = kDnDriverLoaded | cm::StatusStarted;
        if (problem) *problem = 0;
        return cm::CR_SUCCESS;
    }
    DWORD result = cm::CR_NO_SUCH_DEVNODE;
    m_ctx.state->read([&](const json& s) {
        const json& devices = storedDevices(m_ctx, s);
        // This reverses the numbering of locateDevNode: entry node-2, which must still be present.
        if (node < 2 || node - 2 >= devices.size() || !entryPresent(devices[node - 2])) return;
        const auto p = static_cast<DWORD>(num(devices[node - 2].value("problem", json(0))));
        // Any nonzero problem gives only the has-problem status; otherwise the device reads as
        // started with its driver loaded.
        if (status) *status = p ? cm::StatusHasProblem : (kDnDriverLoaded | cm::StatusStarted);
        if (problem) *problem = p;
        result = cm::CR_SUCCESS;
    });
    return result;
}

DWORD SimDeviceSetup::reenumerateDevNode(DevInst node) {
    if (node != kRootNode) {
        DWORD status = 0, problem = 0;
        // For a device node, the result is only its status code, so a device that is gone gives
        // no-such-devnode.
        return getDevNodeStatus(node, &status, &problem);  // device nodes have no children to find
    }
    const auto bus = pciBus(m_ctx);
    const std::string infDir = windowsDir(m_ctx) + "\\inf";
    // INF texts of the store, read before taking the state lock.
    std::vector<std::pair<std::string, std::string>> infs;  // path, text
    // INF paths are collected under a read and the files are read afterwards, so no file access
    // happens inside the state callbacks.
    m_ctx.state->read([&](const json& s) {
        for (const auto& e : infStoreSection(m_ctx, s)) infs.emplace_back(infDir + "\\" + text(e, "name"), "");
    });
    for (auto& [path, body] : infs) {
        std::vector<std::uint8_t> bytes;
        if (m_ctx.files && m_ctx.files->readFile(path, bytes)) body = infText(bytes);
    }
    // The deadline is host now plus kInstallPendingMs. The span is converted through the machine
    // clock's toHost when there is a clock.
    const std::uint64_t pendingUntil =
        hostNowMs() +
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       m_ctx.clock ? m_ctx.clock->toHost(std::chrono::milliseconds(kInstallPendingMs))
                                                   : std::chrono::milliseconds(kInstallPendingMs))
                                       .count());
    m_ctx.state->modify([&](json& s) {
        ensureDeviceSections(m_ctx, s);
        json& devices = s["devices"];
        bool changed = false;
        // Each device not yet enumerated, or removed, whose PCI bus, device and function are on
        // the bus is made enumerated with a pending-install deadline. A removed one also loses its
        // driver fields and gets kProblemFailedInstall until an INF of the store names one of its
        // IDs. The first matching INF in store order wins.
        for (auto& d : devices) {
            // Devices not enumerated yet, and removed ones whose hardware is still there.
            const bool removed = d.value("removed", false);
            if (d.value("enumerated", true) && !removed) continue;
            const json pci = d.value("pci", json());
            if (!pci.is_object()) continue;
            const bool onBus = std::any_of(bus.begin(), bus.end(), [&](const PciFunction& f) {
                return f.bus == num(pci.value("bus", json(0))) && f.device == num(pci.value("device", json(0))) &&
                       f.function == num(pci.value("function", json(0)));
            });
            if (!onBus) continue;
            d["enumerated"] = true;
            d["removed"] = false;
            d["installPendingUntil"] = pendingUntil;
            if (removed) {
                // A removal dropped the driver: only an INF of the store can give it one again.
                for (const char* k : {"infPath", "infName", "driverVersion"}) d.erase(k);
                d["problem"] = kProblemFailedInstall;
                for (auto& c : s["components"])
                    if (iequals(text(c, "pnpDeviceId"), text(d, "instanceId"))) c.erase("withRemovedDevice");
            }
            // The new device gets its driver from a matching INF of the store.
            for (const auto& [path, body] : infs) {
                auto hw = ids(d, "hardwareIds");
                auto compat = ids(d, "compatibleIds");
                hw.insert(hw.end(), compat.begin(), compat.end());
                const std::string& infBody = body;  // a structured binding cannot be captured by every compiler
                if (infBody.empty() ||
                    std::none_of(hw.begin(), hw.end(), [&](const std::string& h) { return infNamesId(infBody, h); }))
                    continue;
                d["infPath"] = path;
                d["infName"] = baseName(path);
                d["driverVersion"] = infDriverVer(body);
                if (text(d, "driver").empty()) d["driver"] = nextDriverKey(devices, text(d, "classGuid"));
                // Only the failed-install problem is cleared; a disabled device stays disabled.
                if (num(d.value("problem", json(0))) == kProblemFailedInstall) d["problem"] = 0;
                break;
            }
            changed = true;
        }
        return changed;
    });
    return cm::CR_SUCCESS;
}

DWORD SimDeviceSetup::waitNoPendingInstallEvents(DWORD timeoutMs) {
    constexpr DWORD kInfinite = 0xFFFFFFFF;
    const std::uint64_t start = m_ctx.clock ? m_ctx.clock->nowMs() : 0;
    // Polls the latest deadline over all devices. Deadlines are in host time, while waiting is
    // measured and slept on the machine clock. With a timeout of 120, the steps are 50, 50 and 20,
    // and then the call times out.
    for (;;) {
        std::uint64_t latest = 0;
        m_ctx.state->read([&](const json& s) {
            for (const auto& d : storedDevices(m_ctx, s))
                latest = std::max(latest, num(d.value("installPendingUntil", json(0))));
        });
        const std::uint64_t now = hostNowMs();
        // A pending time far ahead (host clock set back) must not block forever.
        if (latest <= now || latest > now + kInstallPendingMs) return 0;
        // Without a machine clock there is no way to sleep, so a pending install times out at
        // once.
        if (!m_ctx.clock) return err::WaitTimeout;
        const std::uint64_t waited = m_ctx.clock->nowMs() - start;
        if (timeoutMs != kInfinite && waited >= timeoutMs) return err::WaitTimeout;
        DWORD step = 50;
        if (timeoutMs != kInfinite) step = static_cast<DWORD>(std::min<std::uint64_t>(step, timeoutMs - waited));
        m_ctx.clock->sleepMs(step);
    }
}

}  // namespace qora::sim
