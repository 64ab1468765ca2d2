#include "common/TestEnv.h"
#include "fakes/FakePasteboard.h"
#include "platform/linux/DBusLockTriggers.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "support/Vault.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

using namespace larkspan;
using namespace larkspan::test;

namespace {

bool haveDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
        && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

} // namespace

// The screen saver starting on the session bus locks the history.
TEST(DBusLockTriggersTest, ScreenSaverActivationTriggersTheLock)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs the test session bus";
    DBusLockTriggers triggers(QDBusConnection(QString()), bus);
    QList<LockTriggers::Reason> fired;
    QObject::connect(&triggers, &LockTriggers::triggered, [&fired](LockTriggers::Reason r) { fired << r; });

    for (bool active : {false, true}) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                         QStringLiteral("org.freedesktop.ScreenSaver"),
                                                         QStringLiteral("ActiveChanged"));
        signal << active;
        ASSERT_TRUE(bus.send(signal));
    }
    ASSERT_TRUE(waitUntil([&] { return !fired.isEmpty(); }));
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, QList<LockTriggers::Reason>{LockTriggers::Reason::screenSaver});
}

// The real program records a copy and writes it when it is told to end right after.
// Disabled until the X11 capture layer (front application, capture of other programs' copies) is
// merged: without it the running program records no copy under the test display.
TEST(ProgramTest, DISABLED_CopyThenSigtermLosesNothing)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ScopedHome home;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QThread::msleep(1500);  // start-up: the first poll records what is on the clipboard already

    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(xclip.waitForStarted(3000));
    xclip.write("copied right before the end");
    xclip.closeWriteChannel();
    QThread::msleep(900);  // one or two polls, well within the 0.35 s save delay plus a poll

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    ::kill(pid_t(xclip.processId()), SIGTERM);
    xclip.waitForFinished(3000);

    installSystemKeyStores();
    const Vault* vault = Vault::keychain();
    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/test-read.ini"));
    AppSettings settings(defaults, {});
    FakePasteboard board;
    ClipboardStore store(ClipboardStore::defaultDirectory(), board, false, vault, Clock::system(), &settings);
    QStringList texts;
    for (const ClipItem& item : store.items())
        texts << item.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("copied right before the end"))) << texts.join(u'|').toStdString();
}
