/*
 * Reads text from pictures on pool threads under a time limit and hands the result back as a
 * future. text() and reading() queue a task on the waiters() pool; that task calls observations(),
 * which starts the recognition step on a work pool and blocks until it ends or the limit passes.
 * Waiting and working use separate pools, so blocked waiters cannot take the threads their own
 * work needs.
 */
#include "pictures/TextRecognition.h"

#include <QPromise>
#include <QRunnable>
#include <QThread>

namespace larkspan {

namespace PictureWork {

QThreadPool& pool(WorkPriority priority)
{
    // Each pool is its own "queue": interactive reading never waits behind a backlog of
    // background pictures.
    static QThreadPool* interactive = [] {
        // Half the ideal thread count, but at least two: 12 gives 6, while 2 gives 1, raised to 2.
        // The pool is never deleted, so no destructor waits at exit for running work.
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        return p;
    }();
    static QThreadPool* background = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return priority == WorkPriority::utility ? *background : *interactive;
}

QThreadPool& waiters()
{
    static QThreadPool* p = [] {
        auto* pool = new QThreadPool;
        // Each waiter blocks its thread until its picture is done, so a ninth request queues here,
        // and its time limit starts only once it gets a thread.
        pool->setMaxThreadCount(8);
        return pool;
    }();
    return *p;
}

void start(WorkPriority priority, std::function<void()> work)
{
    pool(priority).start([priority, work = std::move(work)] {
        QThread::currentThread()->setPriority(priority == WorkPriority::utility ? QThread::LowPriority
                                                                                : QThread::NormalPriority);
        work();
    });
}

namespace {
thread_local QDeadlineTimer t_deadline(QDeadlineTimer::Forever);
} // namespace

QDeadlineTimer deadline()
{
    return t_deadline;
}

DeadlineScope::DeadlineScope(QDeadlineTimer deadline) : m_outer(t_deadline)
{
    t_deadline = deadline;
}

DeadlineScope::~DeadlineScope()
{
    // Pool threads are reused, so without this the next task could inherit an expired limit.
    t_deadline = m_outer;
}

} // namespace PictureWork

namespace TextRecognition {

Perform with(TextRecognizer& recognizer)
{
    TextRecognizer* engine = &recognizer;
    return [engine](const QByteArray& picture, bool languageCorrection) {
        return engine->recognize(picture, languageCorrection);
    };
}

QString joined(const QList<TextObservation>& observations)
{
    QStringList lines;
    // An observation without candidates adds no blank line: ["Total", "Tota1"], [], ["12"] gives
    // "Total\n12".
    for (const TextObservation& observation : observations)
        if (!observation.candidates.isEmpty())
            lines << observation.candidates.first();
    return lines.join(QLatin1Char('\n'));
}

QList<TextObservation> observations(const QByteArray& picture, bool languageCorrection, double timeoutSeconds,
                                    WorkPriority priority, Perform perform)
{
    // The closure keeps its own picture and step because it may still be running after a timeout
    // has ended this call.
    return PictureWork::runWithin<QList<TextObservation>, TimedOut>(
        priority, timeoutSeconds,
        [picture, languageCorrection, perform = std::move(perform)] { return perform(picture, languageCorrection); });
}

namespace {

// Runs the time-limited recognition from a waiting task, so the caller's thread never blocks, and
// gives `finish` of its observations.
template <typename T, typename Finish>
QFuture<T> inBackground(const QByteArray& picture, double timeoutSeconds, bool background, Perform perform,
                        Finish finish)
{
    // Held by pointer: a QPromise cannot be copied, and the non-mutable closure below must still
    // call its changing methods.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    PictureWork::waiters().start(
        [promise, picture, timeoutSeconds, background, perform = std::move(perform), finish = std::move(finish)] {
            try {
                promise->addResult(
                    finish(observations(picture, true, timeoutSeconds,
                                        background ? WorkPriority::utility : WorkPriority::userInitiated, perform)));
            } catch (...) {
                // An exception must not leave a pool task, so TimedOut and the step's own errors
                // are stored for whoever takes the future's result.
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    return future;
}

} // namespace

QFuture<QString> text(const QByteArray& picture, double timeoutSeconds, bool background, Perform perform)
{
    return inBackground<QString>(picture, timeoutSeconds, background, std::move(perform),
                                 [](const QList<TextObservation>& found) { return joined(found); });
}

QFuture<QList<TextObservation>> reading(const QByteArray& picture, double timeoutSeconds, bool background,
                                        Perform perform)
{
    return inBackground<QList<TextObservation>>(picture, timeoutSeconds, background, std::move(perform),
                                                [](QList<TextObservation> found) { return found; });
}

} // namespace TextRecognition

} // namespace larkspan
