#pragma once
// The binding to the two cable-diagnostics libraries. They are loaded once per process by
// name when the first user takes a reference and freed when the last one lets go. Every
// call looks its entry point up under the decorated name ("_VeriPHY_Init@4"); when the
// library is not loaded or the name is missing nothing is called and the raw result is 0,
// but the result says it was not called, so a missing function never passes for success.

#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/Modules.h"

namespace qora::cable {

enum class Library { Smi, VeriPhy };

const char* libraryName(Library lib);

// Bytes a 32-bit caller pushes for the arguments: pointers and small integers take 4,
// doubles and 64-bit integers 8.
template <class... A>
constexpr unsigned argumentBytes() {
    return (0u + ... + ((std::is_pointer_v<A> || sizeof(A) <= 4) ? 4u : 8u));
}

// "_" + name + "@" + bytes.
std::string decoratedName(const std::string& name, unsigned argBytes);

struct CallResult {
    bool called = false;
    std::uint32_t raw = 0;
    // The 16-bit status in the low half; 0 = success.
    std::uint16_t status() const { return static_cast<std::uint16_t>(raw & 0xFFFF); }
    bool ok() const { return called && status() == 0; }
};

class CableLibraries {
public:
    // modules: the loader to use; nullptr means the platform's at the time of loading.
    explicit CableLibraries(IModules* modules = nullptr) : m_modules(modules) {}
    CableLibraries(const CableLibraries&) = delete;
    CableLibraries& operator=(const CableLibraries&) = delete;

    // The process-wide binding the pages share.
    static CableLibraries& process();

    void acquire();
    void release();
    int users() const;
    bool loaded(Library lib) const;

    // The entry point, or nullptr when its library is not loaded or lacks the name.
    void* entry(Library lib, const std::string& decorated) const;

    template <class... A>
    CallResult call(Library lib, const char* name, A... args) const {
        void* p = entry(lib, decoratedName(name, argumentBytes<A...>()));
        if (!p) return {};
        using Fn = std::int32_t (*)(A...);
        return {true, static_cast<std::uint32_t>(reinterpret_cast<Fn>(p)(args...))};
    }

private:
    IModules& modules() const;

    IModules* m_modules;
    mutable std::mutex m_mutex;  // guards the members below
    int m_users = 0;
    ModuleHandle m_smi = 0;
    ModuleHandle m_veri = 0;
};

// A page's reference on a binding for the page's lifetime.
class CableLibraryRef {
public:
    explicit CableLibraryRef(CableLibraries& libraries = CableLibraries::process()) : m_libs(libraries) {
        m_libs.acquire();
    }
    ~CableLibraryRef() { m_libs.release(); }
    CableLibraryRef(const CableLibraryRef&) = delete;
    CableLibraryRef& operator=(const CableLibraryRef&) = delete;
    CableLibraries& libraries() const { return m_libs; }

private:
    CableLibraries& m_libs;
};

}  // namespace qora::cable
