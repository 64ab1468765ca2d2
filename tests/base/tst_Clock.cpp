/*
 * Checks timers on two clocks: a manual one whose time moves only through advance(), so due times
 * are exact, and the system one, which needs a running event loop. Callbacks record into locals
 * captured by reference, which the tests read after advancing or waiting.
 */
#include "base/Clock.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QObject>

using namespace larkspan;
using namespace std::chrono_literals;

TEST(ManualClockTest, FiresDueTimersInOrderWithTheirOwnTime)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    QObject context;
    QStringList fired;
    QList<qint64> firedAt;
    auto record = [&](const QString& name) {
        fired << name;
        firedAt << start.msecsTo(clock.now());
    };
    clock.singleShot(300ms, &context, [&] { record("b"); });
    clock.singleShot(100ms, &context, [&] { record("a"); });
    clock.singleShot(300ms, &context, [&] { record("c"); });
    clock.singleShot(1000ms, &context, [&] { record("late"); });

    // Timers at 100 and 300 ms fall due within 500, and the one at 1000 stays pending. The two at
    // 300 keep the order they were scheduled in, hence b before c.
    clock.advance(500ms);
    EXPECT_EQ(fired, QStringList({"a", "b", "c"}));
    EXPECT_EQ(firedAt, QList<qint64>({100, 300, 300}));
    EXPECT_EQ(start.msecsTo(clock.now()), 500);
    EXPECT_EQ(clock.pendingTimers(), 1);
}

TEST(ManualClockTest, CancelledAndOrphanedTimersDoNotFire)
{
    ManualClock clock;
    int hits = 0;
    QObject keep;
    auto handle = clock.singleShot(10ms, &keep, [&] { ++hits; });
    EXPECT_TRUE(handle.isActive());
    handle.cancel();
    EXPECT_FALSE(handle.isActive());
    {
        // The context dies before the clock advances, which must drop its timer.
        QObject gone;
        clock.singleShot(10ms, &gone, [&] { ++hits; });
    }
    clock.advance(1s);
    EXPECT_EQ(hits, 0);
}

TEST(ManualClockTest, TimerScheduledFromATimerFiresInTheSameAdvanceWhenDue)
{
    ManualClock clock;
    QObject context;
    int hits = 0;
    clock.singleShot(100ms, &context, [&] {
        ++hits;
        // Scheduled while the clock reads 100, so it is due at 200, within the 250 advanced.
        clock.singleShot(100ms, &context, [&] { ++hits; });
    });
    clock.advance(250ms);
    EXPECT_EQ(hits, 2);
}

TEST(SystemClockTest, SingleShotRunsOnTheEventLoopAndCanBeCancelled)
{
    QObject context;
    bool fired = false, cancelledFired = false;
    Clock::system().singleShot(5ms, &context, [&] { fired = true; });
    auto handle = Clock::system().singleShot(5ms, &context, [&] { cancelledFired = true; });
    handle.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return fired; }, 2000));
    // The condition never holds, so this wait runs out its limit, giving the cancelled 5 ms timer
    // time to show itself.
    test::waitUntil([] { return false; }, 30);
    EXPECT_FALSE(cancelledFired);
    EXPECT_FALSE(handle.isActive());
}
