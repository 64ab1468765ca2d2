#include "common/TestEnv.h"
#include "platform/linux/DBusSingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>
#include <optional>

using namespace larkspan;
using namespace larkspan::test;

namespace {

struct Start {
    DBusSingleInstance::Claim claim = DBusSingleInstance::Claim::noAnswer;
    std::optional<DBusSingleInstance::Holder> holder;
};

// A second start of the program: its own bus connection, claiming (or, when the single-instance lock
// is held elsewhere, only asking) in a thread of its own while the first instance's thread answers.
// `programs`: the Larkspan executables it knows (none: its own).
Start secondStart(const QString& name, const QString& connection, bool onlyAsk = false,
                  std::optional<QStringList> programs = std::nullopt)
{
    QFuture<Start> claim = QtConcurrent::run([name, connection, onlyAsk, programs] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
        Start result;
        {
            DBusSingleInstance second(bus, name);
            if (programs)
                second.setLarkspanPrograms(*programs);
            result.claim = onlyAsk ? second.ask() : second.claim();
            result.holder = second.holder();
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

    EXPECT_EQ(secondStart(name, QStringLiteral("second")).claim, DBusSingleInstance::Claim::handedOver);
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }));
    EXPECT_EQ(secondStart(name, QStringLiteral("asks"), true).claim, DBusSingleInstance::Claim::handedOver);
    EXPECT_TRUE(waitUntil([&] { return activations == 2; }));

    first.reset();
    EXPECT_EQ(secondStart(name, QStringLiteral("third")).claim, DBusSingleInstance::Claim::first);
}

// Any program of the user may hold the name and answer there. A start hands over only to a holder
// that runs a Larkspan executable; another program is named (its executable and process) and never
// asked for the window. A start that claims the name waits for it then instead of ending.
TEST(DBusSingleInstanceTest, AStartHandsOverOnlyToALarkspan)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the test session bus";
    const QString name =
        QStringLiteral("com.maplestridedigital.Larkspan.Other%1").arg(QCoreApplication::applicationPid());
    DBusSingleInstance other(QDBusConnection::sessionBus(), name);
    int activations = 0;
    QObject::connect(&other, &DBusSingleInstance::activated, &other, [&] { ++activations; });
    ASSERT_EQ(other.claim(), DBusSingleInstance::Claim::first);
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QStringList elsewhere{QStringLiteral("/usr/lib/larkspan-elsewhere/larkspan")};

    const Start asked = secondStart(name, QStringLiteral("asks-elsewhere"), true, elsewhere);
    EXPECT_EQ(asked.claim, DBusSingleInstance::Claim::heldByAnother);
    ASSERT_TRUE(asked.holder);
    EXPECT_EQ(asked.holder->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(asked.holder->executable, executable);
    EXPECT_EQ(asked.holder->description(),
              QStringLiteral("%1 (process %2)").arg(executable).arg(QCoreApplication::applicationPid()));

    const Start claimed = secondStart(name, QStringLiteral("claims-elsewhere"), false, elsewhere);
    EXPECT_EQ(claimed.claim, DBusSingleInstance::Claim::first);
    ASSERT_TRUE(claimed.holder);
    EXPECT_EQ(claimed.holder->connection, QDBusConnection::sessionBus().baseService());
    // (A start that asked would have waited for the answer, given while it waited.)
    EXPECT_EQ(activations, 0);

    // The same file under the path it was started by, among others, is a Larkspan.
    EXPECT_EQ(secondStart(name, QStringLiteral("asks-here"), true, elsewhere + QStringList{executable}).claim,
              DBusSingleInstance::Claim::handedOver);
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }));
}

// Without a session bus there is no way to find another instance: the start goes on alone.
TEST(DBusSingleInstanceTest, WithoutABusTheStartGoesOn)
{
    DBusSingleInstance alone(QDBusConnection(QStringLiteral("no such connection")));
    EXPECT_EQ(alone.claim(), DBusSingleInstance::Claim::first);
}
