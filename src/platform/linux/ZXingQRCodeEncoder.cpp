#include "platform/linux/ZXingQRCodeEncoder.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <exception>
#include <string>

namespace larkspan {

namespace {

// ZXing's writer takes the level on a 0–8 scale: 1–2 low, 3–4 medium, 5–6 quartile, 7–8 high.
int eccScale(QRCodeEncoder::Correction correction)
{
    switch (correction) {
    case QRCodeEncoder::Correction::low: return 2;
    case QRCodeEncoder::Correction::medium: return 4;
    case QRCodeEncoder::Correction::quartile: return 6;
    case QRCodeEncoder::Correction::high: return 8;
    }
    return 4;
}

} // namespace

QRCodeEncoder::Symbol ZXingQRCodeEncoder::encode(const QByteArray& message, Correction correction)
{
    Symbol symbol;
    try {
        const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                            .setEncoding(ZXing::CharacterSet::UTF8)
                                            .setEccLevel(eccScale(correction))
                                            .setMargin(0)
                                            .encode(std::string(message.constData(), size_t(message.size())), 0, 0);
        if (matrix.width() <= 0 || matrix.width() != matrix.height())
            return {};
        symbol.side = matrix.width();
        symbol.dark.reserve(qsizetype(symbol.side) * symbol.side);
        for (int y = 0; y < symbol.side; ++y)
            for (int x = 0; x < symbol.side; ++x)
                symbol.dark << matrix.get(x, y);
    } catch (const std::exception&) {
        return {}; // too long for any version, or not encodable
    }
    return symbol;
}

} // namespace larkspan
