#include "common/TestEnv.h"
#include "platform/linux/DBusScreenReaderStatus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// The accessibility bus's status object as far as the window needs it.
class FakeStatus : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool ScreenReaderEnabled READ screenReaderEnabled)

public:
    explicit FakeStatus(QObject* parent) : QDBusAbstractAdaptor(parent) { }
    bool screenReaderEnabled() const { return enabled; }
    // Changing this field announces nothing on the bus; it only alters what the next read of the
    // property returns.
    bool enabled = true;
};

} // namespace

// The status is read at the start and followed as the desktop turns the screen reader off and on.
TEST(DBusScreenReaderStatusTest, ReadsAndFollowsScreenReaderEnabled)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs the test session bus";
    // The process id in the name keeps test processes that share one bus from claiming the same
    // service.
    const QString service = QStringLiteral("org.a11y.BusTest%1").arg(QCoreApplication::applicationPid());
    QObject object;
    auto* status = new FakeStatus(&object);
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/a11y/bus"), &object));
    ASSERT_TRUE(bus.registerService(service));

    DBusScreenReaderStatus reader(bus, service);
    QList<bool> changes;
    QObject::connect(&reader, &DBusScreenReaderStatus::activeChanged, &reader,
                     [&](bool active) { changes.append(active); });
    EXPECT_TRUE(waitUntil([&] { return reader.isActive(); }));

    // The property is changed before the signal goes out, so a reader that fetches it again gets
    // the same answer as the signal carries.
    status->enabled = false;
    QDBusMessage changed =
        QDBusMessage::createSignal(QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    changed << QStringLiteral("org.a11y.Status") << QVariantMap{{QStringLiteral("ScreenReaderEnabled"), false}}
            << QStringList();
    bus.send(changed);
    EXPECT_TRUE(waitUntil([&] { return !reader.isActive(); }));
    // The first entry comes from the initial read, as the reader starts out inactive. The exact
    // list also rules out repeated reports of an unchanged state.
    EXPECT_EQ(changes, (QList<bool>{true, false}));

    bus.unregisterService(service);
    bus.unregisterObject(QStringLiteral("/org/a11y/bus"));
}

// Without anyone answering, no screen reader counts as running.
TEST(DBusScreenReaderStatusTest, NobodyAnsweringMeansNoScreenReader)
{
    DBusScreenReaderStatus reader(QDBusConnection::sessionBus(), QStringLiteral("org.a11y.NobodyHere"));
    // The condition never holds, so this just gives a possible answer 300 ms to arrive; the result
    // does not matter.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(reader.isActive());
}

#include "tst_DBusScreenReaderStatus.moc"
