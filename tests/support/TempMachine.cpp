#include "tests/support/TempMachine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace qora::test {

namespace {
std::string makeTempDir(const char* tag) {
    // Memory-backed when available: every state save syncs to disk, which makes tests slow.
    const char* base = std::getenv("TMPDIR");
    std::string root = base && *base ? base : "";
    if (root.empty()) root = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = root + "/qora-" + tag + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
    return tmpl;
}

void remember(const char* name, std::string& value, bool& had) {
    const char* v = std::getenv(name);
    had = v != nullptr;
    if (v) value = v;
}

void restore(const char* name, const std::string& value, bool had) {
    if (had)
        ::setenv(name, value.c_str(), 1);
    else
        ::unsetenv(name);
}
}  // namespace

TempDir::TempDir() : m_path(makeTempDir("dir")) {}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

TempMachine::TempMachine(const std::string& profile) : m_profile(profile), m_dir(makeTempDir("machine")) {
    remember("QORA_MACHINE", m_oldMachine, m_hadMachine);
    remember("QORA_STATE_DIR", m_oldStateDir, m_hadStateDir);
    ::setenv("QORA_MACHINE", profile.c_str(), 1);
    ::setenv("QORA_STATE_DIR", m_dir.c_str(), 1);
    reopen();
}

void TempMachine::reopen() {
    setPlatform(nullptr);
    auto m = std::make_unique<sim::Machine>(m_profile, m_dir);
    m_machine = m.get();
    setPlatform(std::move(m));
}

TempMachine::~TempMachine() {
    setPlatform(nullptr);
    restore("QORA_MACHINE", m_oldMachine, m_hadMachine);
    restore("QORA_STATE_DIR", m_oldStateDir, m_hadStateDir);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

}  // namespace qora::test
