// The real program's popover under the test display: the hot key opens it at the pointer with the
// focus in its search field, typing filters, Return pastes into the window that was in front,
// Escape closes it, and a click on another window closes it unless the settings screen pins it.
#include "ProgramFiles.h"
#include "pictures/PictureFixtures.h"

#include "base/Error.h"
#include "common/PrintString.h"
#include "common/TestEnv.h"
#include "fakes/FakePasteboard.h"
#include "pictures/QRCode.h"
#include "pictures/TextRecognition.h"
#include "reader/DirectReading.h"
#include "search/MeaningIndex.h"
#include "support/SecureFile.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "support/AppPaths.h"

#include <gtest/gtest.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QDBusConnection>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QWindow>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

using namespace larkspan;
using namespace larkspan::test;

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList& arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

QRect geometry(quint64 window)
{
    const QString shell =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    auto field = [&](const char* name) {
        const QRegularExpression pattern(QString::fromLatin1(name) + QStringLiteral("=(-?\\d+)"));
        return pattern.match(shell).captured(1).toInt();
    };
    return {field("X"), field("Y"), field("WIDTH"), field("HEIGHT")};
}

// The program's visible popover window (its title is the product's name; the tray icon's small
// window has that title too), or 0.
quint64 popoverWindow(qint64 pid)
{
    const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                                   QStringLiteral("^Larkspan$")});
    constexpr int trayIconAtMost = 64;
    for (const QString& line : found.split(u'\n', Qt::SkipEmptyParts)) {
        const quint64 window = line.toULongLong();
        if (geometry(window).width() > trayIconAtMost)
            return window;
    }
    return 0;
}

void pressHotKey()
{
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+v")});
}

// Opens the running program's popover with the hot key over `target`, the window in front, until it
// shows with the keyboard focus: its window, or 0 when it does not.
quint64 openWithTheKeys(qint64 pid, QWidget& target)
{
    auto shown = [&] { return popoverWindow(pid) != 0; };
    // (A press before the key is registered does nothing; the first opening builds the window,
    // which may take a while on a busy machine, so each press gets its time before the next.)
    bool opened = false;
    for (int attempt = 0; attempt < 8 && !opened; ++attempt) {
        target.activateWindow();
        waitUntil([&] { return target.isActiveWindow(); }, 1000);
        pressHotKey();
        opened = waitUntil(shown, 5000);
    }
    if (!opened)
        return 0;
    // A press that arrived while the first opening was still being built may close it again (the
    // key toggles), even after it showed: open it once more then, until it shows with the keys.
    auto hasTheKeys = [&] {
        const quint64 shownNow = popoverWindow(pid);
        return shownNow != 0 && xdotool({QStringLiteral("getactivewindow")}).toULongLong() == shownNow;
    };
    for (int attempt = 0; attempt < 3 && !waitUntil(hasTheKeys, 10000); ++attempt) {
        if (!shown()) {
            pressHotKey();
            waitUntil(shown, 5000);
        }
    }
    return hasTheKeys() ? popoverWindow(pid) : 0;
}

// The files mapped into process `pid`.
QString maps(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A settings file in which the welcome and this version's release note were seen: nothing opens a
// window at the start.
void settleSettings(const ScopedHome& home)
{
    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
    AppSettings settings(defaults, {});
    settings.setHasSeenWelcome(true);
    settings.setWhatsNewSeen(QStringLiteral(LARKSPAN_PROJECT_VERSION));
}

// Copies `text` with xclip until the running program has written its history (it is fully up then),
// at most `attempts` times.
bool copyUntilRecorded(const ScopedHome& home, int attempts)
{
    const QString historyFile = home.dataHome() + QStringLiteral("/Larkspan/history.json");
    for (int attempt = 0; attempt < attempts; ++attempt) {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        if (!xclip.waitForStarted(3000))
            return false;
        xclip.write(QStringLiteral("copy number %1").arg(attempt).toUtf8());
        xclip.closeWriteChannel();
        const bool recorded = waitUntil([&] { return QFile::exists(historyFile); }, 1000);
        xclip.terminate();
        xclip.waitForFinished(3000);
        if (recorded)
            return true;
    }
    return false;
}

// The program runs in the test display with its session bus, and copies can be made with xclip.
bool canRunWithCopies()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && QDBusConnection::sessionBus().isConnected()
           && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

// Ends the program when a check gives up early.
struct EndOnExit {
    QProcess& program;
    ~EndOnExit()
    {
        if (program.state() != QProcess::NotRunning && program.processId() > 0) {
            ::kill(pid_t(program.processId()), SIGKILL);
            program.waitForFinished(10000);
        }
    }
};

const char* const windowLibraries[] = {"libQt6Quick.so", "libQt6Qml.so", "liblarkspan-windows.so"};
// Opened by features used later, if at all (the update check, meaning search), never at the start.
const char* const laterLibraries[] = {"libQt6Network.so", "liblarkspan-network.so", "libsleef.so"};

} // namespace

TEST(ProgramPopoverTest, HotKeyOpensAtThePointerTypingFiltersReturnPastesEscapeAndClicksClose)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs the X11 test display and xdotool";
    ScopedHome home;
    {
        // The welcome was seen (so a click outside may close the popover) in this version (so no
        // release note shows), and a small history.
        DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
        AppSettings settings(defaults, {});
        settings.setHasSeenWelcome(true);
        settings.setWhatsNewSeen(QStringLiteral(LARKSPAN_PROJECT_VERSION));
        FakePasteboard board;
        ClipboardStore store(AppPaths::standardApplicationFolder(), board, nullptr, Clock::system(), &settings);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store.insert(ClipItem::create(QStringLiteral("gamma entry"), now.addSecs(-300)));
        store.insert(ClipItem::create(QStringLiteral("beta entry to paste"), now.addSecs(-200)));
        store.insert(ClipItem::create(QStringLiteral("alpha entry"), now.addSecs(-100)));
        store.flushSaves();
    }

    // The window in front, where the paste goes.
    QLineEdit target;
    target.setWindowTitle(QStringLiteral("Paste target"));
    target.resize(320, 40);
    target.move(40, 40);
    target.show();
    target.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return target.isActiveWindow(); }, 5000));

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const qint64 pid = program.processId();
    auto shown = [&] { return popoverWindow(pid) != 0; };

    // The pointer in the middle of the screen; the hot key works once the program registered it.
    const QPoint pointer(500, 300);
    xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});
    const quint64 popover = openWithTheKeys(pid, target);
    ASSERT_NE(popover, 0u) << "the hot key opened no popover that took the focus";
    // The size is final once the rows are laid out.
    QRect placed;
    waitUntil(
        [&] {
            placed = geometry(popover);
            return placed.height() > 200;
        },
        3000);
    EXPECT_EQ(placed.width(), 360);
    // Centred under the pointer, 4 below it (the screen has room for it there).
    EXPECT_EQ(placed.x(), pointer.x() - 180);
    EXPECT_EQ(placed.y(), pointer.y() + 4);

    // Typing goes to the search field and filters; Return pastes the one row left into the
    // window that was in front.
    QThread::msleep(300);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("beta")});
    QThread::msleep(300);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(waitUntil([&] { return !shown(); }, 10000)) << "choosing did not close the popover";
    EXPECT_TRUE(waitUntil([&] { return target.text() == QStringLiteral("beta entry to paste"); }, 5000))
        << target.text().toStdString();

    // Escape closes it.
    pressHotKey();
    ASSERT_TRUE(waitUntil(shown, 10000));
    ASSERT_TRUE(
        waitUntil([&] { return xdotool({QStringLiteral("getactivewindow")}).toULongLong() == popover; }, 10000));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return !shown(); }, 10000)) << "Escape did not close the popover";

    // A click on another window closes it.
    const QPoint inTarget = target.mapToGlobal(QPoint(20, 20));
    pressHotKey();
    ASSERT_TRUE(waitUntil(shown, 10000));
    ASSERT_TRUE(
        waitUntil([&] { return xdotool({QStringLiteral("getactivewindow")}).toULongLong() == popover; }, 10000));
    xdotool({QStringLiteral("mousemove"), QString::number(inTarget.x()), QString::number(inTarget.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return !shown(); }, 10000)) << "a click elsewhere did not close the popover";

    // Unless the settings screen pins it.
    xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});
    pressHotKey();
    ASSERT_TRUE(waitUntil(shown, 10000));
    ASSERT_TRUE(
        waitUntil([&] { return xdotool({QStringLiteral("getactivewindow")}).toULongLong() == popover; }, 10000));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
    QThread::msleep(300);
    xdotool({QStringLiteral("mousemove"), QString::number(inTarget.x()), QString::number(inTarget.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    waitUntil([&] { return target.isActiveWindow(); }, 2000);
    QThread::msleep(500);
    EXPECT_TRUE(shown()) << "the settings screen did not keep the popover open";
    pressHotKey();
    EXPECT_TRUE(waitUntil([&] { return !shown(); }, 10000)) << "the hot key did not close the pinned popover";

    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(10000));
}

// Alt+Return pressed and let go at once pastes the entry with its private details masked: the key
// press says Alt, whatever the keyboard holds once the window handles it.
TEST(ProgramPopoverTest, AQuickAltReturnPastesMasked)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs the X11 test display and xdotool";
    ScopedHome home;
    settleSettings(home);
    {
        DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
        AppSettings settings(defaults, {});
        FakePasteboard board;
        ClipboardStore store(AppPaths::standardApplicationFolder(), board, nullptr, Clock::system(), &settings);
        store.insert(ClipItem::create(QStringLiteral("write to jane.doe@example.com and joe.roe@example.org"),
                                      QDateTime::currentDateTimeUtc().addSecs(-100)));
        store.flushSaves();
    }
    QLineEdit target;
    target.setWindowTitle(QStringLiteral("Paste target"));
    target.resize(420, 40);
    target.move(40, 40);
    target.show();
    target.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return target.isActiveWindow(); }, 5000));

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    EndOnExit end{program};
    xdotool({QStringLiteral("mousemove"), QStringLiteral("500"), QStringLiteral("300")});
    ASSERT_NE(openWithTheKeys(program.processId(), target), 0u) << "the hot key opened no popover that took the focus";
    QThread::msleep(300);
    // The program reads the press only after Alt is up again, as it does when busy: stopped while
    // the keys go, the X server keeps the events for it.
    ::kill(pid_t(program.processId()), SIGSTOP);
    xdotool({QStringLiteral("key"), QStringLiteral("alt+Return")});
    ::kill(pid_t(program.processId()), SIGCONT);
    EXPECT_TRUE(waitUntil([&] { return target.text().contains(QStringLiteral("[EMAIL_")); }, 10000))
        << target.text().toStdString();
    EXPECT_FALSE(target.text().contains(QStringLiteral("@example."))) << target.text().toStdString();

    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(10000));
}

// A second start of the program opens the running one's popover and ends at once.
TEST(ProgramPopoverTest, ASecondStartOpensTheRunningOnesWindow)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !bus.isConnected()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs the X11 test display, the test session bus and xdotool";
    ScopedHome home;
    {
        DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
        AppSettings settings(defaults, {});
        settings.setHasSeenWelcome(true);
    }
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString name = QStringLiteral("com.maplestridedigital.Larkspan");
    ASSERT_TRUE(waitUntil([&] { return bus.interface()->isServiceRegistered(name).value(); }, 20000))
        << "the program did not take its name on the bus";
    EXPECT_EQ(popoverWindow(first.processId()), 0u);

    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(20000)) << "the second start kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return popoverWindow(first.processId()) != 0; }, 10000))
        << "the running program did not open its popover";

    ::kill(pid_t(first.processId()), SIGTERM);
    EXPECT_TRUE(first.waitForFinished(10000));
}

// Qt Quick, QML and the windows' library stay out of the program until the first window is wanted:
// the running program, with its history and tray up, has none of them mapped; a second start opens
// the popover, which loads them, shows, takes the focus and closes on Escape.
TEST(ProgramPopoverTest, TheWindowsLibraryLoadsWithTheFirstWindowNotAtTheStart)
{
    if (!canRunWithCopies())
        GTEST_SKIP() << "needs the X11 test display, the test session bus, xdotool and xclip";
    ScopedHome home;
    settleSettings(home);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const qint64 pid = program.processId();
    ASSERT_TRUE(copyUntilRecorded(home, 30)) << "the program recorded no copy";

    const QString before = maps(pid);
    ASSERT_TRUE(before.contains(QStringLiteral("libQt6Core.so"))); // the maps were read
    for (const char* library : windowLibraries)
        EXPECT_FALSE(before.contains(QString::fromLatin1(library))) << library << " is mapped at the start";
    for (const char* library : laterLibraries)
        EXPECT_FALSE(before.contains(QString::fromLatin1(library))) << library << " is mapped at the start";
    EXPECT_EQ(popoverWindow(pid), 0u);

    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return popoverWindow(pid) != 0; }, 15000)) << "the popover did not open";
    const QString after = maps(pid);
    for (const char* library : windowLibraries)
        EXPECT_TRUE(after.contains(QString::fromLatin1(library))) << library << " is not mapped with the popover";
    const quint64 popover = popoverWindow(pid);
    ASSERT_TRUE(waitUntil([&] { return xdotool({QStringLiteral("getactivewindow")}).toULongLong() == popover; }, 10000))
        << "the popover did not take the focus";
    QThread::msleep(300);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return popoverWindow(pid) == 0; }, 10000)) << "Escape did not close the popover";

    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}

// Without its windows' library the program says why, opens no window, and keeps recording and
// ending normally.
TEST(ProgramPopoverTest, WithoutItsWindowsLibraryTheProgramSaysWhyAndKeepsRunning)
{
    if (!canRunWithCopies())
        GTEST_SKIP() << "needs the X11 test display, the test session bus, xdotool and xclip";
    ScopedHome home;
    settleSettings(home);
    // The program alone in a folder of its own: no library beside it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString alone = folder.filePath(QStringLiteral("larkspan"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LARKSPAN_PROGRAM), alone));
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(alone, {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const qint64 pid = program.processId();
    ASSERT_TRUE(copyUntilRecorded(home, 30)) << "the program recorded no copy";

    QProcess second;
    second.start(alone, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    QString said;
    EXPECT_TRUE(waitUntil(
        [&] {
            said += QString::fromUtf8(program.readAllStandardError());
            return said.contains(QStringLiteral("The windows could not be loaded"));
        },
        10000))
        << said.toStdString();
    EXPECT_TRUE(said.contains(folder.path())) << "the reason does not name the library looked for";
    EXPECT_EQ(popoverWindow(pid), 0u);
    EXPECT_FALSE(maps(pid).contains(QStringLiteral("libQt6Quick.so")));
    EXPECT_EQ(program.state(), QProcess::Running);

    // Still recording.
    const QString historyFile = home.dataHome() + QStringLiteral("/Larkspan/history.json");
    const QDateTime written = QFileInfo(historyFile).lastModified();
    QThread::msleep(1100);
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(xclip.waitForStarted(3000));
    xclip.write("copied after the windows failed");
    xclip.closeWriteChannel();
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(historyFile).lastModified() > written; }, 10000))
        << "the history was not written after the failure";
    xclip.terminate();
    xclip.waitForFinished(3000);

    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// On a fresh home the popover opens by itself with the welcome and stays open, also in the
// demonstration (which opens the window too); the hot key then closes and opens it again.
TEST(ProgramPopoverTest, TheFirstStartOpensTheWelcomeByItselfAndItStaysOpen)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs the X11 test display and xdotool";
    const struct {
        const char* name;
        QStringList environment;
    } cases[] = {
        {"first start", {}},
        {"demonstration with the welcome",
         {QStringLiteral("LARKSPAN_DEMO=1"), QStringLiteral("LARKSPAN_DEMO_WELCOME=1")}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScopedHome home;
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : test.environment)
            environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(5000));
        EndOnExit end{program};
        const qint64 pid = program.processId();
        auto shown = [&] { return popoverWindow(pid) != 0; };
        ASSERT_TRUE(waitUntil(shown, 30000)) << "the welcome did not open by itself";
        // Past every opening the start schedules (the demonstration's comes 1 s after the start).
        QThread::msleep(2500);
        EXPECT_TRUE(shown()) << "the popover closed again by itself";

        xdotool({QStringLiteral("mousemove"), QStringLiteral("500"), QStringLiteral("300")});
        pressHotKey();
        EXPECT_TRUE(waitUntil([&] { return !shown(); }, 10000)) << "the hot key did not close the popover";
        pressHotKey();
        EXPECT_TRUE(waitUntil(shown, 10000)) << "the hot key did not open the popover again";
        EXPECT_EQ(program.state(), QProcess::Running);

        ::kill(pid_t(pid), SIGTERM);
        EXPECT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }
}

namespace {

// The text hashes the saved meaning index holds, by entry.
QHash<QUuid, quint64> savedIndexHashes(const QString& folder, const Vault* vault)
{
    const SecureFile::ReadResult stored = SecureFile::read(folder + QStringLiteral("/search-index.bin"), vault);
    QHash<QUuid, quint64> hashes;
    constexpr qsizetype record = 1560;
    if (!stored.ok() || stored.bytes.size() < 12 || (stored.bytes.size() - 12) % record != 0)
        return hashes;
    for (qsizetype at = 12; at < stored.bytes.size(); at += record) {
        const QUuid id = QUuid::fromRfc4122(QByteArrayView(stored.bytes).sliced(at, 16));
        quint64 hash = 0;
        for (int i = 7; i >= 0; --i)
            hash = (hash << 8) | quint8(stored.bytes[at + 16 + i]);
        hashes.insert(id, hash);
    }
    return hashes;
}

QString savePng(const QImage& image, const QString& path)
{
    image.save(path, "PNG");
    return path;
}

QImage qrPicture(const QString& message, const QString& caption)
{
    DirectReading::QREncoder encoder;
    const QImage code = QImage::fromData(*QRCode::png(message, 260, encoder));
    QImage out(380, 470, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage((out.width() - code.width()) / 2, 20, code);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(QRect(0, 360, out.width(), 80), Qt::AlignCenter, caption);
    return out;
}

QImage barcodePicture(const std::string& contents)
{
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128).setMargin(20).encode(contents, 480, 230);
    QImage out(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            out.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return out;
}

// A bar chart as a spreadsheet draws one: a title, grid lines, ticks with numbers, axis titles and
// a legend.
QImage chartWithWords()
{
    QImage out(640, 420, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    painter.setFont(font);
    const QRect plot(70, 60, 420, 290);
    for (int i = 0; i <= 5; ++i) {
        const int y = plot.bottom() - i * plot.height() / 5;
        painter.setPen(QColor(220, 220, 220));
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, y - 10, plot.left() - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(i * 200));
    }
    const int heights[] = {120, 260, 190, 240, 80, 150};
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
    for (int i = 0; i < 6; ++i) {
        painter.fillRect(plot.left() + 15 + i * 68, plot.bottom() - heights[i], 40, heights[i], QColor(68, 114, 196));
        painter.drawText(QRect(plot.left() + 5 + i * 68, plot.bottom() + 6, 60, 20), Qt::AlignCenter,
                         QString::fromLatin1(months[i]));
    }
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawText(QRect(plot.left(), plot.bottom() + 34, plot.width(), 24), Qt::AlignCenter,
                     QStringLiteral("Month of the year"));
    painter.fillRect(510, 80, 14, 14, QColor(68, 114, 196));
    painter.drawText(532, 93, QStringLiteral("Visitors"));
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 10, 640, 36), Qt::AlignCenter, QStringLiteral("Visitors to the museum"));
    return out;
}

// The contents of an xterm showing a listing, without the window's frame; the xterm is closed
// before the picture is copied, so that the copy's size matches no window.
QImage framelessTerminalShot()
{
    QProcess terminal;
    terminal.start(QStringLiteral("xterm"),
                   {QStringLiteral("-geometry"), QStringLiteral("84x26+60+60"), QStringLiteral("-e"),
                    QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("echo 'Welcome to the shell'; ls -l /usr/share | head -20; sleep 60")});
    if (!terminal.waitForStarted(5000))
        return {};
    QString window;
    waitUntil(
        [&] {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(terminal.processId())})
                         .section(u'\n', 0, 0);
            return !window.isEmpty();
        },
        15000);
    QImage shot;
    if (!window.isEmpty()) {
        waitUntil([] { return false; }, 1500); // its text is written
        const QRect at = geometry(window.toULongLong());
        shot = QGuiApplication::primaryScreen()
                   ->grabWindow(0, at.x(), at.y(), at.width(), at.height())
                   .toImage()
                   .convertToFormat(QImage::Format_RGB32);
    }
    terminal.kill();
    terminal.waitForFinished(5000);
    return shot;
}

// What a person reads in the program's popover: its picture on the screen, read by Tesseract.
QString readPopover(quint64 window)
{
    const QRect at = geometry(window);
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
    DirectReading::Recognizer reader;
    try {
        return TextRecognition::joined(reader.recognize(encodedPicture(shot), true));
    } catch (const Error&) {
        return {};
    }
}

} // namespace

// Pictures copied in the real program are read and labelled: a screenshot of a window still shown
// when it is copied, a terminal's contents without a frame (its window closed), a chart with words
// and a photograph are told apart by "screenshots today", the labels' words find pictures and show
// the labels that matched, the meaning index reads the labels as "Picture of …", and a picture
// that was read before there were labels (stored with none) is labelled once.
TEST(ProgramPopoverTest, CopiedPicturesAreLabelledAndFoundByTheirLabels)
{
    if (!canRunWithCopies())
        GTEST_SKIP() << "needs the X11 test display, the test session bus, xdotool and xclip";
    ScopedHome home;
    settleSettings(home);
    {
        // The window lists what matches, without rows related by meaning (the test's search model
        // has random weights).
        DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
        AppSettings settings(defaults, {});
        settings.setSmartSearch(false);
    }
    const QString folder = home.dataHome() + QStringLiteral("/Larkspan");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());

    // A picture read before there were labels: its text kept, its labels stored empty.
    const QImage qrCode =
        qrPicture(QStringLiteral("https://example.org/pay?amount=12"), QStringLiteral("Scan to pay the bill"));
    QUuid oldEntry;
    {
        DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
        AppSettings settings(defaults, {});
        FakePasteboard board;
        ClipboardStore store(folder, board, nullptr, Clock::system(), &settings);
        const auto id = store.addPicture(encodedPicture(qrCode), QStringLiteral("Firefox"), std::nullopt);
        ASSERT_TRUE(id);
        oldEntry = *id;
        store.setPictureText(oldEntry, QStringLiteral("Scan to pay the bill"), QStringList());
        store.flushSaves();
    }
    // A small search model of random weights: the meaning index works, its vectors mean nothing.
    const QString model = work.filePath(QStringLiteral("search.lminilm"));
    QProcess generator;
    generator.start(QStringLiteral(LARKSPAN_MODEL_GENERATOR),
                    {QStringLiteral("--out"), model, QStringLiteral("--layers"), QStringLiteral("1"),
                     QStringLiteral("--intermediate"), QStringLiteral("64"), QStringLiteral("--max-positions"),
                     QStringLiteral("256")});
    ASSERT_TRUE(generator.waitForFinished(60000) && generator.exitCode() == 0) << "no search model was made";

    QLineEdit target;
    target.setWindowTitle(QStringLiteral("Paste target"));
    target.resize(320, 40);
    target.move(900, 40);
    target.show();
    // The window whose screenshot is copied: an editor with a few lines.
    QMainWindow editorWindow;
    editorWindow.setWindowTitle(QStringLiteral("notes - Editor"));
    for (const char* menu : {"File", "Edit", "View", "Help"})
        editorWindow.menuBar()->addMenu(QString::fromLatin1(menu));
    auto* notes = new QTextEdit;
    notes->setPlainText(QStringLiteral("Meeting notes\n\nThe committee agreed to move the spring market to the "
                                       "old town square on Saturday morning."));
    editorWindow.setCentralWidget(notes);
    editorWindow.statusBar()->showMessage(QStringLiteral("Ready"));
    editorWindow.setFixedSize(700, 400);
    editorWindow.move(40, 40);
    editorWindow.show();
    ASSERT_TRUE(waitUntil([&] { return editorWindow.windowHandle() && editorWindow.windowHandle()->isExposed(); }));
    waitUntil([] { return false; }, 500);
    const QImage screenshot = editorWindow.screen()->grabWindow(editorWindow.winId()).toImage();
    ASSERT_EQ(screenshot.size(), QSize(700, 400));
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "needs xterm";
    const QImage terminalShot = framelessTerminalShot();
    ASSERT_FALSE(terminalShot.isNull()) << "no xterm showed";
    const QImage chart = chartWithWords();
    const QImage photograph = QImage(QStringLiteral(LARKSPAN_PHOTO_FIXTURE))
                                  .scaled(600, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_FALSE(photograph.isNull());

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LARKSPAN_MINILM"), model);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    EndOnExit end{program};
    ASSERT_TRUE(copyUntilRecorded(home, 30)) << "the program recorded no copy";
    const std::optional<Vault> vault = programVault();
    const Vault* key = vault ? &*vault : nullptr;

    // The pictures are copied by another program, one after the other.
    auto entryTitled = [&](const QString& title) -> std::optional<ClipItem> {
        if (const auto entries = savedEntries(folder, key))
            for (const ClipItem& item : *entries)
                if (item.text == title)
                    return item;
        return std::nullopt;
    };
    const struct {
        QString file;
        QImage picture;
        QString title;
    } copies[] = {
        {QStringLiteral("screenshot.png"), screenshot, QStringLiteral("Image 700\u00D7400")},
        {QStringLiteral("photo.png"), photograph, QStringLiteral("Image 600\u00D7400")},
        {QStringLiteral("barcode.png"), barcodePicture("PARCEL-2026-0042"), QString()},
        {QStringLiteral("terminal.png"), terminalShot, QString()},
        {QStringLiteral("chart.png"), chart, QStringLiteral("Image 640\u00D7420")},
    };
    QString barcodeTitle;
    for (const auto& copy : copies) {
        const QString path = savePng(copy.picture, work.filePath(copy.file));
        const QString title = QStringLiteral("Image %1\u00D7%2").arg(copy.picture.width()).arg(copy.picture.height());
        if (copy.file == QStringLiteral("barcode.png"))
            barcodeTitle = title;
        // Copied again while it is not recorded: the program takes the clipboard back when the
        // copy before ends, which may come just after this copy was made.
        bool recorded = false;
        for (int attempt = 0; attempt < 6 && !recorded; ++attempt) {
            QProcess owner;
            owner.start(QStringLiteral(LARKSPAN_CLIP_OWNER),
                        {QStringLiteral("set"), QStringLiteral("image/png=@") + path});
            EndOnExit endOwner{owner};
            ASSERT_TRUE(waitUntil([&] { return owner.canReadLine() || owner.state() == QProcess::NotRunning; }, 30000));
            recorded = waitUntil([&] { return entryTitled(title).has_value(); }, 10000);
        }
        ASSERT_TRUE(recorded) << "the picture " << copy.file.toStdString() << " was not recorded";
    }
    // The window whose screenshot was copied was shown while it was copied.
    editorWindow.hide();
    const QString terminalTitle =
        QStringLiteral("Image %1\u00D7%2").arg(terminalShot.width()).arg(terminalShot.height());
    const QString terminalSize = QStringLiteral("%1\\D{1,3}%2").arg(terminalShot.width()).arg(terminalShot.height());

    // Every picture is read and labelled (the old one only labelled: its text stays).
    auto labelsOf = [&](const QString& title) { return entryTitled(title)->imageLabels(); };
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto entries = savedEntries(folder, key);
            if (!entries)
                return false;
            for (const ClipItem& item : *entries)
                if (item.imageHash() && !item.imageLabels())
                    return false;
            return true;
        },
        240000))
        << "the pictures were not all labelled";
    const QString qrTitle = QStringLiteral("Image 380\u00D7470");
    EXPECT_EQ(labelsOf(QStringLiteral("Image 700\u00D7400")), (QStringList{"text", "screenshot"}));
    EXPECT_EQ(labelsOf(QStringLiteral("Image 600\u00D7400")), QStringList());
    EXPECT_EQ(labelsOf(barcodeTitle), QStringList{"barcode"});
    EXPECT_EQ(labelsOf(qrTitle), (QStringList{"QR code", "text"}));
    EXPECT_EQ(labelsOf(terminalTitle), (QStringList{"text", "screenshot"}));
    EXPECT_EQ(labelsOf(QStringLiteral("Image 640\u00D7420")), QStringList{"text"});
    EXPECT_EQ(entryTitled(qrTitle)->imageText(), QStringLiteral("Scan to pay the bill"));

    // The meaning index holds the pictures by their words: text, then "Picture of" and the labels.
    const QString qrWords = QStringLiteral("Scan to pay the bill\nPicture of text, QR code");
    const QUuid barcodeId = entryTitled(barcodeTitle)->id;
    EXPECT_TRUE(waitUntil(
        [&] {
            const QHash<QUuid, quint64> hashes = savedIndexHashes(folder, key);
            return hashes.value(oldEntry) == MeaningIndex::hash(qrWords)
                   && hashes.value(barcodeId) == MeaningIndex::hash(QStringLiteral("Picture of barcode"));
        },
        120000))
        << "the meaning index does not read the pictures as \"Picture of …\"";

    // The window: "screenshots today" lists the screenshot and not the photograph; "qr",
    // "barcode" and "text" list the pictures with those labels and show them.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("500"), QStringLiteral("300")});
    const quint64 popover = openWithTheKeys(program.processId(), target);
    ASSERT_NE(popover, 0u) << "the hot key opened no popover that took the focus";
    QString seen;
    auto search = [&](const QString& query, const std::function<bool(const QString&)>& shows) {
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), query});
        return waitUntil(
            [&] {
                seen = readPopover(popover);
                return shows(seen);
            },
            20000);
    };
    auto has = [](const QString& text, const char* pattern) {
        return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption)
            .match(text)
            .hasMatch();
    };
    auto hasPattern = [&](const QString& text, const QString& pattern) { return has(text, qPrintable(pattern)); };
    EXPECT_TRUE(search(QStringLiteral("screenshots today"),
                       [&](const QString& text) {
                           return has(text, "screenshots") && has(text, "700\\D{1,3}400")
                                  && hasPattern(text, terminalSize) && !has(text, "600\\D{1,3}400")
                                  && !has(text, "380\\D{1,3}470") && !has(text, "640\\D{1,3}420");
                       }))
        << "screenshots today:\n"
        << seen.toStdString();
    EXPECT_TRUE(search(QStringLiteral("qr"),
                       [&](const QString& text) {
                           return has(text, "Shows QR code") && has(text, "380\\D{1,3}470")
                                  && !has(text, "700\\D{1,3}400");
                       }))
        << "qr:\n"
        << seen.toStdString();
    EXPECT_TRUE(search(QStringLiteral("barcode"),
                       [&](const QString& text) {
                           return has(text, "Shows barcode") && !has(text, "380\\D{1,3}470")
                                  && !has(text, "700\\D{1,3}400");
                       }))
        << "barcode:\n"
        << seen.toStdString();
    EXPECT_TRUE(search(QStringLiteral("text"),
                       [&](const QString& text) {
                           return has(text, "Shows text") && has(text, "700\\D{1,3}400") && has(text, "380\\D{1,3}470")
                                  && !has(text, "600\\D{1,3}400");
                       }))
        << "text:\n"
        << seen.toStdString();
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});

    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(10000));
}
