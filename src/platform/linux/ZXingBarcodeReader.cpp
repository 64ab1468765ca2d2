/*
 * Turns picture bytes into an 8-bit grey image in memory and passes it to the barcode module; an
 * oversized or undecodable picture, or a module that cannot be opened, ends in an Error.
 */
#include "platform/linux/ZXingBarcodeReader.h"

#include "base/Error.h"
#include "modules/BarcodeModule.h"
#include "support/OptionalModule.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace larkspan {

QList<BarcodeReader::Barcode> ZXingBarcodeReader::read(const QByteArray& picture)
{
    QBuffer buffer;
    buffer.setData(picture);
    QImageReader reader(&buffer);
    // Asked before any pixels are decoded: 10000 x 8000 just passes, and qint64 keeps the product
    // from overflowing.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > 80'000'000)
        throw Error(QStringLiteral("The picture is too large to read."));
    const QImage image = reader.read().convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        throw Error(QStringLiteral("The picture could not be read."));
    // ZXing lives in a module of its own, opened on the first picture.
    BarcodeModule* codes = Modules::barcode();
    if (!codes)
        throw Error(Modules::problem(Modules::barcodeModule(), QStringLiteral("Reading codes")));
    return codes->read(image);
}

} // namespace larkspan
