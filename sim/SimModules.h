#pragma once
// Run-time modules. System libraries the profile lists ("modules") are built in: loading
// them succeeds and getProc hands out presence tokens (the calls go through the platform
// interfaces). Any other name is one of our stand-in libraries, "lib<BASE>.so" beside
// the program, loaded for real.

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Modules.h"
#include "sim/MachineContext.h"

namespace qora::sim {

class SimModules : public IModules {
public:
    explicit SimModules(MachineContext& ctx);
    ~SimModules() override;

    ModuleHandle load(const std::string& name) override;
    void* getProc(ModuleHandle module, const std::string& name) override;
    bool free(ModuleHandle module) override;
    int refCount(const std::string& name) const override;

    // Whether the profile offers a built-in system module ("IPHLPAPI.DLL"), case-insensitive.
    bool hasBuiltin(const std::string& name) const;
    // Upper-case file name without folder, with ".DLL" added when there is no extension.
    static std::string normalize(const std::string& name);

private:
    struct Module {
        std::string key;  // normalized name
        ModuleHandle handle = 0;
        int refs = 0;
        void* dl = nullptr;  // stand-in library; nullptr for built-in ones
        bool builtin = false;
        std::optional<std::set<std::string>> exports;  // built-in: limited entry points
    };

    std::map<std::string, std::optional<std::set<std::string>>> m_builtins;  // by normalized name
    std::string m_programDir;
    mutable std::mutex m_mutex;
    std::map<std::string, Module> m_loaded;  // by normalized name
    std::deque<std::string> m_tokens;        // stable addresses handed out as presence tokens
    ModuleHandle m_nextHandle = 0x10000;
};

}  // namespace qora::sim
