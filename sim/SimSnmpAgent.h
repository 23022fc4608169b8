#pragma once
// The MIB-II extension agent of the machine: ifNumber, ifTable and ipAddrTable built from
// the machine's interfaces (a loopback interface first, then the present adapters), walked
// with get-next in lexicographic order.

#include <map>
#include <mutex>
#include <vector>

#include "platform/SystemInfo.h"
#include "sim/MachineContext.h"

namespace qora::sim {

class SimSystemInfo;

class SimSnmpAgent : public ISnmpAgent {
public:
    SimSnmpAgent(MachineContext& ctx, SimSystemInfo& system) : m_ctx(ctx), m_system(system) {}
    bool init(DWORD tickCount) override;
    bool getNext(SnmpVarBind& vb) override;

private:
    void rebuildLocked();

    MachineContext& m_ctx;
    SimSystemInfo& m_system;
    std::mutex m_mutex;
    bool m_initialized = false;
    std::uint64_t m_builtAt = ~std::uint64_t{0};  // state generation the table was built from
    std::map<std::vector<std::uint32_t>, SnmpVarBind> m_mib;
};

}  // namespace qora::sim
