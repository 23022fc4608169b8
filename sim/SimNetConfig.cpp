#include "sim/SimNetConfig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/Log.h"
#include "platform/PrivateFiles.h"
#include "platform/Registry.h"
#include "sim/DeviceState.h"
#include "sim/RegistryTree.h"
#include "sim/SimDhcp.h"

namespace qora::sim {

namespace {

// The name of the program holding the write lock, written in place: a refused client reads it
// only while the lock is held, so it never sees a file being replaced.
void writeHolder(const std::string& path, const std::string& text) {
    const int fd = openPrivateFile(path, O_WRONLY | O_CREAT | O_TRUNC, nullptr);
    if (fd < 0) return;
    // A name not written only costs a refused client the holder's name.
    [[maybe_unused]] const ssize_t written = text.empty() ? 0 : ::write(fd, text.data(), text.size());
    ::close(fd);
}

constexpr LogCategory kLog{"sim"};
thread_local std::string t_refusal;  // why the last apply of this thread was refused

constexpr const char* kServicesKey = "System\\CurrentControlSet\\Services\\";
constexpr const char* kNetClassKey = "System\\CurrentControlSet\\Control\\Class\\";

// What "qoraimtp.inf" offers when the profile does not say: the intermediate driver's
// protocol edge (with both services) and its virtual adapters.
json builtinOffer(const std::string& infName) {
    if (!iequals(infName, "qoraimtp.inf")) return json::array();
    return json::parse(R"JSON([
      { "class": "protocol", "id": "QORAIMTP", "displayName": "QORA Intermediate Driver (VLAN)",
        "bindName": "QORAIMTP", "characteristics": "0x4410",
        "helpText": "Carries VLAN-tagged traffic between the adapters and their virtual adapters.",
        "services": [
          { "name": "QORAIMTP", "displayName": "QORA Intermediate Driver (VLAN)", "type": 1, "start": 3,
            "imagePath": "system32\\DRIVERS\\qoraimtp.sys" },
          { "name": "QORAIMMP", "displayName": "QORA Virtual Adapter Miniport", "type": 1, "start": 3,
            "imagePath": "system32\\DRIVERS\\qoraimtp.sys" } ] },
      { "class": "adapter", "id": "QORAIMMP", "displayName": "QORA Virtual Adapter", "characteristics": 33,
        "mfg": "QORA", "service": "QORAIMMP" }
    ])JSON");
}

// Components offered by one INF of the store (by its original file name).
json offeredBy(const MachineContext& ctx, const std::string& infName) {
    auto all = ctx.profile.find("infComponents");
    if (all != ctx.profile.end() && all->is_object())
        for (auto it = all->begin(); it != all->end(); ++it)
            if (iequals(it.key(), infName) && it->is_array()) return *it;
    return builtinOffer(infName);
}

std::string randomGuid() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    Guid g;
    for (int i = 0; i < 16; i += 8) {
        std::uint64_t v = rng();
        for (int k = 0; k < 8; ++k) g.bytes[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    g.bytes[7] = static_cast<std::uint8_t>((g.bytes[7] & 0x0F) | 0x40);
    g.bytes[8] = static_cast<std::uint8_t>((g.bytes[8] & 0x3F) | 0x80);
    return g.toString();
}

// The first "<base> #N" (N from 2) that no component bears: instances removed in between
// free their numbers, and no two instances share a name.
std::string numberedName(const std::string& base, const json& components) {
    for (int n = 2;; ++n) {
        const std::string name = base + " #" + std::to_string(n);
        if (std::none_of(components.begin(), components.end(),
                         [&](const json& c) { return iequals(text(c, "displayName"), name); }))
            return name;
    }
}

// The parameter key a component has when it names none.
std::string defaultParameterKey(const json& component, const json& devices) {
    if (iequals(text(component, "classGuid"), classguid::Net)) {
        if (const json* d = findDevice(devices, text(component, "pnpDeviceId"))) {
            std::string driver = text(*d, "driver");
            if (!driver.empty()) return kNetClassKey + driver;
        }
    }
    std::string bind = text(component, "bindName");
    return kServicesKey + (bind.empty() ? text(component, "id") : bind) + "\\Parameters";
}

NetComponentInfo toInfo(const json& c) {
    NetComponentInfo info;
    info.id = text(c, "id");
    info.displayName = text(c, "displayName");
    info.bindName = text(c, "bindName");
    info.pnpDeviceId = text(c, "pnpDeviceId");
    if (auto g = Guid::parse(text(c, "instanceGuid"))) info.instanceGuid = *g;
    info.classGuid = text(c, "classGuid");
    info.helpText = text(c, "helpText");
    info.characteristics = static_cast<DWORD>(num(c.value("characteristics", json(0))));
    info.parameterKey = text(c, "parameterKey");
    return info;
}

struct StagedOp {
    bool install = true;
    json component;  // install: the new component; deinstall: the one to remove
    json entry;      // install: the offering INF's entry (services, registry, bindsUnder)
    json device;     // install of an adapter instance: its device
};

class SimNetCfgEngine : public INetCfgEngine {
public:
    SimNetCfgEngine(MachineContext& ctx, int lockFd, std::string holderPath)
        : m_ctx(ctx), m_lockFd(lockFd), m_holderPath(std::move(holderPath)) {}
    ~SimNetCfgEngine() override { releaseWriteLock(); }

    HRESULT findComponent(const std::string& id, NetComponentInfo* out) override {
        if (!m_initialized) return hr::NETCFG_E_NOT_INITIALIZED;
        for (const auto& c : view())
            if (iequals(text(c, "id"), id)) {
                if (out) *out = toInfo(c);
                return hr::S_OK_;
            }
        return hr::S_FALSE_;
    }

    HRESULT enumComponents(const std::string& classGuid, std::vector<NetComponentInfo>& out) override {
        out.clear();
        if (!m_initialized) return hr::NETCFG_E_NOT_INITIALIZED;
        auto cls = Guid::parse(classGuid);
        if (!cls) return hr::E_INVALIDARG_;
        for (const auto& c : view())
            if (iequals(text(c, "classGuid"), cls->toString())) out.push_back(toInfo(c));
        return hr::S_OK_;
    }

    HRESULT install(const std::string& classGuid, const std::string& id) override {
        if (!m_initialized) return hr::NETCFG_E_NOT_INITIALIZED;
        if (m_lockFd < 0) return hr::NETCFG_E_NO_WRITE_LOCK;
        auto cls = Guid::parse(classGuid);
        if (!cls || id.empty()) return hr::E_INVALIDARG_;

        json entry, devices, offers, store;
        std::string infName;
        m_ctx.state->read([&](const json& s) {
            devices = devicesSection(m_ctx, s);
            store = infStoreSection(m_ctx, s);
        });
        const std::string infDir = windowsDir(m_ctx) + "\\inf\\";
        for (const auto& stored : store) {
            // A copy deleted from the INF folder offers nothing any more.
            if (!m_ctx.files || !m_ctx.files->exists(infDir + text(stored, "name"))) continue;
            const json offered = offeredBy(m_ctx, text(stored, "originalName"));
            for (const auto& offer : offered)
                if (iequals(text(offer, "id"), id)) {
                    entry = offer;
                    offers = offered;
                    infName = text(stored, "originalName");
                }
        }
        if (entry.is_null()) return hr::fromWin32(err::FileNotFound);  // no copied INF offers it
        addIntermediateDefaults(entry, offers);
        const std::string entryClass =
            classGuidFor(text(entry, "class").empty() ? text(entry, "classGuid") : text(entry, "class"));
        if (!iequals(entryClass, cls->toString())) return hr::E_INVALIDARG_;
        for (const auto& op : m_ops)
            if (op.install && !op.device.is_null()) devices.push_back(op.device);

        const json current = view();
        const bool instanced = iequals(entryClass, classguid::Net);
        int sameId = 0;
        for (const auto& c : current)
            if (iequals(text(c, "id"), id)) ++sameId;
        if (!instanced && sameId > 0) return hr::S_OK_;  // one instance only, already there

        StagedOp op;
        op.entry = entry;
        json& c = op.component;
        c = entry;
        for (const char* k : {"class", "services", "registry", "bindsUnder", "mfg", "service"}) c.erase(k);
        c["id"] = text(entry, "id");
        c["classGuid"] = entryClass;
        c["instanceGuid"] = randomGuid();
        c["characteristics"] = num(entry.value("characteristics", json(0)));
        c["installedFrom"] = infName;
        if (text(c, "displayName").empty()) c["displayName"] = c["id"];
        if (instanced) {
            if (sameId > 0) c["displayName"] = numberedName(text(c, "displayName"), current);
            c["bindName"] = text(c, "instanceGuid");
            op.device = newVirtualDevice(devices, text(entry, "id"), text(c, "displayName"), text(entry, "mfg"),
                                         text(entry, "service"));
            c["pnpDeviceId"] = op.device["instanceId"];
            c["parameterKey"] = kNetClassKey + text(op.device, "driver");
        } else {
            if (text(c, "bindName").empty()) c["bindName"] = c["id"];
            if (text(c, "parameterKey").empty()) c["parameterKey"] = defaultParameterKey(c, devices);
        }
        m_ops.push_back(std::move(op));
        return hr::S_OK_;
    }

    HRESULT deinstall(const std::string& idOrGuid) override {
        if (!m_initialized) return hr::NETCFG_E_NOT_INITIALIZED;
        if (m_lockFd < 0) return hr::NETCFG_E_NO_WRITE_LOCK;
        const auto guid = Guid::parse(idOrGuid);
        std::vector<json> matches;
        for (const auto& c : view()) {
            const bool match = guid ? Guid::parse(text(c, "instanceGuid")) == guid : iequals(text(c, "id"), idOrGuid);
            if (match) matches.push_back(c);
        }
        if (matches.empty()) return SimNetConfig::kNotFound;
        if (matches.size() > 1) return hr::E_INVALIDARG_;  // several instances: name one by its instance GUID
        StagedOp op;
        op.install = false;
        op.component = matches.front();
        m_ops.push_back(std::move(op));
        return hr::S_OK_;
    }

    HRESULT apply() override {
        t_refusal.clear();
        if (!m_initialized) return hr::NETCFG_E_NOT_INITIALIZED;
        if (m_lockFd < 0) return hr::NETCFG_E_NO_WRITE_LOCK;
        if (m_ops.empty()) return hr::S_OK_;
        std::vector<VirtualAdapterChange> done;
        if (const HRESULT refused = changeOutside(done); refused < 0) {
            m_ops.clear();
            return refused;
        }
        HRESULT result = hr::S_OK_;
        m_ctx.state->modify([&](json& s) {
            ensureDeviceSections(m_ctx, s);
            try {
                for (const auto& op : m_ops) op.install ? commitInstall(s, op) : commitDeinstall(s, op);
            } catch (const std::exception&) {
                result = hr::E_FAIL_;  // a malformed offer in the profile: nothing is written
                return false;
            }
            return true;
        });
        if (result < 0) undoOutside(done);
        m_ops.clear();
        return result;
    }

    HRESULT uninitialize() override {
        m_ops.clear();  // changes not applied are dropped
        m_initialized = false;
        return hr::S_OK_;
    }

    HRESULT releaseWriteLock() override {
        if (m_lockFd < 0) return hr::S_FALSE_;
        writeHolder(m_holderPath, {});
        ::flock(m_lockFd, LOCK_UN);
        ::close(m_lockFd);
        m_lockFd = -1;
        return hr::S_OK_;
    }

private:
    // Virtual adapters backed by something outside the machine are made or deleted there
    // before anything is recorded. A refusal undoes what the earlier ones did, takes back the
    // announcement the refused one was to consume, and is the apply's answer.
    HRESULT changeOutside(std::vector<VirtualAdapterChange>& done) {
        if (!m_ctx.beforeVirtualAdapterChange) return hr::S_OK_;
        std::vector<std::pair<StagedOp*, VirtualAdapterChange>> wanted;
        m_ctx.state->read([&](const json& s) {
            for (auto& op : m_ops)
                if (auto change = outsideChange(s, op)) wanted.emplace_back(&op, std::move(*change));
        });
        for (auto& [op, change] : wanted) {
            const std::string announcedAt =
                change.add ? text(op->entry, "bindsUnder") + "\\" + change.parentService : std::string();
            std::string reason;
            if (const DWORD refused = m_ctx.beforeVirtualAdapterChange(change, reason); refused != err::Success) {
                undoOutside(done);
                t_refusal = reason;
                if (!announcedAt.empty())
                    m_ctx.state->modify([&](json& s) {
                        json* key = RegistryTree::findKey(s, Hive::LocalMachine, announcedAt);
                        if (!key) return false;
                        RegistryTree::deleteValue(*key, "AddVLANID");
                        RegistryTree::deleteValue(*key, "AddVLANName");
                        return true;
                    });
                return hr::fromWin32(refused);
            }
            // Named as what it is outside, as the adapters it sits on are.
            if (change.add && !change.hostLink.empty()) {
                op->component["hostLink"] = change.hostLink;
                op->component["displayName"] = change.hostLink;
                op->device["friendlyName"] = change.hostLink;
            }
            done.push_back(change);
        }
        return hr::S_OK_;
    }

    // The VLAN a staged change makes or removes, for the question asked outside; nullopt for
    // a change that is no virtual adapter's.
    static std::optional<VirtualAdapterChange> outsideChange(const json& s, const StagedOp& op) {
        VirtualAdapterChange change;
        RegValue id, name;
        if (op.install) {
            const std::string bindsUnder = text(op.entry, "bindsUnder");
            if (op.device.is_null() || bindsUnder.empty() ||
                !pendingVlan(s, bindsUnder, change.parentService, id, name))
                return std::nullopt;
        } else {
            change.add = false;
            change.hostLink = text(op.component, "hostLink");
            change.parentService = text(op.component, "parentService");
            if (change.hostLink.empty()) return std::nullopt;
            // Kept to make it again should a later change be refused.
            if (const json* key = RegistryTree::findKey(s, Hive::LocalMachine, text(op.component, "parameterKey"))) {
                if (const json* v = RegistryTree::findValue(*key, "VLANID")) id = RegistryTree::decodeValue(*v);
                if (const json* v = RegistryTree::findValue(*key, "VLANName")) name = RegistryTree::decodeValue(*v);
            }
        }
        for (std::size_t i = 0; i < 4 && i < id.data.size(); ++i) change.vlanId |= std::uint32_t{id.data[i]} << (8 * i);
        change.vlanName = std::string(name.data.begin(), name.data.end()).c_str();  // up to the terminator
        return change;
    }

    // What could not be recorded is taken back outside too.
    void undoOutside(const std::vector<VirtualAdapterChange>& done) {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            VirtualAdapterChange back = *it;
            back.add = !it->add;
            std::string ignored;
            if (back.add) back.hostLink.clear();
            // Left behind, it is recorded when the machine is next opened.
            if (m_ctx.beforeVirtualAdapterChange(back, ignored) != err::Success)
                kLog.write("could not take back the change of " + it->hostLink + ": " + ignored);
        }
    }

    // The VLAN announced under the intermediate driver's key of a physical adapter.
    static bool pendingVlan(const json& s, const std::string& base, std::string& adapterName, RegValue& vlanId,
                            RegValue& vlanName) {
        const json* adapters = RegistryTree::findKey(s, Hive::LocalMachine, base);
        if (!adapters || !adapters->contains("keys")) return false;
        for (const auto& k : (*adapters)["keys"]) {
            const json* id = RegistryTree::findValue(k, "AddVLANID");
            if (!id) continue;
            adapterName = k.value("name", std::string());
            vlanId = RegistryTree::decodeValue(*id);
            if (const json* n = RegistryTree::findValue(k, "AddVLANName")) vlanName = RegistryTree::decodeValue(*n);
            return !adapterName.empty();
        }
        return false;
    }

    // An INF offering a protocol and an adapter component is an intermediate driver: its
    // protocol keeps the physical adapters' keys under Services\<protocol>\Parameters\Adapters
    // and its virtual adapters take their VLAN from there, unless the offer says otherwise.
    static void addIntermediateDefaults(json& entry, const json& offers) {
        std::string protocol;
        bool hasAdapter = false;
        for (const auto& o : offers) {
            const std::string cls = classGuidFor(text(o, "class").empty() ? text(o, "classGuid") : text(o, "class"));
            if (iequals(cls, classguid::NetTrans) && protocol.empty()) protocol = text(o, "id");
            if (iequals(cls, classguid::Net)) hasAdapter = true;
        }
        if (protocol.empty() || !hasAdapter) return;
        const std::string adaptersKey = kServicesKey + protocol + "\\Parameters\\Adapters";
        const std::string cls =
            classGuidFor(text(entry, "class").empty() ? text(entry, "classGuid") : text(entry, "class"));
        if (iequals(cls, classguid::Net) && !entry.contains("bindsUnder")) entry["bindsUnder"] = adaptersKey;
        if (iequals(text(entry, "id"), protocol) && !entry.contains("registry"))
            entry["registry"] = json{{"HKLM", json{{adaptersKey, json::object()}}}};
    }

    // Components as this engine sees them: the machine's, with the staged changes.
    json view() {
        json visible = json::array();
        // The device list is only looked at: read in place (a host has thousands of devices).
        m_ctx.state->read([&](const json& s) {
            json comps = componentsSection(m_ctx, s);
            const json& devices = storedDevices(m_ctx, s);
            for (const auto& op : m_ops) {
                if (op.install) {
                    comps.push_back(op.component);
                    continue;
                }
                const std::string g = text(op.component, "instanceGuid");
                for (auto it = comps.begin(); it != comps.end(); ++it)
                    if (iequals(text(*it, "instanceGuid"), g)) {
                        comps.erase(it);
                        break;
                    }
            }
            for (auto& c : comps) {
                if (c.value("withRemovedDevice", false)) continue;
                if (text(c, "parameterKey").empty()) c["parameterKey"] = defaultParameterKey(c, devices);
                visible.push_back(std::move(c));
            }
        });
        return visible;
    }

    void commitInstall(json& s, const StagedOp& op) {
        s["components"].push_back(op.component);
        json& stored = s["components"].back();
        if (!op.device.is_null()) s["devices"].push_back(op.device);
        json& services = s["services"];
        for (const auto& want : op.entry.value("services", json::array())) {
            const std::string name = text(want, "name");
            if (name.empty() || std::any_of(services.begin(), services.end(),
                                            [&](const json& e) { return iequals(text(e, "name"), name); }))
                continue;
            services.push_back({{"name", name},
                                {"displayName", text(want, "displayName").empty() ? name : text(want, "displayName")},
                                {"type", num(want.value("type", json(1)))},
                                {"start", num(want.value("start", json(3)))},
                                {"errorControl", num(want.value("errorControl", json(1)))},
                                {"imagePath", text(want, "imagePath")},
                                {"running", false}});
        }
        if (op.entry.contains("registry"))
            RegistryTree::applyProfile(s, nlohmann::ordered_json::parse(op.entry["registry"].dump()));
        const std::string paramKey = text(op.component, "parameterKey");
        if (!paramKey.empty()) RegistryTree::createKey(s, Hive::LocalMachine, paramKey);
        const std::string bindsUnder = text(op.entry, "bindsUnder");
        if (!bindsUnder.empty() && !paramKey.empty()) takePendingVlan(s, bindsUnder, stored);
    }

    // The intermediate driver's part: the virtual adapter takes the VLAN announced in
    // "AddVLANID"/"AddVLANName" under its physical adapter's key, gets the VLAN values in
    // its parameter key and an "UpperBindings" entry; the announcement is consumed.
    static void takePendingVlan(json& s, const std::string& base, json& component) {
        std::string adapterName;
        RegValue vlanId, vlanName;
        if (!pendingVlan(s, base, adapterName, vlanId, vlanName)) return;

        json& param = RegistryTree::createKey(s, Hive::LocalMachine, text(component, "parameterKey"));
        std::vector<std::uint8_t> idBytes = vlanId.data;
        idBytes.resize(4, 0);
        RegistryTree::setValue(param, RegistryTree::makeValue("VLANID", REG_DWORD, idBytes));
        std::vector<std::uint8_t> nameBytes = vlanName.data;
        if (nameBytes.empty() || nameBytes.back() != 0) nameBytes.push_back(0);
        RegistryTree::setValue(param, RegistryTree::makeValue("VLANName", REG_SZ, nameBytes));

        json& adapterKey = RegistryTree::createKey(s, Hive::LocalMachine, base + "\\" + adapterName);
        std::vector<std::string> bindings;
        if (const json* ub = RegistryTree::findValue(adapterKey, "UpperBindings"))
            bindings = RegistryTree::decodeMulti(RegistryTree::decodeValue(*ub).data);
        bindings.push_back("\\Device\\" + text(component, "instanceGuid"));
        std::vector<std::uint8_t> multi;
        for (const auto& b : bindings) {
            multi.insert(multi.end(), b.begin(), b.end());
            multi.push_back(0);
        }
        multi.push_back(0);
        RegistryTree::setValue(adapterKey, RegistryTree::makeValue("UpperBindings", REG_MULTI_SZ, multi));
        RegistryTree::deleteValue(adapterKey, "AddVLANID");
        RegistryTree::deleteValue(adapterKey, "AddVLANName");
        component["parentService"] = adapterName;

        // A VLAN of a host interface has the addresses the host gives it (none at first):
        // nothing is asked for on its behalf.
        if (!text(component, "hostLink").empty()) return;
        // Its TCP/IP binding asks for an address; with no server on the VLAN it configures
        // a link-local one once the request has gone unanswered for a while.
        std::uint32_t id = 0;
        for (std::size_t i = 0; i < 4; ++i) id |= std::uint32_t{idBytes[i]} << (8 * i);
        const std::string guid = text(component, "instanceGuid");
        const std::string tcpip = kServicesKey + guid + "\\Parameters\\Tcpip";
        RegistryTree::setDword(s, Hive::LocalMachine, tcpip, "EnableDHCP", 1);
        RegistryTree::setString(s, Hive::LocalMachine, tcpip, "DhcpIPAddress", "0.0.0.0");
        dhcp::requestLease(s, guid,
                           "169.254." + std::to_string((id >> 8) & 0xFF) + "." + std::to_string((id & 0xFF) | 1),
                           "255.255.0.0");
    }

    static void commitDeinstall(json& s, const StagedOp& op) {
        json& comps = s["components"];
        const std::string g = text(op.component, "instanceGuid");
        for (auto it = comps.begin(); it != comps.end(); ++it)
            if (iequals(text(*it, "instanceGuid"), g)) {
                comps.erase(it);
                break;
            }
        // A virtual adapter's device goes with it, and everything it had: its driver key (VLAN ID
        // and name), its TCP/IP binding and an address request still waiting. Physical devices stay.
        json& devices = s["devices"];
        if (json* d = findDevice(devices, text(op.component, "pnpDeviceId")); d && d->value("virtual", false)) {
            const std::string paramKey = text(op.component, "parameterKey");
            if (!paramKey.empty()) RegistryTree::deleteKey(s, Hive::LocalMachine, paramKey);
            RegistryTree::deleteKey(s, Hive::LocalMachine, kServicesKey + g);
            const std::string instanceId = text(*d, "instanceId");
            for (auto it = devices.begin(); it != devices.end(); ++it)
                if (iequals(text(*it, "instanceId"), instanceId)) {
                    devices.erase(it);
                    break;
                }
            if (auto dh = s.find("dhcp"); dh != s.end() && dh->is_object() && dh->contains("pending")) {
                json& pending = (*dh)["pending"];
                for (auto it = pending.begin(); it != pending.end();)
                    it = iequals(text(*it, "service"), g) ? pending.erase(it) : it + 1;
            }
        }
    }

    MachineContext& m_ctx;
    int m_lockFd;  // the held write lock, -1 without
    std::string m_holderPath;
    bool m_initialized = true;
    std::vector<StagedOp> m_ops;
};

std::string readHolder(const std::string& path) {
    std::ifstream in(path);
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

SimNetConfig::SimNetConfig(MachineContext& ctx) : m_ctx(ctx) {}

std::string SimNetConfig::lockPath() const {
    return m_ctx.stateDir + "/netcfg.lock";
}
std::string SimNetConfig::holderPath() const {
    return m_ctx.stateDir + "/netcfg.holder";
}

bool SimNetConfig::available() const {
    auto it = m_ctx.profile.find("netcfg");
    if (it != m_ctx.profile.end() && it->is_boolean()) return it->get<bool>();
    // Without the key: the engine exists from version 5 of the NT family on.
    auto os = m_ctx.profile.find("os");
    if (os == m_ctx.profile.end() || !os->is_object()) return true;
    return num(os->value("platformId", json(2))) == 2 && num(os->value("major", json(5))) >= 5;
}

std::string SimNetConfig::lastErrorText() const {
    return t_refusal;
}

HRESULT SimNetConfig::obtain(bool writeLock, const std::string& clientName, DWORD timeoutMs,
                             std::unique_ptr<INetCfgEngine>& engine, std::string* holder) {
    t_refusal.clear();
    engine.reset();
    if (holder) holder->clear();
    if (!available()) return kClassNotRegistered;
    int fd = -1;
    if (writeLock) {
        fd = openPrivateFile(lockPath(), O_RDWR | O_CREAT, nullptr);
        if (fd < 0) return hr::fromWin32(err::AccessDenied);
        // The holder is another process, which runs in host time whatever the machine's clock
        // says: the wait is host time too, as for the state's lock, so a sped-up clock does not
        // turn it into a refusal at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        auto pause = std::chrono::microseconds(200);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
            if (errno != EWOULDBLOCK && errno != EINTR) {
                ::close(fd);
                return hr::E_FAIL_;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                if (holder) *holder = readHolder(holderPath());
                ::close(fd);
                return hr::NETCFG_E_NO_WRITE_LOCK;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::microseconds(10000));
        }
        // Written in place: a refused client reads it only while we hold the lock.
        writeHolder(holderPath(), clientName + '\n');
    }
    engine = std::make_unique<SimNetCfgEngine>(m_ctx, fd, holderPath());
    return hr::S_OK_;
}

}  // namespace qora::sim
