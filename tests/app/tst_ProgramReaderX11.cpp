// The real program reading the pictures another program copies: they are read in its reader
// process, never in the program, which loads none of the libraries that decode them. A picture
// whose reading ends the reader (here by the reader's test hook, which aborts as a decoder's
// assertion does) leaves the program running and recording, and its entry marked, so that the
// next start does not read it again while it reads new pictures.
#include "ProgramHarness.h"
#include "pictures/PictureFixtures.h"

#include "common/PrintString.h"
#include "common/TestEnv.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace larkspan::test {
namespace {

struct EndCopy {
    QProcess& owner;
    ~EndCopy()
    {
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished(10000);
        }
    }
};

std::optional<ClipItem> entryTitled(RunningProgram& program, const QString& title)
{
    if (const auto entries = program.savedEntries())
        for (const ClipItem& item : *entries)
            if (item.text == title)
                return item;
    return std::nullopt;
}

// Another program copies the picture; true once it is the newest entry of the saved history (it
// is copied again while it is not: the program takes the clipboard back when the copy before ends,
// which may come just after this one was made).
bool copyPicture(RunningProgram& program, const QImage& picture, const QString& path)
{
    if (!QFile::exists(path) && !picture.save(path, "PNG"))
        return false;
    const QString title = QStringLiteral("Image %1\u00D7%2").arg(picture.width()).arg(picture.height());
    auto newest = [&] {
        const auto entries = program.savedEntries();
        return entries && !entries->isEmpty() && entries->first().text == title;
    };
    for (int attempt = 0; attempt < 6 && program.running(); ++attempt) {
        QProcess owner;
        owner.start(QStringLiteral(LARKSPAN_CLIP_OWNER), {QStringLiteral("set"), QStringLiteral("image/png=@") + path});
        const EndCopy end{owner};
        if (!waitUntil([&] { return owner.canReadLine() || owner.state() == QProcess::NotRunning; }, 30000))
            continue;
        if (waitUntil(newest, 10000))
            return true;
    }
    return false;
}

// The libraries that read outside bytes, as the program would have mapped them.
QStringList decoderLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/%1/maps)").arg(pid)};
    const QByteArray mapped = maps.readAll();
    QStringList found;
    for (const char* library : {"libtesseract", "liblept", "libZXing", "libpoppler", "libheif", "liblarkspan-ocr",
                                "liblarkspan-barcode", "liblarkspan-documents"})
        if (mapped.contains(library))
            found << QString::fromLatin1(library);
    return found;
}

TEST(ProgramReaderTest, APictureWhoseReadingAbortsTheReaderLeavesTheProgramRunningAndIsNotReadAgain)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 test display";
    QTemporaryDir work;
    RunningProgram program([](AppSettings& settings) { settings.setReadPictureText(true); }, {},
                           {{QStringLiteral("LARKSPAN_READER_TEST_HOOK"), QStringLiteral("abort")}});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.startRecording()) << program.output().toStdString();

    const QImage hostile = textPicture({QStringLiteral("A picture its reader aborts on")}, 28, 700);
    ASSERT_TRUE(copyPicture(program, hostile, work.filePath(QStringLiteral("hostile.png"))));
    const QString hostileTitle = QStringLiteral("Image %1\u00D7%2").arg(hostile.width()).arg(hostile.height());
    // Read after the history's follow-up (5 s): the reader aborts; the entry is marked.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto entry = entryTitled(program, hostileTitle);
            return entry && entry->readFailure().has_value();
        },
        120'000))
        << program.output().toStdString();
    EXPECT_EQ(entryTitled(program, hostileTitle)->readFailure(), QStringLiteral("crashed"));
    EXPECT_FALSE(entryTitled(program, hostileTitle)->imageText());

    // The program goes on: it records the next copy, and never mapped a decoder of its own.
    ASSERT_TRUE(program.running()) << program.output().toStdString();
    ASSERT_TRUE(program.startRecording());
    EXPECT_EQ(decoderLibraries(program.pid()), QStringList());

    // The next start, without the hook: the marked picture is left alone, a new one is read. The
    // marked one is copied again after it, so that it comes first in the reading (newest first,
    // the two copies within the history's follow-up of 5 s): read again, it would be read before
    // the new one is done. Copied again it is still the picture that ended the reader.
    ASSERT_TRUE(program.restart());
    ASSERT_TRUE(program.startRecording()) << program.output().toStdString();
    const QImage fresh = textPicture({QStringLiteral("Minutes of the spring meeting")}, 28, 640);
    ASSERT_TRUE(copyPicture(program, fresh, work.filePath(QStringLiteral("fresh.png"))));
    ASSERT_TRUE(copyPicture(program, hostile, work.filePath(QStringLiteral("hostile.png"))));
    const QString freshTitle = QStringLiteral("Image %1\u00D7%2").arg(fresh.width()).arg(fresh.height());
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto entry = entryTitled(program, freshTitle);
            return entry && entry->imageText() && entry->imageLabels();
        },
        120'000))
        << program.output().toStdString();
    EXPECT_TRUE(entryTitled(program, freshTitle)->imageText()->contains(QStringLiteral("spring meeting")));
    const std::optional<ClipItem> marked = entryTitled(program, hostileTitle);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->readFailure(), QStringLiteral("crashed"));
    EXPECT_FALSE(marked->imageText()) << "read again after the restart";
    EXPECT_EQ(decoderLibraries(program.pid()), QStringList());
    EXPECT_GE(program.terminate(30'000), 0);
}

} // namespace
} // namespace larkspan::test
