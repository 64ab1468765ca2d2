// The picture classifier's rules on evidence made to measure, and its measures on small pictures
// whose flat areas, edges and words are known. (Its precision on real pictures:
// tst_PictureClassifierFixtures.cpp.)
#include "PictureFixtures.h"

#include "pictures/PictureClassifier.h"
#include "pictures/PictureLabels.h"

#include "base/Error.h"

#include <gtest/gtest.h>

#include <QAtomicInt>
#include <QHash>
#include <QPainter>
#include <QRandomGenerator>

namespace larkspan::test {
namespace {

using Evidence = PictureClassifier::Evidence;
using Classification = ImageClassifier::Classification;

// One line of recognised words, each with its confidence and dictionary mark.
TextObservation line(const QList<std::tuple<QString, float, bool>>& words)
{
    TextObservation observation;
    QString text;
    for (const auto& [word, confidence, inDictionary] : words) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        observation.words << TextObservation::Word{text.size(), word.size(), {}, confidence, inDictionary};
        text += word;
    }
    observation.candidates << text;
    return observation;
}

TEST(PictureClassifierTest, RulesGiveTheLabelsInRankOrderMarkedConfidentOrNot)
{
    auto evidence = [](int qr, int other, int sure, int likely, double flat, int edges) {
        Evidence e;
        e.qrCodes = qr;
        e.otherCodes = other;
        e.sureWords = sure;
        e.likelyWords = likely;
        e.flatShare = flat;
        e.straightEdges = edges;
        return e;
    };
    auto grid = [](Evidence e, int pitch, int pairs, int glyphs) {
        e.gridPitch = pitch;
        e.gridPairs = pairs;
        e.gridGlyphs = glyphs;
        return e;
    };
    auto copied = [](Evidence e, bool tool, bool screen, bool window) {
        e.copy = PictureCopyFacts{tool, screen, window};
        return e;
    };
    const QString qr = PictureClassifier::qrCode, bar = PictureClassifier::barcode, text = PictureClassifier::text,
                  shot = PictureClassifier::screenshot;
    const struct {
        const char* what;
        Evidence evidence;
        QList<Classification> labels;
    } cases[] = {
        {"nothing", evidence(0, 0, 0, 0, 0, 0), {}},
        {"a photograph's few flat pixels", evidence(0, 0, 0, 0, 0.02, 0), {}},
        {"a QR code", evidence(1, 0, 0, 0, 0.6, 8), {{qr, true}, {shot, false}}},
        {"an EAN code and a QR code", evidence(1, 1, 0, 0, 0, 0), {{qr, true}, {bar, true}}},
        {"two sure words", evidence(0, 0, 2, 2, 0, 0), {{text, true}}},
        {"one sure word", evidence(0, 0, 1, 1, 0, 0), {{text, false}}},
        {"likely words only", evidence(0, 0, 0, 5, 0, 0), {{text, false}}},
        // Flat areas, edges and many words: a window, or a chart, a table, a diagram.
        {"a chart with words", evidence(0, 0, 19, 19, 0.9, 41), {{text, true}, {shot, false}}},
        {"a window's crop", evidence(0, 0, 12, 12, 0.77, 32), {{text, true}, {shot, false}}},
        // A picture of a window's size, or the screen's, that has a screen's flat areas and edges.
        {"a window of its size",
         copied(evidence(0, 0, 12, 14, 0.5, 40), false, false, true),
         {{text, true}, {shot, true}}},
        {"a wordless window of its size", copied(evidence(0, 0, 0, 0, 0.96, 10), false, false, true), {{shot, true}}},
        {"the screen", copied(evidence(0, 0, 30, 31, 0.9, 46), false, true, false), {{text, true}, {shot, true}}},
        {"a wallpaper of the screen's size", copied(evidence(0, 0, 0, 0, 0.95, 0), false, true, false), {}},
        {"a photograph of a window's size", copied(evidence(0, 0, 0, 0, 0.1, 3), false, false, true), {}},
        {"a slide of the screen's size", copied(evidence(0, 0, 13, 13, 0.85, 1), false, true, false), {{text, true}}},
        // A terminal's grid, whatever else.
        {"a terminal's grid", grid(evidence(0, 0, 30, 30, 0.6, 0), 8, 120, 40), {{text, true}, {shot, true}}},
        {"a grid of too few pairs", grid(evidence(0, 0, 0, 0, 0.9, 0), 8, 39, 20), {}},
        {"a grid of too few characters", grid(evidence(0, 0, 0, 0, 0.9, 0), 8, 100, 15), {}},
        {"no grid", grid(evidence(0, 0, 0, 0, 0.9, 0), 0, 100, 40), {}},
        // A screenshot tool's copy, whatever it shows.
        {"a screenshot tool's copy of a photograph",
         copied(evidence(0, 0, 0, 0, 0.01, 0), true, false, false),
         {{shot, true}}},
        {"everything",
         copied(evidence(2, 1, 7, 7, 0.3, 5), false, false, true),
         {{qr, true}, {bar, true}, {text, true}, {shot, true}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureClassifier::judge(c.evidence), c.labels) << c.what;
    // Only the confident ones become labels.
    EXPECT_EQ(PictureLabels::fromClassifications(PictureClassifier::judge(evidence(0, 0, 1, 1, 0.8, 30))),
              QStringList());
    EXPECT_EQ(PictureLabels::fromClassifications(
                  PictureClassifier::judge(copied(evidence(1, 0, 8, 8, 0.4, 9), false, true, false))),
              (QStringList{qr, text, shot}));
}

TEST(PictureClassifierTest, TheCopysFactsCompareThePictureWithTheSizesShown)
{
    const QList<QSize> screens = {{1920, 1080}, {1280, 1024}};
    const QList<QSize> windows = {{640, 480}, {642, 506}, {}};
    const struct {
        QSize size;
        bool tool;
        PictureCopyFacts facts;
    } cases[] = {
        {{1920, 1080}, false, {false, true, false}},
        {{2560, 2048}, false, {false, true, false}}, // a screen scaled by two
        {{642, 506}, false, {false, false, true}},   // a window with its frame
        {{1280, 960}, true, {true, false, true}},    // a window at twice the scale, by a screenshot tool
        {{640, 481}, false, {false, false, false}},
        {{960, 720}, false, {false, false, false}}, // one and a half times: no
        {{0, 0}, false, {false, false, false}},     // an empty window matches nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureCopyFacts::of(c.size, c.tool, screens, windows), c.facts)
            << c.size.width() << "x" << c.size.height();
    EXPECT_EQ(PictureCopyFacts::of({640, 480}, false, {}, {}), PictureCopyFacts());
}

// Characters drawn the way a terminal draws them: each one's pixels, made once, put at whole cells.
QImage terminalPicture(const QStringList& lines, int cellWidth, int cellHeight)
{
    QImage out(cellWidth * 80 + 8, cellHeight * int(lines.size()) + 8, QImage::Format_RGB32);
    out.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(cellHeight - 3);
    QHash<QChar, QImage> cells;
    QPainter painter(&out);
    for (int row = 0; row < lines.size(); ++row)
        for (int column = 0; column < lines[row].size(); ++column) {
            const QChar c = lines[row][column];
            if (!cells.contains(c)) {
                QImage cell(cellWidth, cellHeight, QImage::Format_RGB32);
                cell.fill(Qt::white);
                QPainter p(&cell);
                p.setFont(font);
                p.setPen(Qt::black);
                p.drawText(QRect(0, 0, cellWidth, cellHeight), Qt::AlignCenter, QString(c));
                cells.insert(c, cell);
            }
            painter.drawImage(4 + column * cellWidth, 4 + row * cellHeight, cells.value(c));
        }
    return out;
}

TEST(PictureClassifierTest, ATerminalsCharacterGridIsFoundAndDrawnTextHasNone)
{
    const QStringList lines = {QStringLiteral("total 48 drwxr-xr-x 2 root root 4096 Dec 18 applications"),
                               QStringLiteral("drwxr-xr-x 5 root root 4096 Dec 18 fonts and icons here"),
                               QStringLiteral("-rw-r--r-- 1 root root 1043 Dec 18 release notes for all"),
                               QStringLiteral("margaret@desk:~$ echo the quick brown fox jumps over it")};
    Evidence evidence;
    PictureClassifier::measurePixels(terminalPicture(lines, 9, 17), evidence);
    EXPECT_EQ(evidence.gridPitch, 9);
    EXPECT_GE(evidence.gridPairs, PictureClassifier::kGridPairs);
    EXPECT_GE(evidence.gridGlyphs, PictureClassifier::kGridGlyphs);

    // The same lines as a program draws text (in a proportional font, and in a monospaced one placed
    // at fractions of a pixel): no grid.
    for (const char* family : {"DejaVu Sans", "DejaVu Sans Mono"}) {
        QImage drawn(760, 120, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        QFont font(QString::fromLatin1(family));
        font.setPixelSize(13);
        painter.setFont(font);
        for (int row = 0; row < lines.size(); ++row)
            painter.drawText(QPointF(4.3, 20 + 24 * row), lines[row]);
        painter.end();
        PictureClassifier::measurePixels(drawn, evidence);
        EXPECT_TRUE(evidence.gridPitch == 0 || evidence.gridPairs < PictureClassifier::kGridPairs
                    || evidence.gridGlyphs < PictureClassifier::kGridGlyphs)
            << family << ": pitch " << evidence.gridPitch << ", " << evidence.gridPairs << " pairs";
    }

    // Numbers standing in a table's columns, a cell apart each: even multiples of a half cell only.
    QImage table(800, 400, QImage::Format_RGB32);
    table.fill(Qt::white);
    {
        QPainter painter(&table);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        for (int row = 0; row < 12; ++row)
            for (int column = 0; column < 8; ++column)
                painter.drawText(20 + column * 96, 30 + row * 28, QString::number((row * 7 + column * 3) % 10 * 10));
    }
    PictureClassifier::measurePixels(table, evidence);
    EXPECT_FALSE(evidence.gridPitch > 0 && evidence.gridPairs >= PictureClassifier::kGridPairs
                 && evidence.gridGlyphs >= PictureClassifier::kGridGlyphs)
        << "pitch " << evidence.gridPitch;

    // A photograph has no background to look for characters on.
    QImage noise(300, 200, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
    PictureClassifier::measurePixels(noise, evidence);
    EXPECT_EQ(evidence.gridPitch, 0);
    EXPECT_EQ(evidence.gridPairs, 0);
}

TEST(PictureClassifierTest, FlatAreasAndStraightEdgesAreMeasuredExactly)
{
    // A window-like picture: a grey face, a white panel with a black frame, a blue bar.
    const QImage window = windowPicture();
    Evidence evidence;
    PictureClassifier::measurePixels(window, evidence);
    EXPECT_TRUE(evidence.pixelsMeasured);
    EXPECT_GT(evidence.flatShare, 0.9);
    // The bar's lower side, the frame's four sides on both of their sides: 9 edges of 40 or more.
    EXPECT_EQ(evidence.straightEdges, 9);

    // Noise: nothing flat, nothing straight.
    QImage noise(300, 200, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
    PictureClassifier::measurePixels(noise, evidence);
    EXPECT_LT(evidence.flatShare, 0.001);
    EXPECT_EQ(evidence.straightEdges, 0);

    // A smooth gradient changes colour at every step: not flat, and no edge is steep enough.
    QImage gradient(256, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 256; ++x)
            gradient.setPixel(x, y, qRgb(x, x, 255 - x));
    PictureClassifier::measurePixels(gradient, evidence);
    EXPECT_EQ(evidence.flatShare, 0);
    EXPECT_EQ(evidence.straightEdges, 0);

    // An edge shorter than the least length, and one that is not exactly straight, do not count.
    QImage shortEdge(400, 400, QImage::Format_RGB32);
    shortEdge.fill(Qt::white);
    {
        QPainter painter(&shortEdge);
        painter.fillRect(100, 100, 39, 39, Qt::black); // sides of 39: too short
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawLine(QPointF(10, 300), QPointF(390, 320)); // slanted
    }
    PictureClassifier::measurePixels(shortEdge, evidence);
    EXPECT_EQ(evidence.straightEdges, 0);

    // Pictures too small for a 3×3 square.
    for (const QSize size : {QSize(1, 1), QSize(2, 50), QSize(50, 2)}) {
        QImage tiny(size, QImage::Format_RGB32);
        tiny.fill(Qt::white);
        PictureClassifier::measurePixels(tiny, evidence);
        EXPECT_EQ(evidence.flatShare, 0);
        EXPECT_EQ(evidence.straightEdges, 0);
    }
}

TEST(PictureClassifierTest, OnlyDictionaryWordsOfThreeLettersCountAtTheirConfidence)
{
    Evidence evidence;
    PictureClassifier::countWords(
        {
            line({{"Hello", 95, true}, {"world,", 91, true}, {"(Settings)", 85, true}}), // 3 sure
            line({{"the", 60, true}, {"of", 99, true}, {"xqzt", 95, false}}),            // 1 likely
            line({{"2024", 99, true}, {"abc1", 99, true}, {"blur", 30, true}}),          // none
            line({{"…", 99, true}, {"Über", 90, true}}),                                 // 1 sure
        },
        evidence);
    EXPECT_EQ(evidence.sureWords, 4);
    EXPECT_EQ(evidence.likelyWords, 5);

    // Word places outside their line (a broken recogniser) are passed over.
    TextObservation broken = line({{"Hello", 95, true}});
    broken.words << TextObservation::Word{3, 40, {}, 99, true} << TextObservation::Word{-2, 4, {}, 99, true};
    TextObservation empty;
    empty.words << TextObservation::Word{0, 5, {}, 99, true};
    PictureClassifier::countWords({broken, empty}, evidence);
    EXPECT_EQ(evidence.sureWords, 1);
}

// A recogniser that counts its readings and finds two sure words.
class CountingRecognizer : public TextRecognizer {
public:
    QAtomicInt readings;
    QList<TextObservation> recognize(const QByteArray&, bool) override
    {
        readings.ref();
        return {line({{"Quarterly", 96, true}, {"report", 94, true}})};
    }
};

class ListedCodes : public BarcodeReader {
public:
    QList<Barcode> codes;
    bool fails = false;
    QList<Barcode> read(const QByteArray&) override
    {
        if (fails)
            throw Error(QStringLiteral("Reading codes is not available."));
        return codes;
    }
};

TEST(PictureClassifierTest, AGivenTextPassIsUsedInsteadOfReadingAgainAndCodesCount)
{
    CountingRecognizer text;
    ListedCodes codes;
    codes.codes = {{QStringLiteral("https://example.org"), QStringLiteral("QRCode"), true},
                   {QStringLiteral("4006381333931"), QStringLiteral("EAN-13"), true}};
    PictureClassifier classifier(&text, &codes);
    const QByteArray png = encodedPicture(textPicture({QStringLiteral("plain")}));

    const QList<TextObservation> pass = {line({{"Annual", 90, true}, {"summary", 90, true}, {"figures", 90, true}})};
    const Evidence given = classifier.measure(png, &pass);
    EXPECT_EQ(text.readings.loadRelaxed(), 0);
    EXPECT_EQ(given.sureWords, 3);
    EXPECT_EQ(given.qrCodes, 1);
    EXPECT_EQ(given.otherCodes, 1);
    EXPECT_TRUE(given.pixelsMeasured);

    const Evidence read = classifier.measure(png, nullptr);
    EXPECT_EQ(text.readings.loadRelaxed(), 1);
    EXPECT_EQ(read.sureWords, 2);
    EXPECT_EQ(PictureLabels::fromClassifications(classifier.classify(png)),
              (QStringList{PictureClassifier::qrCode, PictureClassifier::barcode, PictureClassifier::text}));

    // Without a code reader at hand the other labels still come.
    codes.fails = true;
    EXPECT_EQ(PictureLabels::fromClassifications(classifier.classify(png, &pass)),
              QStringList{PictureClassifier::text});
    // Without a recogniser no words count.
    PictureClassifier blind(nullptr, nullptr);
    EXPECT_EQ(blind.measure(png, nullptr).sureWords, 0);
}

TEST(PictureClassifierTest, BytesThatAreNoPictureOrTooLargeAreRefused)
{
    PictureClassifier classifier(nullptr, nullptr);
    EXPECT_THROW(classifier.classify("not a picture at all"), Error);
    EXPECT_THROW(classifier.classify(QByteArray()), Error);
    // A PNG whose header claims 10000 × 10000 pixels is refused before it is decoded.
    QByteArray png = encodedPicture(textPicture({QStringLiteral("x")}));
    auto put32 = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    put32(16, 10000);
    put32(20, 10000);
    // The header's check sum (CRC-32 over its type and data) made right again.
    quint32 crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(png[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put32(29, ~crc);
    try {
        classifier.classify(png);
        ADD_FAILURE() << "a picture of 100 million pixels was labelled";
    } catch (const Error& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("The picture is too large to label."));
    }
}

} // namespace
} // namespace larkspan::test
