/*
 * Loads modules by normalized name, counting references per name and giving each loaded entry its
 * own handle. The profile's module list, read once at construction, decides which names are built
 * in. For built-in names nothing is opened, and getProc returns per-name token addresses, limited
 * to the listed exports when a list is given. Any other name must be a shared library beside the
 * program, opened with dlopen. free and the destructor close those libraries.
 */
#include "sim/SimModules.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/Types.h"

namespace qora::sim {

SimModules::SimModules(MachineContext& ctx) : m_programDir(ctx.programDir) {
    auto it = ctx.profile.find("modules");
    if (it == ctx.profile.end() || !it->is_array()) return;
    // A string entry allows every export. An object entry with a string name allows only its
    // exports array when one is present. A later entry for the same name replaces an earlier one.
    for (const auto& m : *it) {
        if (m.is_string()) {
            m_builtins[normalize(m.get<std::string>())] = std::nullopt;
        } else if (m.is_object() && m.contains("name") && m["name"].is_string()) {
            std::optional<std::set<std::string>> exports;
            if (auto e = m.find("exports"); e != m.end() && e->is_array()) {
                exports.emplace();
                for (const auto& x : *e)
                    if (x.is_string()) exports->insert(x.get<std::string>());
            }
            m_builtins[normalize(m["name"].get<std::string>())] = exports;
        }
    }
}

SimModules::~SimModules() {
    for (auto& [k, m] : m_loaded)
        if (m.dl) ::dlclose(m.dl);
}

// Example: C:\Windows\System32\iphlpapi gives IPHLPAPI.DLL, while a name that already has a dot
// keeps its extension.
std::string SimModules::normalize(const std::string& name) {
    std::string n = name;
    auto cut = n.find_last_of("\\/");
    if (cut != std::string::npos) n = n.substr(cut + 1);
    n = toUpper(n);
    if (n.find('.') == std::string::npos) n += ".DLL";
    return n;
}

bool SimModules::hasBuiltin(const std::string& name) const {
    return m_builtins.count(normalize(name)) != 0;
}

ModuleHandle SimModules::load(const std::string& name) {
    if (name.empty()) return 0;
    const std::string key = normalize(name);
    std::lock_guard lock(m_mutex);
    // A second load of the same normalized name, however it is spelled, only raises the count and
    // returns the first handle.
    if (auto it = m_loaded.find(key); it != m_loaded.end()) {
        ++it->second.refs;
        return it->second.handle;
    }
    Module m;
    m.key = key;
    if (auto b = m_builtins.find(key); b != m_builtins.end()) {
        m.builtin = true;
        m.exports = b->second;
    } else {
        // Stand-in: lib<BASE>.so beside the program; the base's spelling varies, so
        // try it as given, upper-case and lower-case.
        std::string base = name;
        auto cut = base.find_last_of("\\/");
        if (cut != std::string::npos) base = base.substr(cut + 1);
        // Example: Net.dll tries libNet.so, libNET.so and libnet.so in that order. If none opens,
        // nothing is recorded and 0 is returned.
        if (auto dot = base.rfind('.'); dot != std::string::npos) base = base.substr(0, dot);
        for (const std::string& variant : {base, toUpper(base), toLower(base)}) {
            std::string path = m_programDir + "/lib" + variant + ".so";
            std::error_code ec;
            if (!std::filesystem::exists(path, ec)) continue;
            m.dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (m.dl) break;
        }
        if (!m.dl) return 0;
    }
    m.refs = 1;
    // Handles start at 0x10000 and step by 0x1000 for each new entry.
    m.handle = m_nextHandle;
    m_nextHandle += 0x1000;
    ModuleHandle h = m.handle;
    m_loaded.emplace(key, std::move(m));
    return h;
}

void* SimModules::getProc(ModuleHandle module, const std::string& name) {
    std::lock_guard lock(m_mutex);
    for (auto& [k, m] : m_loaded) {
        if (m.handle != module) continue;
        if (m.dl) {
            void* p = ::dlsym(m.dl, name.c_str());
            if (!p && !name.empty() && name[0] == '_') {
                // Decorated "_Foo@8" is exported as "Foo".
                std::string plain = name.substr(1);
                if (auto at = plain.find('@'); at != std::string::npos) plain = plain.substr(0, at);
                p = ::dlsym(m.dl, plain.c_str());
            }
            return p;
        }
        // Tokens are plain strings such as IPHLPAPI.DLL!GetAdaptersInfo kept in a deque. Its
        // push_back leaves earlier elements in place, so the same module and name give back the
        // same address each time.
        if (m.exports && !m.exports->count(name)) return nullptr;
        for (auto& t : m_tokens)
            if (t == k + "!" + name) return t.data();
        m_tokens.push_back(k + "!" + name);
        return m_tokens.back().data();
    }
    return nullptr;
}

bool SimModules::free(ModuleHandle module) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_loaded.begin(); it != m_loaded.end(); ++it) {
        if (it->second.handle != module) continue;
        // At zero the library, if any, is closed and the entry removed, so a later load opens it
        // again under a new handle.
        if (--it->second.refs <= 0) {
            if (it->second.dl) ::dlclose(it->second.dl);
            m_loaded.erase(it);
        }
        return true;
    }
    return false;
}

int SimModules::refCount(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    auto it = m_loaded.find(normalize(name));
    return it == m_loaded.end() ? 0 : it->second.refs;
}

}  // namespace qora::sim
