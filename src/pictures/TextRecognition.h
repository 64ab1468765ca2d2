#pragma once

#include "platform/TextRecognizer.h"
#include "base/Error.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace larkspan {

// How urgent a piece of picture work is: the user waits for it, or it runs in the background.
enum class WorkPriority { userInitiated, utility };

namespace PictureWork {
// The pool that runs picture work of the given priority (recognition, classification).
QThreadPool& pool(WorkPriority priority);
// The pool of the tasks that wait for that work under a time limit.
QThreadPool& waiters();
// Runs `work` on the pool of `priority`; work of utility priority runs at a low thread priority.
void start(WorkPriority priority, std::function<void()> work);

// The time limit of the picture work running on the calling thread (runWithin() sets it for its
// work), so that a reader it waits on gives up then too; forever outside of such work.
QDeadlineTimer deadline();
// Sets deadline() on the calling thread while it lives.
class DeadlineScope {
public:
    explicit DeadlineScope(QDeadlineTimer deadline);
    ~DeadlineScope();
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

private:
    QDeadlineTimer m_outer;
};

// The result slot shared by the waiting caller and the worker.
template <typename T> struct Box {
    QMutex lock;
    std::optional<std::variant<T, std::exception_ptr>> result;
    QSemaphore done;
};

// Runs `work` on the pool of `priority` and waits at most `timeoutSeconds` for it: gives its
// value, rethrows its error, or throws `TimedOutError` when the limit passes first. Blocks the
// calling thread. Work still running after the limit is not stopped; its result is dropped.
template <typename T, typename TimedOutError>
T runWithin(WorkPriority priority, double timeoutSeconds, std::function<T()> work)
{
    auto box = std::make_shared<Box<T>>();
    const int ms = timeoutSeconds <= 0 ? 0 : int(std::min(timeoutSeconds * 1000.0, 2.0e9));
    start(priority, [box, work = std::move(work), limit = QDeadlineTimer(ms)] {
        std::variant<T, std::exception_ptr> outcome;
        try {
            const DeadlineScope scope(limit);
            outcome = work();
        } catch (...) {
            outcome = std::current_exception();
        }
        {
            QMutexLocker locker(&box->lock);
            box->result = std::move(outcome);
        }
        box->done.release();
    });
    if (!box->done.tryAcquire(1, ms))
        throw TimedOutError();
    std::optional<std::variant<T, std::exception_ptr>> outcome;
    {
        QMutexLocker locker(&box->lock);
        outcome = std::move(box->result);
    }
    if (!outcome)
        throw TimedOutError(); // only a worker that stored nothing leaves the slot empty
    if (auto* error = std::get_if<std::exception_ptr>(&*outcome))
        std::rethrow_exception(*error);
    return std::get<T>(std::move(*outcome));
}

} // namespace PictureWork

// Reading the text in a picture under a time limit, never on the caller's thread.
namespace TextRecognition {

// The recognition step: picture bytes and the language-correction flag to observations; called on
// a worker thread; throws on failure.
using Perform = std::function<QList<TextObservation>(const QByteArray&, bool languageCorrection)>;

class TimedOut : public Error {
public:
    TimedOut() : Error(QStringLiteral("Reading the text took too long. Try again in a moment.")) { }
};

// The step over a text recognizer (the program makes one; it must outlive the work).
Perform with(TextRecognizer& recognizer);

// The recognised text: the best candidate of each observation, joined by "\n" (empty when there
// is none). Fails with TimedOut when `timeoutSeconds` pass first, else with the step's own error.
// May be called from the main thread: the waiting happens on a pool thread.
QFuture<QString> text(const QByteArray& picture, double timeoutSeconds, bool background, Perform perform);

// The observations themselves, as text() reads them (with language correction), for a caller that
// needs more than the text (the picture labels count the words the engine is sure of).
QFuture<QList<TextObservation>> reading(const QByteArray& picture, double timeoutSeconds, bool background,
                                        Perform perform);

// The observations themselves. Blocks the calling thread for at most `timeoutSeconds`; call it
// from background work only. A step still running after the limit goes on; its result is dropped.
QList<TextObservation> observations(const QByteArray& picture, bool languageCorrection, double timeoutSeconds,
                                    WorkPriority priority, Perform perform);

// The text form of observations (used by text()).
QString joined(const QList<TextObservation>& observations);

} // namespace TextRecognition

// Any other blocking picture work under a time limit, run on the utility pool.
namespace VisionCall {

class TimedOut : public Error {
public:
    TimedOut() : Error(QString()) { }
};

// Runs `work` on the utility pool and waits at most `timeoutSeconds` for it: gives its value,
// rethrows its error, or throws TimedOut. Blocks the calling thread.
template <typename T> T run(double timeoutSeconds, std::function<T()> work)
{
    return PictureWork::runWithin<T, TimedOut>(WorkPriority::utility, timeoutSeconds, std::move(work));
}

} // namespace VisionCall

} // namespace larkspan
