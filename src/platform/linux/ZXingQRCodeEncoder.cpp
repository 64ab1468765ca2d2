#include "platform/linux/ZXingQRCodeEncoder.h"

#include "modules/BarcodeModule.h"
#include "support/OptionalModule.h"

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
    // ZXing lives in a module of its own; without it no code is made (the reason is logged once).
    BarcodeModule* codes = Modules::barcode();
    if (!codes)
        return {};
    return codes->encode(message, eccScale(correction));
}

} // namespace larkspan
