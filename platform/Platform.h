#pragma once
// The process-wide platform: every operating-system facility the system's logic uses.
// Chosen by environment: QORA_MACHINE (profile name from machines/ or a path; default
// "default") and QORA_STATE_DIR (the machine's state folder). This library knows no
// implementation: the program connects one at start-up with setMachineFactory.

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Clock.h"
#include "platform/DeviceSetup.h"
#include "platform/Files.h"
#include "platform/Modules.h"
#include "platform/NetConfig.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/SystemInfo.h"
#include "platform/UserInteraction.h"

namespace qora {

// A machine that cannot be loaded: names the file and, where known, the position.
class MachineError : public std::runtime_error {
public:
    MachineError(std::string file, int line, int column, const std::string& what)
        : std::runtime_error(format(file, line, column, what)),
          m_file(std::move(file)),
          m_line(line),
          m_column(column) {}
    const std::string& file() const { return m_file; }
    int line() const { return m_line; }
    int column() const { return m_column; }

private:
    static std::string format(const std::string& f, int l, int c, const std::string& w) {
        std::string s = f;
        if (l > 0) s += ":" + std::to_string(l) + ":" + std::to_string(c);
        return s + ": " + w;
    }
    std::string m_file;
    int m_line, m_column;
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual IRegistry& registry() = 0;
    virtual IDeviceSetup& devices() = 0;
    virtual INetConfig& netConfig() = 0;
    virtual IServiceManager& services() = 0;
    virtual ISystemInfo& system() = 0;
    virtual IModules& modules() = 0;
    virtual IFiles& files() = 0;
    virtual IClock& clock() = 0;

    virtual std::string machineName() const = 0;
    virtual std::string stateDir() const = 0;
    // Folder for this machine's window endpoints and other per-machine sockets.
    virtual std::string runtimeDir() const = 0;

    // Child processes are the host's, whatever the machine.
    IProcesses& processes() { return hostProcesses(); }

    // User interaction is replaceable on its own (Qt boxes, console, scripted).
    IUserInteraction& ui();
    void setUi(std::unique_ptr<IUserInteraction> ui);

private:
    std::unique_ptr<IUserInteraction> m_ui;
};

// Builds the platform of a named machine and state folder (stateDir empty: the machine's own).
using MachineFactory = std::unique_ptr<Platform> (*)(const std::string& machine, const std::string& stateDir);
// Connects the machine implementation; each program does it once, before it uses the platform.
// Returns the factory connected before.
MachineFactory setMachineFactory(MachineFactory factory);

// The process's platform, created on first use from the environment.
// Throws MachineError when the profile or state cannot be loaded, or no machine is connected.
Platform& platform();
// The installed platform, or nullptr: never opens one.
Platform* currentPlatform();
// Replaces the process's platform (tests; programs that pick a machine explicitly).
void setPlatform(std::unique_ptr<Platform> p);
// Creates a platform for a named machine/state folder through the connected factory.
std::unique_ptr<Platform> openMachine(const std::string& machine, const std::string& stateDir);

}  // namespace qora
