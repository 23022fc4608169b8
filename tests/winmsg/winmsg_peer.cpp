// A program with one titled window, for tests across processes.
//   winmsg_peer RUNTIME_DIR TITLE pumped|threaded   serve until "PeerQuit"
//   winmsg_peer --id NAME                           print the registered message id
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/WindowMessaging.h"

using namespace qora;

int main(int argc, char** argv) {
    // The "--id" form prints the id that registerWindowMessage gives the name and exits, so a test
    // can compare it with the id its own process got for the same name.
    if (argc == 3 && std::strcmp(argv[1], "--id") == 0) {
        std::printf("%u\n", registerWindowMessage(argv[2]));
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: winmsg_peer RUNTIME_DIR TITLE pumped|threaded\n");
        return 2;
    }
    // The four names are registered before the endpoint exists, because the handler compares each
    // incoming message with these ids.
    const UINT add = registerWindowMessage("PeerAdd");
    const UINT posts = registerWindowMessage("PeerPostCount");
    const UINT quitMsg = registerWindowMessage("PeerQuit");
    const UINT pid = registerWindowMessage("PeerPid");
    std::atomic<bool> quit{false};
    std::atomic<int> posted{0};
    auto mode = std::strcmp(argv[3], "threaded") == 0 ? WindowEndpoint::Mode::Threaded : WindowEndpoint::Mode::Pumped;
    WindowEndpoint ep(
        argv[1], argv[2],
        [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            // PeerAdd answers w plus l: for example, w 2 and l 3 answer 5, which lets a sender
            // check that both parameters arrived intact.
            if (msg == add) return static_cast<LRESULT>(w) + l;
            if (msg == posts) return posted.load();
            if (msg == pid) return static_cast<LRESULT>(::getpid());
            if (msg == quitMsg) {
                // Setting quit ends the loop below, and the fixed value returned is an answer the
                // sender can recognize.
                quit = true;
                return 0x1F3D1F3D;
            }
            // Each WM_USER message is counted, and PeerPostCount reports the count to whoever
            // asks.
            if (msg == WM_USER) ++posted;
            return 0;
        },
        mode);
    // "ready" is flushed at once, so a test reading the pipe knows the window exists before it
    // sends anything.
    std::printf("ready\n");
    std::fflush(stdout);
    while (!quit) {
        // Pumped mode calls waitAndProcess with 200 on each round. Threaded mode only sleeps 20 ms
        // between checks of quit.
        if (mode == WindowEndpoint::Mode::Pumped)
            ep.waitAndProcess(200);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
