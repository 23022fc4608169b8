/*
 * Loads both diagnostics libraries on the first acquire and frees them on the matching last
 * release, all under one mutex. loaded and entry treat a handle below 32 as absent, so a failed
 * load only disables lookups.
 */
#include "cable/CableLibraries.h"

#include "cable/CableLog.h"
#include "platform/Platform.h"

namespace qora::cable {

namespace {
// Handles below this value count as "not loaded".
constexpr ModuleHandle kFirstValidHandle = 32;
}  // namespace

const char* libraryName(Library lib) {
    return lib == Library::Smi ? "SMIRW.dll" : "VeriPHYAPI_8201.dll";
}

// decoratedName("VeriPHY_Init", 4) gives "_VeriPHY_Init@4".
std::string decoratedName(const std::string& name, unsigned argBytes) {
    return "_" + name + "@" + std::to_string(argBytes);
}

CableLibraries& CableLibraries::process() {
    static CableLibraries instance;
    return instance;
}

IModules& CableLibraries::modules() const {
    return m_modules ? *m_modules : platform().modules();
}

void CableLibraries::acquire() {
    std::lock_guard lock(m_mutex);
    // Only the first user loads the libraries; later acquires just count.
    if (m_users++ > 0) return;
    m_smi = modules().load(libraryName(Library::Smi));
    m_veri = modules().load(libraryName(Library::VeriPhy));
    // The pages say which analyses are unavailable; the trace says why.
    for (Library lib : {Library::Smi, Library::VeriPhy})
        if ((lib == Library::Smi ? m_smi : m_veri) < kFirstValidHandle)
            kCableLog.write(std::string(libraryName(lib)) + " not loaded: its analyses are unavailable");
}

void CableLibraries::release() {
    std::lock_guard lock(m_mutex);
    // A release with no users is ignored, so the count never goes negative; only the release that
    // brings it to zero frees the libraries.
    if (m_users == 0 || --m_users > 0) return;
    // Handles are reset to 0 after freeing, so loaded() reports false until the next first
    // acquire.
    for (ModuleHandle* h : {&m_veri, &m_smi}) {
        if (*h >= kFirstValidHandle) modules().free(*h);
        *h = 0;
    }
}

int CableLibraries::users() const {
    std::lock_guard lock(m_mutex);
    return m_users;
}

bool CableLibraries::loaded(Library lib) const {
    std::lock_guard lock(m_mutex);
    return (lib == Library::Smi ? m_smi : m_veri) >= kFirstValidHandle;
}

void* CableLibraries::entry(Library lib, const std::string& decorated) const {
    std::lock_guard lock(m_mutex);
    const ModuleHandle h = lib == Library::Smi ? m_smi : m_veri;
    if (h < kFirstValidHandle) return nullptr;
    return modules().getProc(h, decorated);
}

}  // namespace qora::cable
