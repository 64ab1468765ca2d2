#include "base/Timeout.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPromise>
#include <QThread>
#include <QtConcurrentRun>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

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
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    QFuture<QString> operation;
    QFuture<QString> result = Timeout::run(0.05, "slow", [&] {
        operation = QtConcurrent::run([&](QPromise<QString>& p) {
            started = true;
            // Until cancelled (20 s at most: on a loaded machine the limit's timer can come late).
            for (int i = 0; i < 4000 && !p.isCanceled(); ++i)
                QThread::msleep(5);
            sawCancel = p.isCanceled();
        });
        return operation;
    });
    EXPECT_FALSE(result.isFinished());
    ASSERT_TRUE(test::waitUntil([&] { return result.isFinished(); }, 20000));
    EXPECT_EQ(expiredMessage(result), "slow");
    // The operation is cancelled: it stops once it sees so, or, on a busy machine where the pool
    // had not started it before the limit passed, it never runs.
    ASSERT_TRUE(test::waitUntil([&] { return operation.isFinished(); }, 25000));
    EXPECT_TRUE(operation.isCanceled());
    EXPECT_TRUE(!started.load() || sawCancel.load());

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

namespace {

// Whether thread `tid` of this process sleeps (waits for a lock, say).
bool sleeping(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// Both threads on one processor, the timer's below every other: once the operation's thread lets
// the timer have the lock, it runs on until it is done before the timer's thread goes on.
void shareProcessor(int cpu, bool yielding)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    if (yielding) {
        sched_param none{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
    }
}

// A value whose handing over takes a while: its first copy, the one the operation's future keeps
// (made with that future's lock held), waits until the timer's thread waits for that lock.
struct SlowValue {
    struct Handing {
        std::atomic<bool> started{false};
        std::atomic<bool> firing{false};
        std::atomic<pid_t> timer{0};
        std::atomic<bool> timerWaited{false}; // the order above was had (not given up after 2 s)
    };
    int n = 0;
    std::shared_ptr<Handing> handing;

    SlowValue() = default;
    SlowValue(int value, std::shared_ptr<Handing> h) : n(value), handing(std::move(h)) { }
    SlowValue(const SlowValue& other) : n(other.n), handing(other.handing)
    {
        if (!handing || handing->started.exchange(true))
            return;
        handing->started.notify_all();
        for (int wait = 0; wait < 2000; ++wait) {
            if (handing->firing && sleeping(handing->timer)) {
                handing->timerWaited = true;
                return;
            }
            QThread::msleep(1);
        }
    }
    SlowValue& operator=(const SlowValue&) = default;
};

} // namespace

// The limit passes while the operation, on another thread, hands its value over: the timer wins
// and cancels the operation's future, which waits for that future's lock until the value is in;
// the operation's thread then finishes the future, runs the continuations and ends its promise
// before the timer's goes on. Cancelling a future (Qt 6.4), also a finished one, writes into its continuations' state
// through plain pointers. The run is made again in a second process whose memory allocator fills
// every freed block, so that a write through a pointer into freed memory (in Qt's code, which the
// sanitizer does not watch) ends the run instead of passing unseen.
TEST(TimeoutTest, TheLimitPassingAsTheOperationFinishesElsewhereTouchesNoFreedMemory)
{
    if (test::ranAgainWithFreedMemoryFilled())
        return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed))
        ++cpu;
    for (int round = 0; round < 10; ++round) {
        ManualClock clock;
        auto promise = std::make_unique<QPromise<SlowValue>>();
        auto handing = std::make_shared<SlowValue::Handing>();
        QFuture<SlowValue> work;
        QFuture<SlowValue> result = Timeout::run<SlowValue>(
            1, "slow",
            [&] {
                promise->start();
                work = promise->future();
                return work;
            },
            clock);
        // The operation's thread ends its promise once it has finished, as a thread-pool task does.
        std::thread operation([&, promise = std::move(promise)]() mutable {
            shareProcessor(cpu, false);
            promise->addResult(SlowValue(round, handing));
            promise->finish();
            promise.reset();
        });
        std::thread timer([&] {
            shareProcessor(cpu, true);
            handing->timer = pid_t(gettid());
            handing->started.wait(false);
            handing->firing = true;
            clock.advanceSeconds(1);
        });
        operation.join();
        timer.join();
        ASSERT_TRUE(result.isFinished()) << round;
        if (handing->timerWaited) {
            EXPECT_THROW((void)result.result(), Timeout::Expired) << round;
            EXPECT_TRUE(work.isCanceled()) << round;
        } else {
            // A machine too busy to run the timer's thread meanwhile: either may have won.
            try {
                EXPECT_EQ(result.result().n, round);
            } catch (const Timeout::Expired&) {
                EXPECT_TRUE(work.isCanceled()) << round;
            }
        }
    }
}
