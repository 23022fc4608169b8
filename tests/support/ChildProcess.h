#pragma once
// Runs a piece of a test in a real child process (fork), so cross-process behaviour is
// exercised: the child starts without the parent's platform and opens the machine from
// the environment like any program would.

#include <functional>

namespace qora::test {

// Runs body in a forked child; returns its exit code (body's result), or -1 when it
// crashed or threw. The child never returns into the test framework.
int runInChild(const std::function<int()>& body);

}  // namespace qora::test
