#pragma once

#include "platform/QRCodeEncoder.h"

namespace larkspan {

// QR codes with ZXing-cpp's writer.
class ZXingQRCodeEncoder : public QRCodeEncoder {
public:
    Symbol encode(const QByteArray& message, Correction correction) override;
};

} // namespace larkspan
