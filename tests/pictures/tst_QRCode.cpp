/*
 * Checks making QR pictures from text and finding the texts again in pictures. The first tests use
 * a fake encoder and a fake reader, so margin, scaling, trimming, limits and filtering are checked
 * apart from any real symbol. The later ones send text through the real encoder and reader and
 * compare what comes back.
 */
#include "pictures/QRCode.h"
#include "reader/DirectReading.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace larkspan::test {
namespace {

// A grid of the given side with a recognisable pattern, so scaling can be checked module by module.
class GridEncoder : public QRCodeEncoder {
public:
    // A side of 0 gives a symbol without modules, which stands for an encoder that fails.
    explicit GridEncoder(int side) : m_side(side) { }
    Symbol encode(const QByteArray& message, Correction correction) override
    {
        messages << message;
        corrections << correction;
        Symbol symbol;
        symbol.side = m_side;
        // A chessboard: a module is dark where row plus column is even, so the top left one is
        // dark and its right neighbour light.
        for (int i = 0; i < m_side * m_side; ++i)
            symbol.dark << ((i / m_side + i % m_side) % 2 == 0);
        return symbol;
    }
    // Records what arrives in the order of the calls, so a test can see the text after trimming
    // and encoding.
    QList<QByteArray> messages;
    QList<Correction> corrections;

private:
    int m_side;
};

// Returns the prepared list whatever the bytes are, which leaves the filtering in QRCode::read as
// the only thing tested.
class ListReader : public BarcodeReader {
public:
    QList<Barcode> codes;
    QList<Barcode> read(const QByteArray&) override { return codes; }
};

// Bytes that are no PNG give a null image.
QImage decoded(const QByteArray& bytes)
{
    return QImage::fromData(bytes, "PNG");
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(QRCodeTest, ScalesTheGridWithItsMarginByAWholeFactor)
{
    // The margin is four modules on each side, so a grid of 21 takes 29 modules, and 29 * 20 = 580
    // pixels. The factor does not go below 1, so asking for 20 pixels still gives 29.
    const struct {
        int grid;
        int side;
        int pixels;
    } cases[] = {
        {21, 600, 580},  // 600 / 29 = 20.7 -> 20
        {177, 600, 555}, // 600 / 185 = 3.24 -> 3
        {21, 20, 29},    // does not fit: one pixel per module
        {21, 29, 29},
    };
    for (const auto& c : cases) {
        GridEncoder encoder(c.grid);
        const auto png = QRCode::png(QStringLiteral("hello"), c.side, encoder);
        ASSERT_TRUE(png) << c.grid << " " << c.side;
        const QImage image = decoded(*png);
        EXPECT_EQ(image.size(), QSize(c.pixels, c.pixels)) << c.grid << " " << c.side;
        EXPECT_FALSE(image.hasAlphaChannel());
        // Gets the factor back from the expected size, for example 580 / 29 = 20. The margin then
        // ends at pixel 79, the dark first module starts at 80 and the light second one at 100.
        const int factor = c.pixels / (c.grid + 8);
        // The margin is white; the first module (dark in the pattern) starts right after it.
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(4 * factor - 1, 4 * factor - 1), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(4 * factor, 4 * factor), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(5 * factor, 4 * factor), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(c.pixels - 1, c.pixels - 1), qRgb(255, 255, 255));
    }
}

// The two texts differ only in the white space around them, so equal messages show that it is
// removed before encoding.
TEST(QRCodeTest, EncodesTheTrimmedTextAsUtf8AtLevelM)
{
    GridEncoder encoder(21);
    ASSERT_TRUE(QRCode::png(QStringLiteral(" \n Grüße \n"), 600, encoder));
    ASSERT_TRUE(QRCode::png(QStringLiteral("Grüße"), 600, encoder));
    ASSERT_EQ(encoder.messages.size(), 2);
    EXPECT_EQ(encoder.messages[0], QStringLiteral("Grüße").toUtf8());
    EXPECT_EQ(encoder.messages[0], encoder.messages[1]);
    EXPECT_EQ(encoder.corrections[0], QRCodeEncoder::Correction::medium);
}

TEST(QRCodeTest, RefusesEmptyAndOverlongTexts)
{
    GridEncoder encoder(21);
    const QString thousand = QString(1000, QLatin1Char('a'));
    // With its line breaks the text has 1003 characters, so it passes only because the length is
    // counted after trimming.
    EXPECT_TRUE(QRCode::png(QStringLiteral("\n\n") + thousand + QStringLiteral("\n"), 600, encoder));
    EXPECT_FALSE(QRCode::png(thousand + QLatin1Char('b'), 600, encoder));
    // Characters are what a reader sees: 1000 flags of two code points each still fit.
    QString flags;
    // Each flag takes four UTF-16 units, so QString::size() would give 4000 here. The fake encoder
    // takes any length, which leaves the character limit alone to decide.
    for (int i = 0; i < 1000; ++i)
        flags += QStringLiteral("🇩🇪");
    EXPECT_TRUE(QRCode::png(flags, 600, encoder));
    EXPECT_FALSE(QRCode::png(QString(), 600, encoder));
    EXPECT_FALSE(QRCode::png(QStringLiteral(" \t\n "), 600, encoder));

    GridEncoder nothing(0);
    EXPECT_FALSE(QRCode::png(QStringLiteral("hello"), 600, nothing));
}

// The EAN-13 code falls out by its type and the third by its flag, although it is a QR code. The
// other two keep the reader's order.
TEST(QRCodeTest, ReadingKeepsOnlyQRCodesThatHoldText)
{
    ListReader reader;
    reader.codes = {{QStringLiteral("first"), QStringLiteral("QRCode"), true},
                    {QStringLiteral("4006381333931"), QStringLiteral("EAN-13"), true},
                    {QStringLiteral("\x01\x02"), QStringLiteral("QRCode"), false},
                    {QStringLiteral("second"), QStringLiteral("QRCode"), true}};
    EXPECT_EQ(QRCode::read(QByteArray("picture"), reader), QStringList({"first", "second"}));
}

TEST(QRCodeTest, ARealCodeReadsBackAsTheTrimmedText)
{
    DirectReading::QREncoder encoder;
    DirectReading::Codes reader;
    // The last text is exactly as long as the limit allows once its added white space is trimmed.
    const QStringList texts = {QStringLiteral("https://example.org/a?b=c"), QStringLiteral("Grüße aus Köln — 東京"),
                               QString(1000, QLatin1Char('x'))};
    for (const QString& text : texts) {
        const auto png = QRCode::png(QStringLiteral("  ") + text + QStringLiteral("\n"), 600, encoder);
        ASSERT_TRUE(png) << text.left(20).toStdString();
        const QImage image = decoded(*png);
        // Even the largest QR symbol needs only 177 + 8 = 185 pixels at one pixel per module, so
        // 600 is kept for every text.
        EXPECT_LE(image.width(), 600);
        EXPECT_EQ(image.width(), image.height());
        EXPECT_EQ(QRCode::read(*png, reader), QStringList{text});
    }
}

TEST(QRCodeTest, ReadsEveryCodeOfAPicture)
{
    DirectReading::QREncoder encoder;
    DirectReading::Codes reader;
    const QImage left = decoded(*QRCode::png(QStringLiteral("left code"), 300, encoder));
    const QImage right = decoded(*QRCode::png(QStringLiteral("right code"), 300, encoder));
    // The two pictures may differ in height; the white fill below covers what the lower one leaves
    // free.
    QImage both(left.width() + right.width(), std::max(left.height(), right.height()), QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawImage(0, 0, left);
    painter.drawImage(left.width(), 0, right);
    // Painting has to end before the image is saved as PNG.
    painter.end();
    QStringList found = QRCode::read(pngOf(both), reader);
    // Sorted because the order in which codes are found in a picture is not part of what is
    // tested.
    found.sort();
    EXPECT_EQ(found, QStringList({"left code", "right code"}));
}

// Callers can tell the two cases apart: a readable picture without a code gives an empty list,
// while bytes that are no picture throw.
TEST(QRCodeTest, APictureWithoutACodeGivesNothingAndNoPictureFails)
{
    DirectReading::Codes reader;
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(QRCode::read(pngOf(blank), reader).isEmpty());
    EXPECT_ANY_THROW(QRCode::read(QByteArray("not a picture"), reader));
}

} // namespace
} // namespace larkspan::test
