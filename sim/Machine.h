#pragma once
// The simulated machine: a Platform built from a machine profile (machines/*.json,
// compiled in, or a profile file) and a state folder shared by every process that
// opens the same machine.

#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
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
    std::string m_profileText;  // empty for a profile built here (the host's)
    // The text profile's registry section in the text's order (it is seeded in that order).
    nlohmann::ordered_json m_profileRegistry;
};

}  // namespace qora::sim
