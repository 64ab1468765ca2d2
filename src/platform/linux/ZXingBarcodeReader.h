#pragma once

#include "platform/BarcodeReader.h"

namespace larkspan {

// Bar and QR codes with ZXing-cpp.
class ZXingBarcodeReader : public BarcodeReader {
public:
    QList<Barcode> read(const QByteArray& picture) override;
};

} // namespace larkspan
