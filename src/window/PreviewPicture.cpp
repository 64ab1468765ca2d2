/*
 * Reads and decodes the picture of one entry in the background and tells the result through
 * imageChanged. show() starts the read, one continuation decodes the bytes on another thread, and
 * a second one, back on this object's thread, stores the image. Both show() and release() raise
 * m_generation when they drop a request, so a result that arrives late is recognised and ignored.
 */
#include "window/PreviewPicture.h"

#include "store/ClipboardStore.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace larkspan {

QImage PreviewPicture::decode(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(ClipboardStore::kDecodeLimitMB);
    const QSize declared = reader.size();
    // Refuses an oversized picture by its declared size, before its pixels are decoded. The
    // product is taken in 64 bits, as 50,000 x 50,000 would overflow an int.
    if (declared.isValid() && qint64(declared.width()) * declared.height() > ClipboardStore::kPixelLimit)
        return {};
    QImage image = reader.read();
    // Checked again because the format may not have declared a size beforehand.
    if (image.isNull() || qint64(image.width()) * image.height() > ClipboardStore::kPixelLimit)
        return {};
    return image;
}

PreviewPicture::PreviewPicture(ClipboardStore& store, QObject* parent) : QObject(parent), m_store(store) { }

PreviewPicture::~PreviewPicture() = default;

bool PreviewPicture::isPictureHash(const QString& hash)
{
    if (hash.isEmpty() || hash.size() > 128)
        return false;
    for (const QChar c : hash) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

void PreviewPicture::show(const std::optional<ClipItem>& item)
{
    if (!item || !item->imageHash()) {
        release();
        return;
    }
    // The hash is kept after a failed read too, so the same entry is not retried until release()
    // or another hash comes between.
    if (m_hash == item->imageHash())
        return;
    ++m_generation;
    m_hash = item->imageHash();
    const bool hadImage = !m_image.isNull() || m_loading;
    m_image = QImage();
    m_loading = false;
    if (!isPictureHash(*item->imageHash())) {
        if (hadImage)
            Q_EMIT imageChanged();
        return;
    }
    m_loading = true;
    ++m_reads;
    Q_EMIT imageChanged();
    const quint64 generation = m_generation;
    QPointer<PreviewPicture> self(this);
    m_store.imageDataInBackground(*item)
        .then(QtFuture::Launch::Async,
              [](const std::optional<QByteArray>& data) { return data ? decode(*data) : QImage(); })
        .then(this, [self, generation](const QImage& image) {
            if (!self || generation != self->m_generation)
                return;
            self->m_image = image;
            self->m_loading = false;
            Q_EMIT self->imageChanged();
        });
}

void PreviewPicture::release()
{
    if (!m_hash && m_image.isNull() && !m_loading)
        return;
    ++m_generation;
    m_hash.reset();
    m_image = QImage();
    m_loading = false;
    Q_EMIT imageChanged();
}

} // namespace larkspan
