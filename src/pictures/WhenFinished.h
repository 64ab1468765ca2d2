#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <functional>

namespace larkspan {

// Calls `done` with the finished future on the context's thread, also when it was cancelled or
// failed (QFuture::then would skip those). Nothing is called once the context is gone.
template <typename T>
void whenFinished(const QFuture<T>& future, QObject* context, std::function<void(const QFuture<T>&)> done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        const QFuture<T> finished = watcher->future();
        watcher->deleteLater();
        done(finished);
    });
    watcher->setFuture(future);
}

} // namespace larkspan
