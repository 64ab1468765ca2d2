/*
 * Turns encoded picture bytes into an image and back, resizing or flattening in between. Both
 * byte-to-byte conversions go through the same decoder, which enforces the pixel limit, and the
 * same encoder, which writes into memory. Failure travels as a null image out of decoding and as
 * an empty optional out of encoding. No state is kept between calls.
 */
#include "pictures/ImageTools.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace larkspan::ImageTools {

QImage decode(const QByteArray& picture)
{
    QBuffer buffer;
    buffer.setData(picture);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is asked for before any pixels are decoded; the 64-bit product cannot overflow as
    // an int one could. A format that can't tell its size gets past this, hence the second check
    // after reading.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxPixels)
        return {};
    return image;
}

namespace {

std::optional<QByteArray> encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace

QByteArray encodePNG(const QImage& image)
{
    return encode(image, "png", -1).value_or(QByteArray());
}

std::optional<QByteArray> shrink(const QByteArray& picture, double maxSide)
{
    const QImage image = decode(picture);
    if (image.isNull())
        return std::nullopt;
    const double scale = maxSide / std::max(image.width(), image.height());
    if (scale >= 1)
        return picture;
    const int width = int(std::lround(image.width() * scale));
    const int height = int(std::lround(image.height() * scale));
    // A very thin picture can round to nothing: 5000 × 1 at `maxSide` 100 has scale 0.02, so its
    // height becomes 0.
    if (width < 1 || height < 1)
        return std::nullopt;
    QImage scaled(width, height, QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull())
        return std::nullopt;
    scaled.fill(Qt::transparent);
    {
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Halving first keeps fine detail when the picture shrinks a lot; the smooth scaler
        // samples only a few neighbours.
        QImage source = image;
        // Both sides must allow a halving, so the source never drops below the target: for 500 ×
        // 125, 4000 × 1000 goes through 2000 × 500 and 1000 × 250.
        while (source.width() >= 2 * width && source.height() >= 2 * height)
            source =
                source.scaled(source.width() / 2, source.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QRect(0, 0, width, height), source);
    }
    return encode(scaled, "png", -1);
}

std::optional<QByteArray> jpeg(const QByteArray& picture, double quality)
{
    const QImage image = decode(picture);
    if (image.isNull())
        return std::nullopt;
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return std::nullopt;
    flat.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is encoded.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    return encode(flat, "jpeg", int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
}

} // namespace larkspan::ImageTools
