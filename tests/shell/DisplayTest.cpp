// Which display the programs would get, from the environment and the X server's socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/Display.h"

using namespace qora;

namespace {

// Sets the display variables for one case and puts the old values back afterwards.
class DisplayEnv {
public:
    // Checks which display kind detectDisplay reports, and whether userDisplayAvailable holds, for
    // combinations of the QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY and QORA_CONSOLE_UI variables.
    // DisplayEnv records those four variables when built and restores them when destroyed; its set
    // overwrites all four for each case, with an empty string meaning unset. FakeXServer binds a
    // listening abstract Unix socket named like an X server's socket for one display number. A
    // local DISPLAY therefore counts as served only while that socket exists. Each case table runs
    // in order against one DisplayEnv.
    DisplayEnv() {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            m_saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
    }
    // Restores each saved variable; one that was unset when saved is passed back as an empty
    // string, which put turns into unsetenv.
    ~DisplayEnv() {
        for (const auto& [name, value] : m_saved) put(name.c_str(), value ? value->c_str() : "");
    }
    // All four variables are written on every call, so no value leaks from one table row into the
    // next; console defaults to empty, meaning unset.
    void set(const char* qpa, const char* wayland, const char* display, const char* console = "") {
        put("QT_QPA_PLATFORM", qpa);
        put("WAYLAND_DISPLAY", wayland);
        put("DISPLAY", display);
        put("QORA_CONSOLE_UI", console);
    }

private:
    static void put(const char* name, const char* value) {
        // An empty value unsets the variable instead of setting it to empty, so a set-but-empty
        // variable is never produced.
        if (*value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    static constexpr const char* kNames[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", "QORA_CONSOLE_UI"};
    std::map<std::string, std::optional<std::string>> m_saved;
};

// An X server's abstract socket for display :number (nothing on disk).
class FakeXServer {
public:
    explicit FakeXServer(int number) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The zeroed sockaddr_un leaves a NUL at sun_path[0], which puts the name in the abstract
        // namespace, so nothing is created on disk.
        std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "/tmp/.X11-unix/X%d", number);
        // The length covers the family field, the leading NUL and the name without its terminator;
        // abstract names are matched by exact length, so the terminator must not be counted.
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(addr.sun_path + 1));
        // Any failing step leaves m_listening false, which the test asserts before relying on the
        // server.
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(m_fd, 4) == 0;
    }
    ~FakeXServer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool listening() const { return m_listening; }

private:
    int m_fd = -1;
    bool m_listening = false;
};

constexpr int kServed = 7390;  // a display number nobody else uses
// The next display number, with no socket bound, for the unserved cases.
constexpr int kUnserved = 7391;

}  // namespace

TEST(Display, KindFromEnvironmentAndServer) {
    FakeXServer server(kServed);
    ASSERT_TRUE(server.listening());
    const std::string served = ":" + std::to_string(kServed);
    const std::string servedScreen = served + ".0";
    const std::string unserved = ":" + std::to_string(kUnserved);
    struct Case {
        const char* qpa;
        const char* wayland;
        const char* display;
        DisplayKind expected;
        bool userVisible;
    } cases[] = {
        {"offscreen", "", "", DisplayKind::Offscreen, false},
        {"minimal", "", unserved.c_str(), DisplayKind::Offscreen, false},
        {"", "wayland-0", "", DisplayKind::Wayland, true},
        {"wayland", "wayland-0", served.c_str(), DisplayKind::Wayland, true},
        {"xcb", "wayland-0", "", DisplayKind::None, false},
        {"", "", served.c_str(), DisplayKind::X11, true},
        {"xcb", "", servedScreen.c_str(), DisplayKind::X11, true},
        {"", "", "otherhost:0", DisplayKind::X11, true},  // remote: left to the toolkit
        {"", "", unserved.c_str(), DisplayKind::None, false},
        {"", "", "", DisplayKind::None, false},
    };
    // Saves the variables before the first set, and puts them back when the test returns.
    DisplayEnv env;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.qpa) + "|" + c.wayland + "|" + c.display);
        env.set(c.qpa, c.wayland, c.display);
        EXPECT_EQ(detectDisplay(), c.expected);
        EXPECT_EQ(userDisplayAvailable(), c.userVisible);
    }
}

TEST(Display, ConsoleSwitchHidesTheUserDisplay) {
    DisplayEnv env;
    const struct {
        const char* console;
        bool userVisible;
    } cases[] = {{"1", false}, {"yes", false}, {"0", true}, {"", true}};
    for (const auto& c : cases) {
        // Only the console value changes between rows: "1" and "yes" hide the user display, while
        // "0" and unset leave it visible.
        env.set("", "wayland-0", "", c.console);
        EXPECT_EQ(userDisplayAvailable(), c.userVisible) << c.console;
        // The console switch affects only visibility; the detected kind stays Wayland for every
        // value.
        EXPECT_EQ(detectDisplay(), DisplayKind::Wayland) << "the kind itself stays";
    }
}
