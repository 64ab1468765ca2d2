// The perceptual print of pictures (our own cosine transform and colour histogram), over pictures
// made straight from the input's bytes rather than decoded (decoding is Qt's): the first two bytes
// give the width and height (1 to 256), the third the pixel format, the rest the pixels.
#include "PictureFromBytes.h"

#include "pictures/PerceptualPrint.h"

#include <QImage>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const QImage image = pictureFromBytes(data, size,
                                          {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Grayscale8,
                                           QImage::Format_Indexed8, QImage::Format_RGB888});
    const QList<float> print = larkspan::PerceptualPrint::of(image);
    if (print.size() != larkspan::PerceptualPrint::kLength)
        std::abort();
    for (float value : print)
        if (!std::isfinite(value))
            std::abort();
    const float self = larkspan::PerceptualPrint::distance(print, print);
    const float other = larkspan::PerceptualPrint::distance(print, larkspan::PerceptualPrint::of(image.mirrored()));
    if (!(self == 0.0f) || !std::isfinite(other) || other < 0.0f)
        std::abort();
    return 0;
}
