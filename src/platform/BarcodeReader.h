#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace larkspan {

// Finds bar and QR codes in a picture. Safe to call from any thread; blocks while it works.
class BarcodeReader {
public:
    struct Barcode {
        QString text;       // the decoded payload
        QString format;     // e.g. "QRCode", "EAN-13"
        bool isText = true; // false when the code carries binary data rather than text
        bool operator==(const Barcode&) const = default;
    };

    virtual ~BarcodeReader() = default;

    // Every code found, in the order the reader finds them; empty when there is none. Throws
    // larkspan::Error when the bytes are no picture.
    virtual QList<Barcode> read(const QByteArray& picture) = 0;
};

} // namespace larkspan
