#pragma once
// The simulated machine: a Platform built from a machine profile (machines/*.json,
// compiled in, or a profile file) and a state folder shared by every process that
// opens the same machine.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "sim/HostProfile.h"
#include "sim/MachineContext.h"

namespace qora::sim {

class SimFiles;
class SimModules;
class SimRegistry;
class SimSystemInfo;

class Machine : public Platform {
public:
    // machine: a built-in profile name, or a path to a profile file (contains '/' or
    // ends in ".json"). stateDir empty: the default state folder for the name.
    // Throws MachineError for a missing or malformed profile or an unreadable state.
    Machine(const std::string& machine, const std::string& stateDir);
    ~Machine() override;

    IRegistry& registry() override;
    IDeviceSetup& devices() override;
    INetConfig& netConfig() override;
    IServiceManager& services() override;
    ISystemInfo& system() override;
    IModules& modules() override;
    IFiles& files() override;
    IClock& clock() override;

    std::string machineName() const override { return m_ctx.name; }
    std::string stateDir() const override { return m_ctx.stateDir; }
    std::string runtimeDir() const override { return m_ctx.runtimeDir; }

    MachineContext& context() { return m_ctx; }
    // The machine of the host's own interfaces (its segments are the host's interfaces).
    bool isHostMachine() const { return m_host; }
    // The machine of the host's interfaces looks at them again (at most once a second) and
    // follows what changed since (HostFollow.h); nothing for other machines. The adapter list
    // asks at every walk. True when the machine's adapters changed.
    bool followHost();
    // Seeds an adapter's TCP/IP parameters from its profile "ip" record into a state.
    static void seedTcpip(json& state, const json& adapter);
    // Replaces the machine's clock (a test's clock); before anything has read the time.
    void useClock(std::unique_ptr<IClock> clock);

    // The machine behind qora::platform() (nullptr when that platform is something else).
    static Machine* current();
    // Names of the built-in profiles.
    static std::vector<std::string> builtinProfiles();
    // Text of a built-in profile; empty when there is none of that name.
    static std::string builtinProfileText(const std::string& name);
    // $XDG_STATE_HOME/qora/machines/<name>, else ~/.local/state/qora/machines/<name>.
    static std::string defaultStateDir(const std::string& name);

private:
    void loadProfile(const std::string& machine);
    json initialState();
    void prepareDriveC();

    MachineContext m_ctx;
    std::unique_ptr<StateStore> m_state;
    std::unique_ptr<IClock> m_clock;
    std::unique_ptr<SimFiles> m_files;
    std::unique_ptr<SimRegistry> m_registry;
    std::unique_ptr<SimModules> m_modules;
    std::unique_ptr<SimSystemInfo> m_system;
    std::unique_ptr<IDeviceSetup> m_devices;
    std::unique_ptr<INetConfig> m_netConfig;
    std::unique_ptr<IServiceManager> m_services;
    // Takes the host's interfaces with instance numbers that the state gives, and the state along.
    void followHostLocked(std::vector<HostInterfaceInfo> interfaces);

    std::string m_profileText;  // empty for a profile built here (the host's)
    // The machine of the host's interfaces: what its profile was built from, and when it looked.
    bool m_host = false;
    std::mutex m_followMutex;
    std::vector<HostInterfaceInfo> m_hostInterfaces;
    HostInstanceNumbers m_hostNumbers;
    std::chrono::steady_clock::time_point m_hostLookedAt;
    // Profiles replaced while the machine ran: a thread may still walk one, and no later list
    // may take an old one's place in memory (the adapter caches know lists by address).
    std::vector<json> m_retiredProfiles;
    // The text profile's registry section in the text's order (it is seeded in that order).
    nlohmann::ordered_json m_profileRegistry;
};

}  // namespace qora::sim
