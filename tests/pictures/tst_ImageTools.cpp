/*
 * Checks the two picture conversions, shrinking to a largest side and encoding as JPEG. Pictures
 * are drawn in memory, encoded to bytes, converted, and then decoded again to compare size, format
 * and pixels. Both conversions return an optional, which is empty when the input cannot be read as
 * a picture.
 */
#include "pictures/ImageTools.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace larkspan::test {
namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, width, height);
    fill.setColorAt(0, Qt::red);
    fill.setColorAt(1, Qt::blue);
    painter.fillRect(image.rect(), fill);
    return image;
}

// The format is detected from the content, as a bare buffer has no file name to hint at it.
QByteArray formatOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return QImageReader(&buffer).format();
}

TEST(ImageToolsTest, ShrinkingScalesTheLargerSide)
{
    const struct {
        QSize in;
        QSize out;
    } cases[] = {
        {{4000, 3000}, {1600, 1200}},
        {{3000, 4000}, {1200, 1600}},
        {{3201, 1001}, {1600, 500}}, // 500.34 -> 500
        {{3200, 1001}, {1600, 501}}, // 500.5 -> 501, halves away from zero
    };
    for (const auto& c : cases) {
        // The input is JPEG and the result PNG, so a picture that is scaled also changes format.
        const auto out = ImageTools::shrink(encoded(gradient(c.in.width(), c.in.height()), "jpeg"), 1600);
        ASSERT_TRUE(out);
        EXPECT_EQ(formatOf(*out), QByteArray("png"));
        EXPECT_EQ(QImage::fromData(*out).size(), c.out) << c.in.width() << "x" << c.in.height();
    }
}

TEST(ImageToolsTest, ShrinkingKeepsSmallPicturesByteForByte)
{
    // A side of exactly 1600 is still within the limit. Equal bytes prove that nothing was encoded
    // again: the picture stays a JPEG.
    for (const QSize size : {QSize(1600, 900), QSize(800, 600), QSize(1, 1)}) {
        const QByteArray jpeg = encoded(gradient(size.width(), size.height()), "jpeg");
        EXPECT_EQ(ImageTools::shrink(jpeg, 1600), jpeg);
    }
}

TEST(ImageToolsTest, ShrinkingKeepsTransparency)
{
    QImage image(3200, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const auto out = ImageTools::shrink(encoded(image, "png"), 1600);
    ASSERT_TRUE(out);
    const QImage small = QImage::fromData(*out);
    EXPECT_TRUE(small.hasAlphaChannel());
    // The result is 1600 × 50, so this point lies inside it.
    EXPECT_EQ(qAlpha(small.pixel(10, 10)), 0);
}

TEST(ImageToolsTest, JpegAtTheGivenQuality)
{
    const QByteArray png = encoded(gradient(400, 300), "png");
    const auto high = ImageTools::jpeg(png, 0.85);
    const auto low = ImageTools::jpeg(png, 0.1);
    ASSERT_TRUE(high && low);
    EXPECT_EQ(formatOf(*high), QByteArray("jpeg"));
    EXPECT_EQ(QImage::fromData(*high).size(), QSize(400, 300));
    EXPECT_LT(low->size(), high->size());
}

TEST(ImageToolsTest, JpegPutsTransparentPartsOnWhite)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const auto out = ImageTools::jpeg(encoded(image, "png"), 0.85);
    ASSERT_TRUE(out);
    // JPEG has no alpha channel and is lossy, so the test asks for nearly white rather than
    // exactly 255.
    EXPECT_GT(qGray(QImage::fromData(*out).pixel(32, 32)), 245);
}

TEST(ImageToolsTest, BytesThatAreNoPictureGiveNothing)
{
    // The last entry starts with a genuine PNG signature, so it looks like a picture until it is
    // decoded. Its 16 bytes are the 8 of the signature, 7 of text and the closing zero.
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("plain text"), QByteArray("\x89PNG\r\n\x1a\n broken", 16)}) {
        EXPECT_FALSE(ImageTools::shrink(bytes, 1600));
        EXPECT_FALSE(ImageTools::jpeg(bytes, 0.85));
    }
}

} // namespace
} // namespace larkspan::test
