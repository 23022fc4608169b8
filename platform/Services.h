#pragma once
// Service manager. Handles are small positive integers; 0 = failure (see lastError()).

#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace qora {

using ScHandle = std::uintptr_t;

namespace svc {
constexpr DWORD KernelDriver = 0x1;
constexpr DWORD Win32OwnProcess = 0x10;
constexpr DWORD DemandStart = 0x3;
constexpr DWORD ErrorNormal = 0x1;
constexpr DWORD ControlStop = 0x1;
constexpr DWORD StateStopped = 1;
constexpr DWORD StateRunning = 4;
}  // namespace svc

class IServiceManager {
public:
    virtual ~IServiceManager() = default;
    virtual ScHandle openManager() = 0;
    virtual ScHandle createService(ScHandle manager, const std::string& name, const std::string& displayName,
                                   DWORD type, DWORD start, DWORD errorControl,
                                   const std::string& imagePath) = 0;  // err::ServiceExists when present
    virtual ScHandle openService(ScHandle manager, const std::string& name) = 0;
    // Starting a kernel driver loads the driver named by its image file (which must exist);
    // err::ServiceAlreadyRunning when running.
    virtual bool startService(ScHandle service) = 0;
    virtual bool controlService(ScHandle service, DWORD control, DWORD* currentState) = 0;
    virtual bool deleteService(ScHandle service) = 0;
    virtual bool closeHandle(ScHandle handle) = 0;
    virtual DWORD lastError() const = 0;
};

}  // namespace qora
