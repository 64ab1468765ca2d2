/*
 * Serves scaled pictures of history entries to QML without blocking the caller. A request returns
 * an empty response at once and queues start() on the provider's thread, which checks the entry,
 * tries the memory cache and otherwise has the data read and decoded in the background. The
 * continuation fills the cache and finishes the response. The engine may drop a response at any
 * point, so it is held through a QPointer between these steps.
 */
#include "ui/ThumbnailProvider.h"

#include "base/ContinueOn.h"
#include "store/ClipboardStore.h"

#include <QBuffer>
#include <QFuture>
#include <QImageReader>
#include <QPointer>
#include <QQuickTextureFactory>

#include <algorithm>
#include <optional>

namespace larkspan {

namespace {

struct Decoded {
    QImage image;
    QString error;
};

Decoded decode(const std::optional<QByteArray>& bytes, const QSize& requested)
{
    if (!bytes)
        return {{}, QStringLiteral("The picture's file could not be read.")};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    // Checked before read(), so an oversized picture is refused before its pixels are decoded. The
    // product needs 64 bits: 70000 by 70000 is 4.9 billion, beyond a 32-bit int. A format that
    // declares no size passes this check.
    if (declared.isValid() && qint64(declared.width()) * declared.height() > ClipboardStore::kPixelLimit)
        return {{}, QStringLiteral("The picture is too large to show.")};
    QImage image = reader.read();
    if (image.isNull())
        return {{}, QStringLiteral("The picture could not be opened: ") + reader.errorString()};
    const QSize size = ThumbnailProvider::fittedSize(image.size(), requested);
    if (size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {image, {}};
}

} // namespace

class ThumbnailProvider::Response : public QQuickImageResponse {
public:
    QQuickTextureFactory* textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

    // Called once; the engine takes the result after finished().
    void finish(const QImage& image, const QString& error)
    {
        // Both fields are set before the signal, since the engine may ask for the result as soon
        // as it is emitted.
        m_image = image;
        m_error = error;
        Q_EMIT finished();
    }

private:
    QImage m_image;
    QString m_error;
};

ThumbnailProvider::ThumbnailProvider(ClipboardStore& store) : m_store(&store) { }

QUrl ThumbnailProvider::source(const QUuid& entry)
{
    return QUrl(QStringLiteral("image://") + providerId() + QLatin1Char('/') + entry.toString(QUuid::WithoutBraces));
}

// A free side is bounded by kLargestSide: 4000 by 3000 asked for at 200 by 0 is fitted into 200 by
// 4096 and gives 200 by 150. With no size asked for it gives 96 by 72. A very flat 5000 by 10
// would scale to 96 by 0, so each side is kept at 1 or more.
QSize ThumbnailProvider::fittedSize(const QSize& original, const QSize& requested)
{
    if (original.isEmpty())
        return original;
    const int width = std::min(requested.width(), kLargestSide);
    const int height = std::min(requested.height(), kLargestSide);
    QSize bound;
    if (width <= 0 && height <= 0)
        bound = QSize(kRowSide, kRowSide);
    else
        bound = QSize(width > 0 ? width : kLargestSide, height > 0 ? height : kLargestSide);
    if (original.width() <= bound.width() && original.height() <= bound.height())
        return original;
    return original.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QQuickImageResponse* ThumbnailProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    // Called on the engine's image thread: the work starts on the main thread, which owns the store,
    // and the answer always comes after this returns.
    auto* response = new Response;
    QPointer<Response> pending(response);
    QMetaObject::invokeMethod(
        this,
        [this, pending, id, requestedSize] {
            if (pending)
                start(pending, id, requestedSize);
        },
        Qt::QueuedConnection);
    return response;
}

void ThumbnailProvider::start(Response* response, const QString& id, const QSize& requestedSize)
{
    const QSize requested(std::min(requestedSize.width(), kLargestSide),
                          std::min(requestedSize.height(), kLargestSide));
    // Sides are clamped first, so requests that differ only above the limit or below zero share
    // one cache entry.
    const QString key = id + QLatin1Char('@') + QString::number(std::max(requested.width(), 0)) + QLatin1Char('x')
                        + QString::number(std::max(requested.height(), 0));
    // The entry is looked up first, so that a deleted entry's picture is not served from memory.
    if (!m_store) {
        response->finish({}, QStringLiteral("The history is closed."));
        return;
    }
    const QUuid uuid = QUuid::fromString(id);
    const std::optional<ClipItem> entry = uuid.isNull() ? std::nullopt : m_store->item(uuid);
    if (!entry || !entry->imageHash()) {
        response->finish({}, QStringLiteral("No picture entry has the id ") + id.left(64) + QLatin1Char('.'));
        return;
    }
    if (const QImage* cached = m_cache.object(key)) {
        response->finish(*cached, {});
        return;
    }
    QPointer<Response> pending(response);
    // The decoding step captures only the size by value, so it does not depend on the provider or
    // the response still being there.
    QFuture<Decoded> decoding = m_store->imageDataInBackground(*entry).then(
        QtFuture::Launch::Async,
        [requested](const std::optional<QByteArray>& bytes) { return decode(bytes, requested); });
    // The picture is cached even if its response is gone, ready for the next request; failures are
    // not cached and are tried again. QCache owns the new QImage and deletes it at once if its
    // cost exceeds the whole cache, as 4096 by 4096 at 4 bytes a pixel (64 MiB) would. The
    // response still gets its picture, from decoded.
    continueOn(this, decoding, [this, pending, key](const Decoded& decoded) {
        if (!decoded.image.isNull())
            m_cache.insert(key, new QImage(decoded.image), std::max<qsizetype>(1, decoded.image.sizeInBytes()));
        if (pending)
            pending->finish(decoded.image, decoded.error);
    });
}

} // namespace larkspan
