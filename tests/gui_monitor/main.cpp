// The window tests need a QApplication; the program tests start their own processes.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
    qora::test::IsolatedHome home;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    qora::test::installTestListeners();
    return RUN_ALL_TESTS();
}
