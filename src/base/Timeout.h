#pragma once

#include "base/Clock.h"
#include "base/Error.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace larkspan {

// Runs one asynchronous operation against a time limit. The caller gets whichever comes first: the
// operation's value, the operation's own error, or Timeout::Expired carrying the caller's message.
// No thread waits for the limit: the limit is a single-shot timer of the given Clock, so call
// run() from a thread with an event loop (normally the main thread).
class Timeout {
public:
    Timeout() = delete;

    // The error of a limit that passed before the operation finished; its description is exactly
    // the caller's message.
    class Expired : public Error {
    public:
        using Error::Error;
    };

    // Starts `operation` at once and gives a future that finishes with the operation's value,
    // fails with the operation's own exception, or fails with Expired when `seconds` pass first.
    // When the limit wins, the operation's future is cancelled (cooperatively: an operation that
    // watches QPromise::isCanceled() stops early); whatever it produces later is dropped. An
    // operation that cancels its own future makes the result cancelled too.
    // `seconds` must be finite; a negative limit counts as 0.
    template <typename T>
    static QFuture<T> run(double seconds, const QString& message, std::function<QFuture<T>()> operation,
                          Clock& clock = Clock::system());

    // Convenience form that deduces T from the operation.
    template <typename Operation>
    static auto run(double seconds, const QString& message, Operation&& operation, Clock& clock = Clock::system())
        -> decltype(operation())
    {
        using T = typename FutureValue<decltype(operation())>::type;
        return run<T>(seconds, message, std::function<QFuture<T>()>(std::forward<Operation>(operation)), clock);
    }

private:
    template <typename F> struct FutureValue;
    template <typename T> struct FutureValue<QFuture<T>> {
        using type = T;
    };

    // Shared by the two racers of one call: only the first to claim it may finish the result.
    struct Gate {
        std::atomic<bool> used{false};
        bool claim() { return !used.exchange(true); }
    };
};

template <typename T>
QFuture<T> Timeout::run(double seconds, const QString& message, std::function<QFuture<T>()> operation, Clock& clock)
{
    auto promise = std::make_shared<QPromise<T>>();
    auto gate = std::make_shared<Gate>();
    QFuture<T> result = promise->future();
    promise->start();

    QFuture<T> work;
    try {
        work = operation();
    } catch (...) {
        gate->claim();
        promise->setException(std::current_exception());
        promise->finish();
        return result;
    }

    // The continuations' futures are held by the timer as long as it may cancel the work: cancelling a
    // future (Qt 6.4), also a finished one, writes into its continuations' state through plain
    // pointers, and that state is freed once the continuation ran and the work's promise went (as a
    // thread-pool task's does when it ends) unless something holds its future.
    QFuture<void> taking = work.then(QtFuture::Launch::Sync, [promise, gate](QFuture<T> done) {
        try {
            if constexpr (std::is_void_v<T>) {
                done.waitForFinished(); // rethrows the operation's exception
                if (gate->claim())
                    promise->finish();
            } else {
                T value = done.result();
                if (gate->claim()) {
                    promise->addResult(std::move(value));
                    promise->finish();
                }
            }
        } catch (...) {
            if (gate->claim()) {
                promise->setException(std::current_exception());
                promise->finish();
            }
        }
    });
    QFuture<void> takingCanceled = taking.onCanceled([promise, gate]() {
        if (gate->claim()) {
            promise->future().cancel();
            promise->finish();
        }
    });

    const double limit = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    const auto delay = std::chrono::milliseconds(qint64(std::llround(limit * 1000.0)));
    clock.singleShot(delay, nullptr, [promise, gate, work, taking, takingCanceled, message]() mutable {
        if (!gate->claim())
            return;
        work.cancel();
        promise->setException(std::make_exception_ptr(Expired(message)));
        promise->finish();
    });
    return result;
}

} // namespace larkspan
