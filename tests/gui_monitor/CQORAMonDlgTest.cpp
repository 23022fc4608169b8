/*
 * Builds the monitor dialog against a temporary machine, a temporary runtime folder and fake
 * processes. It checks that the dialog stays hidden while still registering a window that the
 * runtime's window space can find. The dialog answers a query sent from another thread, and its
 * right-click menu changes with the startup entry.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <atomic>
#include <thread>

#include "monitor/MonitorIds.h"
#include "monitor/ui/CQORAMonDlg.h"
#include "tests/monitor/FakeHost.h"
#include "tests/support/TempMachine.h"

using namespace qora;
using namespace qora::mon;

namespace {

QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

}  // namespace

TEST(CQORAMonDlg, HiddenWindowAnswersOnTheUiThreadAndShowsTheTrimmedMenu) {
    qora::test::TempMachine machine;
    qora::test::TempDir runtime;
    qora::mon::test::FakeProcesses processes;
    CQORAMonDlg dlg(platform().registry(), processes, runtime.path());
    EXPECT_EQ(dlg.windowTitle(), "QORAMon");
    EXPECT_FALSE(dlg.isVisible());

    WindowSpace space(runtime.path());
    ASSERT_EQ(space.findWindow("QORAMon"), dlg.handle());
    // The answer comes from the UI thread's event loop, so let it run while a sender waits.
    std::optional<LRESULT> answer;
    // The sender thread blocks inside sendMessage until the dialog replies, and the reply is
    // produced by this thread's event loop. The loop is therefore pumped here until the sender
    // reports done; a plain join would never return.
    std::atomic<bool> done{false};
    std::thread sender([&] {
        answer = space.sendMessage(dlg.handle(), registerWindowMessage(msg::CheckMonIsRunning), 0, 0);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    sender.join();
    EXPECT_EQ(answer, 0x1F3D1F3D);

    // With the startup entry removed, the menu's last item offers to start the tray icon at start
    // up. Writing the entry back swaps it for the item that exits without launching at start up.
    // Each right-click rebuilds the menu from the entry's current state.
    dlg.core().startupEntry().remove();
    dlg.core().onIconCallback(WM_RBUTTONUP);
    ASSERT_NE(dlg.popupMenu(), nullptr);
    EXPECT_EQ(menuTexts(dlg.popupMenu()),
              (QStringList{"&Launch PELTRO", "&Hide Tray Icon", "-", "&Exit", "&Start Tray Icon at Start Up"}));
    dlg.core().startupEntry().write();
    dlg.core().onIconCallback(WM_RBUTTONUP);
    EXPECT_EQ(menuTexts(dlg.popupMenu()),
              (QStringList{"&Launch PELTRO", "&Hide Tray Icon", "-", "&Exit", "E&xit and do not Launch at Start Up"}));
    // Closes the popup so it does not stay open when the dialog is destroyed.
    dlg.popupMenu()->close();
}
