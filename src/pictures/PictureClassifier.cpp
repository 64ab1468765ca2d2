#include "pictures/PictureClassifier.h"

#include "base/Error.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace larkspan {

namespace {

int contrast(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > PictureClassifier::kMaxPixels)
        throw Error(QStringLiteral("The picture is too large to label."));
    QImage image = reader.read();
    if (image.isNull())
        throw Error(QStringLiteral("The picture could not be read."));
    if (qint64(image.width()) * image.height() > PictureClassifier::kMaxPixels)
        throw Error(QStringLiteral("The picture is too large to label."));
    return image;
}

} // namespace

PictureClassifier::PictureClassifier(TextRecognizer* text, BarcodeReader* codes) : m_text(text), m_codes(codes) { }

QList<ImageClassifier::Classification> PictureClassifier::judge(const Evidence& evidence)
{
    QList<Classification> ranked;
    if (evidence.qrCodes > 0)
        ranked << Classification{qrCode, true};
    if (evidence.otherCodes > 0)
        ranked << Classification{barcode, true};
    if (evidence.sureWords >= kTextWords)
        ranked << Classification{text, true};
    else if (evidence.likelyWords > 0)
        ranked << Classification{text, false};
    const bool screenLike = evidence.flatShare >= kScreenshotFlatShare && evidence.straightEdges >= kScreenshotEdges;
    const bool cellGrid =
        evidence.gridPitch > 0 && evidence.gridPairs >= kGridPairs && evidence.gridGlyphs >= kGridGlyphs;
    const bool shownSize = evidence.copy.screenSized || evidence.copy.windowSized;
    if (evidence.copy.fromScreenshotTool || cellGrid || (shownSize && screenLike))
        ranked << Classification{screenshot, true};
    else if (screenLike)
        ranked << Classification{screenshot, false};
    return ranked;
}

void PictureClassifier::measurePixels(const QImage& picture, Evidence& evidence)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    evidence.pixelsMeasured = true;
    evidence.flatShare = 0;
    evidence.straightEdges = 0;
    evidence.gridPitch = 0;
    evidence.gridPairs = 0;
    evidence.gridGlyphs = 0;
    if (width < 3 || height < 3)
        return;
    const uchar* bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    auto row = [&](int y) { return reinterpret_cast<const QRgb*>(bits + y * stride); };
    // Colours compare without the unused top byte.
    auto same = [](QRgb a, QRgb b) -> quint8 { return ((a ^ b) & 0x00ffffff) == 0; };
    const size_t w = size_t(width);

    // One pass over the rows: for each, whether every pixel has the colour of the one on its left
    // (for the last three rows) and of the one above (for the last two); everything below is read
    // from those and the two rows at hand.
    std::vector<quint8> sameLeft[3], sameUp[2];
    for (auto& l : sameLeft)
        l.assign(w, 0);
    for (auto& u : sameUp)
        u.assign(w, 0);
    std::vector<quint8> flatRow(w, 0), differs(w, 0);

    // Exactly flat pixels: the 3×3 square around them is one colour. How often each colour is the
    // colour of a flat pixel: the most frequent is the background. (Neighbouring flat pixels have
    // one colour: counted run by run.)
    qint64 flat = 0;
    std::unordered_map<QRgb, qint64> flatColours;
    QRgb runColour = 0;
    qint64 runLength = 0;

    // Straight edges: runs of neighbouring pixels (across: row y - 1 against row y; down: column
    // x against column x + 1) that differ by kEdgeContrast or more, each side keeping its colour
    // along the run. A run still growing is carried from pixel to pixel; one that ends counts
    // when long enough.
    const int acrossLength = std::max(kMinEdgeLength, int(kMinEdgeShare * width));
    const int downLength = std::max(kMinEdgeLength, int(kMinEdgeShare * height));
    int edges = 0;
    std::vector<int> downRuns(w - 1, 0);

    for (int y = 0; y < height; ++y) {
        const QRgb* r = row(y);
        const QRgb* above = y > 0 ? row(y - 1) : nullptr;
        quint8* left = sameLeft[y % 3].data();
        quint8* up = sameUp[y % 2].data();
        left[0] = 0;
        for (size_t x = 1; x < w; ++x)
            left[x] = same(r[x - 1], r[x]);
        if (above) {
            for (size_t x = 0; x < w; ++x)
                up[x] = same(above[x], r[x]);
        }

        // Edges down, between each pixel of this row and the one on its right (each column's run
        // on its own, so that the loop runs several columns at once).
        const quint8 continues = above ? 1 : 0;
        for (size_t x = 0; x + 1 < w; ++x) {
            const int run = downRuns[x];
            const int differ = contrast(r[x], r[x + 1]) >= kEdgeContrast;
            const int grows = differ & continues & up[x] & up[x + 1] & (run > 0);
            edges += (grows ^ 1) & (run >= downLength);
            downRuns[x] = grows ? run + 1 : differ;
        }

        if (!above)
            continue;
        // Edges across, between the row above and this one.
        const quint8* leftAbove = sameLeft[(y + 2) % 3].data();
        for (size_t x = 0; x < w; ++x)
            differs[x] = contrast(above[x], r[x]) >= kEdgeContrast;
        int run = 0;
        for (size_t x = 0; x < w; ++x) {
            if (!differs[x] && run == 0)
                continue;
            const bool grows = differs[x] && leftAbove[x] && left[x] && run > 0;
            edges += !grows && run >= acrossLength;
            run = grows ? run + 1 : differs[x];
        }
        edges += run >= acrossLength;

        // Flat pixels of the row above, now that the rows around it are known.
        if (y < 2)
            continue;
        const quint8* leftTwoAbove = sameLeft[(y + 1) % 3].data();
        const quint8* upAbove = sameUp[(y + 1) % 2].data();
        for (size_t x = 1; x + 1 < w; ++x)
            flatRow[x] = leftTwoAbove[x] & leftTwoAbove[x + 1] & leftAbove[x] & leftAbove[x + 1] & left[x] & left[x + 1]
                         & upAbove[x] & up[x];
        for (size_t x = 1; x + 1 < w;) {
            if (!flatRow[x]) {
                ++x;
                continue;
            }
            const size_t start = x;
            while (x + 1 < w && flatRow[x])
                ++x;
            const qint64 length = qint64(x - start);
            flat += length;
            const QRgb colour = above[start] & 0x00ffffff;
            if (colour != runColour) {
                if (runLength > 0)
                    flatColours[runColour] += runLength;
                runColour = colour;
                runLength = 0;
            }
            runLength += length;
        }
    }
    for (const int run : downRuns)
        edges += run >= downLength;
    evidence.straightEdges = edges;

    if (runLength > 0)
        flatColours[runColour] += runLength;
    evidence.flatShare = double(flat) / (double(width - 2) * double(height - 2));
    QRgb background = 0;
    qint64 backgroundCount = 0;
    for (const auto& [colour, count] : flatColours)
        if (count > backgroundCount || (count == backgroundCount && colour < background)) {
            background = colour;
            backgroundCount = count;
        }
    if (double(backgroundCount) >= kGridBackgroundShare * double(width) * double(height))
        measureGrid(image, background, evidence);
}

void PictureClassifier::measureGrid(const QImage& image, QRgb background, Evidence& evidence)
{
    const int width = image.width();
    const int height = image.height();
    const uchar* bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    auto row = [&](int y) { return reinterpret_cast<const QRgb*>(bits + y * stride); };
    // Every shape drawn on the background (8-connected pixels of other colours) that is small
    // enough to be a character, by its exact pixels, in the order of its first pixel. `open`
    // marks the pixels of other colours not yet taken into a shape; a shape is followed span by
    // span (a row's stretch of open pixels at a time).
    struct Glyph {
        quint64 key;
        int x, y;
    };
    std::vector<Glyph> glyphs;
    const size_t w = size_t(width);
    std::vector<quint8> open(w * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const QRgb* r = row(y);
        quint8* o = open.data() + size_t(y) * w;
        for (size_t x = 0; x < w; ++x)
            o[x] = (r[x] & 0x00ffffff) != background;
    }
    struct Seed {
        int x, y;
    };
    std::vector<Seed> seeds;
    // The first open pixel of a row from `x` on (`width`: none), skipping closed ones eight at a time.
    auto nextOpen = [width](const quint8* o, int x) {
        for (quint64 eight = 0; x + 8 <= width; x += 8) {
            std::memcpy(&eight, o + x, 8);
            if (eight)
                break;
        }
        while (x < width && !o[x])
            ++x;
        return x;
    };
    for (int y0 = 0; y0 < height && glyphs.size() < size_t(kMaxGlyphs); ++y0) {
        quint8* startRow = open.data() + size_t(y0) * w;
        for (int x0 = nextOpen(startRow, 0); x0 < width; x0 = nextOpen(startRow, x0 + 1)) {
            int left = x0, right = x0, top = y0, bottom = y0;
            qint64 area = 0;
            seeds.clear();
            seeds.push_back({x0, y0});
            while (!seeds.empty()) {
                const Seed seed = seeds.back();
                seeds.pop_back();
                quint8* o = open.data() + size_t(seed.y) * w;
                if (!o[seed.x])
                    continue;
                // The whole span through the seed.
                int from = seed.x, to = seed.x;
                while (from > 0 && o[from - 1])
                    --from;
                while (to + 1 < width && o[to + 1])
                    ++to;
                std::fill(o + from, o + to + 1, quint8(0));
                area += to - from + 1;
                left = std::min(left, from);
                right = std::max(right, to);
                top = std::min(top, seed.y);
                bottom = std::max(bottom, seed.y);
                // One seed for each span of the rows above and below that touches it, diagonals
                // included.
                for (const int y : {seed.y - 1, seed.y + 1}) {
                    if (y < 0 || y >= height)
                        continue;
                    const quint8* next = open.data() + size_t(y) * w;
                    const int last = std::min(to + 1, width - 1);
                    for (int x = std::max(from - 1, 0); x <= last; ++x) {
                        if (!next[x])
                            continue;
                        seeds.push_back({x, y});
                        while (x <= last && next[x])
                            ++x;
                    }
                }
            }
            const int boxWidth = right - left + 1, boxHeight = bottom - top + 1;
            if (boxWidth > kMaxGlyphSide || boxHeight > kMaxGlyphSide || area < kMinGlyphPixels)
                continue;
            // FNV-1a over the size and the pixels of the box.
            quint64 key = 1469598103934665603ull;
            auto mix = [&key](quint32 value) {
                for (int i = 0; i < 4; ++i) {
                    key ^= (value >> (8 * i)) & 0xff;
                    key *= 1099511628211ull;
                }
            };
            mix(quint32(boxWidth));
            mix(quint32(boxHeight));
            for (int y = top; y <= bottom; ++y) {
                const QRgb* r = row(y);
                for (int x = left; x <= right; ++x)
                    mix(r[x] & 0x00ffffff);
            }
            glyphs.push_back({key, left, top});
            if (glyphs.size() >= size_t(kMaxGlyphs))
                break;
        }
    }

    // Pairs of the very same shape on the same line, and how far apart they stand.
    std::sort(glyphs.begin(), glyphs.end(),
              [](const Glyph& a, const Glyph& b) { return std::tie(a.key, a.y, a.x) < std::tie(b.key, b.y, b.x); });
    struct Pair {
        int distance;
        int shape;
    };
    std::vector<Pair> pairs;
    int shape = 0;
    for (size_t from = 0; from < glyphs.size();) {
        size_t to = from;
        while (to < glyphs.size() && glyphs[to].key == glyphs[from].key && glyphs[to].y == glyphs[from].y)
            ++to;
        const size_t last = std::min(to, from + size_t(kMaxSameGlyphs));
        for (size_t i = from; i < last; ++i)
            for (size_t j = i + 1; j < last && pairs.size() < size_t(kMaxGlyphPairs); ++j)
                pairs.push_back({glyphs[j].x - glyphs[i].x, shape});
        if (to > from + 1)
            ++shape;
        from = to;
    }
    evidence.gridPitch = 0;
    evidence.gridPairs = 0;
    evidence.gridGlyphs = 0;
    if (pairs.empty())
        return;
    // The widest cell that nearly all of them are whole cells apart; the cell, not a multiple of
    // it (the distances are not all even multiples).
    for (int pitch = kMaxGridPitch; pitch >= kMinGridPitch; --pitch) {
        int whole = 0, odd = 0;
        for (const Pair& pair : pairs)
            if (pair.distance % pitch == 0) {
                ++whole;
                odd += (pair.distance / pitch) % 2;
            }
        if (double(whole) < kGridShare * double(pairs.size()) || double(odd) < kGridOddShare * double(whole))
            continue;
        std::vector<int> shapes;
        for (const Pair& pair : pairs)
            if (pair.distance % pitch == 0)
                shapes.push_back(pair.shape);
        std::sort(shapes.begin(), shapes.end());
        evidence.gridPitch = pitch;
        evidence.gridPairs = whole;
        evidence.gridGlyphs = int(std::unique(shapes.begin(), shapes.end()) - shapes.begin());
        return;
    }
}

void PictureClassifier::countWords(const QList<TextObservation>& lines, Evidence& evidence)
{
    evidence.sureWords = 0;
    evidence.likelyWords = 0;
    for (const TextObservation& line : lines) {
        if (line.candidates.isEmpty())
            continue;
        const QString& best = line.candidates.first();
        for (const TextObservation::Word& word : line.words) {
            if (!word.inDictionary || word.start < 0 || word.length <= 0 || word.start + word.length > best.size())
                continue;
            qsizetype from = word.start;
            qsizetype to = word.start + word.length;
            while (from < to && !best.at(from).isLetterOrNumber())
                ++from;
            while (to > from && !best.at(to - 1).isLetterOrNumber())
                --to;
            if (to - from < kMinWordLetters)
                continue;
            bool letters = true;
            for (qsizetype i = from; i < to && letters; ++i)
                letters = best.at(i).isLetter();
            if (!letters)
                continue;
            if (word.confidence >= kLikelyWordConfidence)
                ++evidence.likelyWords;
            if (word.confidence >= kSureWordConfidence)
                ++evidence.sureWords;
        }
    }
}

void PictureClassifier::countCodes(const QList<BarcodeReader::Barcode>& codes, Evidence& evidence)
{
    evidence.qrCodes = 0;
    evidence.otherCodes = 0;
    for (const BarcodeReader::Barcode& code : codes) {
        if (code.format == QLatin1String("QRCode") || code.format == QLatin1String("MicroQRCode"))
            ++evidence.qrCodes;
        else
            ++evidence.otherCodes;
    }
}

PictureClassifier::Evidence PictureClassifier::measure(const QByteArray& picture,
                                                       const QList<TextObservation>* textPass,
                                                       const PictureCopyFacts& copy) const
{
    const QImage decoded = decode(picture);
    QList<BarcodeReader::Barcode> codes;
    if (m_codes) {
        try {
            codes = m_codes->read(picture);
        } catch (const Error&) {
            // No code reader at hand (its module is missing): the other labels still hold.
        }
    }
    QList<TextObservation> read;
    if (!textPass && m_text) {
        read = m_text->recognize(picture, true);
        textPass = &read;
    }
    return measure(decoded, textPass, codes, copy);
}

PictureClassifier::Evidence PictureClassifier::measure(const QImage& picture, const QList<TextObservation>* lines,
                                                       const QList<BarcodeReader::Barcode>& codes,
                                                       const PictureCopyFacts& copy)
{
    if (qint64(picture.width()) * picture.height() > kMaxPixels)
        throw Error(QStringLiteral("The picture is too large to label."));
    Evidence evidence;
    evidence.copy = copy;
    measurePixels(picture, evidence);
    countCodes(codes, evidence);
    if (lines)
        countWords(*lines, evidence);
    return evidence;
}

QList<ImageClassifier::Classification> PictureClassifier::classify(const QByteArray& picture)
{
    return judge(measure(picture, nullptr));
}

QList<ImageClassifier::Classification> PictureClassifier::classify(const QByteArray& picture,
                                                                   const QList<TextObservation>* textPass,
                                                                   const PictureCopyFacts& copy)
{
    return judge(measure(picture, textPass, copy));
}

} // namespace larkspan
