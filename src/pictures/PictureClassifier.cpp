#include "pictures/PictureClassifier.h"

#include "base/Error.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdlib>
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
    if (evidence.flatShare >= kScreenshotFlatShare && evidence.straightEdges >= kScreenshotEdges)
        ranked << Classification{screenshot, evidence.sureWords >= kScreenshotWords};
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
    for (int y = 1; y + 1 < height; ++y) {
        std::vector<quint8>& above = level[(y - 1) % 3];
        std::vector<quint8>& at = level[y % 3];
        std::vector<quint8>& below = level[(y + 1) % 3];
        fillLevel(below, row(y + 1));
        const QRgb* up = row(y - 1);
        const QRgb* mid = row(y);
        const QRgb* down = row(y + 1);
        for (int x = 1; x + 1 < width; ++x)
            flat +=
                above[size_t(x)] && at[size_t(x)] && below[size_t(x)] && same(up[x], mid[x]) && same(mid[x], down[x]);
    }
    evidence.flatShare = double(flat) / (double(width - 2) * double(height - 2));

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
                                                       const QList<TextObservation>* textPass) const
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
    return measure(decoded, textPass, codes);
}

PictureClassifier::Evidence PictureClassifier::measure(const QImage& picture, const QList<TextObservation>* lines,
                                                       const QList<BarcodeReader::Barcode>& codes)
{
    if (qint64(picture.width()) * picture.height() > kMaxPixels)
        throw Error(QStringLiteral("The picture is too large to label."));
    Evidence evidence;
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
                                                                   const QList<TextObservation>* textPass)
{
    return judge(measure(picture, textPass));
}

} // namespace larkspan
