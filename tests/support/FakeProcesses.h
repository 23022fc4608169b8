#pragma once
// A process table that starts nothing: it records each command line a program would run
// (with its show flag) and answers with `result` (above 31 means started).

#include <string>
#include <utility>
#include <vector>

#include "platform/Processes.h"

namespace qora::test {

struct FakeProcesses : IProcesses {
    std::vector<std::pair<std::string, int>> started;
    DWORD result = 33;
    ProcessHandle createProcess(const std::string&, const std::string&) override { return InvalidProcess; }
    DWORD wait(ProcessHandle, DWORD) override { return 0; }
    bool exitCode(ProcessHandle, DWORD*) override { return false; }
    bool closeHandle(ProcessHandle) override { return true; }
    DWORD winExec(const std::string& commandLine, int show) override {
        started.emplace_back(commandLine, show);
        return result;
    }
    DWORD lastError() const override { return 0; }
};

}  // namespace qora::test
