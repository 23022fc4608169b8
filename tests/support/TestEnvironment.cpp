/*
 * Routes every environment change of the fixtures through one replaceable pair of setter
 * functions, and gives each GoogleTest program a private home and a per-test reset. runAllTests
 * creates an IsolatedHome before parsing flags, then registers CleanSlate. At each test's start
 * CleanSlate snapshots the environment and whether a platform is installed, and at its end puts
 * both back. IsolatedHome and ScopedEnv write through setEnv, so they use whatever setters
 * installEnvSetters put in place.
 */
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/Platform.h"
#include "shell/osinfo/OSInfo.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace qora::test {

namespace {
// The default setters call setenv with overwrite on and unsetenv, until installEnvSetters replaces
// them.
EnvSetters g_envSetters{[](const char* name, const char* value) { ::setenv(name, value, 1); },
                        [](const char* name) { ::unsetenv(name); }};
}  // namespace

void setEnv(const char* name, const std::string& value) {
    g_envSetters.set(name, value.c_str());
}

void unsetEnv(const char* name) {
    g_envSetters.unset(name);
}

void installEnvSetters(EnvSetters setters) {
    g_envSetters = setters;
}

namespace {

// Each row pairs a variable with a suffix under the home root: HOME is the root itself, and
// XDG_CONFIG_HOME becomes "<root>/.config".
constexpr const char* kHomeVariables[][2] = {
    {"HOME", ""},
    {"XDG_CONFIG_HOME", "/.config"},
    {"XDG_DATA_HOME", "/.local/share"},
    {"XDG_STATE_HOME", "/.local/state"},
    {"XDG_CACHE_HOME", "/.cache"},
    {"XDG_RUNTIME_DIR", "/run"},
};

std::map<std::string, std::string> environmentNow() {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Entries without '=' are skipped; for a repeated name, emplace keeps the first value.
        if (eq) vars.emplace(std::string(*e, eq - *e), eq + 1);
    }
    return vars;
}

class CleanSlate : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        m_env = environmentNow();
        m_hadPlatform = currentPlatform() != nullptr;
    }
    void OnTestEnd(const testing::TestInfo&) override {
        // A platform is dropped only when the test installed one where none existed before, so one
        // set up outside the test survives.
        if (!m_hadPlatform && currentPlatform()) setPlatform(nullptr);
        resetOsInfo();
        const auto now = environmentNow();
        // Removes variables the test added, then sets back each one it changed or removed,
        // comparing against the snapshot.
        for (const auto& [name, value] : now)
            if (!m_env.count(name)) unsetEnv(name.c_str());
        for (const auto& [name, value] : m_env) {
            auto it = now.find(name);
            if (it == now.end() || it->second != value) setEnv(name.c_str(), value);
        }
    }
    std::map<std::string, std::string> m_env;
    bool m_hadPlatform = false;
};

}  // namespace

IsolatedHome::IsolatedHome() : m_root(makeTempDir("home")) {
    for (const auto& [name, sub] : kHomeVariables) {
        const std::string dir = m_root + sub;
        std::filesystem::create_directories(dir);
        // Each folder is limited to its owner, the mode XDG_RUNTIME_DIR needs.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        setEnv(name, dir);
    }
}

IsolatedHome::~IsolatedHome() {
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // m_name keeps the caller's pointer, not a copy, so the name must outlive the object.
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    setEnv(name, value);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        setEnv(m_name, m_old);
    else
        unsetEnv(m_name);
}

void installTestListeners() {
    // GoogleTest takes ownership of the appended listener.
    testing::UnitTest::GetInstance()->listeners().Append(new CleanSlate);
}

int runAllTests(int argc, char** argv) {
    // The home is made before InitGoogleTest and outlives RUN_ALL_TESTS, so every test and child
    // process runs inside it.
    IsolatedHome home;
    testing::InitGoogleTest(&argc, argv);
    installTestListeners();
    return RUN_ALL_TESTS();
}

}  // namespace qora::test
