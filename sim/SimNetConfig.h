#pragma once
// The simulated machine's network configuration engine. Components live in the machine
// state ("components"); install/deinstall are staged in the engine and written by apply().
// The write lock is machine-wide across processes: an flock on <stateDir>/netcfg.lock,
// with the holder's client name in <stateDir>/netcfg.holder.
//
// Components an INF can install come from the profile's "infComponents", keyed by the INF's
// original file name; only INFs already copied to the INF store count. Adapter-class
// components install a new instance each time (a virtual adapter with its own device).

#include <string>

#include "platform/NetConfig.h"
#include "sim/MachineContext.h"

namespace qora::sim {

class SimNetConfig : public INetConfig {
public:
    explicit SimNetConfig(MachineContext& ctx);

    bool available() const override;
    HRESULT obtain(bool writeLock, const std::string& clientName, DWORD timeoutMs,
                   std::unique_ptr<INetCfgEngine>& engine, std::string* holder) override;
    // Why the last apply was refused, when something outside the machine refused it.
    std::string lastErrorText() const override;

    std::string lockPath() const;
    std::string holderPath() const;

    // Answer when the engine does not exist on the machine (class not registered).
    static constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154);
    // Answer when a component to deinstall is not installed.
    static constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);

private:
    MachineContext& m_ctx;
};

}  // namespace qora::sim
