#include "tools/qoractl/ProgramModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>

namespace qoractl {

namespace {

// The folder of the running program, where the modules are built and installed.
std::string programFolder() {
    std::array<char, 4096> buf{};
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    const std::string path(buf.data(), static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void* moduleEntry(const char* module, const char* entry, std::string& error) {
    const std::string path = programFolder() + "/" + module;
    // Kept once loaded: what a module brings (a toolkit, server threads) is not made to unload.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // The loader's reason names the path it tried.
        const char* why = ::dlerror();
        error = std::string("cannot load ") + module + ": " + (why ? why : path + ": unknown reason");
        return nullptr;
    }
    void* found = ::dlsym(handle, entry);
    if (!found) error = path + " has no " + entry;
    return found;
}

}  // namespace qoractl
