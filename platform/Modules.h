#pragma once
// Run-time modules: load by name, look up an entry point by name, free.
// Handles below 32 mean "not loaded", as callers test.

#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace qora {

using ModuleHandle = std::uintptr_t;

class IModules {
public:
    virtual ~IModules() = default;
    // Name as the system passes it ("SETUPAPI.DLL", "QORATK32.DLL"), case-insensitive.
    // Built-in system modules exist as the machine profile says; our own stand-ins
    // are shared libraries found beside the program. Reference-counted.
    virtual ModuleHandle load(const std::string& name) = 0;
    // Entry point by name (decorated names such as "_Foo@8" allowed). nullptr when absent.
    // For built-in system modules the pointer is only a presence token: the call itself
    // goes through the matching platform interface.
    virtual void* getProc(ModuleHandle module, const std::string& name) = 0;
    virtual bool free(ModuleHandle module) = 0;
    virtual int refCount(const std::string& name) const = 0;
};

}  // namespace qora
