#pragma once
// VLANs of adapters that host interfaces serve: each is a real 802.1Q interface of the
// kernel on the physical one, named "<interface>.<id>" with the VLAN's name as its alias.
// The machine keeps a virtual adapter for each (as the intermediate driver's VLANs on the
// simulated adapters), made and removed together with the kernel's interface:
// - the configuration engine asks before it records a new virtual adapter or removes one
//   (MachineContext::beforeVirtualAdapterChange): the kernel's interface is made or deleted
//   first, and a refusal leaves the machine's record as it was;
// - restarting a VLAN's device applies its ID (a new interface) and name (the alias);
// - when the machine is opened, the record follows the kernel: VLANs made outside (ip link)
//   appear under their adapter, those the kernel no longer has (their interface gone) go.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "sim/HostProfile.h"
#include "sim/MachineContext.h"
#include "sim/host/VlanLink.h"

namespace qora::sim {

// The kernel's side: the running kernel unless a test puts another in its place.
class HostVlanKernel {
public:
    virtual ~HostVlanKernel() = default;
    virtual std::vector<host::VlanLinkInfo> list() = 0;
    virtual bool mayChange() = 0;  // CAP_NET_ADMIN
    // Each: 0, or the errno with the kernel's reason.
    virtual int create(const std::string& parent, std::uint16_t id, const std::string& ifname, const std::string& alias,
                       std::string& reason) = 0;
    virtual int remove(const std::string& ifname, std::string& reason) = 0;
    virtual int setAlias(const std::string& ifname, const std::string& alias, std::string& reason) = 0;
    virtual int setUp(const std::string& ifname, bool up, std::string& reason) = 0;
    // The interface's IPv4 address and mask; nullopt when it has none.
    struct Ipv4 {
        std::string address, mask;
    };
    virtual std::optional<Ipv4> ipv4(const std::string& ifname) = 0;
};
HostVlanKernel& hostVlanKernel();
// nullptr puts the running kernel back.
void useHostVlanKernel(HostVlanKernel* kernel);

// Driver-key values of a host adapter that carries VLANs: VLAN-capable, with tagging on (the
// kernel tags the frames of its VLAN interfaces; nothing has to be switched on first).
void addHostVlanCapability(nlohmann::json& hklm, const std::string& driverKey);

// The 802.1Q interfaces of the list that sit on another interface of it leave the list:
// they are shown as VLANs under that one, not as adapters of their own.
void dropVlanInterfaces(std::vector<HostInterfaceInfo>& list, const std::vector<host::VlanLinkInfo>& vlans);

// Brings the machine's VLAN record of its host adapters in line with the kernel; writes only
// when they differ. Nothing for a machine without host adapters.
void syncHostVlans(MachineContext& ctx);

// Adds to a host profile (hostProfile) the kernel's VLANs on its adapters, recorded as the
// machine's opening records them (virtual adapters with their devices, components and
// registry values), so that the profile carries them.
void addHostVlans(nlohmann::json& profile);

// The configuration engine's question before it records or removes a virtual adapter.
std::uint32_t hostVirtualAdapterChange(MachineContext& ctx, VirtualAdapterChange& change, std::string& reason);

// A state change of a host VLAN's device; nullopt when the device is not one.
std::optional<DWORD> hostVlanStateChange(MachineContext& ctx, const std::string& instanceId, DWORD stateChange,
                                         std::string& reason);

}  // namespace qora::sim
