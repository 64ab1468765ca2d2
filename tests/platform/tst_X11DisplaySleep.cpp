// The displays going to sleep on the test's X server: Xvfb has the MIT-SCREEN-SAVER extension
// (and no DPMS), so `xset s activate` blanks the screen the way the server's own timer would.
#include "platform/linux/X11DisplayTriggers.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

namespace larkspan::test {
namespace {

bool xset(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xset"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TEST(DisplaysAsleepTest, ScreenSaverActivationTriggersTheLockOncePerSleep)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xset")).isEmpty())
        GTEST_SKIP() << "needs the test display and xset";
    ASSERT_TRUE(xset({QStringLiteral("s"), QStringLiteral("reset")}));
    X11DisplayTriggers triggers({}, 200);
    ASSERT_TRUE(triggers.hasScreenSaverEvents());
    QList<LockTriggers::Reason> fired;
    QObject::connect(&triggers, &LockTriggers::triggered, &triggers,
                     [&fired](LockTriggers::Reason reason) { fired << reason; });

    ASSERT_TRUE(xset({QStringLiteral("s"), QStringLiteral("activate")}));
    ASSERT_TRUE(waitUntil([&] { return !fired.isEmpty(); }, 10000));
    EXPECT_EQ(fired, QList<LockTriggers::Reason>{LockTriggers::Reason::displaysAsleep});

    // Still asleep: nothing more.
    ASSERT_TRUE(xset({QStringLiteral("s"), QStringLiteral("activate")}));
    waitUntil([] { return false; }, 600);
    EXPECT_EQ(fired.size(), 1);

    // Awake, then asleep again: a second trigger.
    ASSERT_TRUE(xset({QStringLiteral("s"), QStringLiteral("reset")}));
    waitUntil([] { return false; }, 600);
    ASSERT_TRUE(xset({QStringLiteral("s"), QStringLiteral("activate")}));
    ASSERT_TRUE(waitUntil([&] { return fired.size() == 2; }, 10000));
    ASSERT_TRUE(xset({QStringLiteral("s"), QStringLiteral("reset")}));
}

} // namespace
} // namespace larkspan::test
