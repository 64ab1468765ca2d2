#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace larkspan {

// Conversions of picture bytes: shrinking to a largest side and re-encoding as JPEG. Cutting the
// subjects out of a picture needs a segmentation model that is not available here, so it is not
// offered. Synchronous; safe on any thread.
namespace ImageTools {

// The error of the picture tools and of redaction; its sentence is shown to the user.
class ToolError : public Error {
public:
    using Error::Error;
};

// Pictures with more pixels than this are refused rather than decoded.
inline constexpr qint64 kMaxPixels = 80'000'000;

// PNG of the picture scaled so that its larger side is `maxSide` pixels (each side rounded to the
// nearest pixel, halves away from zero). A picture that is no larger comes back as the very bytes
// given. Nothing when the bytes are no picture or the drawing fails.
std::optional<QByteArray> shrink(const QByteArray& picture, double maxSide);

// JPEG of the picture at `quality` (0…1); transparent parts lie on white. Nothing when the bytes
// are no picture or the encoding fails.
std::optional<QByteArray> jpeg(const QByteArray& picture, double quality);

// The picture of the bytes, or a null image when they are none or it is larger than kMaxPixels.
QImage decode(const QByteArray& picture);
// PNG bytes of an image (empty when encoding fails).
QByteArray encodePNG(const QImage& image);

} // namespace ImageTools

} // namespace larkspan
