/*
 * Runs a picture redactor and turns its result or exception into a MaskedImage, either on the
 * calling thread or as a background task.
 */
#include "privacy/SafePasteImage.h"

#include "base/Error.h"

#include <QThread>
#include <QtConcurrent/qtconcurrenttask.h>

namespace larkspan::SafePasteImage {

namespace {

QString failureSentence()
{
    return QStringLiteral("Couldn't hide the text in that picture.");
}

} // namespace

MaskedImage run(const QByteArray& picture, const PictureRedactor* redactor)
{
    if (!redactor)
        return MaskedImage::failed(failureSentence());
    try {
        PictureRedactor::Result result = redactor->redact(picture);
        // Without a box the returned data is just the input, so it is dropped and no picture is
        // passed on as masked.
        if (result.boxes < 1)
            return MaskedImage::nothingToMask();
        return MaskedImage::masked(std::move(result.png), result.boxes);
    } catch (const Error& error) {
        // An Error brings its own sentence for the user; other standard exceptions get the general
        // one.
        return MaskedImage::failed(error.errorDescription());
    } catch (const std::exception&) {
        return MaskedImage::failed(failureSentence());
    }
}

QFuture<MaskedImage> prepare(const QByteArray& picture, std::shared_ptr<const PictureRedactor> redactor)
{
    // The captured copies keep the picture data and the redactor alive until the task has run,
    // even if the caller lets go of both.
    return QtConcurrent::task([picture, redactor] { return run(picture, redactor.get()); })
        .withPriority(QThread::HighPriority)
        .spawn();
}

} // namespace larkspan::SafePasteImage
