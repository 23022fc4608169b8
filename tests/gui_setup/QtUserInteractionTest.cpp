/*
 * Tests the Qt user interaction in an offscreen QApplication. Message boxes are answered by a
 * zero-delay timer that finds the active modal box, records its title and text, then presses a
 * button or closes the box. The progress window is found by searching the visible top-level
 * widgets for a progress bar.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "platform/qt/QtUserInteraction.h"
#include "tests/support/TestEnvironment.h"

using namespace qora;

namespace {

// Presses the button of the open box once the box is up; NoButton closes the box instead
// (as its window button does).
void pressLater(QMessageBox::StandardButton which, QString* seenText) {
    // The zero-delay timer fires only once the modal box's own event loop runs. If no box is
    // active yet, the callback schedules itself again.
    QTimer::singleShot(0, [which, seenText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            pressLater(which, seenText);
            return;
        }
        *seenText = box->windowTitle() + "|" + box->text();
        // Closing without a button gives the box's way out: Cancel when the box has one, No for
        // YesNo, and Ok for Ok alone.
        if (which == QMessageBox::NoButton) {
            box->close();
        } else {
            box->button(which)->click();
        }
    });
}

QProgressBar* openBar() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            if (auto* bar = w->findChild<QProgressBar*>()) return bar;
    return nullptr;
}

}  // namespace

TEST(QtUserInteraction, BoxesReturnThePressedButton) {
    QtUserInteraction ui;
    struct Case {
        MbButtons buttons;
        QMessageBox::StandardButton press;
        MbAnswer expected;
    } cases[] = {
        {MbButtons::YesNo, QMessageBox::Yes, MbAnswer::Yes},
        {MbButtons::YesNo, QMessageBox::No, MbAnswer::No},
        {MbButtons::Ok, QMessageBox::Ok, MbAnswer::Ok},
        {MbButtons::OkCancel, QMessageBox::Cancel, MbAnswer::Cancel},
        {MbButtons::YesNoCancel, QMessageBox::No, MbAnswer::No},
        {MbButtons::RetryCancel, QMessageBox::Retry, MbAnswer::Retry},
        // Closed: the box's way out.
        {MbButtons::YesNo, QMessageBox::NoButton, MbAnswer::No},
        {MbButtons::OkCancel, QMessageBox::NoButton, MbAnswer::Cancel},
        {MbButtons::YesNoCancel, QMessageBox::NoButton, MbAnswer::Cancel},
        {MbButtons::RetryCancel, QMessageBox::NoButton, MbAnswer::Cancel},
        {MbButtons::Ok, QMessageBox::NoButton, MbAnswer::Ok},
    };
    for (const auto& c : cases) {
        QString seen;
        // The answer is scheduled before the call, because messageBox does not return until the
        // box is answered.
        pressLater(c.press, &seen);
        EXPECT_EQ(ui.messageBox("Do it?", "PnpSetup", MbIcon::Question, c.buttons), c.expected)
            << int(c.buttons) << " " << int(c.press);
        // The recorded "title|text" shows that the second argument becomes the title and the first
        // becomes the text.
        EXPECT_EQ(seen, "PnpSetup|Do it?");
    }
}

TEST(QtUserInteraction, ProgressWindowFollowsItsSteps) {
    QtUserInteraction ui;
    ProgressOptions o;
    o.title = "Installing";
    auto w = ui.progress(o);
    QProgressBar* bar = openBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->window()->windowTitle(), "Installing");
    // With range 0..3 and step 1, two stepIt calls move the bar from 0 to 2.
    w->setRange(0, 3);
    w->setStep(1);
    w->stepIt();
    w->stepIt();
    EXPECT_EQ(bar->value(), 2);
    w->close();
    // After close, no visible top-level widget holds a progress bar.
    EXPECT_EQ(openBar(), nullptr);
}

// The isolated home lasts for the whole run. The offscreen platform is used unless QT_QPA_PLATFORM
// is already set.
int main(int argc, char** argv) {
    qora::test::IsolatedHome home;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    qora::test::installTestListeners();
    return RUN_ALL_TESTS();
}
