#include "common/TestEnv.h"
#include "platform/linux/DBusSingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// A second start of the program: its own bus connection, claiming in a thread of its own while the
// first instance's thread answers.
DBusSingleInstance::Claim secondStart(const QString& name, const QString& connection)
{
    QFuture<DBusSingleInstance::Claim> claim = QtConcurrent::run([name, connection] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
        DBusSingleInstance::Claim result;
        {
            DBusSingleInstance second(bus, name);
            result = second.claim();
        }
        QDBusConnection::disconnectFromBus(connection);
        return result;
    });
    waitUntil([&] { return claim.isFinished(); }, 3 * DBusSingleInstance::callTimeoutMs);
    return claim.result();
}

} // namespace

// The first start owns the name; a second start asks it for the window and is told to end; once
// the first is gone the next start is the one instance again.
TEST(DBusSingleInstanceTest, ASecondStartHandsOverToTheFirst)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    const QString name =
        QStringLiteral("com.maplestridedigital.Larkspan.Test%1").arg(QCoreApplication::applicationPid());
    auto first = std::make_unique<DBusSingleInstance>(QDBusConnection::sessionBus(), name);
    int activations = 0;
    QObject::connect(first.get(), &DBusSingleInstance::activated, first.get(), [&] { ++activations; });
    EXPECT_EQ(first->claim(), DBusSingleInstance::Claim::first);
    EXPECT_EQ(first->claim(), DBusSingleInstance::Claim::first); // claiming again changes nothing

    EXPECT_EQ(secondStart(name, QStringLiteral("second")), DBusSingleInstance::Claim::handedOver);
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }));

    first.reset();
    EXPECT_EQ(secondStart(name, QStringLiteral("third")), DBusSingleInstance::Claim::first);
}

// Without a session bus there is no way to find another instance: the start goes on alone.
TEST(DBusSingleInstanceTest, WithoutABusTheStartGoesOn)
{
    DBusSingleInstance alone(QDBusConnection(QStringLiteral("no such connection")));
    EXPECT_EQ(alone.claim(), DBusSingleInstance::Claim::first);
}
