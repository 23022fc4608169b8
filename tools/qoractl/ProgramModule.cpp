#include "tools/qoractl/ProgramModule.h"

#include <dlfcn.h>

#include "platform/Processes.h"

namespace qoractl {

void* moduleEntry(const char* module, const char* entry, std::string& error) {
    // Beside the running program, where the modules are built and installed.
    std::string folder = qora::runningProgramDir();
    if (folder.empty()) folder = ".";
    const std::string path = folder + "/" + module;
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
