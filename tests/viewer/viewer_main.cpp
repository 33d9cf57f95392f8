// viewer_main.cpp - runs the viewer tests inside one Qt application that
// lives exactly as long as the tests.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // No screen is needed (also when CTest lists the tests).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
