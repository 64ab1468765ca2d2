// A picture made straight from a fuzzer's input rather than decoded (decoding is Qt's): the first
// two bytes give the width and height (1 to 256), the third the pixel format (one of `formats`),
// the rest the pixels, repeated as needed. Shared by the fuzz targets of the picture measures.
#pragma once

#include <QImage>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

inline QImage pictureFromBytes(const uint8_t* data, size_t size, std::initializer_list<QImage::Format> formats)
{
    const int width = 1 + data[0];
    const int height = 1 + data[1];
    const QImage::Format format = formats.begin()[data[2] % formats.size()];
    QImage image(width, height, format);
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono) {
        QList<QRgb> table;
        for (int i = 0; i < (format == QImage::Format_Mono ? 2 : 256); ++i)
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
    return image;
}
