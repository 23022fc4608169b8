#pragma once
// The machine's registry over the state's "registry" section (see RegistryTree).

#include <string>
#include <unordered_map>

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
    // The key at path, its parent looked up once per document: a listing asks the same class
    // and interface keys' subkeys for every adapter. index: from indexFor (nullptr: no caching).
    const json* findKey(const json& state, Hive hive, const std::string& path, KeyIndex* index);

    MachineContext& m_ctx;
    // Both below belong to the document of m_indexStamp; guarded by the state's lock.
    KeyIndex m_index;
    std::unordered_map<std::string, const json*> m_parents;  // hive letter + lower-case parent path
    std::uint64_t m_indexStamp = 0;
};

}  // namespace qora::sim
