// Test entry point: a Qt application object for the whole run (a plain core application for unit
// tests, a widgets application for tests that need the display), then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstring>
#include <memory>

#ifndef LARKSPAN_TEST_GUI
#define LARKSPAN_TEST_GUI 0
#endif

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;

    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (!listing) {
        if (LARKSPAN_TEST_GUI)
            app = std::make_unique<QApplication>(argc, argv);
        else
            app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Larkspan"));
    }
    return RUN_ALL_TESTS();
}
