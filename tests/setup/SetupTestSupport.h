#pragma once
// Helpers of the setup tests: files on the machine, the driver kit, scripted boxes,
// device state and running the real programs.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "shell/osinfo/OSInfo.h"
#include "tests/support/TempMachine.h"

namespace qora::setuptest {

// Writes a text file on the machine, creating its folders.
void writeText(const std::string& winPath, const std::string& text);
// A file of the repository's driver kit.
std::string kitText(const std::string& name);
// The kit's adapter INF and the driver file it copies, into a folder ("...\\").
void writeDriverKit(const std::string& dir);
// The build's program folder as the machine names it ("...\").
std::string binDir();
// Installs a scripted responder as the platform's user interaction.
ScriptedUserInteraction& scriptUi();
OSInfo detectOs();
// The device entry of the machine's state whose instance ID starts with prefix (null when none).
nlohmann::json device(test::TempMachine& m, const std::string& prefix);
std::vector<std::string> boxTexts(const ScriptedUserInteraction& ui);

struct RunResult {
    int exitCode = -1;
    std::string stderrText;
    std::string stdoutText;
};
// Runs a program of the build folder with arguments (shell words) on the current machine,
// headless, with extra environment assignments ("NAME=value").
RunResult runProgram(const std::string& program, const std::string& args, const std::vector<std::string>& env = {});

// A maker INF for Windows 2000 and later naming the given devices ("DEV_1001", ...).
std::string pnpInf(const std::vector<std::string>& devices);

}  // namespace qora::setuptest
