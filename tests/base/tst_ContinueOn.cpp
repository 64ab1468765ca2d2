#include "base/ContinueOn.h"

#include "base/Error.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <memory>
#include <optional>

using namespace larkspan;

namespace {

// How the parent future ends.
enum class Ending { value, cancelled, failed };
// When it ends: before the continuation is asked for (on this thread), or after, on a pool thread.
enum class When { before, afterOnThePool };

// A future the test ends by hand.
struct Parent {
    std::shared_ptr<QPromise<int>> promise = std::make_shared<QPromise<int>>();
    Parent() { promise->start(); }
    QFuture<int> future() const { return promise->future(); }

    static void end(QPromise<int>& promise, Ending ending)
    {
        switch (ending) {
        case Ending::value: promise.addResult(7); break;
        case Ending::cancelled: promise.future().cancel(); break;
        case Ending::failed: promise.setException(std::make_exception_ptr(Error(QStringLiteral("broken")))); break;
        }
        promise.finish();
    }
    void endHere(Ending ending) { end(*promise, ending); }
    void endOnThePool(Ending ending)
    {
        (void)QtConcurrent::run([promise = promise, ending] { end(*promise, ending); });
    }
};

// Runs the event loop until `future` ends (the end may come from a pool thread).
template <typename R> void waitFor(const QFuture<R>& future)
{
    QDeadlineTimer deadline(10000);
    while (!future.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(100);
    }
    ASSERT_TRUE(future.isFinished());
}

QString failureOf(const QFuture<int>& future)
{
    try {
        QFuture<int>(future).waitForFinished();
    } catch (const Error& e) {
        return e.errorDescription();
    }
    return QString();
}

void deleteWhatWasLeftToGo()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Every way a parent ends, before or after it is continued, for a continuation taking the value
// and one taking the future: the continuation runs on the context's thread, skipped as
// QFuture::then skips it, and its watcher goes once it ran.
TEST(ContinueOnTest, EachEndingReachesTheContinuationAsThenWouldPassIt)
{
    struct Case {
        Ending ending;
        bool takesFuture;
        bool runs;
        std::optional<int> value; // nullopt: the result fails or is cancelled
        QString failure;
    };
    const Case cases[] = {
        {Ending::value, false, true, 14, {}},
        {Ending::value, true, true, 14, {}},
        {Ending::cancelled, false, false, std::nullopt, {}},
        {Ending::cancelled, true, false, std::nullopt, {}},
        {Ending::failed, false, false, std::nullopt, QStringLiteral("broken")},
        {Ending::failed, true, true, -1, {}},
    };
    for (const When when : {When::before, When::afterOnThePool}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "ending " << int(c.ending) << (c.takesFuture ? ", future" : ", value")
                                            << (when == When::before ? ", ended before" : ", ended on the pool"));
            QObject context;
            Parent parent;
            if (when == When::before)
                parent.endHere(c.ending);
            int runs = 0;
            QThread* ranOn = nullptr;
            QFuture<int> result;
            if (c.takesFuture) {
                result = continueOn(&context, parent.future(), [&](QFuture<int> done) {
                    ++runs;
                    ranOn = QThread::currentThread();
                    try {
                        return done.result() * 2;
                    } catch (const Error&) {
                        return -1;
                    }
                });
            } else {
                result = continueOn(&context, parent.future(), [&](int value) {
                    ++runs;
                    ranOn = QThread::currentThread();
                    return value * 2;
                });
            }
            if (when == When::before) {
                // A finished parent is continued at once, inside the call, as then() does.
                EXPECT_TRUE(result.isFinished());
            } else {
                EXPECT_FALSE(result.isFinished());
                parent.endOnThePool(c.ending);
            }
            waitFor(result);
            EXPECT_EQ(runs, c.runs ? 1 : 0);
            if (c.runs) {
                EXPECT_EQ(ranOn, context.thread());
            }
            if (c.value) {
                ASSERT_FALSE(result.isCanceled());
                EXPECT_EQ(result.result(), *c.value);
            } else if (!c.failure.isEmpty()) {
                EXPECT_EQ(failureOf(result), c.failure);
            } else {
                EXPECT_TRUE(result.isCanceled());
                EXPECT_EQ(failureOf(result), QString());
                EXPECT_EQ(result.resultCount(), 0);
            }
            deleteWhatWasLeftToGo();
            EXPECT_TRUE(context.children().isEmpty()) << "the watcher stays after the end";
        }
    }
}

TEST(ContinueOnTest, VoidParentsAndVoidContinuationsChainLikeOthers)
{
    QObject context;

    // A void parent, a continuation taking nothing and giving a value.
    QPromise<void> empty;
    empty.start();
    QFuture<QString> named = continueOn(&context, empty.future(), [] { return QStringLiteral("named"); });
    (void)QtConcurrent::run([&empty] { empty.finish(); });
    waitFor(named);
    EXPECT_EQ(named.result(), QStringLiteral("named"));

    // A void parent handed over as a future.
    QFuture<void> ready = QtFuture::makeReadyFuture();
    bool sawFinished = false;
    QFuture<void> seen = continueOn(&context, ready, [&](QFuture<void> done) { sawFinished = done.isFinished(); });
    EXPECT_TRUE(seen.isFinished());
    EXPECT_FALSE(seen.isCanceled());
    EXPECT_TRUE(sawFinished);

    // A value continued into nothing, and the result continued further (as then() results are).
    Parent parent;
    int got = 0;
    QFuture<void> taken = continueOn(&context, parent.future(), [&](int value) { got = value; });
    QFuture<int> further = continueOn(&context, taken, [&] { return got + 1; });
    parent.endOnThePool(Ending::value);
    waitFor(further);
    EXPECT_EQ(got, 7);
    EXPECT_EQ(further.result(), 8);

    // What the continuation throws fails its result.
    QFuture<int> thrown =
        continueOn(&context, QtFuture::makeReadyFuture(1), [](int) -> int { throw Error(QStringLiteral("thrown")); });
    EXPECT_EQ(failureOf(thrown), QStringLiteral("thrown"));
}

// The form for work answered in one place sees every end, a cancelled one too.
TEST(ContinueOnTest, TheAnyEndFormSeesEveryEndOnTheContextsThread)
{
    for (const Ending ending : {Ending::value, Ending::cancelled, Ending::failed}) {
        SCOPED_TRACE(int(ending));
        QObject context;
        Parent parent;
        QThread* ranOn = nullptr;
        QFuture<QString> result = continueOnAnyEnd(&context, parent.future(), [&](QFuture<int> done) {
            ranOn = QThread::currentThread();
            if (!done.isCanceled())
                return QString::number(done.result());
            try {
                done.waitForFinished();
            } catch (const Error& e) {
                return e.errorDescription();
            }
            return QStringLiteral("cancelled");
        });
        parent.endOnThePool(ending);
        waitFor(result);
        EXPECT_EQ(ranOn, context.thread());
        ASSERT_FALSE(result.isCanceled());
        const QString expected[] = {QStringLiteral("7"), QStringLiteral("cancelled"), QStringLiteral("broken")};
        EXPECT_EQ(result.result(), expected[int(ending)]);
    }

    // Its context gone first, it never runs either.
    auto* context = new QObject;
    Parent parent;
    bool ran = false;
    QFuture<void> result = continueOnAnyEnd(context, parent.future(), [&](QFuture<int>) { ran = true; });
    delete context;
    EXPECT_TRUE(result.isCanceled());
    parent.endHere(Ending::cancelled);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// A context that goes before the parent ends takes the continuation with it: it never runs, and
// its result ends cancelled at once, not when the parent ends (nor never).
TEST(ContinueOnTest, AContextThatGoesFirstCancelsTheResultAndNeverRunsTheContinuation)
{
    for (const bool endedOnThePoolFirst : {false, true}) {
        SCOPED_TRACE(endedOnThePoolFirst ? "the parent ended, its word not yet delivered" : "the parent still runs");
        auto* context = new QObject;
        Parent parent;
        bool ran = false;
        QFuture<int> result = continueOn(context, parent.future(), [&](int value) {
            ran = true;
            return value;
        });
        bool chainedRan = false;
        QFuture<int> chained = result.onCanceled([&] {
            chainedRan = true;
            return 0;
        });
        if (endedOnThePoolFirst) {
            parent.endOnThePool(Ending::value);
            parent.future().waitForFinished(); // the word is posted, not yet delivered
        }
        delete context;
        EXPECT_TRUE(result.isFinished());
        EXPECT_TRUE(result.isCanceled());
        EXPECT_TRUE(chainedRan);
        if (!endedOnThePoolFirst)
            parent.endOnThePool(Ending::value);
        parent.future().waitForFinished();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran);
    }

    // No context at all: nothing runs, and the result is cancelled.
    bool ran = false;
    QFuture<int> none = continueOn(nullptr, QtFuture::makeReadyFuture(1), [&](int value) {
        ran = true;
        return value;
    });
    EXPECT_TRUE(none.isFinished());
    EXPECT_TRUE(none.isCanceled());
    EXPECT_FALSE(ran);
}

TEST(ContinueOnTest, AContinuationMayDeleteItsOwnContext)
{
    QPointer<QObject> context(new QObject);
    Parent parent;
    QFuture<int> result = continueOn(context.data(), parent.future(), [&](int value) {
        delete context.data();
        return value + 1;
    });
    parent.endOnThePool(Ending::value);
    waitFor(result);
    EXPECT_TRUE(context.isNull());
    ASSERT_FALSE(result.isCanceled());
    EXPECT_EQ(result.result(), 8);
    deleteWhatWasLeftToGo();
}

// The context goes on its thread at a different moment of the work's end on a pool thread in each
// round: before, while and after the pool thread tells of the end. Nothing may reach the context
// once it is gone (under the sanitizers a post to a deleted object is reported), every result ends,
// and a continuation runs exactly when its result holds a value.
TEST(ContinueOnTest, AContextThatGoesWhileTheWorkEndsOnAPoolThreadIsNeverReached)
{
    constexpr int rounds = 400;
    QList<QFuture<int>> results;
    int ran = 0;
    for (int round = 0; round < rounds; ++round) {
        auto* context = new QObject;
        QFuture<int> work = QtConcurrent::run([round] {
            QElapsedTimer spun;
            spun.start();
            while (spun.nsecsElapsed() < (round % 7) * 3000) {
            }
            return round;
        });
        results.append(continueOn(context, work, [&ran](int value) {
            ++ran;
            return value;
        }));
        QElapsedTimer waited;
        waited.start();
        while (waited.nsecsElapsed() < (round % 25) * 1000) {
        }
        delete context;
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    int valued = 0;
    for (int round = 0; round < rounds; ++round) {
        const QFuture<int>& result = results.at(round);
        ASSERT_TRUE(result.isFinished()) << "round " << round;
        if (!result.isCanceled()) {
            EXPECT_EQ(result.result(), round);
            ++valued;
        }
    }
    EXPECT_EQ(ran, valued);
}
