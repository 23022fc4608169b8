/*
 * Runs a service manager on top of the shared machine state's "services" array. Each service is a
 * JSON record found by case-insensitive name, and create, start, stop and delete change it inside
 * state->modify. Handles are only numbers mapped to Handle records in m_handles under m_mutex.
 * openManager gives a manager handle, and createService or openService with it gives a service
 * handle that holds a name. Start, control and delete look the service up again by that name each
 * time, so a handle can outlive its service. Failures return 0 or false and leave a code for
 * lastError.
 */
#include "sim/SimServices.h"

#include "sim/DeviceDrivers.h"
#include "sim/DeviceState.h"

namespace qora::sim {

namespace {

constexpr DWORD kInvalidServiceControl = 1052;
constexpr DWORD kInvalidName = 123;

// Each thread sees only the code of its own last call, so a failure on one thread does not change
// another thread's lastError.
thread_local DWORD t_lastError = 0;  // like the system's per-thread last error

// Returns the first case-insensitive match as a pointer into the array; it stays valid only until
// the array is changed.
json* findService(json& services, const std::string& name) {
    for (auto& s : services)
        if (iequals(text(s, "name"), name)) return &s;
    return nullptr;
}

// Removes only the first match. Pointers from findService into this array are not used after the
// erase.
void eraseService(json& services, const std::string& name) {
    for (auto it = services.begin(); it != services.end(); ++it)
        if (iequals(text(*it, "name"), name)) {
            services.erase(it);
            return;
        }
}

}  // namespace

SimServices::SimServices(MachineContext& ctx) : m_ctx(ctx) {}

// Returns false so callers can write "return fail(code)", or "return fail(code), 0" where a handle
// is expected.
bool SimServices::fail(DWORD code) const {
    t_lastError = code;
    return false;
}

DWORD SimServices::lastError() const {
    return t_lastError;
}

// Ids start at 1 and only grow, so 0 is never a live handle and works as the failure value; a
// success also clears the last error.
ScHandle SimServices::newHandle(Handle h) {
    std::lock_guard lock(m_mutex);
    ScHandle id = m_next++;
    m_handles[id] = std::move(h);
    t_lastError = err::Success;
    return id;
}

bool SimServices::isManager(ScHandle h) const {
    std::lock_guard lock(m_mutex);
    auto it = m_handles.find(h);
    if (it == m_handles.end() || !it->second.manager) return fail(err::InvalidHandle);
    return true;
}

// The name is copied out under m_mutex, so the state calls that follow do not hold this lock.
bool SimServices::serviceOf(ScHandle h, std::string& name) const {
    std::lock_guard lock(m_mutex);
    auto it = m_handles.find(h);
    if (it == m_handles.end() || it->second.manager) return fail(err::InvalidHandle);
    name = it->second.service;
    return true;
}

ScHandle SimServices::openManager() {
    return newHandle(Handle{true, {}});
}

ScHandle SimServices::createService(ScHandle manager, const std::string& name, const std::string& displayName,
                                    DWORD type, DWORD start, DWORD errorControl, const std::string& imagePath) {
    if (!isManager(manager)) return 0;
    // Any name with a slash or backslash, such as "a\\b", is refused before the state is touched.
    if (name.empty() || name.find_first_of("\\/") != std::string::npos) return fail(kInvalidName), 0;
    DWORD error = err::Success;
    std::string storedName = name;
    m_ctx.state->modify([&](json& s) {
        ensureDeviceSections(m_ctx, s);
        json& services = s["services"];
        if (json* existing = findService(services, name)) {
            // Matching ignores case, so "Foo" collides with an existing "foo". A record still
            // marked deleted (running, waiting for its stop) blocks re-creation with a different
            // code.
            error = existing->value("deleted", false) ? err::ServiceMarkedForDelete : err::ServiceExists;
            return false;
        }
        services.push_back({{"name", name},
                            {"displayName", displayName.empty() ? name : displayName},
                            {"type", type},
                            {"start", start},
                            {"errorControl", errorControl},
                            {"imagePath", imagePath},
                            {"running", false}});
        return true;
    });
    // The handle keeps the caller's spelling of the name, which works because every later lookup
    // ignores case.
    if (error) return fail(error), 0;
    return newHandle(Handle{false, storedName});
}

ScHandle SimServices::openService(ScHandle manager, const std::string& name) {
    if (!isManager(manager)) return 0;
    bool found = false;
    m_ctx.state->read([&](const json& s) {
        // The section is held in a local json, so findService can take it through a non-const
        // reference inside this const read.
        json services = servicesSection(m_ctx, s);
        found = findService(services, name) != nullptr;
    });
    if (!found) return fail(err::ServiceDoesNotExist), 0;
    return newHandle(Handle{false, name});
}

std::string SimServices::imageFile(const std::string& imagePath) const {
    std::string p = imagePath;
    // A quoted path keeps only the text inside the quotes, which drops any arguments; with no
    // closing quote, everything after the opening quote is kept.
    if (p.size() >= 2 && p.front() == '"') {
        auto close = p.find('"', 1);
        p = p.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    if (istartsWith(p, "\\??\\")) p = p.substr(4);
    if (istartsWith(p, "\\SystemRoot\\")) return windowsDir(m_ctx) + p.substr(11);
    if (istartsWith(p, "%SystemRoot%\\")) return windowsDir(m_ctx) + p.substr(12);
    if (p.size() >= 2 && p[1] == ':') return p;
    if (!p.empty() && p.front() == '\\') return p;  // already rooted on the current drive
    return windowsDir(m_ctx) + "\\" + p;            // driver paths are relative to the Windows directory
}

bool SimServices::startService(ScHandle service) {
    std::string name;
    if (!serviceOf(service, name)) return false;
    // The image check touches files, so it runs before the state lock.
    std::string imagePath;
    DWORD type = 0;
    bool known = false;
    m_ctx.state->read([&](const json& s) {
        json services = servicesSection(m_ctx, s);
        if (const json* e = findService(services, name)) {
            known = true;
            imagePath = text(*e, "imagePath");
            type = static_cast<DWORD>(num(e->value("type", json(0))));
        }
    });
    if (!known) return fail(err::ServiceDoesNotExist);
    // Only the kernel-driver type bit needs the image on disk. With no file system in the context,
    // such a driver always fails with FileNotFound.
    if ((type & svc::KernelDriver) && !(m_ctx.files && m_ctx.files->exists(imageFile(imagePath))))
        return fail(err::FileNotFound);

    DWORD error = err::Success;
    m_ctx.state->modify([&](json& s) {
        ensureDeviceSections(m_ctx, s);
        json* e = findService(s["services"], name);
        // The record is checked again because a delete or a start may have happened between the
        // read above and this modify.
        if (!e) return error = err::ServiceDoesNotExist, false;
        if (e->value("deleted", false)) return error = err::ServiceMarkedForDelete, false;
        if (e->value("running", false)) return error = err::ServiceAlreadyRunning, false;
        (*e)["running"] = true;
        return true;
    });
    if (error) return fail(error);
    t_lastError = err::Success;
    return true;
}

bool SimServices::controlService(ScHandle service, DWORD control, DWORD* currentState) {
    std::string name;
    if (!serviceOf(service, name)) return false;
    if (control != svc::ControlStop) return fail(kInvalidServiceControl);
    DWORD error = err::Success;
    m_ctx.state->modify([&](json& s) {
        ensureDeviceSections(m_ctx, s);
        json& services = s["services"];
        json* e = findService(services, name);
        if (!e) return error = err::ServiceDoesNotExist, false;
        // A deleted mark is set only on a running record, so it passes this check, and the stop
        // below then removes the record.
        if (!e->value("running", false)) return error = err::ServiceNotActive, false;
        if (e->value("deleted", false))
            eraseService(services, name);  // deletion waited for the stop
        else
            (*e)["running"] = false;
        return true;
    });
    // The caller's state is set to stopped even when the call fails.
    if (currentState) *currentState = svc::StateStopped;
    if (error) return fail(error);
    t_lastError = err::Success;
    return true;
}

bool SimServices::deleteService(ScHandle service) {
    std::string name;
    if (!serviceOf(service, name)) return false;
    DWORD error = err::Success;
    m_ctx.state->modify([&](json& s) {
        ensureDeviceSections(m_ctx, s);
        json& services = s["services"];
        json* e = findService(services, name);
        if (!e) return error = err::ServiceDoesNotExist, false;
        if (e->value("deleted", false)) return error = err::ServiceMarkedForDelete, false;
        if (e->value("running", false))
            (*e)["deleted"] = true;  // a running service goes when it stops
        else
            eraseService(services, name);
        return true;
    });
    if (error) return fail(error);
    t_lastError = err::Success;
    return true;
}

bool SimServices::closeHandle(ScHandle handle) {
    std::lock_guard lock(m_mutex);
    if (m_handles.erase(handle) == 0) return fail(err::InvalidHandle);
    t_lastError = err::Success;
    return true;
}

}  // namespace qora::sim
