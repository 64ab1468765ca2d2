#pragma once

#include <QByteArray>
#include <QList>

namespace larkspan {

// Turns a message into the module grid of a QR code. Safe to call from any thread.
class QRCodeEncoder {
public:
    enum class Correction { low, medium, quartile, high };

    // The grid without any quiet zone: `side` × `side` modules, row by row from the top, true
    // for a dark module. An empty grid (side 0) when the message does not fit a code.
    struct Symbol {
        int side = 0;
        QList<bool> dark;
        bool isDark(int x, int y) const { return dark.at(qsizetype(y) * side + x); }
    };

    virtual ~QRCodeEncoder() = default;

    // `message` is encoded byte for byte as UTF-8 text.
    virtual Symbol encode(const QByteArray& message, Correction correction) = 0;
};

} // namespace larkspan
