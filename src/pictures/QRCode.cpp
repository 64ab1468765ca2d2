/*
 * Turns text into the PNG bytes of a QR code and lists the texts of the QR codes found in a
 * picture. For writing, png() checks the text, has the encoder build the module grid, lets
 * render() paint it and compresses the image in memory. Reading filters what the barcode reader
 * returns. No state is kept between calls.
 */
#include "pictures/QRCode.h"

#include "base/TextUnits.h"
#include "platform/BarcodeReader.h"

#include <QBuffer>
#include <QImageWriter>

namespace larkspan::QRCode {

QImage render(const QRCodeEncoder::Symbol& symbol, int side)
{
    // A grid that does not match its side gives a null image, which png() turns into no result.
    if (symbol.side <= 0 || symbol.dark.size() != qsizetype(symbol.side) * symbol.side)
        return {};
    const int units = symbol.side + 2 * kMargin;
    // With 21 modules, units is 29: side 256 gives factor 8 and 232 pixels, while side 20 gives
    // factor 1 and 29 pixels, more than asked for.
    const int factor = std::max(1, side / units);
    QImage image(units * factor, units * factor, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < symbol.side; ++y) {
        for (int x = 0; x < symbol.side; ++x) {
            if (!symbol.isDark(x, y))
                continue;
            for (int dy = 0; dy < factor; ++dy) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine((y + kMargin) * factor + dy));
                std::fill_n(row + (x + kMargin) * factor, factor, black);
            }
        }
    }
    return image;
}

std::optional<QByteArray> png(const QString& text, int side, QRCodeEncoder& encoder)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || TextUnits::graphemeCount(trimmed) > kMaxCharacters)
        return std::nullopt;
    const QImage image = render(encoder.encode(trimmed.toUtf8(), QRCodeEncoder::Correction::medium), side);
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

QStringList read(const QByteArray& picture, BarcodeReader& reader)
{
    QStringList texts;
    for (const BarcodeReader::Barcode& code : reader.read(picture))
        if (code.format == u"QRCode" && code.isText && !code.text.isEmpty())
            texts << code.text;
    return texts;
}

} // namespace larkspan::QRCode
