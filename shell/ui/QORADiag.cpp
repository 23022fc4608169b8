// QORADiag: the adapter utility's main program and its one composition root. Every area's
// pages, dialogs and commands are wired here, by handing the program's services to each
// area's installer; nothing is wired anywhere else.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cable/ui/CablePages.h"
#include "config/ui/ConfigPages.h"
#include "diagnostics/ui/DiagnosticsPages.h"
#include "info/ui/InfoPages.h"
#include "platform/Display.h"
#include "platform/Platform.h"
#include "platform/WindowMessaging.h"
#include "remote/ui/RemotePages.h"
#include "resources/StringTable.h"
#include "shell/AppLifecycle.h"
#include "shell/FrameIds.h"
#include "shell/StartOptions.h"
#include "shell/osinfo/OSInfo.h"
#include "shell/ui/AppServices.h"
#include "shell/ui/CFrameUserInteraction.h"
#include "shell/ui/CMainFrame.h"

namespace {

// Every area's pages, dialogs and commands. One area's page may host another's controls
// (the Diagnostics page the network test's panels): the hosting area asks the services,
// the hosted one fills them in its installer.
void installAreas(qora::AppServices& services) {
    qora::installInfoPages(services);
    qora::installDiagnosticsPages(services);
    qora::installRemotePages(services);
    qora::installConfigPages(services);
    qora::installCablePages(services);
}

void needDisplay() {
    std::fprintf(stderr, "%s\n", qora::loadString(qora::sid::NeedsDisplay));
}

// Whatever the display check misses, Qt reports as a fatal message before aborting:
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
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "-?")) {
            std::fputs(qora::loadString(qora::sid::ProgramHelp), stdout);
            return 0;
        }
    if (qora::detectDisplay() == qora::DisplayKind::None) {
        needDisplay();
        return 2;
    }
    // Outlives the application object and the frame: the frame and its pages read it.
    qora::AppServices services;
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
    qora::applyStartOptions(qora::platform().registry());

    auto ui = std::make_unique<CFrameUserInteraction>();
    CFrameUserInteraction* uiPtr = ui.get();
    qora::platform().setUi(std::move(ui));

    installAreas(services);
    auto* frame = new CMainFrame(lifecycle, services);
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
