#pragma once
// Starting our own programs as child processes. Command lines and paths are Windows-style;
// "X.EXE" resolves to the host executable "X" in the same folder (case-insensitively).
// Children inherit the environment, so they run on the same machine.

#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace qora {

using ProcessHandle = std::intptr_t;
constexpr ProcessHandle InvalidProcess = -1;

class IProcesses {
public:
    virtual ~IProcesses() = default;
    // The first word of commandLine (quoted or up to the first blank) is the program;
    // the rest is passed as argument words split at blanks (quotes respected).
    // workingDir empty = inherit. InvalidProcess and lastError() on failure.
    virtual ProcessHandle createProcess(const std::string& commandLine, const std::string& workingDir) = 0;
    // Waits (platform milliseconds, Infinite allowed): WaitObject0 or WaitTimeout.
    virtual DWORD wait(ProcessHandle p, DWORD timeoutMs) = 0;
    virtual bool exitCode(ProcessHandle p, DWORD* code) = 0;  // 259 (STILL_ACTIVE) while running
    virtual bool closeHandle(ProcessHandle p) = 0;
    // Starts a program by name (searched beside the running program first); > 31 on success.
    virtual DWORD winExec(const std::string& commandLine, int show) = 0;
    virtual DWORD lastError() const = 0;
};

// The host implementation (fork/exec), shared by every platform.
IProcesses& hostProcesses();

// The host folder of the running program's file; empty when it cannot be read.
std::string runningProgramDir();

}  // namespace qora
