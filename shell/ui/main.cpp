// QORADiag: the adapter utility's main program.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cable/CableLibraries.h"
#include "cable/ui/CablePages.h"
#include "config/ui/ConfigPages.h"
#include "diagnostics/ui/CDiagnosticsPage.h"
#include "diagnostics/ui/DiagnosticsPages.h"
#include "info/ui/CNICDetailsDlg.h"
#include "info/ui/CNICPageGeneral.h"
#include "info/ui/InfoPages.h"
#include "platform/Display.h"
#include "platform/Platform.h"
#include "platform/WindowMessaging.h"
#include "remote/ui/CNetTestPanels.h"
#include "remote/ui/RemotePages.h"
#include "resources/StringTable.h"
#include "shell/AppLifecycle.h"
#include "shell/FrameIds.h"
#include "shell/OSInfo.h"
#include "shell/StartOptions.h"
#include "shell/ui/CFrameUserInteraction.h"
#include "shell/ui/CMainFrame.h"

namespace {

// Every area's pages, dialogs and commands, and the places where one area's page shows
// another's controls.
void installPages() {
    qora::installInfoPages();
    qora::installNicDetails();  // the caption bars and the General page's adapter picture open it
    CNICPageGeneral::setDetailsOpener(qora::showNicDetails);
    qora::installDiagnosticsPages();
    // The Diagnostics page hosts the network test's panels and holds the cable libraries.
    CDiagnosticsPage::setNetworkTestPanelFactory(
        [](qora::NicRecord& record, CDiagnosticsPage& page, QWidget* parent) -> QWidget* {
            auto* panels = new CNetTestPanels(&record, parent);
            QObject::connect(panels, &CNetTestPanels::testRunningChanged, &page,
                             [&page](bool running) { page.core().setNetworkTestRunning(running); });
            return panels;
        });
    CDiagnosticsPage::setCableBindingHooks([] { qora::cable::CableLibraries::process().acquire(); },
                                           [] { qora::cable::CableLibraries::process().release(); });
    qora::installRemotePages();
    qora::installConfigPages();
    qora::installCablePages();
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
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(qora::loadString(qora::sid::ProgramHelp), stdout);
            return 0;
        }
    if (qora::detectDisplay() == qora::DisplayKind::None) {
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

    installPages();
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
