// The program's side of the reader process against the real larkspan-reader: pictures, codes and
// documents are read there; a reader that aborts, hangs or takes memory without bound ends its own
// process only, within its limits, and the next request starts a fresh one; an idle reader ends.
// And the reading itself, in this process: one decode serves text, codes and labels, and codes
// drawn without their quiet zone are read.
#include "pictures/FileText.h"
#include "pictures/PictureFixtures.h"
#include "base/HeapTrim.h"
#include "common/TestEnv.h"
#include "modules/BarcodeModule.h"
#include "reader/DirectReading.h"
#include "reader/ReaderClient.h"
#include "reader/ReaderService.h"
#include "reader/ReaderTools.h"
#include "support/OptionalModule.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <csignal>
#include <future>

namespace larkspan::test {
namespace {

ReaderClient::Setup readerSetup(const QString& hook = {})
{
    ReaderClient::Setup setup;
    setup.program = QStringLiteral(LARKSPAN_READER);
    if (!hook.isEmpty())
        setup.arguments << QStringLiteral("--test-hook=") + hook;
    return setup;
}

QDeadlineTimer seconds(int count)
{
    return QDeadlineTimer(count * 1000);
}

bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

// A code as ZXing's writer draws it: `margin` modules of white around it, 6 pixels a module.
QImage drawnCode(ZXing::BarcodeFormat format, const std::string& text, int margin)
{
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(format).setMargin(0).encode(text, 0, 0);
    const int scale = 6;
    QImage image((matrix.width() + 2 * margin) * scale, (matrix.height() + 2 * margin) * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            if (matrix.get(x, y))
                painter.fillRect((x + margin) * scale, (y + margin) * scale, scale, scale, Qt::black);
    return image;
}

TEST(ReaderClientTest, PicturesAreReadInTheReaderProcessOneProcessForManyRequests)
{
    ReaderClient reader(readerSetup());
    const QByteArray picture = encodedPicture(textPicture({QStringLiteral("Quarterly invoice paid in full")}));
    const ReaderWire::PictureReading reading = reader.read(picture, true, true, true, seconds(60));
    ASSERT_TRUE(reading.lines) << reading.textError.toStdString();
    ASSERT_FALSE(reading.lines->isEmpty());
    EXPECT_TRUE(reading.lines->first().candidates.first().contains(QStringLiteral("invoice")));
    ASSERT_TRUE(reading.labels) << reading.labelsError.toStdString();
    EXPECT_TRUE(reading.labels->contains(ImageClassifier::Classification{QStringLiteral("text"), true}));
    const qint64 pid = reader.processId();
    EXPECT_GT(pid, 0);
    EXPECT_NE(pid, QCoreApplication::applicationPid());

    // Codes and QR grids through the platform's interfaces, in the same process.
    ReaderTools::QREncoder encoder(reader);
    const QRCodeEncoder::Symbol symbol = encoder.encode("https://example.org/pay", QRCodeEncoder::Correction::medium);
    ASSERT_GT(symbol.side, 0);
    QImage qr(symbol.side + 8, symbol.side + 8, QImage::Format_RGB32);
    qr.fill(Qt::white);
    for (int y = 0; y < symbol.side; ++y)
        for (int x = 0; x < symbol.side; ++x)
            if (symbol.isDark(x, y))
                qr.setPixel(x + 4, y + 4, qRgb(0, 0, 0));
    ReaderTools::Codes codes(reader);
    const QList<BarcodeReader::Barcode> found = codes.read(encodedPicture(qr.scaled(qr.size() * 8)));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().text, QStringLiteral("https://example.org/pay"));
    EXPECT_EQ(found.first().format, QStringLiteral("QRCode"));
    EXPECT_EQ(reader.processId(), pid);
    EXPECT_EQ(reader.processesStarted(), 1);
    EXPECT_EQ(reader.requestsSent(), 3);
}

TEST(ReaderClientTest, CopiedPicturesAndDocumentsAreMadeReadyThere)
{
    ReaderClient reader(readerSetup());
    ReaderTools::Decoder decoder(reader);
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(QColor(20, 120, 200));
    const PictureDecoder::Prepared prepared =
        decoder.prepare(encodedPicture(photo, "TIFF"), 50'000'000, 40'000'000, 96);
    EXPECT_TRUE(prepared.png.startsWith("\x89PNG"));
    EXPECT_EQ(prepared.size, QSize(300, 200));
    EXPECT_EQ(QImage::fromData(prepared.thumbnail).size(), QSize(96, 64));
    // Too many pixels: refused with the history's sentence; no picture: nothing, silently.
    const PictureDecoder::Prepared large = decoder.prepare(encodedPicture(photo, "TIFF"), 1000, 40'000'000, 96);
    EXPECT_TRUE(large.png.isEmpty());
    EXPECT_EQ(large.problem, QStringLiteral("a picture with too many pixels was not saved"));
    const PictureDecoder::Prepared none = decoder.prepare("no picture at all", 1000, 1000, 96);
    EXPECT_TRUE(none.png.isEmpty());
    EXPECT_TRUE(none.problem.isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    {
        QPdfWriter writer(path);
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.drawText(QPointF(72, 100), QStringLiteral("Quarterly report for the north region"));
        writer.newPage();
        painter.drawText(QPointF(72, 100), QStringLiteral("Second page"));
    }
    ReaderTools::Documents documents(reader);
    const QString text = FileText::extract(
        path, [](const QByteArray&) -> QString { return {}; }, &documents);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Quarterly report"))) << text.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> pages = FileText::pdfPageImages(file.readAll(), documents);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_FALSE(QImage::fromData(pages.first()).isNull());
    EXPECT_EQ(reader.processesStarted(), 1);
}

TEST(ReaderClientTest, AnAnswerThatTheReadingFailedLeavesTheProcessServing)
{
    ReaderClient reader(readerSetup());
    ReaderTools::Recognizer recognizer(reader);
    try {
        recognizer.recognize("no picture at all", true);
        FAIL() << "no failure";
    } catch (const ReaderFailure&) {
        FAIL() << "an answer, not a failure of the process";
    } catch (const Error& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("The picture could not be read."));
    }
    const qint64 pid = reader.processId();
    const QList<TextObservation> lines =
        recognizer.recognize(encodedPicture(textPicture({QStringLiteral("Still reading")})), true);
    EXPECT_FALSE(lines.isEmpty());
    EXPECT_EQ(reader.processId(), pid);
}

// What a decoder can do to the process it runs in: each ends that process only, as a failure of
// its own kind that counts for good; nothing of it goes on running; the next request starts anew.
TEST(ReaderClientTest, AReaderThatAbortsHangsOrTakesMemoryEndsOnlyItsOwnProcess)
{
    const struct {
        const char* hook;
        ReaderFailure::Kind kind;
        int deadlineSeconds;
    } cases[] = {
        {"abort", ReaderFailure::Kind::crashed, 60},
        {"hang", ReaderFailure::Kind::timedOut, 1},
        {"allocate", ReaderFailure::Kind::memory, 120},
    };
    const QByteArray picture = encodedPicture(textPicture({QStringLiteral("hostile")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        ReaderClient::Setup setup = readerSetup(QString::fromLatin1(c.hook));
        setup.limits.memoryBytes = qint64(384) << 20;
        ReaderClient reader(setup);
        try {
            reader.read(picture, true, true, false, seconds(c.deadlineSeconds));
            FAIL() << "no failure";
        } catch (const ReaderFailure& failure) {
            bool expected = failure.kind() == c.kind;
#ifdef LARKSPAN_SANITIZED_HEAP
            // Under the sanitizers the memory limit is theirs, which may end the process outright.
            expected =
                expected || (c.kind == ReaderFailure::Kind::memory && failure.kind() == ReaderFailure::Kind::crashed);
#endif
            EXPECT_TRUE(expected) << failure.reason().toStdString();
            EXPECT_TRUE(failure.isFinal());
            EXPECT_FALSE(failure.reason().isEmpty());
        }
        EXPECT_EQ(reader.processId(), 0) << "the process is gone";
        EXPECT_EQ(reader.processesStarted(), 1);
        // The next request starts a new process (which, with the hook, fails again the same way).
        EXPECT_THROW(reader.read(picture, true, false, false, seconds(c.deadlineSeconds)), ReaderFailure);
        EXPECT_EQ(reader.processesStarted(), 2);
    }
}

TEST(ReaderClientTest, TheKilledProcessIsReapedAndNothingOfItRuns)
{
    ReaderClient::Setup setup = readerSetup(QStringLiteral("hang"));
    ReaderClient reader(setup);
    // Watch the process from another thread while the request waits on it.
    auto watched = std::async(std::launch::async, [&reader] {
        qint64 pid = 0;
        waitUntil([&] { return (pid = reader.processId()) > 0; }, 10'000);
        return pid;
    });
    EXPECT_THROW(reader.read("x", true, false, false, seconds(1)), ReaderFailure);
    const qint64 pid = watched.get();
    ASSERT_GT(pid, 0);
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    status.open(QIODevice::ReadOnly);
    EXPECT_TRUE(processGone(pid)) << status.readAll().left(300).toStdString();
}

// The program ending while a picture is read: its process is ended rather than waited for, and the
// reading fails as one that could not be done now, never as the picture's fault.
TEST(ReaderClientTest, EndingTheClientMidRequestEndsItsProcessAndFailsTheRequestNotForGood)
{
    auto reader = std::make_unique<ReaderClient>(readerSetup(QStringLiteral("hang")));
    auto request = std::async(std::launch::async, [&reader] {
        try {
            reader->read("x", true, false, false, seconds(600));
        } catch (const ReaderFailure& failure) {
            return failure.kind();
        }
        return ReaderFailure::Kind::crashed;
    });
    qint64 pid = 0;
    ASSERT_TRUE(waitUntil([&] { return (pid = reader->processId()) > 0; }, 10'000));
    reader.reset();
    EXPECT_EQ(request.get(), ReaderFailure::Kind::unavailable);
    EXPECT_TRUE(processGone(pid));
}

TEST(ReaderClientTest, AnIdleReaderEndsAndTheNextRequestStartsAnother)
{
    ReaderClient::Setup setup = readerSetup();
    setup.limits.idleMilliseconds = 200;
    ReaderClient reader(setup);
    ReaderTools::QREncoder encoder(reader);
    ASSERT_GT(encoder.encode("first", QRCodeEncoder::Correction::low).side, 0);
    const qint64 pid = reader.processId();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return reader.processId() == 0; }, 10'000)) << "still running when idle";
    EXPECT_TRUE(processGone(pid));
    ASSERT_GT(encoder.encode("second", QRCodeEncoder::Correction::low).side, 0);
    EXPECT_EQ(reader.processesStarted(), 2);
}

// What answers in place of a reader: a missing program, one that ends at once, one that writes
// what is no frame, one that echoes the request back: none is taken for an answer.
TEST(ReaderClientTest, WhatIsNoReaderGivesNoAnswer)
{
    const struct {
        const char* name;
        QString program;
        QStringList arguments;
        ReaderFailure::Kind kind;
    } cases[] = {
        {"a missing program", QStringLiteral("/nonexistent/larkspan-reader"), {}, ReaderFailure::Kind::unavailable},
        {"a relative path", QStringLiteral("larkspan-reader"), {}, ReaderFailure::Kind::unavailable},
        {"a program that ends at once", QStringLiteral("/bin/true"), {}, ReaderFailure::Kind::crashed},
        {"a program that writes something else",
         QStringLiteral("/bin/echo"),
         {QStringLiteral("hello")},
         ReaderFailure::Kind::crashed},
        {"a program that echoes the request", QStringLiteral("/bin/cat"), {}, ReaderFailure::Kind::crashed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderClient::Setup setup;
        setup.program = c.program;
        setup.arguments = c.arguments;
        ReaderClient reader(setup);
        try {
            reader.read("picture", true, false, false, seconds(20));
            FAIL() << "an answer";
        } catch (const ReaderFailure& failure) {
            EXPECT_EQ(failure.kind(), c.kind);
            EXPECT_EQ(failure.isFinal(), c.kind != ReaderFailure::Kind::unavailable);
        }
        EXPECT_EQ(reader.processId(), 0);
    }
}

TEST(ReaderClientTest, ARequestWaitingBehindAnotherPastItsDeadlineIsBusyNotFinal)
{
    ReaderClient reader(readerSetup(QStringLiteral("hang")));
    auto first = std::async(std::launch::async, [&reader] {
        try {
            reader.read("x", true, false, false, seconds(2));
        } catch (const ReaderFailure& failure) {
            return failure.kind();
        }
        return ReaderFailure::Kind::unavailable;
    });
    ASSERT_TRUE(waitUntil([&] { return reader.processId() > 0; }, 10'000));
    try {
        reader.read("y", true, false, false, QDeadlineTimer(200));
        FAIL() << "an answer";
    } catch (const ReaderFailure& failure) {
        EXPECT_EQ(failure.kind(), ReaderFailure::Kind::busy);
        EXPECT_FALSE(failure.isFinal());
    }
    EXPECT_EQ(first.get(), ReaderFailure::Kind::timedOut);
}

// The reader's side, in this process: requests that break the form are answered as such.
TEST(ReaderServiceTest, RequestsThatBreakTheFormAreAnsweredWithAnError)
{
    const QString unknown = QStringLiteral("The reader was asked something it does not know.");
    const struct {
        const char* name;
        ReaderWire::Frame request;
    } cases[] = {
        {"no id", {QJsonObject{{QStringLiteral("kind"), QStringLiteral("read")}}, {QByteArray("x")}}},
        {"an unknown kind",
         {QJsonObject{{QStringLiteral("id"), 4}, {QStringLiteral("kind"), QStringLiteral("run")}}, {QByteArray("x")}}},
        {"no bytes", {QJsonObject{{QStringLiteral("id"), 4}, {QStringLiteral("kind"), QStringLiteral("read")}}, {}}},
        {"a page without its scale",
         {QJsonObject{{QStringLiteral("id"), 4},
                      {QStringLiteral("kind"), QStringLiteral("pdfPage")},
                      {QStringLiteral("page"), 0}},
          {QByteArray("%PDF")}}},
        {"a correction off the scale",
         {QJsonObject{{QStringLiteral("id"), 4},
                      {QStringLiteral("kind"), QStringLiteral("encodeQR")},
                      {QStringLiteral("correction"), 9}},
          {QByteArray("m")}}},
        {"a copy's facts that are no object",
         {QJsonObject{{QStringLiteral("id"), 4},
                      {QStringLiteral("kind"), QStringLiteral("read")},
                      {QStringLiteral("labels"), true},
                      {QStringLiteral("copy"), QJsonArray{true}}},
          {encodedPicture(windowPicture())}}},
        {"a copy's fact that is no yes or no",
         {QJsonObject{{QStringLiteral("id"), 4},
                      {QStringLiteral("kind"), QStringLiteral("read")},
                      {QStringLiteral("labels"), true},
                      {QStringLiteral("copy"), QJsonObject{{QStringLiteral("windowSized"), 1}}}},
          {encodedPicture(windowPicture())}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReaderWire::Frame answer = ReaderService::answer(c.request);
        EXPECT_EQ(answer.header.value(QLatin1String("ok")).toBool(true), false);
        EXPECT_EQ(answer.header.value(QLatin1String("error")).toString(), unknown);
    }
}

TEST(DirectReadingTest, OneDecodeServesTextCodesAndLabels)
{
    // Words on the left, a code on the right.
    QImage picture(900, 260, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.drawImage(0, 60, textPicture({QStringLiteral("Scan to pay the bill")}, 28, 560));
        painter.drawImage(640, 20, drawnCode(ZXing::BarcodeFormat::QRCode, "https://example.org/pay", 4));
    }
    const ReaderWire::PictureReading reading = DirectReading::read(encodedPicture(picture), true, true, true);
    ASSERT_TRUE(reading.lines);
    ASSERT_EQ(reading.codes.size(), 1);
    EXPECT_EQ(reading.codes.first().format, QStringLiteral("QRCode"));
    ASSERT_TRUE(reading.labels);
    QStringList labels;
    for (const auto& label : *reading.labels)
        if (label.confident)
            labels << label.identifier;
    EXPECT_TRUE(labels.contains(QStringLiteral("QR code")));
    // The labels without the text: the codes and words still count, neither is handed back.
    const ReaderWire::PictureReading labelsOnly = DirectReading::read(encodedPicture(picture), false, true, false);
    EXPECT_FALSE(labelsOnly.lines);
    EXPECT_TRUE(labelsOnly.codes.isEmpty());
    EXPECT_EQ(labelsOnly.labels, reading.labels);
}

// The labels are given in the reader: what the picture's copy told travels with each request, as
// the history's reading asks for text and labels together and for labels alone.
TEST(ReaderClientTest, WhatTheCopyToldReachesTheLabelsInTheReader)
{
    ReaderClient reader(readerSetup());
    // A window's flat areas and straight edges, no words: a screenshot only when its size was a
    // window's or a screen's, or a screenshot tool copied it.
    const QByteArray window = encodedPicture(windowPicture());
    PictureCopyFacts windowSized;
    windowSized.windowSized = true;
    PictureCopyFacts fromTool;
    fromTool.fromScreenshotTool = true;
    const PictureReader::ReadText text = ReaderTools::pictureText(reader, 60);
    const PictureReader::Label labels = ReaderTools::pictureLabels(reader, 60);
    const QStringList shot{QStringLiteral("screenshot")};
    const struct {
        const char* name;
        PictureCopyFacts copy;
        QStringList labels;
    } cases[] = {
        {"nothing told", {}, {}}, {"a window's size", windowSized, shot}, {"a screenshot tool", fromTool, shot}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFuture<PictureText> read = text(window, c.copy);
        read.waitForFinished();
        ASSERT_TRUE(read.result().labels);
        EXPECT_EQ(*read.result().labels, c.labels);
        QFuture<QStringList> labelled = labels(window, nullptr, c.copy);
        labelled.waitForFinished();
        EXPECT_EQ(labelled.result(), c.labels);
    }
    EXPECT_EQ(reader.processesStarted(), 1);
}

// Some generators draw a DataMatrix with no white margin; ZXing finds such a code only once one is
// added, which the reading does when a picture shows no code at first.
TEST(DirectReadingTest, CodesDrawnWithoutTheirQuietZoneAreRead)
{
    BarcodeModule* module = Modules::barcode();
    ASSERT_NE(module, nullptr);
    const QImage bare = drawnCode(ZXing::BarcodeFormat::DataMatrix, "LOT 2026-0042", 0);
    EXPECT_TRUE(module->read(bare.convertToFormat(QImage::Format_Grayscale8), BarcodeModule::Formats::all).isEmpty())
        << "ZXing reads it as it is: the margin is not needed any more";
    const QList<BarcodeReader::Barcode> found = DirectReading::codes(bare);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().text, QStringLiteral("LOT 2026-0042"));
    EXPECT_EQ(found.first().format, QStringLiteral("DataMatrix"));
    // With a margin it reads at once, as before.
    EXPECT_EQ(DirectReading::codes(drawnCode(ZXing::BarcodeFormat::DataMatrix, "LOT 2026-0042", 2)).size(), 1);
}

} // namespace
} // namespace larkspan::test
