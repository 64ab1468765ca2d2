// The real program under the test display records every copy another program makes in quick
// succession, also once its window has been built ahead (hidden, with editable text fields that
// Qt tells of every new owner of the clipboard).
#include "ProgramFiles.h"

#include "common/TestEnv.h"
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "settings/AppDefaults.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "support/AppPaths.h"
#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <csignal>

using namespace larkspan;
using namespace larkspan::test;

namespace program_capture {

// Ends a process still running when the test gives up early.
struct EndWithTheTest {
    QProcess& process;
    ~EndWithTheTest()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace program_capture

using namespace program_capture;

TEST(ProgramCaptureTest, CopiesTwentyMillisecondsApartAreAllRecordedWithTheWindowBuiltAhead)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 test display";
    ScopedHome home;
    {
        DefaultsStore defaults(AppDefaults::standardPath(AppPaths::standardConfigFolder()));
        AppSettings settings(defaults, {});
        settings.setHistoryLimit(500);
        settings.setHasSeenWelcome(true);
    }
    const QString folder = home.dataHome() + QStringLiteral("/Larkspan");
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program says when its window has been built ahead, and what became of each copy.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("larkspan.window.debug=true;larkspan.platform.x11.debug=true"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const EndWithTheTest endProgram{program};
    QByteArray output; // read as it comes, so the program never waits on a full pipe
    auto pump = [&] { output += program.readAll(); };
    auto said = [&](const char* line) {
        pump();
        return output.contains(line);
    };
    std::optional<Vault> vault;
    auto saved = [&](const QString& text) {
        pump();
        if (!vault && QFile::exists(folder + QStringLiteral("/history.json")))
            vault = programVault();
        const auto texts = savedTexts(folder, vault ? &*vault : nullptr);
        return texts && texts->contains(text);
    };

    // Recording: a copy is made again (what is on the clipboard at the start is never recorded)
    // until one reaches the history.
    bool recording = false;
    for (int attempt = 0; attempt < 60 && !recording && program.state() == QProcess::Running; ++attempt) {
        const QString text = QStringLiteral("first copy %1").arg(attempt);
        QProcess copy;
        copy.start(QStringLiteral(LARKSPAN_CLIP_OWNER), {QStringLiteral("set"), QStringLiteral("text/plain=") + text});
        const EndWithTheTest endCopy{copy};
        ASSERT_TRUE(waitUntil([&] { return copy.canReadLine() || copy.state() == QProcess::NotRunning; }, 30'000));
        recording = waitUntil([&] { return saved(text); }, 2000);
    }
    ASSERT_TRUE(recording) << "the program recorded no copy:\n" << output.toStdString();
    ASSERT_TRUE(waitUntil([&] { return said("the popover's window was built ahead"); }, 180'000))
        << "the window was not built ahead:\n"
        << output.toStdString();

    constexpr int copies = 50;
    const QString prefix = QStringLiteral("quick");
    QProcess copier;
    // Each copy only once the program has asked for the last one: what counts is that a busy main
    // thread loses no copy; a copy that lives 20 ms can be gone before any request reaches it on a
    // loaded machine, which X11 cannot prevent.
    copier.start(QStringLiteral(LARKSPAN_CLIP_OWNER),
                 {QStringLiteral("answered"), QString::number(copies), QStringLiteral("20"), prefix});
    const EndWithTheTest endCopier{copier};
    QByteArray made;
    ASSERT_TRUE(waitUntil(
        [&] {
            pump();
            made += copier.readAllStandardOutput();
            return made.contains("DONE");
        },
        120'000))
        << made.toStdString();
    // The last copy reaches the history (saved a moment after it is recorded).
    const QString last = prefix + QStringLiteral("-%1").arg(copies);
    EXPECT_TRUE(waitUntil([&] { return saved(last); }, 60'000)) << "the last copy was not recorded";

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil(
        [&] {
            pump();
            return program.state() == QProcess::NotRunning;
        },
        30'000));
    const auto texts = savedTexts(folder, vault ? &*vault : nullptr);
    ASSERT_TRUE(texts);
    // Every copy, newest first.
    QStringList expected, recorded;
    for (int n = copies; n >= 1; --n)
        expected << prefix + QStringLiteral("-%1").arg(n);
    for (const QString& text : *texts)
        if (text.startsWith(prefix + u'-'))
            recorded << text;
    QStringList copiesSaid;
    for (const QByteArray& line : output.split('\n'))
        if (line.contains("copy"))
            copiesSaid << QString::fromUtf8(line);
    EXPECT_EQ(recorded.join(u' ').toStdString(), expected.join(u' ').toStdString())
        << "the program said:\n"
        << copiesSaid.join(u'\n').toStdString();
}
