#pragma once
// Which display a toolkit program would get, decided from the environment before the toolkit
// starts (a toolkit that cannot reach its display ends the process). One answer for every
// program: the main program refuses to start without one, the tray monitor falls back to
// the offscreen platform, the setup programs show their boxes on standard error instead.

namespace qora {

enum class DisplayKind {
    None,       // nothing reachable
    Offscreen,  // QT_QPA_PLATFORM names a platform that needs no display (offscreen, minimal, ...)
    Wayland,    // WAYLAND_DISPLAY is set (and no other platform is forced)
    X11,        // DISPLAY names an X server that accepts a connection (or a remote one)
};

DisplayKind detectDisplay();

// A display a user can see: boxes may be shown there. QORA_CONSOLE_UI (any value but "0")
// forces the answer to false.
bool userDisplayAvailable();

}  // namespace qora
