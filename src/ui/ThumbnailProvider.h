#pragma once

#include <QCache>
#include <QPointer>
#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace larkspan {

class ClipboardStore;

// The pictures of picture entries for QML: "image://thumbnail/<entry id>" gives the entry's
// picture scaled to fit the requested size (`sourceSize`), or to the rows' 96 pixels when none is
// asked for; never enlarged. The file is read and opened through the store (so sealed files are
// decrypted) and decoded off the main thread; results stay in a memory cache of 32 MiB.
// Requests may come from any thread; the store is only touched on the main thread.
class ThumbnailProvider : public QQuickAsyncImageProvider {
    Q_OBJECT

public:
    // `store` must outlive the provider.
    explicit ThumbnailProvider(ClipboardStore& store);

    static QString providerId() { return QStringLiteral("thumbnail"); }
    // The address of an entry's picture.
    static QUrl source(const QUuid& entry);

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The size an image of `original` is given for `requested` (width or height 0 or less: free).
    static QSize fittedSize(const QSize& original, const QSize& requested);

    static constexpr int kRowSide = 96;       // the longest side when no size is asked for
    static constexpr int kLargestSide = 4096; // bound on a requested side
    static constexpr qint64 kCacheBytes = 32 * 1024 * 1024;

private:
    class Response;
    void start(Response* response, const QString& id, const QSize& requestedSize);

    // The store may go before the engine that owns this provider (and its queued requests).
    QPointer<ClipboardStore> m_store;
    QCache<QString, QImage> m_cache{kCacheBytes}; // main thread only; cost: bytes
};

} // namespace larkspan
