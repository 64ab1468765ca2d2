#include "common/TestEnv.h"
#include "pictures/TextRecognition.h"
#include "reader/DirectReading.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <atomic>
#include <thread>

namespace larkspan::test {
namespace {

// The program's readers, made once for these tests as the program makes them once.
TextRecognition::Perform engine()
{
    static DirectReading::Recognizer recognizer;
    return TextRecognition::with(recognizer);
}

DirectReading::Codes& barcodes()
{
    static DirectReading::Codes reader;
    return reader;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Black text on white, one line per entry, at a size screen text has.
QByteArray renderedText(const QStringList& lines)
{
    QImage image(640, 60 + 44 * int(lines.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(16, 50 + 44 * i, lines[i]);
    painter.end();
    return png(image);
}

// Real recognition is slow in sanitizer builds on a busy machine: these limits only keep a hung
// engine from hanging the test; the product's own limits are tested with a fake step below.
constexpr double kEngineLimit = 150;

QString await(QFuture<QString> future)
{
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, int(kEngineLimit * 1000) + 10000));
    return future.result();
}

TextObservation line(const QStringList& candidates)
{
    TextObservation observation;
    observation.candidates = candidates;
    return observation;
}

TEST(TextRecognitionTest, ReadsRenderedTextWithTheSystemRecognizer)
{
    const QString text = await(TextRecognition::text(
        renderedText({QStringLiteral("Clipboard history 2024"), QStringLiteral("Invoice No. 4711 paid")}), kEngineLimit,
        true, engine()));
    EXPECT_TRUE(text.contains(QStringLiteral("Clipboard history 2024"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("4711"))) << text.toStdString();
    EXPECT_EQ(text.split(QLatin1Char('\n')).size(), 2) << text.toStdString();

    // Positions come normalised, origin at the bottom left: the first line stands above the second.
    const auto found = TextRecognition::observations(
        renderedText({QStringLiteral("Clipboard history"), QStringLiteral("Invoice paid")}), false, kEngineLimit,
        WorkPriority::userInitiated, engine());
    ASSERT_EQ(found.size(), 2);
    EXPECT_GT(found[0].box.y(), found[1].box.y());
    EXPECT_GT(found[0].box.width(), 0.0);
    EXPECT_LE(found[0].box.right(), 1.0);
    ASSERT_FALSE(found[1].candidates.isEmpty());
    const qsizetype paid = found[1].candidates.first().indexOf(QStringLiteral("paid"));
    ASSERT_GE(paid, 0);
    EXPECT_GT(found[1].boxOf(paid, 4).x(), found[1].box.x());
}

// The threads of this process now.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A reading runs on the thread that asked for it alone: a team of threads per reading thread, each
// waiting for the others by spinning, made a few lines take half a minute on a machine whose
// cores were busy. Threads that came for a reading would stay after it, waiting for the next.
TEST(TextRecognitionTest, AReadingStartsNoThreadsOfItsOwn)
{
    DirectReading::Recognizer recognizer;
    const QByteArray picture = renderedText({QStringLiteral("Clipboard history 2024")});
    int before = 0;
    int after = 0;
    QList<TextObservation> lines;
    // A thread of its own, as the readings have: its engine and its threads are made for it.
    std::thread reading([&] {
        before = threadCount();
        lines = recognizer.recognize(picture, false);
        after = threadCount();
    });
    reading.join();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LE(after, before);
}

// A program that read a picture quits without a word: the engines end before Tesseract's caches,
// which warned of a leak for every dictionary an engine still held ("ObjectCache … LEAK!").
TEST(TextRecognitionTest, QuittingAfterAReadingPrintsNothing)
{
    if (qEnvironmentVariableIsSet("LARKSPAN_READ_AND_QUIT")) {
        // The run below: a reading on the program's reading threads, alive until the process ends.
        EXPECT_FALSE(await(TextRecognition::text(renderedText({QStringLiteral("Clipboard history")}), kEngineLimit,
                                                 false, engine()))
                         .isEmpty());
        return;
    }
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LARKSPAN_READ_AND_QUIT"), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=TextRecognitionTest.QuittingAfterAReadingPrintsNothing")});
    ASSERT_TRUE(run.waitForFinished(int(kEngineLimit * 1000) + 30000));
    const QByteArray said = run.readAllStandardError();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString();
    EXPECT_FALSE(said.contains("ObjectCache") || said.contains("LEAK")) << said.toStdString();
}

TEST(TextRecognitionTest, APictureWithoutTextGivesEmptyTextAndNoPictureFails)
{
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(await(TextRecognition::text(png(blank), kEngineLimit, false, engine())), QString());
    EXPECT_TRUE(
        TextRecognition::observations(png(blank), true, kEngineLimit, WorkPriority::utility, engine()).isEmpty());

    QFuture<QString> broken = TextRecognition::text(QByteArray("not a picture"), kEngineLimit, true, engine());
    ASSERT_TRUE(waitUntil([&] { return broken.isFinished(); }));
    EXPECT_THROW(broken.result(), Error);
    try {
        broken.result();
    } catch (const TextRecognition::TimedOut&) {
        ADD_FAILURE() << "a failed read is not a time-out";
    } catch (const Error&) {
    }
}

TEST(TextRecognitionTest, JoinsTheBestCandidateOfEachObservation)
{
    const auto perform = [](const QByteArray&, bool correction) {
        EXPECT_TRUE(correction); // text() always asks for correction
        return QList<TextObservation>{line({QStringLiteral("first"), QStringLiteral("f1rst")}), line({}),
                                      line({QStringLiteral(" third ")})};
    };
    EXPECT_EQ(await(TextRecognition::text("x", 5, true, perform)), QStringLiteral("first\n third "));
}

TEST(TextRecognitionTest, TimeLimitsAndErrorsOfTheStep)
{
    // The step runs until the test lets it end: the answer must come while it still runs.
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    const auto slow = [&](const QByteArray&, bool) {
        while (!release)
            QThread::msleep(5);
        finished = true;
        return QList<TextObservation>{line({QStringLiteral("late")})};
    };
    QFuture<QString> future = TextRecognition::text("x", 0.1, false, slow);
    const bool answered = waitUntil([&] { return future.isFinished(); }, 30000);
    release = true;
    ASSERT_TRUE(answered);
    EXPECT_FALSE(finished.load());
    EXPECT_THROW(future.result(), TextRecognition::TimedOut);
    try {
        future.result();
    } catch (const TextRecognition::TimedOut& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Reading the text took too long. Try again in a moment."));
    }
    ASSERT_TRUE(waitUntil([&] { return finished.load(); })); // runs to its end; its result is dropped

    const auto failing = [](const QByteArray&, bool) -> QList<TextObservation> { throw Error(QStringLiteral("boom")); };
    EXPECT_THROW(TextRecognition::observations("x", false, 5, WorkPriority::userInitiated, failing), Error);

    EXPECT_EQ(VisionCall::run<int>(5, [] { return 7; }), 7);
    EXPECT_THROW(VisionCall::run<int>(5, []() -> int { throw Error(QStringLiteral("no")); }), Error);
    EXPECT_THROW(VisionCall::run<int>(0.05,
                                      [] {
                                          QThread::msleep(300);
                                          return 1;
                                      }),
                 VisionCall::TimedOut);
}

TEST(BarcodeReaderTest, ReadsAQRCode)
{
    const std::string payload = "https://example.org/clip?id=42";
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(payload, 240, 240);
    QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const auto codes = barcodes().read(png(image));
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes[0].text, QString::fromStdString(payload));
    EXPECT_EQ(codes[0].format, QStringLiteral("QRCode"));

    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(barcodes().read(png(blank)).isEmpty());
    EXPECT_THROW(barcodes().read("nothing"), Error);
}

} // namespace
} // namespace larkspan::test
