#pragma once
// Helpers of the tests that run the main window (header only: they need the toolkit and the
// page libraries, which the fixtures' library does not link).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

#include "cable/ui/CablePages.h"
#include "config/ui/ConfigPages.h"
#include "diagnostics/ui/DiagnosticsPages.h"
#include "info/ui/InfoPages.h"
#include "remote/ui/RemotePages.h"
#include "shell/ui/AppServices.h"

namespace qora::test {

// The services with every area installed, as the program's start-up builds them.
inline AppServices& allAreasServices() {
    static AppServices* s = [] {
        auto* made = new AppServices;  // lives as long as the test program, like the program's own
        installInfoPages(*made);
        installDiagnosticsPages(*made);
        installRemotePages(*made);
        installConfigPages(*made);
        installCablePages(*made);
        return made;
    }();
    return *s;
}

// Runs the event loop until cond holds (true) or ms have passed (false).
inline bool waitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace qora::test
