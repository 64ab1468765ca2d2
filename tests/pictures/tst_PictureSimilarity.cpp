/*
 * Checks the search for similar pictures, first with fakes and then with real prints. The fixture
 * swaps in its own clock and print maker and hands the search its own picture data, so a test sets
 * a distance through a hash and reads two counters to see what was fetched and printed. Caches and
 * noted failures live in the fixture's one PictureSimilarity, so the order of runs inside a test
 * matters. The later tests draw scenes from seeds, alter them and measure the real distances
 * against the threshold.
 */
#include "PictureFixtures.h"
#include "common/TestEnv.h"
#include "pictures/PerceptualPrint.h"
#include "pictures/PictureSimilarity.h"

#include <gtest/gtest.h>

#include <QPainterPath>
#include <QRandomGenerator>
#include <QUuid>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// Each call gives a fresh id, so two entries with the same hash still count as different entries.
ClipItem picture(const QString& hash)
{
    ClipItem item;
    item.id = QUuid::createUuid();
    item.setImageHash(hash);
    return item;
}

// The future is already finished when it is returned. It shares its state with the promise, so the
// result outlives the local promise.
QFuture<std::optional<QByteArray>> ready(std::optional<QByteArray> bytes)
{
    QPromise<std::optional<QByteArray>> promise;
    promise.start();
    promise.addResult(std::move(bytes));
    promise.finish();
    return promise.future();
}

// An empty print stands for a picture that could not be printed.
QFuture<PictureSimilarity::Print> readyPrint(PictureSimilarity::Print print)
{
    QPromise<PictureSimilarity::Print> promise;
    promise.start();
    promise.addResult(std::move(print));
    promise.finish();
    return promise.future();
}

// Pictures are their hashes; a hash "0.5" prints as the one value 0.5, so distances to the
// target (printed as 0) are the numbers themselves.
class SimilarityTest : public ::testing::Test {
protected:
    SimilarityTest()
    {
        // The lambda reads the member on each call, so a test moves time on by assigning to clock.
        similarity.now = [this] { return clock; };
        // "broken" gives an empty print and "pair" a print of two values, which has no counterpart
        // in the one-value prints of the other pictures. The counter goes up before these cases,
        // so failed attempts count too.
        similarity.makePrint = [this](const QByteArray& bytes) {
            ++made;
            if (bytes == "broken")
                return readyPrint({});
            if (bytes.startsWith("pair"))
                return readyPrint({0.0f, 0.0f});
            return readyPrint({bytes.toFloat()});
        };
    }

    // Hands out the hash itself as the picture's bytes, which makePrint then turns into a number.
    // "missing" stands for an entry whose data cannot be had; that request is counted as well.
    PictureSimilarity::ImageData data()
    {
        return [this](const ClipItem& item) {
            ++asked;
            if (item.imageHash() == u"missing")
                return ready(std::nullopt);
            return ready(item.imageHash()->toUtf8());
        };
    }

    // The future has to be finished before its result is taken, so the wait comes first.
    QList<ClipItem> run(const ClipItem& target, const QList<ClipItem>& among, int limit = 12)
    {
        auto future = similarity.similar(target, among, limit, data());
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
        return future.result();
    }

    // Only for entries that have an image hash, as the optional is dereferenced unchecked.
    static QStringList hashes(const QList<ClipItem>& items)
    {
        QStringList out;
        for (const ClipItem& item : items)
            out << *item.imageHash();
        return out;
    }

    PictureSimilarity similarity;
    // A fixed start time keeps the waiting periods exact to the second.
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    int made = 0;
    int asked = 0;
};

// A text, a copied file and a sensitive entry are no valid targets, even though the last two carry
// a hash. Both counters staying at 0 shows that they are turned away before any data is fetched.
TEST_F(SimilarityTest, OnlyPictureEntriesAreCompared)
{
    ClipItem text;
    text.text = u"hello"_s;
    ClipItem file = picture(u"0"_s);
    file.setFileURLs(QStringList{u"/tmp/a.png"_s});
    ClipItem secret = picture(u"0"_s);
    secret.setSensitiveReason(u"Password"_s);
    for (const ClipItem& target : {text, file, secret})
        EXPECT_TRUE(run(target, {picture(u"0.1"_s)}).isEmpty());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(made, 0);
}

TEST_F(SimilarityTest, KeepsDistancesUpToTheThresholdNearestFirst)
{
    const ClipItem target = picture(u"0"_s);
    ClipItem fileCandidate = picture(u"0.1"_s);
    fileCandidate.setFileURLs(QStringList{u"/x"_s});
    // Only two of the nine remain: 0.81 is too far, while 0.8 lies exactly on the limit and
    // counts. The target itself, another entry with the target's hash, a file entry, and the
    // pictures with no data, no print or a print of another length all drop out.
    const QList<ClipItem> among = {picture(u"0.81"_s),    picture(u"0.8"_s),    target,
                                   picture(u"0"_s),       fileCandidate,        picture(u"0.5"_s),
                                   picture(u"missing"_s), picture(u"broken"_s), picture(u"pair"_s)};
    EXPECT_EQ(hashes(run(target, among)), QStringList({"0.5", "0.8"}));
}

TEST_F(SimilarityTest, EqualDistancesKeepTheGivenOrderAndTheLimitCounts)
{
    ClipItem first = picture(u"0.3"_s);
    // The plus sign makes a different hash, and so a separate cache entry, while toFloat reads the
    // same number.
    ClipItem second = picture(u"+0.3"_s); // another picture at the same distance
    const auto found = run(picture(u"0"_s), {first, second});
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id, first.id);
    EXPECT_EQ(found[1].id, second.id);

    // Distances run from 0.6 down to 0.03, all within the threshold and given farthest first.
    // Expecting 0.03 to 0.36 shows that sorting comes before the cut to 12; cutting first would
    // leave 0.6 to 0.27.
    QList<ClipItem> twenty;
    for (int i = 20; i >= 1; --i)
        twenty << picture(QString::number(i * 0.03));
    QStringList nearest;
    for (int i = 1; i <= 12; ++i)
        nearest << QString::number(i * 0.03);
    EXPECT_EQ(hashes(run(picture(u"0"_s), twenty, 12)), nearest);
    EXPECT_TRUE(run(picture(u"0"_s), twenty, 0).isEmpty());
}

// The first run makes three prints, the target's and two candidates'. The second run's target has
// a new id but the same hash, so the unchanged count shows that prints are kept by hash.
TEST_F(SimilarityTest, PrintsAreMadeOnceAndAgainAfterTheCachesEmpty)
{
    const QList<ClipItem> among = {picture(u"0.2"_s), picture(u"0.4"_s)};
    run(picture(u"0"_s), among);
    EXPECT_EQ(made, 3);
    run(picture(u"0"_s), among);
    EXPECT_EQ(made, 3);
    similarity.emptyCaches();
    EXPECT_TRUE(similarity.prints.isEmpty());
    run(picture(u"0"_s), among);
    EXPECT_EQ(made, 6);
}

TEST_F(SimilarityTest, AFailedPictureWaits120SecondsBeforeTheNextTry)
{
    const QList<ClipItem> among = {picture(u"missing"_s)};
    run(picture(u"0"_s), among);
    ASSERT_TRUE(similarity.failed.contains(u"missing"_s));
    // One request for the target and one for the missing picture.
    EXPECT_EQ(asked, 2);
    clock = clock.addSecs(119);
    run(picture(u"0"_s), among);
    EXPECT_EQ(asked, 2); // the target's print is kept; the failed picture is not tried
    // This makes exactly 120 seconds since the failure, so the wait ends at 120 and not after it.
    // The new failure then replaces the old time, which starts the wait again.
    clock = clock.addSecs(1);
    run(picture(u"0"_s), among);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(similarity.failed.value(u"missing"_s), clock);

    // A target that cannot be printed gives nothing.
    EXPECT_TRUE(run(picture(u"broken"_s), {picture(u"0.1"_s)}).isEmpty());
}

TEST_F(SimilarityTest, CancellingDropsTheMatchesAndRecordsNoFailure)
{
    QPromise<std::optional<QByteArray>> pending;
    // With these two prints in the cache, the target and the first candidate need no data, and
    // "slow" is the first picture that has to be asked for.
    similarity.prints.insert(u"0"_s, {0.0f});
    similarity.prints.insert(u"0.1"_s, {0.1f});
    auto future = similarity.similar(picture(u"0"_s), {picture(u"0.1"_s), picture(u"slow"_s), picture(u"0.2"_s)}, 12,
                                     [&](const ClipItem&) { return pending.future(); });
    pending.start();
    future.cancel();
    // Without the cancel, this empty answer would be noted as a failure, as in the test before. It
    // arrives after the cancel and so must leave no trace.
    pending.addResult(std::nullopt);
    pending.finish();
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_FALSE(similarity.failed.contains(u"slow"_s));
    EXPECT_FALSE(similarity.prints.contains(u"0.2"_s));
}

// Generated scenes: shapes, gradients and a line of text, different for every seed.
QImage scene(int seed, QSize size = {640, 480})
{
    // Seeding from the number alone gives the same draws on each run. They all come from one
    // sequence, so adding or removing a draw changes everything drawn after it and with it the
    // measured distances.
    QRandomGenerator random(quint32(seed) * 7919u + 17u);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, random.bounded(size.width()), size.height());
    // The offsets keep saturation and value between 60 and 239, inside the 0 to 255 that fromHsv
    // accepts.
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 120 + random.bounded(120), 120 + random.bounded(120)));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 60 + random.bounded(180), 60 + random.bounded(180)));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 7; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 80 + random.bounded(170), 40 + random.bounded(210)));
        painter.setPen(Qt::NoPen);
        // For 640 by 480 the left edge lies between -80 and 559 and the width between 60 and 379,
        // so shapes may be cut off by the border.
        const QRectF box(random.bounded(size.width()) - 80, random.bounded(size.height()) - 60,
                         60 + random.bounded(size.width() / 2), 40 + random.bounded(size.height() / 2));
        if (random.bounded(2))
            painter.drawEllipse(box);
        else
            painter.drawRect(box);
    }
    // Text is drawn with the pen, which the loop above has switched off.
    painter.setPen(Qt::black);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(size.height() / 12);
    painter.setFont(font);
    painter.drawText(QPointF(size.width() * 0.1, size.height() * 0.9), u"Sample %1"_s.arg(seed));
    return image;
}

QImage recoloured(const QImage& source, int hueShift, int lightShift)
{
    // RGB32 stores each pixel as one QRgb, which the cast of the scan line below relies on.
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            QColor colour = QColor::fromRgb(row[x]).toHsl();
            // Greys report hue -1, which is raised to 0. Adding 360 before the remainder keeps
            // small negative shifts valid: hue 350 shifted by 15 gives 725 % 360 = 5. Lightness
            // stops at the ends, so 250 + 20 becomes 255.
            colour.setHsl((std::max(0, colour.hslHue()) + hueShift + 360) % 360, colour.hslSaturation(),
                          std::clamp(colour.lightness() + lightShift, 0, 255));
            row[x] = colour.rgb();
        }
    }
    return out;
}

// Encodes and decodes in memory, so the result carries the losses of the given quality.
QImage viaJpeg(const QImage& source, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    source.save(&buffer, "JPEG", quality);
    return QImage::fromData(bytes, "JPEG");
}

// Cuts the share off each of the four sides, rounded down: 3% of 640 by 480 is 19 and 14 pixels,
// leaving 602 by 452. The share must stay below one half, or nothing is left.
QImage cropped(const QImage& source, double share)
{
    const int dx = int(source.width() * share);
    const int dy = int(source.height() * share);
    return source.copy(dx, dy, source.width() - 2 * dx, source.height() - 2 * dy);
}

// The calibration of the 0.8 threshold: every kind of copy below lies inside it for every scene,
// unrelated scenes outside. The measured ranges are printed for the next calibration.
TEST(PerceptualPrintTest, CalibrationOfTheThreshold)
{
    // Each row has its own limit, tighter than the threshold, so a print that gets worse at one
    // kind of change fails here before users would miss a match.
    const struct {
        const char* change;
        std::function<QImage(const QImage&)> apply;
        float expectedAtMost;
    } alike[] = {
        {"same picture", [](const QImage& i) { return i; }, 0.001f},
        {"half size",
         [](const QImage& i) { return i.scaled(i.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); },
         0.15f},
        {"double size",
         [](const QImage& i) { return i.scaled(i.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); },
         0.15f},
        {"thumbnail 96 px", [](const QImage& i) { return i.scaledToWidth(96, Qt::SmoothTransformation); }, 0.3f},
        {"JPEG quality 30", [](const QImage& i) { return viaJpeg(i, 30); }, 0.2f},
        {"JPEG quality 10", [](const QImage& i) { return viaJpeg(i, 10); }, 0.35f},
        {"cropped 3% a side", [](const QImage& i) { return cropped(i, 0.03); }, 0.4f},
        {"cropped 5% a side", [](const QImage& i) { return cropped(i, 0.05); }, 0.5f},
        {"hue turned 15°", [](const QImage& i) { return recoloured(i, 15, 0); }, 0.45f},
        {"lighter by 20", [](const QImage& i) { return recoloured(i, 0, 20); }, 0.45f},
        {"half size, JPEG 50, cropped 2%",
         [](const QImage& i) { return viaJpeg(cropped(i.scaled(i.size() / 2), 0.02), 50); }, 0.3f},
    };
    constexpr int scenes = 12;
    QList<QList<float>> prints;
    // The position in the list equals the seed, which the lookups below depend on.
    for (int seed = 0; seed < scenes; ++seed)
        prints << PerceptualPrint::of(scene(seed));
    for (const auto& row : alike) {
        float worst = 0;
        for (int seed = 0; seed < scenes; ++seed) {
            const QList<float> copy = PerceptualPrint::of(row.apply(scene(seed)));
            // Stops the test if a copy could not be printed, before its print is compared.
            ASSERT_EQ(copy.size(), PerceptualPrint::kLength);
            const float d = PerceptualPrint::distance(prints[seed], copy);
            worst = std::max(worst, d);
            EXPECT_LE(d, row.expectedAtMost) << row.change << ", scene " << seed;
        }
        std::printf("%-34s worst %.3f\n", row.change, double(worst));
        // Guards the table itself: a row may not be loosened beyond the threshold the search uses.
        EXPECT_LE(row.expectedAtMost, PictureSimilarity::kMaxDistance);
    }
    float nearestUnrelated = 10;
    // Starting b after a compares each pair once, 66 pairs for 12 scenes.
    for (int a = 0; a < scenes; ++a)
        for (int b = a + 1; b < scenes; ++b)
            nearestUnrelated = std::min(nearestUnrelated, PerceptualPrint::distance(prints[a], prints[b]));
    std::printf("%-34s nearest %.3f\n", "unrelated scenes", double(nearestUnrelated));
    // Asks for more than the threshold of 0.8, so a gap of at least 0.15 separates unrelated
    // scenes from matches.
    EXPECT_GT(nearestUnrelated, 0.95f);
    // Plain pictures: text on white against a photograph-like scene, and two different texts.
    const QList<float> textA = PerceptualPrint::of(textPicture({u"Invoice 2291"_s, u"Total 48.00"_s}, 28, 640));
    const QList<float> textB = PerceptualPrint::of(textPicture({u"Meeting notes"_s}, 60, 640));
    EXPECT_GT(PerceptualPrint::distance(textA, prints[0]), PictureSimilarity::kMaxDistance);
    EXPECT_GT(PerceptualPrint::distance(textA, textB), PictureSimilarity::kMaxDistance);
}

// Bytes that do not decode give an empty print. Flat pictures have no shapes to tell them apart,
// so red at two sizes must nearly agree while red and blue must not.
TEST(PerceptualPrintTest, NoPictureGivesNoPrintAndFlatPicturesDifferByColour)
{
    EXPECT_TRUE(PerceptualPrint::of(QByteArray("no picture")).isEmpty());
    QImage red(50, 50, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(80, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    EXPECT_LT(PerceptualPrint::distance(PerceptualPrint::of(red), PerceptualPrint::of(red.scaled(100, 100))), 0.01f);
    EXPECT_GT(PerceptualPrint::distance(PerceptualPrint::of(red), PerceptualPrint::of(blue)), 0.5f);
}

TEST(PerceptualPrintTest, TheDefaultPrintRunsInTheBackground)
{
    PictureSimilarity similarity;
    // The call returns a future, and result() below blocks until the print is there. Undecodable
    // bytes also end in a result, an empty print.
    auto future = PictureSimilarity::featurePrint(encodedPicture(scene(3)), 10);
    EXPECT_EQ(future.result().size(), PerceptualPrint::kLength);
    auto failing = PictureSimilarity::featurePrint(QByteArray("nothing"), 10);
    EXPECT_TRUE(failing.result().isEmpty());
}

} // namespace
} // namespace larkspan::test
