// The picture labels' own measures: the flat areas and straight edges of a picture made straight
// from the input's bytes (the first two bytes give the width and height, 1 to 256, the third the
// pixel format, the rest the pixels), the word counts of recognised lines whose word places come
// from the input (as a broken recogniser might give them), and the whole labelling of the input
// taken as picture bytes (decoding is Qt's; the size bound is ours).
#include "base/Error.h"
#include "pictures/PictureClassifier.h"

#include <QImage>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using larkspan::PictureClassifier;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int width = 1 + data[0];
    const int height = 1 + data[1];
    static const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Grayscale8,
                                             QImage::Format_Indexed8, QImage::Format_RGB888, QImage::Format_Mono};
    const QImage::Format format = formats[data[2] % std::size(formats)];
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
    PictureClassifier::Evidence evidence;
    PictureClassifier::measurePixels(image, evidence);
    if (!std::isfinite(evidence.flatShare) || evidence.flatShare < 0 || evidence.flatShare > 1
        || evidence.straightEdges < 0 || evidence.straightEdges > 4 * width * height)
        std::abort();

    // Lines of words: the text is the input read as Latin-1, the words' places and marks its bytes.
    larkspan::TextObservation observation;
    observation.candidates << QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    for (size_t i = 0; i + 3 < size && i < 64; i += 4)
        observation.words << larkspan::TextObservation::Word{qsizetype(int8_t(data[i])) * 4, qsizetype(data[i + 1]),
                                                             {}, float(data[i + 2]), (data[i + 3] & 1) != 0};
    PictureClassifier::countWords({observation}, evidence);
    if (evidence.sureWords < 0 || evidence.sureWords > evidence.likelyWords || evidence.likelyWords > 16)
        std::abort();

    PictureClassifier classifier(nullptr, nullptr);
    try {
        const auto ranked = classifier.classify(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        if (ranked.size() > 4)
            std::abort();
    } catch (const larkspan::Error&) {
        // no picture, or too large: refused
    }
    return 0;
}
