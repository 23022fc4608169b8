#pragma once
// Top-level windows, registered messages and send/post between our programs.
//
// Each titled top-level window that wants to be found serves a Unix-domain socket in
// <runtimeDir>/windows/ (one per window; the machine's runtime folder, so two simulated
// machines on one host never see each other's windows). findWindow() looks a window up by
// exact title; sendMessage() delivers a message and waits for the handler's result;
// postMessage() delivers it without waiting.
//
// Handlers run on the endpoint owner's thread: a GUI program watches notifyFd() (for
// example with a QSocketNotifier) and calls processPending() on its UI thread. Programs
// without an event loop use the threaded mode, where a thread of the endpoint runs them.
// Socket input is validated off the owner's thread: malformed, oversized or stalled
// requests are dropped and never reach a handler.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Types.h"

namespace qora {

using UINT = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
// A window handle; 0 = no window. Unique among the live windows of one machine.
using HWND = std::intptr_t;

// Messages below WM_USER are the system's; ours are registered (0xC000-0xFFFF).
constexpr UINT WM_USER = 0x0400;
constexpr UINT RegisteredMessageFirst = 0xC000;
constexpr UINT RegisteredMessageLast = 0xFFFF;
// Delivered to a window's handler by bringToForeground(): raise and activate the window.
constexpr UINT WM_QORA_BRINGTOFOREGROUND = 0x0006;

// Default time a sender waits for the handler's result (platform milliseconds).
constexpr DWORD DefaultSendTimeoutMs = 5000;

// The id of a registered message: same name (compared ignoring ASCII case) gives the same id
// in every process, derived from the name alone. 0 for an empty name.
UINT registerWindowMessage(const std::string& name);

// The handle of a live top-level window with exactly this title on the current machine, or 0.
HWND findWindow(const std::string& title);

// Sends a message and waits for the handler's result. std::nullopt when the window does not
// exist, does not answer in time, or refuses the message; lastError tells which
// (err::InvalidHandle, err::WaitTimeout, err::NotSupported) when not null.
std::optional<LRESULT> sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                   DWORD timeoutMs = DefaultSendTimeoutMs, DWORD* lastError = nullptr);

// Queues a message for the window without waiting for it to be handled. False when the
// window does not exist or did not take the message.
bool postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Asks the window's program to raise and activate it (posts WM_QORA_BRINGTOFOREGROUND).
bool bringToForeground(HWND hwnd);

// The same operations on an explicit runtime folder (tests; tools that address another machine).
class WindowSpace {
public:
    explicit WindowSpace(std::string runtimeDir);
    // The space of the current machine (platform().runtimeDir()).
    static WindowSpace current();

    HWND findWindow(const std::string& title) const;
    std::optional<LRESULT> sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                       DWORD timeoutMs = DefaultSendTimeoutMs, DWORD* lastError = nullptr) const;
    bool postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) const;
    // Folder holding the window sockets.
    const std::string& windowsDir() const { return m_windowsDir; }

private:
    std::string m_windowsDir;
};

// One titled top-level window, reachable by the other programs of the machine while it lives.
class WindowEndpoint {
public:
    // Returns the message's result. Posted messages are handled the same way; their result is dropped.
    using Handler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

    enum class Mode {
        Pumped,    // handlers run inside processPending(), on the thread that calls it
        Threaded,  // handlers run on a thread of the endpoint
    };

    // Creates the window in the current machine's space. Throws std::runtime_error with a
    // readable reason when the socket cannot be created.
    WindowEndpoint(std::string title, Handler handler, Mode mode = Mode::Pumped);
    // The same in an explicit runtime folder.
    WindowEndpoint(const std::string& runtimeDir, std::string title, Handler handler, Mode mode);
    // Removes the window: it can no longer be found and waiting senders get no result.
    ~WindowEndpoint();
    WindowEndpoint(const WindowEndpoint&) = delete;
    WindowEndpoint& operator=(const WindowEndpoint&) = delete;

    HWND handle() const;
    const std::string& title() const;

    // Pumped mode: readable whenever requests wait for processPending(); -1 in threaded mode.
    int notifyFd() const;
    // Pumped mode: runs the handler for every waiting request and answers the senders.
    // Returns how many were handled. Call it from the thread that should run the handlers.
    int processPending();
    // Pumped mode, for loops without a toolkit: waits up to timeoutMs (platform ms) for
    // requests, then processes them.
    int waitAndProcess(DWORD timeoutMs);

    // Stops answering (as if the window were destroyed) without destroying the object.
    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qora
