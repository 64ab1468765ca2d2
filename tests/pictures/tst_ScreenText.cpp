/*
 * Drives ScreenText's capture from selection to recognised text, with both steps passed in as
 * functions that return futures. ready() supplies steps that are finished at once, and an open
 * QPromise holds a selection pending. The capture needs the event loop, so each test spins it
 * through finished() or failureOf() before it asks for a pending result. The last two tests put
 * the real recogniser behind recognizeWith().
 */
#include "PictureFixtures.h"
#include "common/TestEnv.h"
#include "pictures/ScreenText.h"
#include "reader/DirectReading.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QPromise>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

template <typename T> QFuture<T> ready(T value)
{
    // finish() has to come before the promise goes out of scope: a QPromise destroyed unfinished
    // cancels its future. The result stays in the state that the future shares.
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// The capture continues on the event loop: wait by spinning it, never by blocking.
QString failureOf(QFuture<std::optional<QString>> future)
{
    // A capture that hangs comes back as a marker text, so the caller's comparison fails with a
    // readable message instead of blocking in result().
    if (!waitUntil([&] { return future.isFinished(); }, 120'000))
        return u"(not finished)"_s;
    try {
        // result() throws again what the step stored in the future. Exceptions not derived from
        // Error leave this function and fail the test.
        future.result();
    } catch (const Error& error) {
        return error.errorDescription();
    }
    return u"(no failure)"_s;
}

template <typename T> bool finished(const QFuture<T>& future)
{
    return waitUntil([&] { return future.isFinished(); }, 120'000);
}

TEST(ScreenTextTest, ACancelledSelectionGivesNothingAndAllowsTheNext)
{
    int selections = 0;
    int captured = 0;
    QStringList read;
    ScreenText screen(
        [&] {
            // A null image stands for a cancelled selection: neither the callback nor the reader
            // may run after it.
            ++selections;
            return ready(QImage());
        },
        [&](const QByteArray&) {
            read << u"x"_s;
            return ready(u"text"_s);
        });
    auto first = screen.capture([&] { ++captured; });
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(first.result(), std::nullopt);
    EXPECT_FALSE(screen.isRunning());
    EXPECT_EQ(captured, 0);
    EXPECT_TRUE(read.isEmpty());
    auto second = screen.capture({});
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(selections, 2);
}

TEST(ScreenTextTest, ASecondCaptureWhileOneIsOpenGivesNothingAtOnce)
{
    // Left unfinished until both captures have been asked for, which keeps the first one waiting
    // in its selection.
    QPromise<QImage> open;
    int selections = 0;
    ScreenText screen(
        [&] {
            ++selections;
            return open.future();
        },
        [](const QByteArray&) { return ready(u"hello"_s); });
    open.start();
    auto first = screen.capture({});
    auto second = screen.capture({});
    // Checked without spinning the event loop: the refusal must be there when capture() returns.
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(second.result(), std::nullopt);
    EXPECT_EQ(selections, 1);
    EXPECT_TRUE(screen.isRunning());

    open.addResult(textPicture({u"hello"_s}));
    open.finish();
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(first.result(), u"hello"_s);
    EXPECT_FALSE(screen.isRunning());
}

TEST(ScreenTextTest, ThePictureIsReadAfterTheCallbackAndNeverWritten)
{
    QStringList events;
    QByteArray seen;
    const QImage shot = textPicture({u"hello"_s});
    QTemporaryDir temporary;
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Qt takes its temporary directory from TMPDIR, so a temporary file left behind by the capture
    // would show up in this empty directory.
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    ScreenText screen([&] { return ready(shot); },
                      [&](const QByteArray& png) {
                          events << u"read"_s;
                          seen = png;
                          return ready(u"hello"_s);
                      });
    auto future = screen.capture([&] { events << u"captured"_s; });
    ASSERT_TRUE(finished(future));
    EXPECT_EQ(events, QStringList({"captured", "read"}));
    // The decoder picks its own pixel format, so the picture is brought to RGB32 before it is
    // compared with the shot.
    EXPECT_EQ(QImage::fromData(seen, "PNG").convertToFormat(QImage::Format_RGB32), shot);
    EXPECT_TRUE(QDir(temporary.path()).isEmpty());
    qputenv("TMPDIR", savedTemp);
}

TEST(ScreenTextTest, RecognitionFailuresPassOnAndEndTheCapture)
{
    static DirectReading::Recognizer recognizer;
    QImage blank(300, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ScreenText screen([&] { return ready(blank); }, ScreenText::recognizeWith(TextRecognition::with(recognizer), 120));
    EXPECT_EQ(failureOf(screen.capture({})), u"No text found in that image."_s);
    EXPECT_FALSE(screen.isRunning());

    // The step throws TimedOut itself, so the message is tested without waiting for a real limit.
    ScreenText slow([&] { return ready(blank); },
                    ScreenText::recognizeWith(
                        [](const QByteArray&, bool) -> QList<TextObservation> { throw TextRecognition::TimedOut(); }));
    EXPECT_EQ(failureOf(slow.capture({})), u"Reading the text took too long. Try again in a moment."_s);
}

TEST(ScreenTextTest, RealTextIsRead)
{
    static DirectReading::Recognizer recognizer;
    ScreenText screen([] { return ready(textPicture({u"Quarterly figures 2048"_s}, 16, 400)); },
                      ScreenText::recognizeWith(TextRecognition::with(recognizer), 120));
    auto future = screen.capture({});
    ASSERT_TRUE(finished(future));
    ASSERT_TRUE(future.result());
    EXPECT_TRUE(future.result()->contains(u"Quarterly figures 2048"_s)) << future.result()->toStdString();
}

} // namespace
} // namespace larkspan::test
