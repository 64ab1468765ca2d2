#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

namespace larkspan {

// Calls `f` on `context`'s thread once `future` finishes, and gives a future of what `f` returns.
// `f` takes the future's value, the future itself (QFuture<T>), or nothing (a QFuture<void>), as
// with QFuture::then(context, f), and the same rules hold:
// - a cancelled future skips `f` and cancels the result; a future that failed skips an `f` taking
//   the value and passes the failure on, and calls an `f` taking the future (which may catch it);
// - what `f` throws fails the result;
// - a future finished already is continued at once, inside this call.
// A future that ends later is continued from `context`'s event loop, also when it ends on that
// thread (where then() would run `f` inside the call that ends it).
//
// Unlike then(context, f), the end of the future comes through a watcher that `context` owns: a
// continuation posts its call to `context` from whichever thread finishes the future, and that post
// races `context`'s deletion on its own thread (it may reach the object once it is gone). A watcher
// is told of the end under the future's own lock, and that word is dropped when the watcher goes.
// When `context` goes before the future ends, `f` never runs and the result ends cancelled, on
// `context`'s thread while it goes. Nothing of `context` is touched after it is gone, and no
// continuation is hung on `future` (cancelling it later writes into no state of this call).
//
// Call it on `context`'s thread.
template <typename T, typename F> auto continueOn(QObject* context, const QFuture<T>& future, F&& f);

// The same, except that `f` takes the future and runs however it ends: with a value, failed or
// cancelled (where then() would skip it for a cancelled one). For work whose every end is answered
// in one place, as a watcher's `finished` is.
template <typename T, typename F> auto continueOnAnyEnd(QObject* context, const QFuture<T>& future, F&& f);

namespace continued {

// Which ends reach `f`: those then() passes on, or every one.
enum class Ends { asThen, any };

template <typename T, typename F, Ends ends = Ends::asThen> struct Shape {
    using Function = std::decay_t<F>;
    // Whether `f` is handed the future itself (it sees failures); the value is preferred when both fit.
    static constexpr bool takesValue = [] {
        if constexpr (std::is_void_v<T> || ends == Ends::any)
            return false;
        else
            return std::is_invocable_v<Function&, T>;
    }();
    static constexpr bool takesFuture = !takesValue && std::is_invocable_v<Function&, QFuture<T>>;
    static auto resultOf()
    {
        if constexpr (takesValue)
            return std::type_identity<std::invoke_result_t<Function&, T>>{};
        else if constexpr (takesFuture)
            return std::type_identity<std::invoke_result_t<Function&, QFuture<T>>>{};
        else
            return std::type_identity<std::invoke_result_t<Function&>>{};
    }
    using Result = typename decltype(resultOf())::type;
};

// The result's promise, shared by the watcher and the call that ends it; touched on `context`'s
// thread only.
template <typename R> struct End {
    QPromise<R> promise;
    bool taken = false;

    void cancel()
    {
        if (std::exchange(taken, true))
            return;
        promise.future().cancel();
        promise.finish();
    }
};

template <Ends ends, typename T, typename F, typename R> void run(QPromise<R>& promise, const QFuture<T>& future, F& f)
{
    using S = Shape<T, F, ends>;
    if (ends == Ends::asThen && future.isCanceled()) {
        std::exception_ptr failure;
        try {
            QFuture<T>(future).waitForFinished(); // finished: rethrows the future's failure, if any
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || !S::takesFuture) {
            if (failure)
                promise.setException(failure);
            else
                promise.future().cancel();
            promise.finish();
            return;
        }
    }
    try {
        auto call = [&]() -> R {
            if constexpr (S::takesValue) {
                if constexpr (std::is_copy_constructible_v<T>)
                    return f(future.result());
                else
                    return f(QFuture<T>(future).takeResult());
            } else if constexpr (S::takesFuture) {
                return f(future);
            } else {
                return f();
            }
        };
        if constexpr (std::is_void_v<R>)
            call();
        else
            promise.addResult(call());
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

// Owned by `context`: goes with it, and then ends the result cancelled.
template <Ends ends, typename T, typename F, typename R> class Watcher final : public QFutureWatcher<void> {
public:
    Watcher(QObject* context, QFuture<T> future, F&& f, std::shared_ptr<End<R>> end)
        : QFutureWatcher<void>(context), m_future(std::move(future)), m_function(std::move(f)), m_end(std::move(end))
    {
        connect(this, &QFutureWatcherBase::finished, this, &Watcher::ended);
        // Only the end is heard: results reported on the way never hold up the work that makes them.
        setPendingResultsLimit(std::numeric_limits<int>::max());
        setFuture(QFuture<void>(m_future));
    }

    ~Watcher() override { m_end->cancel(); }

private:
    void ended()
    {
        // `f` may delete `context`, and this watcher with it: what the call needs is moved out first.
        const std::shared_ptr<End<R>> end = m_end;
        if (std::exchange(end->taken, true))
            return;
        const QFuture<T> future = std::move(m_future);
        std::decay_t<F> function(std::move(m_function));
        deleteLater();
        run<ends>(end->promise, future, function);
    }

    QFuture<T> m_future;
    std::decay_t<F> m_function;
    std::shared_ptr<End<R>> m_end;
};

template <Ends ends, typename T, typename F> auto start(QObject* context, const QFuture<T>& future, F&& f)
{
    using R = typename Shape<T, F, ends>::Result;
    using Function = std::decay_t<F>;
    auto end = std::make_shared<End<R>>();
    end->promise.start();
    QFuture<R> result = end->promise.future();
    if (!context) {
        end->cancel();
        return result;
    }
    Q_ASSERT(context->thread() == QThread::currentThread());
    if (future.isFinished()) {
        end->taken = true;
        Function function(std::forward<F>(f));
        run<ends>(end->promise, future, function);
        return result;
    }
    new Watcher<ends, T, Function, R>(context, future, Function(std::forward<F>(f)), std::move(end));
    return result;
}

} // namespace continued

template <typename T, typename F> auto continueOn(QObject* context, const QFuture<T>& future, F&& f)
{
    return continued::start<continued::Ends::asThen>(context, future, std::forward<F>(f));
}

template <typename T, typename F> auto continueOnAnyEnd(QObject* context, const QFuture<T>& future, F&& f)
{
    static_assert(std::is_invocable_v<std::decay_t<F>&, QFuture<T>>, "the continuation takes the future");
    return continued::start<continued::Ends::any>(context, future, std::forward<F>(f));
}

} // namespace larkspan
