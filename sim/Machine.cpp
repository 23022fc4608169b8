#include "sim/Machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/PrivateFiles.h"
#include "sim/EmbeddedProfiles.h"
#include "sim/HostDevices.h"
#include "sim/HostFollow.h"
#include "sim/HostProfile.h"
#include "sim/HostVlans.h"
#include "sim/ProfileShape.h"
#include "sim/RegistryTree.h"
#include "sim/SimDeviceSetup.h"
#include "sim/SimFiles.h"
#include "sim/SimModules.h"
#include "sim/SimNetConfig.h"
#include "sim/SimRegistry.h"
#include "sim/SimServices.h"
#include "sim/SimSystemInfo.h"
#include "sim/TrafficSection.h"

namespace fs = std::filesystem;

namespace qora::sim {

namespace {

// Line and column of the first occurrence of "key" in the profile text, for messages
// about a section whose content is wrong.
void keyPosition(const std::string& text, const std::string& key, int& line, int& column) {
    line = column = 0;
    auto at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return;
    line = 1;
    column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

bool isPath(const std::string& machine) {
    return machine.find('/') != std::string::npos ||
           (machine.size() > 5 && iequals(machine.substr(machine.size() - 5), ".json"));
}

// The profile file's text. Only a regular file is read: a FIFO or device would block or
// never end.
std::string readProfileFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw MachineError(path, 0, 0, std::string("cannot read the machine profile: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw MachineError(path, 0, 0, "the machine profile is not a regular file");
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw MachineError(path, 0, 0, std::string("cannot read the machine profile: ") + std::strerror(e));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// A folder of the machine's state: only its owner may enter it (the state, the lock and the
// sockets are the user's own). Missing folders on the way are made private as well; one of
// another user is refused, for root too (that user could point root's writes anywhere); one of
// ours that others can open is closed to them.
void prepareStateFolder(const std::string& path) {
    std::string why;
    if (!preparePrivateFolder(path, &why)) throw MachineError(path, 0, 0, "the state folder: " + why);
}

// Set as the process begins to exit, before the platform's machine is destroyed.
std::atomic<bool> g_exiting{false};

// The documents of a machine still open when the process exits: the process's end returns their
// memory at once, where freeing them node by node took longer than listing a thousand host
// interfaces. Held from here, so they are not leaks.
struct LeftAtExit {
    json profile;
    nlohmann::ordered_json profileRegistry;
    std::unique_ptr<StateStore> state;
    std::shared_ptr<SeedCache> seeds;
    LeftAtExit* next = nullptr;
};
LeftAtExit* g_leftAtExit = nullptr;
std::mutex g_leftAtExitMutex;

std::string str(const json& j, const char* key, const std::string& fallback = {}) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

Machine::Machine(const std::string& machine, const std::string& stateDir) {
    // Registered after the platform's own holder of the machine, so it runs before that goes.
    static const bool watchingExit = std::atexit([] { g_exiting.store(true); }) == 0;
    (void)watchingExit;
    loadProfile(machine.empty() ? std::string("default") : machine);

    m_ctx.stateDir = stateDir.empty() ? defaultStateDir(m_ctx.name) : stateDir;
    prepareStateFolder(m_ctx.stateDir);
    m_ctx.runtimeDir = m_ctx.stateDir + "/run";
    prepareStateFolder(m_ctx.runtimeDir);
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    m_ctx.programDir = ec ? fs::current_path().string() : exe.parent_path().string();

    m_clock = std::make_unique<ScaledClock>(timeScaleFromEnvironment());
    m_ctx.clock = m_clock.get();

    m_state = std::make_unique<StateStore>(m_ctx.stateDir, [this] { return initialState(); });
    m_ctx.state = m_state.get();

    m_files = std::make_unique<SimFiles>(m_ctx);
    m_ctx.files = m_files.get();
    m_registry = std::make_unique<SimRegistry>(m_ctx);
    m_ctx.registry = m_registry.get();
    m_modules = std::make_unique<SimModules>(m_ctx);
    m_system = std::make_unique<SimSystemInfo>(m_ctx, *m_modules);

    prepareDriveC();
    // Load (or create) the state now, so an unreadable one is reported at once.
    m_state->read([](const json&) {});

    m_ctx.beforeDeviceStateChange = [this](const std::string& id, std::uint32_t change, std::string& reason) {
        return hostDeviceStateChange(m_ctx, id, change, reason);
    };
    m_ctx.beforeVirtualAdapterChange = [this](VirtualAdapterChange& change, std::string& reason) {
        return hostVirtualAdapterChange(m_ctx, change, reason);
    };
    if (m_host) {
        // Interfaces that came or went since the state was made: numbered as the state says.
        std::lock_guard lock(m_followMutex);
        followHostLocked(m_hostInterfaces);
    }
    syncHostVlans(m_ctx);  // the kernel's VLANs on host interfaces, as they are now
    m_devices = std::make_unique<SimDeviceSetup>(m_ctx);
    m_netConfig = std::make_unique<SimNetConfig>(m_ctx);
    m_services = std::make_unique<SimServices>(m_ctx);
}

Machine::~Machine() {
    if (!g_exiting.load()) return;
    // The parts still to be destroyed may use the state store: it stays where it is.
    std::lock_guard lock(g_leftAtExitMutex);
    g_leftAtExit = new LeftAtExit{std::move(m_ctx.profile), std::move(m_profileRegistry), std::move(m_state),
                                  m_ctx.seeds, g_leftAtExit};
}

void Machine::loadProfile(const std::string& machine) {
    if (isPath(machine)) {
        m_ctx.profilePath = machine;
        m_ctx.name = fs::path(machine).stem().string();
        m_profileText = readProfileFile(machine);
    } else {
        m_ctx.name = machine;
        m_ctx.profilePath = "<embedded>/" + machine + ".json";
        m_profileText = builtinProfileText(machine);
        // "host": the host's own interfaces, as found now; built in memory, with no text to read.
        if (m_profileText.empty() && iequals(machine, "host")) {
            m_host = true;
            m_hostInterfaces = hostEthernetInterfaces();
            m_hostLookedAt = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < m_hostInterfaces.size(); ++i)
                m_hostNumbers[m_hostInterfaces[i].name] = static_cast<int>(i + 1);  // as hostProfile numbers them
            m_ctx.profile = hostProfile(m_hostInterfaces);
        } else if (m_profileText.empty()) {
            std::string known;
            for (const auto& n : builtinProfiles()) known += (known.empty() ? "" : ", ") + n;
            throw MachineError(machine, 0, 0, "no such machine profile (built-in: " + known + ")");
        }
    }
    if (!m_profileText.empty() || m_ctx.profile.is_null()) {
        m_ctx.profile = parseJsonText(m_profileText, m_ctx.profilePath);
        if (m_ctx.profile.is_object())
            m_profileRegistry =
                nlohmann::ordered_json::parse(m_profileText).value("registry", nlohmann::ordered_json());
    }

    // Shape checks, so a wrong section is reported here rather than misread later.
    const json& p = m_ctx.profile;
    auto bad = [&](const std::string& key, const std::string& what) {
        int line, column;
        keyPosition(m_profileText, key, line, column);
        throw MachineError(m_ctx.profilePath, line, column, "\"" + key + "\" " + what);
    };
    if (!p.is_object()) throw MachineError(m_ctx.profilePath, 1, 1, "a machine profile must be a JSON object");
    // A profile this program built from the host's interfaces has its shape by construction (the
    // same profile written to a file is checked when read): its thousands of fields are not
    // walked again at every opening.
    const bool builtHere = m_ctx.profileBuiltHere = m_profileText.empty();
    if (!builtHere) checkProfileShape(p, m_profileText, m_ctx.profilePath);
    if (!p.contains("os") || !p["os"].is_object()) bad("os", "must be an object with the operating-system record");
    for (const char* key : {"adapters", "devices", "pci", "components", "services", "modules"})
        if (p.contains(key) && !p[key].is_array()) bad(key, "must be a list");
    for (const char* key : {"registry", "files", "infComponents"})
        if (p.contains(key) && !p[key].is_object()) bad(key, "must be an object");
    for (const char* key : {"adapters", "devices", "pci", "components", "services"}) {
        if (!p.contains(key)) continue;
        for (const auto& e : p[key])
            if (!e.is_object()) bad(key, "entries must be objects");
    }
    if (p.contains("adapters")) {
        for (const auto& a : p["adapters"]) {
            if (!a.contains("service") || !a["service"].is_string()) bad("adapters", "entries need a \"service\" name");
            if (a.contains("stationAddress") && SimSystemInfo::parseStationAddress(str(a, "stationAddress")).empty())
                bad("stationAddress", "must be six hex bytes such as \"00-1F-3D-12-34-56\"");
            const auto hardware = a.find("hardware");
            static const json kNoHardware = json::object();
            if (auto e = checkBackgroundSection(hardware != a.end() ? *hardware : kNoHardware); !e.empty())
                bad("background", e);
        }
    }
    for (const char* key : {"major", "minor", "build", "platformId"}) {
        const json& os = p["os"];
        if (os.contains(key) && !os[key].is_number_integer() && !os[key].is_string()) bad(key, "must be a number");
    }
    try {
        if (!builtHere) RegistryTree::checkProfile(m_profileRegistry);
    } catch (const std::invalid_argument& e) {
        bad("registry", std::string("has a bad entry: ") + e.what());
    }
}

json Machine::initialState() {
    json s = json::object();
    s["generation"] = 0;
    s["reboots"] = json::array();
    const json& p = m_ctx.profile;
    const json os = p.value("os", json::object());
    const int platformId = static_cast<int>(num(os.value("platformId", json(2))));
    const auto major = num(os.value("major", json(0))), minor = num(os.value("minor", json(0)));
    const auto build = num(os.value("build", json(0)));
    const std::string computer = str(p, "computerName", "QORA-PC");
    const std::string workgroup = str(p, "workgroup", "WORKGROUP");
    const std::string windowsDir = str(os, "windowsDir", "C:\\WINDOWS");
    constexpr Hive LM = Hive::LocalMachine;

    // Values the system itself keeps, derived from the profile's records.
    RegistryTree::setString(s, LM, "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
                            computer);
    // Every system has the start-up key, even when nothing is registered there.
    RegistryTree::createKey(s, LM, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    if (platformId == 1) {
        char version[32];
        std::snprintf(version, sizeof version, "%d.%02d.%04d", static_cast<int>(major), static_cast<int>(minor),
                      static_cast<int>(build));
        const std::string cv = "Software\\Microsoft\\Windows\\CurrentVersion";
        RegistryTree::setString(s, LM, cv, "VersionNumber", version);
        RegistryTree::setString(s, LM, cv, "SubVersionNumber", str(os, "subVersionNumber"));
        RegistryTree::setString(s, LM, cv, "ProductName", str(os, "productName", "Microsoft Windows"));
        RegistryTree::setString(s, LM, cv, "SystemRoot", windowsDir);
        RegistryTree::setString(s, LM, "System\\CurrentControlSet\\Services\\VxD\\VNETSUP", "Workgroup", workgroup);
        RegistryTree::setString(s, LM, "System\\CurrentControlSet\\Services\\VxD\\VNETSUP", "ComputerName", computer);
    } else {
        const std::string po = "System\\CurrentControlSet\\Control\\ProductOptions";
        RegistryTree::setString(s, LM, po, "ProductType", str(os, "productType", "WinNT"));
        std::vector<std::string> suite;
        if (auto it = os.find("productSuite"); it != os.end() && it->is_array())
            for (const auto& x : *it)
                if (x.is_string()) suite.push_back(x.get<std::string>());
        RegistryTree::setMulti(s, LM, po, "ProductSuite", suite);
        const std::string cv = "Software\\Microsoft\\Windows NT\\CurrentVersion";
        RegistryTree::setString(s, LM, cv, "CurrentVersion", std::to_string(major) + "." + std::to_string(minor));
        RegistryTree::setString(s, LM, cv, "CurrentBuildNumber", std::to_string(build));
        RegistryTree::setString(s, LM, cv, "SystemRoot", windowsDir);
        if (auto it = os.find("csdVersionValue"); it != os.end()) {
            if (it->is_number_integer())
                RegistryTree::setDword(s, LM, cv, "CSDVersion", static_cast<DWORD>(num(*it)));
            else if (it->is_string())
                RegistryTree::setString(s, LM, cv, "CSDVersion", it->get<std::string>());
        } else if (!str(os, "csd").empty()) {
            RegistryTree::setString(s, LM, cv, "CSDVersion", str(os, "csd"));
        }
    }
    // Each adapter's TCP/IP parameters from its "ip" record.
    if (auto it = p.find("adapters"); it != p.end() && it->is_array())
        for (const auto& a : *it) seedTcpip(s, a);
    // The profile's own keys come last and win.
    if (!m_profileText.empty())
        RegistryTree::applyProfile(s, m_profileRegistry);
    else if (auto it = p.find("registry"); it != p.end())
        RegistryTree::applyProfile(s, *it);

    // Seed files go onto drive C: once, with the new state. The profile is data: nothing it
    // names lands outside the machine's own folders.
    if (auto it = p.find("files"); it != p.end() && it->is_object()) {
        std::error_code ec;
        const fs::path driveC = fs::weakly_canonical(m_files->driveC(), ec);
        for (auto& [path, content] : it->items()) {
            if (!content.is_string()) continue;
            if (const std::string problem = seedFileProblem(path); !problem.empty())
                throw MachineError(m_ctx.profilePath, 0, 0, "\"files." + path + "\" " + problem);
            const fs::path host = fs::weakly_canonical(m_files->toHost(path), ec);
            const auto [inside, rest] = std::mismatch(driveC.begin(), driveC.end(), host.begin(), host.end());
            if (ec || driveC.empty() || inside != driveC.end() || rest == host.end())
                throw MachineError(m_ctx.profilePath, 0, 0, "\"files." + path + "\" leads out of drive C:");
            std::string why;
            if (!preparePrivateFolder(host.parent_path().string(), &why))
                throw MachineError(m_ctx.profilePath, 0, 0, "\"files." + path + "\": its folder: " + why);
            const std::string& t = content.get_ref<const std::string&>();
            m_files->writeFile(path, std::vector<std::uint8_t>(t.begin(), t.end()));
        }
    }
    return s;
}

bool Machine::followHost() {
    if (!m_host) return false;
    std::lock_guard lock(m_followMutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - m_hostLookedAt < std::chrono::seconds(1)) return false;
    m_hostLookedAt = now;
    const json* before = &m_ctx.profile["adapters"];
    followHostLocked(hostEthernetInterfaces());
    syncHostVlans(m_ctx);
    return before != &m_ctx.profile["adapters"];
}

void Machine::followHostLocked(std::vector<HostInterfaceInfo> interfaces) {
    HostInstanceNumbers numbers;
    m_state->read([&](const json& s) { numbers = hostInstanceNumbers(interfaces, s); });
    auto same = [](const HostInterfaceInfo& a, const HostInterfaceInfo& b) {
        return a.name == b.name && a.mac == b.mac && a.ipv4 == b.ipv4 && a.mask == b.mask && a.mtu == b.mtu;
    };
    const bool sameInterfaces =
        std::equal(interfaces.begin(), interfaces.end(), m_hostInterfaces.begin(), m_hostInterfaces.end(), same);
    if (!sameInterfaces || numbers != m_hostNumbers) {
        // The old profile stays where it is (see m_retiredProfiles); the context takes the new.
        json profile = hostProfile(interfaces, numbers);
        m_ctx.profile.swap(profile);
        m_retiredProfiles.push_back(std::move(profile));
        m_hostInterfaces = std::move(interfaces);
        m_hostNumbers = std::move(numbers);
    }
    followHostInterfaces(m_ctx);
}

void Machine::seedTcpip(json& s, const json& a) {
    constexpr Hive LM = Hive::LocalMachine;
    const std::string service = str(a, "service");
    if (service.empty() || !a.contains("ip") || !a["ip"].is_object()) return;
    const json& ip = a["ip"];
    const std::string key = "System\\CurrentControlSet\\Services\\" + service + "\\Parameters\\Tcpip";
    const bool dhcp = ip.value("dhcp", false);
    const std::string address = str(ip, "address"), mask = str(ip, "mask", "255.255.255.0");
    RegistryTree::setDword(s, LM, key, "EnableDHCP", dhcp ? 1 : 0);
    if (dhcp) {
        RegistryTree::setString(s, LM, key, "DhcpIPAddress", address.empty() ? "0.0.0.0" : address);
        RegistryTree::setString(s, LM, key, "DhcpSubnetMask", address.empty() ? "0.0.0.0" : mask);
        RegistryTree::setMulti(s, LM, key, "IPAddress", {"0.0.0.0"});
        RegistryTree::setMulti(s, LM, key, "SubnetMask", {"0.0.0.0"});
    } else {
        RegistryTree::setMulti(s, LM, key, "IPAddress", {address.empty() ? "0.0.0.0" : address});
        RegistryTree::setMulti(s, LM, key, "SubnetMask", {mask});
    }
    if (!str(ip, "gateway").empty()) RegistryTree::setMulti(s, LM, key, "DefaultGateway", {str(ip, "gateway")});
}

void Machine::prepareDriveC() {
    for (const std::string& dir :
         {m_system->windowsDirectory(), m_system->systemDirectory(), m_system->windowsDirectory() + "\\inf"}) {
        if (dir.size() < 2 || toUpper(dir.substr(0, 2)) != "C:") continue;
        std::string host = m_files->toHost(dir);
        if (!host.empty()) preparePrivateFolder(host, nullptr);
    }
}

IRegistry& Machine::registry() {
    return *m_registry;
}
IDeviceSetup& Machine::devices() {
    return *m_devices;
}
INetConfig& Machine::netConfig() {
    return *m_netConfig;
}
IServiceManager& Machine::services() {
    return *m_services;
}
ISystemInfo& Machine::system() {
    return *m_system;
}
IModules& Machine::modules() {
    return *m_modules;
}
IFiles& Machine::files() {
    return *m_files;
}
IClock& Machine::clock() {
    return *m_clock;
}

void Machine::useClock(std::unique_ptr<IClock> clock) {
    m_clock = std::move(clock);
    m_ctx.clock = m_clock.get();
}

Machine* Machine::current() {
    try {
        return dynamic_cast<Machine*>(&platform());
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::vector<std::string> Machine::builtinProfiles() {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kEmbeddedProfileCount; ++i) names.emplace_back(kEmbeddedProfiles[i].name);
    return names;
}

std::string Machine::builtinProfileText(const std::string& name) {
    for (std::size_t i = 0; i < kEmbeddedProfileCount; ++i)
        if (iequals(kEmbeddedProfiles[i].name, name)) return kEmbeddedProfiles[i].text;
    return {};
}

std::string Machine::defaultStateDir(const std::string& name) {
    std::string base;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.local/state";
    }
    return base + "/qora/machines/" + name;
}

}  // namespace qora::sim
