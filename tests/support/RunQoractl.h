#pragma once
// Runs qoractl (beside the running test program) as a user or script would, on a machine
// in a given state folder; returns its output (stdout and stderr) and exit code.

#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"

namespace qora::test {

inline std::string runQoractl(const std::string& machine, const std::string& stateDir, const std::string& wireDir,
                              const std::string& args, int* exitCode = nullptr) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qoractl";
    return runCommand("QORA_MACHINE=" + machine + " QORA_STATE_DIR=" + stateDir + " QORA_WIRE_DIR=" + wireDir + " " +
                          exe + " " + args,
                      exitCode);
}

// The same, keeping only what qoractl writes to standard output (for output a test parses).
inline std::string runQoractlStdout(const std::string& machine, const std::string& stateDir, const std::string& wireDir,
                                    const std::string& args, int* exitCode = nullptr) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qoractl";
    return runCommand("{ QORA_MACHINE=" + machine + " QORA_STATE_DIR=" + stateDir + " QORA_WIRE_DIR=" + wireDir + " " +
                          exe + " " + args + " 2>/dev/null; }",
                      exitCode);
}

}  // namespace qora::test
