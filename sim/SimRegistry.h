#pragma once
// The machine's registry over the state's "registry" section (see RegistryTree).

#include "platform/Registry.h"
#include "sim/MachineContext.h"
#include "sim/RegistryTree.h"

namespace qora::sim {

class SimRegistry : public IRegistry {
public:
    explicit SimRegistry(MachineContext& ctx) : m_ctx(ctx) {}

    bool keyExists(Hive hive, const std::string& path) override;
    DWORD createKey(Hive hive, const std::string& path) override;
    DWORD deleteKey(Hive hive, const std::string& path) override;
    DWORD queryValue(Hive hive, const std::string& path, const std::string& name, DWORD* type, void* data,
                     DWORD* size) override;
    DWORD setValue(Hive hive, const std::string& path, const std::string& name, DWORD type, const void* data,
                   DWORD size) override;
    DWORD deleteValue(Hive hive, const std::string& path, const std::string& name) override;
    DWORD enumKey(Hive hive, const std::string& path, DWORD index, std::string& name) override;
    DWORD enumValue(Hive hive, const std::string& path, DWORD index, RegValue& value) override;

private:
    // The subkey index for the state document named by stamp (nullptr while it is changing).
    // Used only inside the state's read calls, which hold its lock.
    KeyIndex* indexFor(std::uint64_t stamp);

    MachineContext& m_ctx;
    KeyIndex m_index;
    std::uint64_t m_indexStamp = 0;
};

}  // namespace qora::sim
