// Work shared between the caller and a thread pool: every item runs once, whatever the pool's size
// and however busy it is, also when the callers are the pool's own threads.
#include "base/ParallelFor.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <future>
#include <thread>
#include <vector>

using namespace larkspan;

namespace {

// Runs `body` on a thread of its own; a body that has not ended within a minute (a lost wake-up or
// a wait for a thread that never comes) ends the test program, which could not go on.
void expectEnds(std::function<void()> body)
{
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> future = ended->get_future();
    std::thread([body = std::move(body), ended] {
        body();
        ended->set_value();
    }).detach();
    if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        std::fprintf(stderr, "parallelFor did not end: it waits for a thread that cannot come\n");
        std::abort();
    }
}

} // namespace

TEST(ParallelForTest, EveryItemRunsOnce)
{
    struct Case {
        qsizetype items;
        qsizetype grain;
        int threads;
        qsizetype maxThreads = 0; // the bound given to parallelFor (0: none)
    };
    const Case cases[] = {{0, 8, 4},       {1, 8, 4},       {7, 8, 4},      {8, 8, 4}, {9, 8, 4},
                          {1000, 8, 4},    {1000, 1, 1},    {1001, 16, 3},  {5, 0, 2}, {64, 100, 8},
                          {2000, 1, 8, 1}, {2000, 1, 8, 3}, {2000, 1, 2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items, " << c.grain << " at a time, " << c.threads
                                        << " threads, at most " << c.maxThreads);
        QThreadPool pool;
        pool.setMaxThreadCount(c.threads);
        std::vector<std::atomic<int>> calls(size_t(c.items));
        QMutex lock;
        std::set<Qt::HANDLE> ranOn;
        parallelFor(
            pool, c.items,
            [&](qsizetype i) {
                ++calls[size_t(i)];
                const QMutexLocker locker(&lock);
                ranOn.insert(QThread::currentThreadId());
            },
            c.grain, c.maxThreads);
        for (qsizetype i = 0; i < c.items; ++i)
            EXPECT_EQ(calls[size_t(i)].load(), 1) << "item " << i;
        EXPECT_LE(qsizetype(ranOn.size()), c.maxThreads > 0 ? std::min<qsizetype>(c.maxThreads, c.threads) : c.threads);
    }
}

TEST(ParallelForTest, ABusyPoolOrItsOwnThreadsAsCallersNeverWaitForAThreadThatCannotCome)
{
    // Every thread of the pool is taken by a caller of its own: none is left for helpers.
    {
        SCOPED_TRACE("called on each of the pool's threads");
        QThreadPool pool;
        pool.setMaxThreadCount(2);
        std::atomic<int> sum{0};
        expectEnds([&] {
            QSemaphore bothRunning;
            for (int caller = 0; caller < 2; ++caller) {
                pool.start([&] {
                    bothRunning.release();
                    bothRunning.acquire(2);
                    bothRunning.release(2);
                    parallelFor(pool, 500, [&](qsizetype) { ++sum; });
                });
            }
            pool.waitForDone();
        });
        EXPECT_EQ(sum.load(), 1000);
    }
    // The pool's one thread waits on something else meanwhile.
    {
        SCOPED_TRACE("the pool's threads all busy");
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore release;
        pool.start([&] { release.acquire(); });
        std::atomic<int> sum{0};
        expectEnds([&] { parallelFor(pool, 300, [&](qsizetype) { ++sum; }); });
        EXPECT_EQ(sum.load(), 300);
        release.release();
        pool.waitForDone();
    }
}
