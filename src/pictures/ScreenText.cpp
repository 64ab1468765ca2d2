/*
 * Takes a picture of a selected region and reads its text as a chain of futures. capture() starts
 * the selection, encodes the picture as PNG, hands it to the recognition and completes one promise
 * at the end of whichever path is taken. m_running spans the whole chain and turns away a second
 * capture. recognizeWith() builds a recognition step that does its blocking work on a separate
 * pool.
 */
#include "pictures/ScreenText.h"

#include "pictures/ImageTools.h"

#include <QFutureWatcher>
#include <QPromise>

#include <memory>

namespace larkspan {

namespace {

// The watcher is a child of the context, so destroying the context also drops the callback. The
// signal is connected before the future is set, so one that has already finished is still
// reported.
template <typename T>
void whenScreenTextFinished(const QFuture<T>& future, QObject* context, std::function<void(const QFuture<T>&)> done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        const QFuture<T> finished = watcher->future();
        // Deleted later because the watcher is still sending the signal that runs this code.
        watcher->deleteLater();
        done(finished);
    });
    watcher->setFuture(future);
}

class NoTextFound : public Error {
public:
    NoTextFound() : Error(QStringLiteral("No text found in that image.")) { }
};

} // namespace

ScreenText::ScreenText(SelectRegion selectRegion, Recognize recognize, QObject* parent)
    : QObject(parent), m_selectRegion(std::move(selectRegion)), m_recognize(std::move(recognize))
{ }

QFuture<std::optional<QString>> ScreenText::capture(std::function<void()> onCaptured)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    auto nothing = [promise] {
        promise->addResult(std::nullopt);
        promise->finish();
    };
    if (m_running) {
        nothing();
        return future;
    }
    // Each ending below clears this before it finishes the promise, so code that reacts to the
    // result can start a new capture.
    m_running = true;
    whenScreenTextFinished<QImage>(m_selectRegion(), this, [this, promise, nothing, onCaptured](const QFuture<QImage>& selected) {
        QImage picture;
        try {
            // A future can finish without a result, and result() needs one.
            if (selected.resultCount() > 0)
                picture = selected.result();
        } catch (...) {
            picture = QImage(); // a selection that broke counts as cancelled
        }
        if (picture.isNull()) {
            m_running = false;
            nothing();
            return;
        }
        if (onCaptured)
            onCaptured();
        const QByteArray png = ImageTools::encodePNG(picture);
        if (png.isEmpty()) {
            m_running = false;
            nothing();
            return;
        }
        whenScreenTextFinished<QString>(m_recognize(png), this, [this, promise](const QFuture<QString>& read) {
            m_running = false;
            try {
                // result() throws the recognition's error again, and the handler passes it on to
                // the caller's future.
                promise->addResult(read.result());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    });
    return future;
}

ScreenText::Recognize ScreenText::recognizeWith(TextRecognition::Perform perform, double timeoutSeconds)
{
    return [perform = std::move(perform), timeoutSeconds](const QByteArray& png) {
        auto promise = std::make_shared<QPromise<QString>>();
        QFuture<QString> future = promise->future();
        promise->start();
        // observations() can block until the timeout, so it must not run on the calling thread.
        // The job holds copies of all it uses and does not depend on a ScreenText object.
        PictureWork::waiters().start([promise, png, perform, timeoutSeconds] {
            try {
                const QString text =
                    TextRecognition::joined(
                        TextRecognition::observations(png, true, timeoutSeconds, WorkPriority::userInitiated, perform))
                        .trimmed();
                if (text.isEmpty())
                    throw NoTextFound();
                promise->addResult(text);
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    };
}

} // namespace larkspan
