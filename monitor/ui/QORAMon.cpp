// QORAMon: the tray monitor's program and composition root. Runs on the machine named by
// the environment; without a display it runs on the offscreen platform and keeps answering
// its messages.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "monitor/MonitorCore.h"
#include "monitor/MonitorIds.h"
#include "monitor/ui/CQORAMonDlg.h"
#include "platform/Display.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int) {
    char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qora;
    using namespace qora::mon;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "-?")) {
            std::fputs(loadString(sid::ProgramHelp), stdout);
            return 0;
        }
    Platform* p = nullptr;
    try {
        p = &platform();
    } catch (const std::exception& e) {
        std::fprintf(stderr, loadString(sid::MachineError), e.what());
        std::fprintf(stderr, "\n");
        return 1;
    }

    if (detectDisplay() == DisplayKind::None) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Without a session (headless, services) the toolkit wants a private runtime folder; the
    // machine's one serves, so the only notice on standard error stays the missing tray.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (!xdg || !*xdg) {
        std::string dir = p->runtimeDir() + "/session";
        ::mkdir(p->runtimeDir().c_str(), 0700);
        if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
            ::chmod(dir.c_str(), 0700);
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
    }

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    if (MonitorCore::handOverToRunningInstance(WindowSpace(p->runtimeDir()))) return 0;

    std::unique_ptr<CQORAMonDlg> dlg;
    try {
        dlg = std::make_unique<CQORAMonDlg>(p->registry(), p->processes(), p->runtimeDir());
    } catch (const std::exception& e) {
        std::fprintf(stderr, loadString(sid::WindowError), e.what());
        std::fprintf(stderr, "\n");
        return 1;
    }
    // Asked to end by the session or the user (TERM, INT, HUP): leave as the Exit command
    // does, so the window and its icon go away cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&dlg] {
            char c;
            [[maybe_unused]] auto n = ::read(g_signalPipe[0], &c, 1);
            if (dlg) dlg->core().onCommand(ID_EXIT);
        });
        struct sigaction sa {};
        sa.sa_handler = onTerminate;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    }
    int rc = app.exec();
    dlg.reset();
    return rc;
}
