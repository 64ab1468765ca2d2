/*
 * Turns the bytes of a picture into lines of recognised text. The picture is decoded, enlarged
 * when small, laid on white and reduced to 8-bit grey, and that grey image goes to the OCR module
 * with the lowest confidence a line may have. A picture that can't be used, a module that won't
 * open and a failed reading each leave as a thrown Error, so an empty list means that the reading
 * succeeded without lines.
 */
#include "platform/linux/TesseractTextRecognizer.h"

#include "base/Error.h"
#include "modules/OcrModule.h"
#include "support/OptionalModule.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace larkspan {

namespace {

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size comes from the header, so the check runs before read() allocates the pixels.
    // Widening to 64 bits first keeps the product of two large sides from overflowing an int.
    if (size.isValid() && qint64(size.width()) * size.height() > TesseractTextRecognizer::kMaxPixels)
        throw Error(QStringLiteral("The picture is too large to read."));
    QImage image = reader.read();
    if (image.isNull())
        throw Error(QStringLiteral("The picture could not be read."));
    return image;
}

} // namespace

QList<TextObservation> TesseractTextRecognizer::recognize(const QByteArray& picture, bool languageCorrection)
{
    Q_UNUSED(languageCorrection) // Tesseract's English model applies its own dictionary either way
    QImage image = decode(picture);
    const int longer = std::max(image.width(), image.height());
    if (longer < kEnlargeBelow) {
        // Whole factors from 1 to 3: a longer side of 400 gives 4, held to 3, so 1200 pixels; 900
        // gives 1 and stays as it is.
        const int factor = std::max(1, std::min(3, kEnlargeBelow / std::max(1, longer)));
        if (factor > 1)
            image = image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Transparent pixels read as white paper.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < flat.height(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(flat.scanLine(y));
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            for (int x = 0; x < flat.width(); ++x) {
                const int a = qAlpha(in[x]);
                // Premultiplied colours never exceed their alpha, so adding 255 - a blends over
                // white without passing 255: black at alpha 128 becomes 127.
                out[x] = qRgb(qRed(in[x]) + 255 - a, qGreen(in[x]) + 255 - a, qBlue(in[x]) + 255 - a);
            }
        }
        image = flat;
    }
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // Tesseract itself lives in a module of its own, opened on the first picture.
    OcrModule* ocr = Modules::ocr();
    if (!ocr)
        throw Error(Modules::problem(Modules::ocrModule(), QStringLiteral("Text recognition")));
    QList<TextObservation> lines;
    QString error;
    if (!ocr->recognize(gray, kMinLineConfidence, &lines, &error))
        throw Error(error);
    return lines;
}

} // namespace larkspan
