#pragma once

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <memory>

namespace larkspan {

// Calls fn(i) once for every i in [0, n), on the calling thread and on such threads of `pool` as are
// free now. The caller takes work itself and then waits only for work a running helper has taken;
// a helper that starts late finds nothing left and touches nothing of the caller's. So a caller that
// is itself one of the pool's threads, or a pool whose threads all wait, cannot make it wait for a
// thread that never comes (QtConcurrent's blocking calls can: they wait for the pool to start
// their work). Items are handed out `grain` at a time; `maxThreads`, when above 0, bounds the threads
// used (the caller's included), so that two callers at once can share the pool.
template <typename Fn>
void parallelFor(QThreadPool& pool, qsizetype n, Fn&& fn, qsizetype grain = 8, qsizetype maxThreads = 0)
{
    if (n <= 0)
        return;
    grain = std::max<qsizetype>(grain, 1);
    struct Shared {
        std::atomic<qsizetype> next{0};
        qsizetype done = 0; // under `lock`
        QMutex lock;
        QWaitCondition finished;
    };
    const auto shared = std::make_shared<Shared>();
    // Runs until nothing is left; `fn` is only touched for an item taken, and the caller waits for
    // every item taken, so it is alive whenever it is called.
    const auto work = [shared, n, grain, &fn] {
        for (;;) {
            const qsizetype from = shared->next.fetch_add(grain);
            if (from >= n)
                return;
            const qsizetype to = std::min(n, from + grain);
            for (qsizetype i = from; i < to; ++i)
                fn(i);
            const QMutexLocker locker(&shared->lock);
            shared->done += to - from;
            if (shared->done == n)
                shared->finished.wakeAll();
        }
    };
    const qsizetype threads =
        maxThreads > 0 ? std::min<qsizetype>(maxThreads, pool.maxThreadCount()) : pool.maxThreadCount();
    const qsizetype helpers = std::min<qsizetype>(threads, (n + grain - 1) / grain) - 1;
    for (qsizetype i = 0; i < helpers; ++i) {
        if (!pool.tryStart(work))
            break;
    }
    work();
    QMutexLocker locker(&shared->lock);
    while (shared->done < n)
        shared->finished.wait(&shared->lock);
}

} // namespace larkspan
