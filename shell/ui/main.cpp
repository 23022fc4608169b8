// QORADiag: the adapter utility's main program.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>

#include "platform/Platform.h"
#include "platform/WindowMessaging.h"
#include "resources/StringTable.h"
#include "shell/AppLifecycle.h"
#include "shell/FrameIds.h"
#include "shell/OSInfo.h"
#include "shell/ui/CFrameUserInteraction.h"
#include "shell/ui/CMainFrame.h"
#include "cable/ui/CablePages.h"

namespace {

void needDisplay() {
    std::fprintf(stderr, "%s\n", qora::loadString(qora::sid::NeedsDisplay));
}

// An X display named ":N" (or ":N.S") is a local socket; a missing socket means Qt would
// abort while connecting, so we tell the user what to do instead.
bool localXDisplayReachable(const char* display) {
    if (display[0] != ':') return true;  // remote or unusual forms: let Qt try
    const int number = std::atoi(display + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!ok) {
        // The abstract socket of the same name, which servers also offer.
        std::memset(addr.sun_path, 0, sizeof addr.sun_path);
        std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "/tmp/.X11-unix/X%d", number);
        const socklen_t len = offsetof(sockaddr_un, sun_path) + 1 + std::strlen(addr.sun_path + 1);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    }
    ::close(fd);
    return ok;
}

bool displayAvailable() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && *qpa && std::strncmp(qpa, "xcb", 3) != 0 && std::strncmp(qpa, "wayland", 7) != 0) return true;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland && (!qpa || std::strncmp(qpa, "wayland", 7) == 0)) return true;
    const char* display = std::getenv("DISPLAY");
    return display && *display && localXDisplayReachable(display);
}

// Whatever the checks above miss, Qt reports as a fatal message before aborting:
// end with the same advice and a plain exit code instead of a crash.
void fatalHandler(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        needDisplay();
        std::fflush(stderr);
        std::_Exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!displayAvailable()) {
        needDisplay();
        return 2;
    }
    QtMessageHandler previous = qInstallMessageHandler(fatalHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    QApplication::setApplicationName("QORADiag");

    try {
        qora::platform();
    } catch (const std::exception& e) {
        std::string text = qora::str(qora::sid::MachineFailed);
        const auto at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, e.what());
        std::fprintf(stderr, "%s\n", text.c_str());
        return 1;
    }

    // The operating-system record, once for the whole run.
    (void)qora::osInfo();
    qora::installCablePages();

    // Single instance: a first one that answers brings itself to the front, this one ends.
    qora::AppLifecycle lifecycle(qora::WindowSpace::current());
    if (qora::AppLifecycle::checkDiagMessage() != 0) {
        if (qora::HWND first = lifecycle.runningInstance()) {
            qora::bringToForeground(first);
            return 0;
        }
    }
    (void)qora::AppLifecycle::closeDiagMessage();

    // The per-user settings key.
    QApplication::setOrganizationName("QORAControlSet");

    auto ui = std::make_unique<CFrameUserInteraction>();
    CFrameUserInteraction* uiPtr = ui.get();
    qora::platform().setUi(std::move(ui));

    auto* frame = new CMainFrame(lifecycle);
    if (!frame->create()) {
        delete frame;
        return 1;
    }
    uiPtr->setOwner(frame);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->show();
    frame->raise();
    return app.exec();
}
