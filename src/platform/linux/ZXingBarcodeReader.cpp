#include "platform/linux/ZXingBarcodeReader.h"

#include "base/Error.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <ZXing/ReadBarcode.h>

namespace larkspan {

QList<BarcodeReader::Barcode> ZXingBarcodeReader::read(const QByteArray& picture)
{
    QBuffer buffer;
    buffer.setData(picture);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > 80'000'000)
        throw Error(QStringLiteral("The picture is too large to read."));
    const QImage image = reader.read().convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        throw Error(QStringLiteral("The picture could not be read."));
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                int(image.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    QList<Barcode> codes;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        codes << Barcode{QString::fromStdString(result.text()), QString::fromLatin1(ZXing::ToString(result.format())),
                         result.contentType() != ZXing::ContentType::Binary};
    }
    return codes;
}

} // namespace larkspan
