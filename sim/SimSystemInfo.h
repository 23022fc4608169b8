#pragma once
// Version queries, names, the IP-helper list, the MIB-II agent, directories and reboot
// requests of the machine, from its profile and state.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SystemInfo.h"
#include "sim/MachineContext.h"

namespace qora::sim {

class SimModules;
class SimSnmpAgent;

// One network interface as the IP helper and the MIB-II agent see it.
struct SimInterface {
    DWORD index = 0;
    std::string name;  // service name ("" for loopback and on 9x)
    std::string description;
    std::vector<std::uint8_t> address;  // station address; empty for loopback
    bool loopback = false;
    bool dhcp = false;
    std::string ip, mask;  // empty when none assigned
    std::uint64_t speedBps = 0;
    bool up = true;
};

class SimSystemInfo : public ISystemInfo {
public:
    SimSystemInfo(MachineContext& ctx, SimModules& modules);
    ~SimSystemInfo() override;

    bool hasExtendedVersionQuery() const override;
    bool getVersionEx(OsVersionInfoEx& out) override;
    DWORD getVersion() override;
    bool computerName(std::string& out) override;
    bool userName(std::string& out) override;
    std::optional<std::string> workstationLanGroup() override;
    DWORD adaptersInfo(std::vector<IpAdapterInfo>& out) override;
    ISnmpAgent* snmpAgent() override;
    std::string windowsDirectory() override;
    std::string systemDirectory() override;
    std::string moduleFileName() override;
    std::string currentDirectory() override;
    bool setCurrentDirectory(const std::string& dir) override;
    bool adjustShutdownPrivilege() override;
    bool exitWindows(DWORD flags) override;
    DWORD tickCount() override;

    // The loopback interface (index 1) and the present adapters (index 2 onwards, by
    // their position in the adapter list).
    std::vector<SimInterface> interfaces();
    // "00-1F-3D-12-34-56" (also ':' separated) → 6 bytes; empty when malformed.
    static std::vector<std::uint8_t> parseStationAddress(const std::string& text);

private:
    // The address the interface's TCP/IP binding holds now, when it has its parameters.
    void boundAddress(SimInterface& i);

    MachineContext& m_ctx;
    SimModules& m_modules;
    std::unique_ptr<SimSnmpAgent> m_agent;
    // The last interface list and the state generation it was built at: a walk over N
    // adapters asks for it N times, and each build reads every adapter's state.
    std::mutex m_interfacesMutex;  // guards the three below
    std::uint64_t m_interfacesGeneration = ~0ULL;
    std::vector<SimInterface> m_interfaces;
    // Host VLANs among them (place, kernel interface): their addresses are the kernel's, which
    // change without the state, so they are read again at every call.
    std::vector<std::pair<std::size_t, std::string>> m_kernelAddressed;
};

}  // namespace qora::sim
