/*
 * Drives the lock triggers with D-Bus signals the tests send themselves, and compares the list of
 * reasons the triggers report. In the first test a small adaptor answers the session lookup, which
 * has to finish before the signals go out, because a Lock signal counts only on the session path
 * it yields. Signals that must not trigger are sent ahead of those that must, so a wrong reaction
 * shows up as an extra entry in the list. Without a session bus the tests are skipped.
 */
#include "common/TestEnv.h"
#include "platform/linux/DBusLockTriggers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThread>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// logind as far as the lock triggers see it: the session of a process, and its signals.
class FakeLogind : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit FakeLogind(QObject* parent) : QDBusAbstractAdaptor(parent) { }

public Q_SLOTS:
    // The slot's name and uint argument are what a caller addresses on the bus, so both must match
    // logind's method. The process id is ignored: whoever asks gets session _31.
    QDBusObjectPath GetSessionByPID(uint)
    {
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/_31"));
    }
};

} // namespace

// logind's PrepareForSleep(true) and the Lock signal of this process's own session lock the
// history; another session's Lock and the wake-up do not.
TEST(DBusLockTriggersTest, SleepAndOwnSessionLockTriggerTheLock)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs the test session bus";
    // A second connection plays logind on the test bus, which stands for the system bus here.
    QDBusConnection logindBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind"));
    QObject manager;
    // An adaptor is exported through its parent object, so it has to be a child of manager, which
    // also deletes it.
    new FakeLogind(&manager);
    // The object comes before the name, so that whoever sees the name on the bus already finds
    // something to call there.
    ASSERT_TRUE(logindBus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager));
    ASSERT_TRUE(logindBus.registerService(QStringLiteral("org.freedesktop.login1")));

    DBusLockTriggers triggers(bus, QDBusConnection(QString()));
    QList<LockTriggers::Reason> fired;
    QObject::connect(&triggers, &LockTriggers::triggered, [&fired](LockTriggers::Reason r) { fired << r; });
    // The fake answers in this same thread, so the lookup can finish only while events are
    // processed here. Signals sent before the path is known could not be matched to the own
    // session.
    ASSERT_TRUE(waitUntil([&] { return !triggers.sessionPath().isEmpty(); }));
    EXPECT_EQ(triggers.sessionPath(), QStringLiteral("/org/freedesktop/login1/session/_31"));

    const auto send = [&logindBus](const QString& path, const QString& interface, const QString& name,
                                   const QVariantList& args) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(args);
        return logindBus.send(signal);
    };
    const QString managerIface = QStringLiteral("org.freedesktop.login1.Manager");
    const QString sessionIface = QStringLiteral("org.freedesktop.login1.Session");
    // The wake-up and the Lock of session _99 go first. The bus keeps the order of one sender's
    // messages, so a wrong reaction to either would stand in the list before the expected two.
    ASSERT_TRUE(
        send(QStringLiteral("/org/freedesktop/login1"), managerIface, QStringLiteral("PrepareForSleep"), {false}));
    ASSERT_TRUE(send(QStringLiteral("/org/freedesktop/login1/session/_99"), sessionIface, QStringLiteral("Lock"), {}));
    ASSERT_TRUE(
        send(QStringLiteral("/org/freedesktop/login1"), managerIface, QStringLiteral("PrepareForSleep"), {true}));
    ASSERT_TRUE(send(QStringLiteral("/org/freedesktop/login1/session/_31"), sessionIface, QStringLiteral("Lock"), {}));
    ASSERT_TRUE(waitUntil([&] { return fired.size() >= 2; }));
    // The wait above ends at two entries, even if one of them is wrong or a third is on its way.
    // The pause lets late signals arrive before the exact comparison.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, (QList<LockTriggers::Reason>{LockTriggers::Reason::sleep, LockTriggers::Reason::sessionLock}));

    logindBus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

// The screen saver starting on the session bus locks the history.
TEST(DBusLockTriggersTest, ScreenSaverActivationTriggersTheLock)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs the test session bus";
    // The test bus is now the second argument, the place for the screen saver's signals; in the
    // test above it was the first, for logind's.
    DBusLockTriggers triggers(QDBusConnection(QString()), bus);
    QList<LockTriggers::Reason> fired;
    QObject::connect(&triggers, &LockTriggers::triggered, [&fired](LockTriggers::Reason r) { fired << r; });

    // If false triggered too, the list would hold two entries instead of one and the comparison
    // below would fail.
    for (bool active : {false, true}) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                       QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"));
        signal << active;
        ASSERT_TRUE(bus.send(signal));
    }
    ASSERT_TRUE(waitUntil([&] { return !fired.isEmpty(); }));
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, QList<LockTriggers::Reason>{LockTriggers::Reason::screenSaver});
}

#include "tst_DBusLockTriggers.moc"
