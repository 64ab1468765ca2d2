#pragma once

#include <QByteArray>
#include <QImage>

namespace larkspan {

// Decoding HEIF/HEIC pictures, which Qt's own readers do not know.
namespace HeifImage {

// True when this build reads HEIF pictures.
bool available();

// The primary image of the file, or a null image when the bytes are no HEIF picture, it is
// larger than ImageTools::kMaxPixels, or this build cannot read HEIF.
QImage decode(const QByteArray& bytes);

} // namespace HeifImage

} // namespace larkspan
