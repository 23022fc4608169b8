#pragma once
// Runs qoractl (beside the running test program) as a user or script would, on a machine
// in a given state folder; returns its output (stdout and stderr) and exit code.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace qora::test {

inline std::string runQoractl(const std::string& machine, const std::string& stateDir, const std::string& wireDir,
                              const std::string& args, int* exitCode = nullptr) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qoractl";
    const std::string cmd = "QORA_MACHINE=" + machine + " QORA_STATE_DIR=" + stateDir + " QORA_WIRE_DIR=" + wireDir +
                            " " + exe + " " + args + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int status = ::pclose(p);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace qora::test
