#include "platform/linux/ClipboardPasteboard.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <memory>
#include <QStandardPaths>

using namespace larkspan;

namespace {

// Another program's copy: xclip keeps the selection until it has served one request or is ended.
class ExternalCopy {
public:
    ExternalCopy(const QByteArray& bytes, const QString& type)
    {
        m_process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", type, "-i"});
        m_process.waitForStarted();
        m_process.write(bytes);
        m_process.closeWriteChannel();
    }
    ~ExternalCopy()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

bool haveDisplay()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
           && QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

} // namespace

TEST(ClipboardPasteboardTest, OwnWritesMoveTheCountOnceAndOthersCanReadThem)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ClipboardPasteboard board;
    const qint64 start = board.changeCount();
    board.setString(QStringLiteral("hello \u00e9"));
    EXPECT_EQ(board.changeCount(), start + 1);
    EXPECT_EQ(board.string(), QStringLiteral("hello \u00e9"));
    QCoreApplication::processEvents();
    EXPECT_EQ(board.changeCount(), start + 1); // no late second notice for our own write

    // Another process reads what we offer (the event loop must answer its request meanwhile).
    QProcess reader;
    reader.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", "UTF8_STRING"});
    ASSERT_TRUE(test::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("hello \u00e9"));

    board.writeFilePaths({"/tmp/a b.txt", "/tmp/c.txt"});
    EXPECT_EQ(board.filePaths(), (QStringList{"/tmp/a b.txt", "/tmp/c.txt"}));
    EXPECT_TRUE(board.types().contains(QStringLiteral("x-special/gnome-copied-files")));
    EXPECT_FALSE(board.types().contains(QStringLiteral("TARGETS")));
}

TEST(ClipboardPasteboardTest, ChangesByOtherProgramsAreCounted)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ClipboardPasteboard board;
    const qint64 start = board.changeCount();
    ExternalCopy copy("<b>bold</b>", QStringLiteral("text/html"));
    ASSERT_TRUE(test::waitUntil([&] { return board.changeCount() > start; }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return board.data(PasteboardType::html) == QByteArray("<b>bold</b>"); }, 5000));
    const qint64 afterCopy = board.changeCount();
    board.clear();
    EXPECT_GT(board.changeCount(), afterCopy);
}
