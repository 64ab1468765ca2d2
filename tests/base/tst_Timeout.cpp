#include "base/Timeout.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPromise>
#include <QThread>
#include <QtConcurrentRun>

using namespace larkspan;

namespace {

// An operation whose result the test hands over by hand.
struct ManualOperation {
    std::shared_ptr<QPromise<QString>> promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> start()
    {
        promise->start();
        return promise->future();
    }
};

QString expiredMessage(QFuture<QString>& f)
{
    try {
        f.waitForFinished();
        (void)f.result();
    } catch (const Timeout::Expired& e) {
        return e.errorDescription();
    }
    return QString();
}

} // namespace

TEST(TimeoutTest, ValueBeforeTheLimitWinsAndTheLaterTimerDoesNothing)
{
    ManualClock clock;
    ManualOperation op;
    QFuture<QString> result = Timeout::run<QString>(
        5, "too slow", [&] { return op.start(); }, clock);
    clock.advanceSeconds(1);
    EXPECT_FALSE(result.isFinished());
    op.promise->addResult(QStringLiteral("answer"));
    op.promise->finish();
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), "answer");
    EXPECT_EQ(clock.pendingTimers(), 1);
    clock.advanceSeconds(4);
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_EQ(result.result(), "answer");
    EXPECT_FALSE(op.promise->isCanceled());
}

TEST(TimeoutTest, OperationErrorPassesThroughUnchanged)
{
    ManualClock clock;
    QFuture<QString> result = Timeout::run<QString>(
        5, "too slow",
        [] {
            QPromise<QString> p;
            p.start();
            p.setException(std::make_exception_ptr(Error("model failed")));
            p.finish();
            return p.future();
        },
        clock);
    ASSERT_TRUE(result.isFinished());
    try {
        (void)result.result();
        FAIL() << "no error";
    } catch (const Timeout::Expired&) {
        FAIL() << "a time-out instead of the operation's error";
    } catch (const Error& e) {
        EXPECT_EQ(e.errorDescription(), "model failed");
    }
}

TEST(TimeoutTest, LimitWinsCancelsTheOperationAndDropsItsLateValue)
{
    ManualClock clock;
    ManualOperation op;
    const QString message = "The on-device model took too long to answer. Try again in a moment.";
    QFuture<QString> result = Timeout::run<QString>(
        1, message, [&] { return op.start(); }, clock);
    clock.advanceSeconds(0.999);
    EXPECT_FALSE(result.isFinished());
    clock.advanceSeconds(0.001);
    ASSERT_TRUE(result.isFinished());
    EXPECT_TRUE(op.promise->isCanceled());
    // The operation ignores the cancellation and finishes late: the caller is not resumed again.
    op.promise->addResult(QStringLiteral("late"));
    op.promise->finish();
    EXPECT_EQ(expiredMessage(result), message);
    EXPECT_EQ(result.resultCount(), 0);
}

TEST(TimeoutTest, RunsOnTheRealClockWithoutBlockingTheCaller)
{
    // A background operation that watches its cancellation under a short real limit.
    std::atomic<bool> sawCancel{false};
    QFuture<QString> result = Timeout::run(0.05, "slow", [&] {
        return QtConcurrent::run([&](QPromise<QString>& p) {
            for (int i = 0; i < 400 && !p.isCanceled(); ++i)
                QThread::msleep(5);
            sawCancel = p.isCanceled();
        });
    });
    EXPECT_FALSE(result.isFinished());
    ASSERT_TRUE(test::waitUntil([&] { return result.isFinished(); }, 3000));
    EXPECT_EQ(expiredMessage(result), "slow");
    ASSERT_TRUE(test::waitUntil([&] { return sawCancel.load(); }, 3000));

    QFuture<int> quick = Timeout::run(5, "slow", [] { return QtConcurrent::run([] { return 42; }); });
    ASSERT_TRUE(test::waitUntil([&] { return quick.isFinished(); }, 3000));
    EXPECT_EQ(quick.result(), 42);
}

TEST(TimeoutTest, OperationThatThrowsWhenStartedFailsTheResult)
{
    ManualClock clock;
    QFuture<QString> result = Timeout::run<QString>(
        1, "slow", []() -> QFuture<QString> { throw Error("cannot start"); }, clock);
    ASSERT_TRUE(result.isFinished());
    EXPECT_THROW((void)result.result(), Error);
    clock.advanceSeconds(2); // the timer finds the gate used
}

TEST(TimeoutTest, OperationsWithoutAValue)
{
    ManualClock clock;
    auto ok = std::make_shared<QPromise<void>>();
    QFuture<void> done = Timeout::run<void>(
        2, "slow",
        [&] {
            ok->start();
            return ok->future();
        },
        clock);
    ok->finish();
    ASSERT_TRUE(done.isFinished());
    EXPECT_NO_THROW(done.waitForFinished());

    auto failing = std::make_shared<QPromise<void>>();
    QFuture<void> failed = Timeout::run<void>(
        2, "slow",
        [&] {
            failing->start();
            return failing->future();
        },
        clock);
    failing->setException(std::make_exception_ptr(Error("write failed")));
    failing->finish();
    ASSERT_TRUE(failed.isFinished());
    EXPECT_THROW(failed.waitForFinished(), Error);

    auto slow = std::make_shared<QPromise<void>>();
    QFuture<void> expired = Timeout::run<void>(
        2, "slow",
        [&] {
            slow->start();
            return slow->future();
        },
        clock);
    clock.advanceSeconds(2);
    ASSERT_TRUE(expired.isFinished());
    EXPECT_THROW(expired.waitForFinished(), Timeout::Expired);
    slow->finish();
}
