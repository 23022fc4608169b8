/*
 * Starts test helpers in other processes and collects their results. runInChild forks and runs a
 * callable with the platform slot cleared. startEcho and startPeerEcho spawn the qorapkt_echo
 * program beside the test binary with a tailored environment, and waitForFile polls for the ready
 * file that program creates. runCommand captures a shell command's combined output, and every
 * abnormal end is reported as -1.
 */
#include "tests/support/ChildProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/ShippedProfiles.h"

extern char** environ;

namespace qora::test {

int runInChild(const std::function<int()>& body) {
    // Flushes all stdio streams before forking, so output still buffered in the parent is not
    // written a second time by the child.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int code = 125;
        try {
            // The parent's machine object belongs to the parent: leave it alone and start
            // from the environment like a fresh program.
            setPlatform(nullptr);
            code = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            code = 126;
        } catch (...) {
            code = 126;
        }
        // _exit runs no atexit handlers or static destructors and does not flush stdio, so the
        // streams are flushed here by hand.
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    // Retries waitpid until it hands back the child's status, for instance after a signal
    // interrupted the wait.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) {
        int c = WEXITSTATUS(status);
        // 126 is the child's code for a thrown exception and maps to -1; a body that itself
        // returns 126 is reported as -1 too, and a child killed by a signal also gives -1.
        return c == 126 ? -1 : c;
    }
    return -1;
}

pid_t startEcho(const std::string& service, const std::string& readyFile, long count, int seconds,
                const std::string& machine, const std::string& stateDir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // An inherited QORA_MACHINE or QORA_STATE_DIR is dropped only when a replacement is given,
        // so an empty argument keeps this process's value; replacements are appended after the
        // copied entries.
        const bool replaced = (!machine.empty() && !std::strncmp(*e, "QORA_MACHINE=", 13)) ||
                              (!stateDir.empty() && !std::strncmp(*e, "QORA_STATE_DIR=", 15));
        if (!replaced) env.push_back(*e);
    }
    if (!machine.empty()) env.push_back("QORA_MACHINE=" + machine);
    if (!stateDir.empty()) env.push_back("QORA_STATE_DIR=" + stateDir);
    std::vector<char*> envp;
    // envp points into the strings owned by env, which stay alive until posix_spawn has returned.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    // The folder of the running executable is found through /proc/self/exe, so qorapkt_echo must
    // sit beside the test program.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/qorapkt_echo";
    std::vector<std::string> args = {exe, service, readyFile, std::to_string(count), std::to_string(seconds)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

std::string runCommand(const std::string& commandLine, int* exitCode) {
    std::string out;
    FILE* p = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!p) {
        if (exitCode) *exitCode = -1;
        return out;
    }
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = ::pclose(p);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

pid_t startPeerEcho(const std::string& stateDir, const std::string& readyFile, long count, int seconds) {
    return startEcho(kPeerGigabit, readyFile, count, seconds, "peer", stateDir);
}

bool waitForFile(const std::string& path, int ms) {
    // Polls every 10 ms for ms/10 rounds, then checks once more: with ms = 25 that is two sleeps
    // and three checks, and with ms below 10 a single check without waiting.
    for (int i = 0; i < ms / 10; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(path);
}

}  // namespace qora::test
