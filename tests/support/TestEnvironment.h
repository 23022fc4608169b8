#pragma once
// What every test program runs in: its own home (HOME and the XDG folders in a fresh
// temporary folder, so nothing a test does can land in the user's), and a clean slate
// after each test (environment, installed machine, cached OS record).

#include <string>

namespace qora::test {

// Every change the fixtures make to the environment goes through these. A program with another
// thread that reads the environment under a lock of its own (the QtTest watchdog reads its
// timeout at every test function) installs setters that take that lock: a bare setenv that
// grows the environment while that thread reads it can crash the program.
void setEnv(const char* name, const std::string& value);
void unsetEnv(const char* name);
struct EnvSetters {
    void (*set)(const char* name, const char* value);
    void (*unset)(const char* name);
};
void installEnvSetters(EnvSetters setters);

// Points HOME and the XDG folders at a new temporary folder for the object's lifetime;
// child processes inherit it. The folder and all in it are removed on destruction.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;
    const std::string& path() const { return m_root; }

private:
    std::string m_root;
};

// Sets an environment variable for the scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// Registers the listener that restores the environment and drops a machine or OS record a
// test left behind. Call after testing::InitGoogleTest.
void installTestListeners();

// The whole of a test program's main: own home, listeners, every test.
int runAllTests(int argc, char** argv);

}  // namespace qora::test
