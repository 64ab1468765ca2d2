// The perceptual print of pictures (our own cosine transform and colour histogram), over pictures
// made straight from the input's bytes rather than decoded (decoding is Qt's): the first two bytes
// give the width and height (1 to 256), the third the pixel format, the rest the pixels.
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
    const int width = 1 + data[0];
    const int height = 1 + data[1];
    static const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Grayscale8,
                                             QImage::Format_Indexed8, QImage::Format_RGB888};
    const QImage::Format format = formats[data[2] % std::size(formats)];
    QImage image(width, height, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgba(i, 255 - i, (i * 7) & 0xFF, i));
        image.setColorTable(table);
    }
    const size_t have = size - 3;
    for (int y = 0; y < height; ++y) {
        const size_t line = size_t(image.bytesPerLine());
        uchar* row = image.scanLine(y);
        for (size_t x = 0; x < line; ++x)
            row[x] = have ? data[3 + (size_t(y) * line + x) % have] : 0;
    }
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
