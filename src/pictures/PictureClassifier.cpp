#include "pictures/PictureClassifier.h"

#include "base/Error.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace larkspan {

namespace {

int contrast(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Counts the runs of one edge as they grow and end.
struct EdgeRuns {
    int minLength = 0;
    int count = 0;
    void end(int& run)
    {
        if (run >= minLength)
            ++count;
        run = 0;
    }
    // One more place along the edge: whether the two sides differ there, and whether both sides
    // keep the colour they had at the place before.
    void step(int& run, bool differs, bool continues)
    {
        if (differs && continues && run > 0) {
            ++run;
            return;
        }
        end(run);
        if (differs)
            run = 1;
    }
};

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
    auto row = [&](int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y)); };
    // Colours compare without the unused top byte.
    auto same = [](QRgb a, QRgb b) { return ((a ^ b) & 0x00ffffff) == 0; };

    // Exactly flat pixels: the 3×3 square around them is one colour.
    qint64 flat = 0;
    // Whether a pixel equals both its left and right neighbours, for the rows above, at and below.
    std::vector<quint8> level[3];
    for (auto& l : level)
        l.assign(size_t(width), 0);
    auto fillLevel = [&](std::vector<quint8>& out, const QRgb* r) {
        for (int x = 1; x + 1 < width; ++x)
            out[size_t(x)] = same(r[x - 1], r[x]) && same(r[x], r[x + 1]);
    };
    fillLevel(level[0], row(0));
    fillLevel(level[1], row(1));
    // How often each colour is the colour of a flat pixel: the most frequent is the background.
    // (Counted run by run: a flat pixel mostly has the colour of the one before.)
    std::unordered_map<QRgb, qint64> flatColours;
    QRgb runColour = 0;
    qint64 runLength = 0;
    for (int y = 1; y + 1 < height; ++y) {
        std::vector<quint8>& above = level[(y - 1) % 3];
        std::vector<quint8>& at = level[y % 3];
        std::vector<quint8>& below = level[(y + 1) % 3];
        fillLevel(below, row(y + 1));
        const QRgb* up = row(y - 1);
        const QRgb* mid = row(y);
        const QRgb* down = row(y + 1);
        for (int x = 1; x + 1 < width; ++x) {
            if (above[size_t(x)] && at[size_t(x)] && below[size_t(x)] && same(up[x], mid[x]) && same(mid[x], down[x])) {
                ++flat;
                const QRgb colour = mid[x] & 0x00ffffff;
                if (colour != runColour || runLength == 0) {
                    if (runLength > 0)
                        flatColours[runColour] += runLength;
                    runColour = colour;
                    runLength = 0;
                }
                ++runLength;
            }
        }
    }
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

    // Horizontal edges between row y and row y + 1, grown along x.
    EdgeRuns across{std::max(kMinEdgeLength, int(kMinEdgeShare * width))};
    for (int y = 0; y + 1 < height; ++y) {
        const QRgb* a = row(y);
        const QRgb* b = row(y + 1);
        int run = 0;
        for (int x = 0; x < width; ++x)
            across.step(run, contrast(a[x], b[x]) >= kEdgeContrast,
                        x > 0 && same(a[x], a[x - 1]) && same(b[x], b[x - 1]));
        across.end(run);
    }
    // Vertical edges between column x and column x + 1, grown along y.
    EdgeRuns down{std::max(kMinEdgeLength, int(kMinEdgeShare * height))};
    std::vector<int> runs(size_t(width - 1), 0);
    for (int y = 0; y < height; ++y) {
        const QRgb* r = row(y);
        const QRgb* previous = y > 0 ? row(y - 1) : nullptr;
        for (int x = 0; x + 1 < width; ++x)
            down.step(runs[size_t(x)], contrast(r[x], r[x + 1]) >= kEdgeContrast,
                      previous && same(r[x], previous[x]) && same(r[x + 1], previous[x + 1]));
    }
    for (int& run : runs)
        down.end(run);
    evidence.straightEdges = across.count + down.count;
}

void PictureClassifier::measureGrid(const QImage& image, QRgb background, Evidence& evidence)
{
    const int width = image.width();
    const int height = image.height();
    auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] & 0x00ffffff; };
    // Every shape drawn on the background (8-connected pixels of other colours) that is small
    // enough to be a character, by its exact pixels. `open` marks the pixels of other colours not
    // yet taken into a shape.
    struct Glyph {
        quint64 key;
        int x, y;
    };
    std::vector<Glyph> glyphs;
    std::vector<quint8> open(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const QRgb* r = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        quint8* o = open.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            o[x] = (r[x] & 0x00ffffff) != background;
    }
    std::vector<int> stack;
    for (int y0 = 0; y0 < height; ++y0) {
        for (int x0 = 0; x0 < width; ++x0) {
            if (!open[size_t(y0) * size_t(width) + size_t(x0)])
                continue;
            int left = x0, right = x0, top = y0, bottom = y0;
            qint64 area = 0;
            stack.clear();
            stack.push_back(y0 * width + x0);
            open[size_t(y0) * size_t(width) + size_t(x0)] = 0;
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                const int ax = at % width, ay = at / width;
                ++area;
                left = std::min(left, ax);
                right = std::max(right, ax);
                top = std::min(top, ay);
                bottom = std::max(bottom, ay);
                for (int y = std::max(ay - 1, 0); y <= std::min(ay + 1, height - 1); ++y)
                    for (int x = std::max(ax - 1, 0); x <= std::min(ax + 1, width - 1); ++x) {
                        quint8& mark = open[size_t(y) * size_t(width) + size_t(x)];
                        if (!mark)
                            continue;
                        mark = 0;
                        stack.push_back(y * width + x);
                    }
            }
            const int w = right - left + 1, h = bottom - top + 1;
            if (w > kMaxGlyphSide || h > kMaxGlyphSide || area < kMinGlyphPixels)
                continue;
            // FNV-1a over the size and the pixels of the box.
            quint64 key = 1469598103934665603ull;
            auto mix = [&key](quint32 value) {
                for (int i = 0; i < 4; ++i) {
                    key ^= (value >> (8 * i)) & 0xff;
                    key *= 1099511628211ull;
                }
            };
            mix(quint32(w));
            mix(quint32(h));
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x)
                    mix(pixel(x, y));
            glyphs.push_back({key, left, top});
            if (glyphs.size() >= size_t(kMaxGlyphs))
                break;
        }
        if (glyphs.size() >= size_t(kMaxGlyphs))
            break;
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
