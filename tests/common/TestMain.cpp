// Test entry point: a Qt application object for the whole run (a plain core application for unit
// tests, a widgets application for tests that need the display), background work at normal
// priority, then GoogleTest. A run whose every test was skipped (none passed or failed) ends with
// 77, which ctest reports as skipped.
#include "base/BackgroundPriority.h"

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
    // The tests wait for work the program leaves to idle processors: beside the other tests no
    // processor is idle.
    larkspan::setBackgroundPriority(QThread::NormalPriority);
    std::unique_ptr<QCoreApplication> app;
    if (!listing) {
        if (LARKSPAN_TEST_GUI)
            app = std::make_unique<QApplication>(argc, argv);
        else
            app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Larkspan"));
    }
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (status == 0 && !listing && run.skipped_test_count() > 0 && run.successful_test_count() == 0
        && run.failed_test_count() == 0)
        return 77;
    return status;
}
