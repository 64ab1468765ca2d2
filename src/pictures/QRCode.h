#pragma once

#include "platform/QRCodeEncoder.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

class BarcodeReader;

// Making a QR code picture of a text, and reading the texts of the QR codes in a picture.
namespace QRCode {

inline constexpr int kMaxCharacters = 1000;
inline constexpr int kMargin = 4; // modules of white around the code

// PNG bytes of the trimmed text's code at error correction level M, with a white margin of 4
// modules, scaled by the largest whole factor that fits `side` pixels (at least 1). Nothing when
// the trimmed text is empty, longer than 1000 characters, or the code cannot be made.
std::optional<QByteArray> png(const QString& text, int side, QRCodeEncoder& encoder);

// The picture of a module grid: margin added, scaled as png() does, black on opaque white.
QImage render(const QRCodeEncoder::Symbol& symbol, int side);

// The texts of the picture's QR codes in the reader's order; codes of other kinds and codes
// without text are left out. Throws the reader's error when the bytes are no picture.
QStringList read(const QByteArray& picture, BarcodeReader& reader);

} // namespace QRCode

} // namespace larkspan
