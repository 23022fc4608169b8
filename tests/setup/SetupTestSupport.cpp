/*
 * Implements the setup-test helpers on the current platform(), so they act on whichever temporary
 * machine is active. Files are written through the platform's file interface using machine paths,
 * while kit files are read from the source tree on the host. Device entries are looked up in the
 * machine's JSON state, and programs are run through the shell with stdout and stderr redirected
 * to files that are read back.
 */
#include "SetupTestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/hwscn/HwscnDriver.h"

namespace qora::setuptest {

namespace {
// Every test process can probe the bus, as the programs can.
const bool g_hwscnInstalled = (sim::installHwscn(), true);
}  // namespace

void writeText(const std::string& winPath, const std::string& text) {
    // The search for backslashes starts at index 3, past "C:\", so the drive root is never
    // created; every folder prefix is created, and the file name never is.
    IFiles& f = platform().files();
    // Create each folder on the way.
    for (auto pos = winPath.find('\\', 3); pos != std::string::npos; pos = winPath.find('\\', pos + 1))
        f.createDirectory(winPath.substr(0, pos));
    // Bytes are written as given, with no encoding conversion, so UTF-16 text arrives unchanged.
    f.writeFile(winPath, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string kitText(const std::string& name) {
    // A missing kit file yields an empty string rather than an error.
    std::ifstream in(std::string(QORA_SOURCE_DIR) + "/kit/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeDriverKit(const std::string& dir) {
    for (const char* name : {"qoranic.inf", "qoranic.sys"}) writeText(dir + name, kitText(name));
}

std::string binDir() {
    return platform().files().fromHost(QORA_BIN_DIR) + "\\";
}

ScriptedUserInteraction& scriptUi() {
    auto ui = std::make_unique<ScriptedUserInteraction>();
    auto* raw = ui.get();
    // The platform takes ownership; the returned reference stays valid only while this responder
    // remains installed.
    platform().setUi(std::move(ui));
    return *raw;
}

OSInfo detectOs() {
    OSInfo os;
    os.detect(platform().system(), platform().registry());
    return os;
}

// The prefix match is case-sensitive and the last matching entry wins; the result is null when
// there is no match or no devices key.
nlohmann::json device(test::TempMachine& m, const std::string& prefix) {
    nlohmann::json found;
    m.context().state->read([&](const nlohmann::json& s) {
        if (!s.contains("devices")) return;
        for (const auto& d : s["devices"])
            if (d.value("instanceId", "").rfind(prefix, 0) == 0) found = d;
    });
    return found;
}

std::vector<std::string> boxTexts(const ScriptedUserInteraction& ui) {
    std::vector<std::string> out;
    for (const auto& b : ui.boxes) out.push_back(b.text);
    return out;
}

// Output goes to files named after the program in QORA_STATE_DIR, or /tmp when it is unset; args
// are appended unquoted, so the shell splits them into words.
RunResult runProgram(const std::string& program, const std::string& args, const std::vector<std::string>& env) {
    std::string errFile =
        std::string(std::getenv("QORA_STATE_DIR") ? std::getenv("QORA_STATE_DIR") : "/tmp") + "/" + program + ".stderr";
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY";
    for (const auto& e : env) cmd += " '" + e + "'";
    // Removing the seven characters of ".stderr" gives the matching stdout file name.
    std::string outFile = errFile.substr(0, errFile.size() - 7) + ".stdout";
    cmd += " '" + std::string(QORA_BIN_DIR) + "/" + program + "' " + args + " 2>'" + errFile + "' >'" + outFile + "'";
    int status = std::system(cmd.c_str());
    RunResult r;
    // -1 when the shell did not exit normally, for example when killed by a signal.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    r.stderrText = ss.str();
    std::ifstream out(outFile);
    std::stringstream os;
    os << out.rdbuf();
    r.stdoutText = os.str();
    return r;
}

std::string pnpInf(const std::vector<std::string>& devices) {
    std::string s =
        "[Version]\nSignature = \"$Windows NT$\"\nClass = Net\n"
        "ClassGUID = {4d36e972-e325-11ce-bfc1-08002be10318}\n\n[Manufacturer]\n%Maker% = MANUF\n\n[MANUF]\n";
    // Each requested device becomes one maker line with the maker's vendor prefix.
    for (const auto& d : devices) s += "%Desc% = Inst.ndi, PCI\\VEN_1F3D&" + d + "\n";
    s += "\n[Inst.ndi]\nBusType = 5\n\n[Strings]\nDesc = \"Adapter\"\nMaker = \"Travent\"\n";
    return s;
}

}  // namespace qora::setuptest
