/*
 * Checks which pixels the redactor blackens, from exact boxes up to text read by the real
 * recogniser. Several tests feed Redactor::redact() made-up observations: line() builds text with
 * normalised word boxes whose origin is the bottom left, seeing() wraps them as the reading step,
 * and isBlack() probes the decoded result, whose rows count from the top. One test reads a picture
 * made by textPicture() and uses inkOf() to know where the glyphs stand. Two go on through
 * SafePasteImage::run() to see how success and failure come out there.
 */
#include "PictureFixtures.h"
#include "pictures/ImageTools.h"
#include "pictures/Redactor.h"
#include "reader/DirectReading.h"
#include "privacy/SafePasteImage.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// The recogniser is static, so it is built on the first call and outlives the returned step.
TextRecognition::Perform tesseract()
{
    static DirectReading::Recognizer recognizer;
    return TextRecognition::with(recognizer);
}

QImage white(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// qRgb() sets alpha to 255, so a transparent or merely dark pixel does not count as black.
bool isBlack(const QImage& image, int x, int y)
{
    return image.pixel(x, y) == qRgb(0, 0, 0);
}

// One line of text with a word box per blank-separated word, spread evenly over `box`.
TextObservation line(const QString& text, QRectF box, bool withWords = true)
{
    TextObservation observation;
    observation.candidates << text;
    observation.box = box;
    if (!withWords)
        return observation;
    const QStringList words = text.split(QLatin1Char(' '));
    qsizetype start = 0;
    // Each character gets the same width, so `text` must not be empty. With 31 characters over a
    // width of 0.8 a step is about 0.0258, and a word starting at character 5 begins about 0.129
    // right of the box's left edge.
    const double step = box.width() / text.size();
    for (const QString& word : words) {
        observation.words << TextObservation::Word{
            start, word.size(), QRectF(box.left() + start * step, box.top(), word.size() * step, box.height())};
        // The extra 1 is the blank that split() removed; it keeps `start` an index into `text`.
        start += word.size() + 1;
    }
    return observation;
}

// The list is captured by value, so the step can still run after the caller's list has gone.
TextRecognition::Perform seeing(QList<TextObservation> lines)
{
    return [lines](const QByteArray&, bool) { return lines; };
}

TEST(RedactorTest, BoxesArePaintedPaddedFromTheBottomLeft)
{
    const auto png = Redactor::draw({QRectF(0.2, 0.2, 0.2, 0.2)}, encodedPicture(white(100, 50)), 3);
    ASSERT_TRUE(png);
    const QImage out = QImage::fromData(*png, "PNG");
    ASSERT_EQ(out.size(), QSize(100, 50));
    // x from 20 to 40, rows from 30 to 40 counted from the top, then 3 pixels more on every side.
    EXPECT_TRUE(isBlack(out, 17, 27));
    EXPECT_TRUE(isBlack(out, 42, 42));
    EXPECT_FALSE(isBlack(out, 16, 35));
    EXPECT_FALSE(isBlack(out, 43, 35));
    EXPECT_FALSE(isBlack(out, 30, 26));
    EXPECT_FALSE(isBlack(out, 30, 43));
    EXPECT_EQ(qAlpha(out.pixel(30, 35)), 255);
}

TEST(RedactorTest, BoxesAtTheEdgeAreClippedAndTheOutputIsPng)
{
    // The box spans columns 90 to 110 and rows 45 to 50. Padding moves its top left corner to
    // column 87, row 42, and what lies past column 99 or row 49 is cut off.
    const auto png = Redactor::draw({QRectF(0.9, 0.0, 0.2, 0.1)}, encodedPicture(white(100, 50), "JPEG"), 3);
    ASSERT_TRUE(png);
    QBuffer buffer;
    buffer.setData(*png);
    EXPECT_EQ(QImageReader(&buffer).format(), QByteArray("png"));
    const QImage out = QImage::fromData(*png);
    EXPECT_EQ(out.size(), QSize(100, 50));
    EXPECT_TRUE(isBlack(out, 99, 49));
    EXPECT_TRUE(isBlack(out, 87, 42));
    EXPECT_FALSE(isBlack(out, 86, 40));
    EXPECT_FALSE(Redactor::draw({QRectF(0, 0, 1, 1)}, QByteArray("no picture"), 3));
}

TEST(RedactorTest, CoversEachDetailFoundInTheLines)
{
    const QByteArray picture = encodedPicture(white(400, 200));
    const auto result =
        Redactor::redact(picture, seeing({line(u"Mail jane.roe@example.com today"_s, {0.1, 0.7, 0.8, 0.1}),
                                          line(u"Jane Smith"_s, {0.1, 0.5, 0.3, 0.1}),
                                          line(u"Card 4111 1111 1111 1111"_s, {0.1, 0.2, 0.8, 0.1})}));
    EXPECT_EQ(result.count, 2);
    // The address covers columns 92 to 298 or so and rows 40 to 60: x 200 is inside it, x 50 is in
    // "Mail". On the card's line x 300 falls in the blank between the third and fourth groups, so
    // the gap has to be black too.
    const QImage out = QImage::fromData(result.png);
    ASSERT_EQ(out.size(), QSize(400, 200));
    // The address's word (from its first to its last character), not the words around it.
    EXPECT_TRUE(isBlack(out, 200, 45));
    EXPECT_FALSE(isBlack(out, 50, 45));
    // The name alone is left as it is.
    EXPECT_FALSE(isBlack(out, 80, 85));
    // The card number's four groups.
    EXPECT_TRUE(isBlack(out, 300, 150));
}

TEST(RedactorTest, NothingFoundGivesTheSameBytes)
{
    const QByteArray picture = encodedPicture(white(120, 60), "JPEG");
    for (const QList<TextObservation>& lines :
         {QList<TextObservation>{}, QList<TextObservation>{line(u"Jane Smith"_s, {0.1, 0.1, 0.5, 0.2})},
          QList<TextObservation>{line(u"nothing private here"_s, {0.1, 0.1, 0.5, 0.2})}}) {
        const auto result = Redactor::redact(picture, seeing(lines));
        EXPECT_EQ(result.count, 0);
        // The input is JPEG, so a result encoded again as PNG would fail here; `png` holds the
        // JPEG bytes in this case.
        EXPECT_EQ(result.png, picture);
    }
}

TEST(RedactorTest, ADetailThatCannotBePlacedFailsTheRedaction)
{
    const QByteArray picture = encodedPicture(white(120, 60));
    // The card has word boxes and the address has none: one detail without a place refuses the
    // whole picture, even though the other could be covered.
    const QList<TextObservation> lines = {line(u"Card 4111 1111 1111 1111"_s, {0.1, 0.5, 0.8, 0.1}),
                                          line(u"mail jane.roe@example.com"_s, {0.1, 0.1, 0.8, 0.1}, false)};
    EXPECT_THROW(Redactor::redact(picture, seeing(lines)), ImageTools::ToolError);
    // Safe Paste reports it and pastes nothing.
    const MaskedImage masked =
        SafePasteImage::run(picture, std::make_unique<Redactor::TextRedactor>(seeing(lines)).get());
    EXPECT_EQ(masked, MaskedImage::failed(u"Couldn't hide the text in that picture."_s));
}

TEST(RedactorTest, ScreenSizedTextIsEnlargedForReading)
{
    QByteArray seen;
    Redactor::redact(encodedPicture(white(800, 400)), [&](const QByteArray& bytes, bool) {
        seen = bytes;
        return QList<TextObservation>();
    });
    // 800 x 400 reaches the reader at three times its size, while the picture 2600 pixels wide
    // below comes back byte for byte.
    EXPECT_EQ(QImage::fromData(seen).size(), QSize(2400, 1200));
    const QByteArray large = encodedPicture(white(2600, 100));
    EXPECT_EQ(Redactor::enlargedForReading(large), large);
}

// Where textPicture() draws `part` of line `index` (after `before`): the band from the cap
// height to the baseline.
QRect inkOf(int index, const QString& before, const QString& part, int pixelSize)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    // These figures must match the layout of textPicture(). At 15 pixels the step is 22 + 4 = 26,
    // as the integer division drops the half, so the baselines are rows 30, 56 and 82.
    const int step = pixelSize * 3 / 2 + 4;
    const int baseline = 2 * pixelSize + step * index;
    const int left = pixelSize / 2 + metrics.horizontalAdvance(before);
    // A QRect made from two points includes both corners, hence the 1 taken off on the right and
    // at the bottom.
    return QRect(QPoint(left, baseline - metrics.capHeight()),
                 QPoint(left + metrics.horizontalAdvance(part) - 1, baseline - 1));
}

// A single pixel of another colour makes this false, so a negated check only shows that the area
// was not fully covered.
bool allBlack(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!isBlack(image, x, y))
                return false;
    return true;
}

TEST(RedactorTest, ARealScreenshotLosesItsPrivateText)
{
    const int size = 15;
    const QImage shot = textPicture(
        {u"Contact: jane.roe@example.com"_s, u"Card 4111 1111 1111 1111"_s, u"Meeting at noon"_s}, size, 700);
    const auto result = Redactor::redact(encodedPicture(shot), tesseract(), 240);
    EXPECT_EQ(result.count, 2);
    const QImage out = QImage::fromData(result.png);
    out.save(QStringLiteral(LARKSPAN_BINARY_DIR "/redacted.png"));
    EXPECT_TRUE(allBlack(out, inkOf(0, u"Contact: "_s, u"jane.roe@example.com"_s, size)));
    EXPECT_TRUE(allBlack(out, inkOf(1, u"Card "_s, u"4111 1111 1111 1111"_s, size)));
    // The words around the details, and the line without any, stay readable.
    EXPECT_FALSE(allBlack(out, inkOf(0, QString(), u"Contact"_s, size)));
    EXPECT_FALSE(allBlack(out, inkOf(2, QString(), u"Meeting at noon"_s, size)));
}

TEST(RedactorTest, SafePasteMasksPicturesWithTheRedactor)
{
    // The reading itself is replaced: the real one is above, and may take longer than Safe
    // Paste's 10 s on a busy machine.
    const QList<TextObservation> lines = {line(u"Send to jane.roe@example.com"_s, {0.05, 0.4, 0.9, 0.2})};
    const MaskedImage masked = SafePasteImage::run(encodedPicture(white(300, 60)),
                                                   std::make_unique<Redactor::TextRedactor>(seeing(lines)).get());
    EXPECT_EQ(masked.outcome, MaskedImage::Outcome::masked);
    EXPECT_EQ(masked.count, 1);
    // The address starts at character 8 of 28, which puts it at columns 92 to 285; the box's rows
    // are 24 to 36.
    EXPECT_TRUE(isBlack(QImage::fromData(masked.png), 200, 30));
}

} // namespace
} // namespace larkspan::test
