#pragma once
// Runs a piece of a test in a real child process (fork), so cross-process behaviour is
// exercised: the child starts without the parent's platform and opens the machine from
// the environment like any program would.

#include <sys/types.h>

#include <functional>
#include <string>

namespace qora::test {

// Runs body in a forked child; returns its exit code (body's result), or -1 when it
// crashed or threw. The child never returns into the test framework.
int runInChild(const std::function<int()>& body);

// Starts qorapkt_echo (beside the running program): it answers `count` test frames on the
// adapter `service`, or stops after `seconds` without one, and creates readyFile once it
// listens. It runs on the machine and state folder given, or (empty) on those this process's
// environment names. Returns its pid, or -1.
pid_t startEcho(const std::string& service, const std::string& readyFile, long count, int seconds,
                const std::string& machine = {}, const std::string& stateDir = {});
// The same on the peer machine's gigabit adapter, with the given state folder.
pid_t startPeerEcho(const std::string& stateDir, const std::string& readyFile, long count, int seconds);
// Runs a shell command line and returns what it wrote (stdout and stderr, in order); sets
// exitCode to its exit code (-1 when it did not exit normally).
std::string runCommand(const std::string& commandLine, int* exitCode = nullptr);

// Waits up to ms for a file to appear.
bool waitForFile(const std::string& path, int ms);

}  // namespace qora::test
