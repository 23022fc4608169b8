// QORAMon: the tray monitor. Runs on the machine named by the environment; without a
// display it runs on the offscreen platform and keeps answering its messages.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <QApplication>

#include "monitor/MonitorCore.h"
#include "monitor/MonitorIds.h"
#include "monitor/ui/CQORAMonDlg.h"
#include "platform/Platform.h"
#include "resources/StringTable.h"

int main(int argc, char** argv) {
    using namespace qora;
    using namespace qora::mon;
    Platform* p = nullptr;
    try {
        p = &platform();
    } catch (const std::exception& e) {
        std::fprintf(stderr, loadString(sid::MachineError), e.what());
        std::fprintf(stderr, "\n");
        return 1;
    }

    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!qpa || !*qpa) && (!display || !*display) && (!wayland || !*wayland)) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
    int rc = app.exec();
    dlg.reset();
    return rc;
}
