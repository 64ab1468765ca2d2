// Bar and QR codes with ZXing-cpp, in liblarkspan-barcode.so.
#include "modules/BarcodeModule.h"
#include "modules/ModuleEntry.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <exception>
#include <string>

namespace larkspan {

namespace {

// Reads bar codes from grayscale pictures and encodes messages as QR symbols, both through
// ZXing-cpp. The two methods share no state and turn the library's exceptions into plain results:
// reading answers the codes collected so far, encoding an empty symbol. The entry point hands out
// one static object, and only to a caller whose interface version matches.
class ZXingCodes final : public BarcodeModule {
public:
    QList<BarcodeReader::Barcode> read(const QImage& gray, Formats formats) override
    {
        // The view points into the picture's own pixels, one byte each. The stride is passed
        // because QImage pads rows to four bytes: a width of 101 takes 104.
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    int(gray.bytesPerLine()));
        ZXing::DecodeHints hints;
        hints.setTryHarder(true);
        if (formats == Formats::dataMatrix)
            hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
        QList<BarcodeReader::Barcode> codes;
        try {
            for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
                if (!result.isValid())
                    continue;
                codes << BarcodeReader::Barcode{QString::fromStdString(result.text()),
                                                QString::fromLatin1(ZXing::ToString(result.format())),
                                                result.contentType() != ZXing::ContentType::Binary};
            }
        } catch (const std::exception&) {
            // nothing more can be read from this picture
        }
        return codes;
    }

    QRCodeEncoder::Symbol encode(const QByteArray& message, int eccScale) override
    {
        QRCodeEncoder::Symbol symbol;
        try {
            // Size 0 by 0 without margin gives one cell per module and no quiet zone, so the
            // smallest symbol has side 21.
            const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                                .setEncoding(ZXing::CharacterSet::UTF8)
                                                .setEccLevel(eccScale)
                                                .setMargin(0)
                                                .encode(std::string(message.constData(), size_t(message.size())), 0, 0);
            if (matrix.width() <= 0 || matrix.width() != matrix.height())
                return {};
            symbol.side = matrix.width();
            symbol.dark.reserve(qsizetype(symbol.side) * symbol.side);
            // Row by row: cell (x, y) lands at y * side + x, so (3, 2) of a side of 21 is entry
            // 45.
            for (int y = 0; y < symbol.side; ++y)
                for (int x = 0; x < symbol.side; ++x)
                    symbol.dark << matrix.get(x, y);
        } catch (const std::exception&) {
            return {}; // too long for any version, or not encodable
        }
        return symbol;
    }
};

} // namespace

} // namespace larkspan

LARKSPAN_MODULE_EXPORT void* larkspan_barcode_module(int version)
{
    static larkspan::ZXingCodes module;
    return version == LARKSPAN_MODULE_VERSION ? static_cast<larkspan::BarcodeModule*>(&module) : nullptr;
}
