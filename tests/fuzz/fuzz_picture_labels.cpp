// The picture labels' own measures: the flat areas, straight edges and character grid of a picture made straight
// from the input's bytes (the first two bytes give the width and height, 1 to 256, the third the
// pixel format, the rest the pixels), the word counts of recognised lines whose word places come
// from the input (as a broken recogniser might give them), and the whole labelling of the input
// taken as picture bytes (decoding is Qt's; the size bound is ours).
#include "PictureFromBytes.h"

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
    const QImage image = pictureFromBytes(data, size,
                                          {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Grayscale8,
                                           QImage::Format_Indexed8, QImage::Format_RGB888, QImage::Format_Mono});
    const int width = image.width();
    const int height = image.height();
    PictureClassifier::Evidence evidence;
    PictureClassifier::measurePixels(image, evidence);
    if (!std::isfinite(evidence.flatShare) || evidence.flatShare < 0 || evidence.flatShare > 1
        || evidence.straightEdges < 0 || evidence.straightEdges > 4 * width * height)
        std::abort();
    if ((evidence.gridPitch != 0
         && (evidence.gridPitch < PictureClassifier::kMinGridPitch
             || evidence.gridPitch > PictureClassifier::kMaxGridPitch))
        || evidence.gridPairs < 0 || evidence.gridPairs > PictureClassifier::kMaxGlyphPairs || evidence.gridGlyphs < 0
        || evidence.gridGlyphs > evidence.gridPairs || (evidence.gridPitch == 0 && evidence.gridPairs != 0))
        std::abort();

    // Lines of words: the text is the input read as Latin-1, the words' places and marks its bytes.
    larkspan::TextObservation observation;
    observation.candidates << QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    for (size_t i = 0; i + 3 < size && i < 64; i += 4)
        observation.words << larkspan::TextObservation::Word{
            qsizetype(int8_t(data[i])) * 4, qsizetype(data[i + 1]), {}, float(data[i + 2]), (data[i + 3] & 1) != 0};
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
