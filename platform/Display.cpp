/*
 * Decides the display kind from QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY alone. A local X
 * display is the only case it checks by actually connecting; this probe opens a socket and closes
 * it again right away.
 */
#include "platform/Display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace qora {

namespace {

std::string_view env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable yields an empty view, so unset and empty are treated alike.
    return v ? std::string_view(v) : std::string_view();
}

bool connects(int fd, const sockaddr_un& addr, socklen_t len) {
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
}

// An X display named ":N" (or ":N.S") is a local socket: the file, or the abstract socket of
// the same name that servers also offer. Remote and unusual forms are left to the toolkit.
bool xDisplayReachable(std::string_view display) {
    // Remote or unusual display names are counted as reachable without a check.
    if (display.empty() || display[0] != ':') return true;
    // atoi stops at the dot, so ":1.0" gives display number 1.
    const int number = std::atoi(std::string(display.substr(1)).c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    bool ok = connects(fd, addr, sizeof addr);
    if (!ok) {
        // An abstract socket name starts with a NUL byte, and its address length counts only the
        // name bytes that follow, not the whole buffer.
        std::memset(addr.sun_path, 0, sizeof addr.sun_path);
        std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "/tmp/.X11-unix/X%d", number);
        ok = connects(fd, addr,
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(addr.sun_path + 1)));
    }
    ::close(fd);
    return ok;
}

}  // namespace

DisplayKind detectDisplay() {
    const std::string_view qpa = env("QT_QPA_PLATFORM");
    const bool wantsX = qpa.starts_with("xcb");
    const bool wantsWayland = qpa.starts_with("wayland");
    // Any other forced platform, such as "offscreen", needs no display.
    if (!qpa.empty() && !wantsX && !wantsWayland) return DisplayKind::Offscreen;
    if (!env("WAYLAND_DISPLAY").empty() && !wantsX) return DisplayKind::Wayland;
    const std::string_view display = env("DISPLAY");
    if (!display.empty() && xDisplayReachable(display)) return DisplayKind::X11;
    return DisplayKind::None;
}

bool userDisplayAvailable() {
    const std::string_view forced = env("QORA_CONSOLE_UI");
    // Any non-empty value other than "0" forces false before the environment is examined.
    if (!forced.empty() && forced != "0") return false;
    const DisplayKind kind = detectDisplay();
    return kind == DisplayKind::Wayland || kind == DisplayKind::X11;
}

}  // namespace qora
