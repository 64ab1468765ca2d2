#include "platform/linux/DBusIntentService.h"
#include "platform/linux/DBusLimits.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/DesktopSearchProvider.h"
#include "api/UnixSocket.h"
#include "search/SearchableItemStore.h"
#include "shortcuts/IntentBroker.h"

#include "PrivateBus.h"
#include "fakes/FakePrompter.h"
#include "shortcuts/IntentsFixture.h"

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusConnectionInterface>
#include <QDBusPendingReply>
#include <QSignalSpy>
#include <QUuid>

#include <dbus/dbus.h>
#include <sys/socket.h>
#include <unistd.h>

namespace larkspan::test {
namespace {

// Far above every bound, yet cheap to send. (libdbus reads a message 2 KiB per turn of its loop, so
// a message's time grows with the machine's load: one above libdbus's default received-size limit,
// 63 MiB, the size that would leave a connection with that limit deaf, took from 9 s on a quiet
// machine to minutes on a loaded one. The limit the service sets is checked on its own instead.)
constexpr qsizetype kLarge = 3 * IntentBusLimits::kText;
// Every wait ends on its event; the limit only ends a test that would hang, on a loaded machine.
constexpr int kPatienceMs = 300'000;

// The automation interface over a bus of the test's own, with calls from a second connection of
// this process: what one caller sends must not cost the others their answers.
class DBusIntentLimitsTest : public IntentsTest {
protected:
    PrivateBus bus;
    FakePrompter prompter;
    std::unique_ptr<IntentBroker> broker;
    std::unique_ptr<DBusIntentService> service;
    std::optional<QDBusConnection> client;
    const QString name = QStringLiteral("com.maplestridedigital.Larkspan");
    const QString kProgram = QStringLiteral("/usr/bin/automation-tester");

    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        IntentsTest::SetUp();
        prompter.deferred = true;
        broker = std::make_unique<IntentBroker>(*intents, *store, settings, log, prompter, clock);
        broker->setIdentify([this](qint64 pid) -> std::optional<QString> {
            if (pid == QCoreApplication::applicationPid())
                return kProgram;
            return std::nullopt;
        });
        ++connections;
        service = std::make_unique<DBusIntentService>(*broker, serviceConnection(), name);
        placeService();
        client = bus.connect(QStringLiteral("larkspan-client-%1").arg(connections));
        ASSERT_TRUE(client->isConnected());
        settings.setApiEnabled(true);
    }
    void TearDown() override
    {
        service.reset();
        broker.reset();
    }
    // The connection the service is placed on.
    virtual QDBusConnection serviceConnection()
    {
        return bus.connect(QStringLiteral("larkspan-service-%1").arg(connections));
    }
    // Places the service there, with the name.
    virtual void placeService() { ASSERT_TRUE(service->registerOnBus()) << service->lastError().toStdString(); }

    inline static int connections = 0;

    QDBusMessage method(const QString& member) const
    {
        return QDBusMessage::createMethodCall(name, QString::fromLatin1(DBusIntentService::objectPath),
                                              QStringLiteral("com.maplestridedigital.Larkspan.Intents1"), member);
    }
    // Sends the call and serves this process's bus until the answer is in (or the time is up).
    QDBusMessage answer(const QDBusMessage& call, int timeoutMs = kPatienceMs)
    {
        QDBusPendingCall pending = client->asyncCall(call, timeoutMs);
        waitUntil([&] { return pending.isFinished(); }, timeoutMs + 5000);
        return pending.isFinished() ? pending.reply() : QDBusMessage();
    }
};

TEST_F(DBusIntentLimitsTest, AnOversizedCallIsRefusedAtOnceAndTheServiceKeepsAnswering)
{
    EXPECT_GE(DBusLimits::receivedSize(service->connection()), DBusLimits::kLargestMessage);
    QDBusMessage huge = method(QStringLiteral("FindSnippets"));
    huge << QString(kLarge, u'x');
    const QDBusMessage refused = answer(huge);
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QString::fromLatin1(DBusIntentService::errorName));
    EXPECT_LT(refused.errorMessage().size(), 200); // the argument is not echoed
    EXPECT_TRUE(prompter.asked.isEmpty());

    const QDBusMessage phrases = answer(method(QStringLiteral("ListShortcuts")));
    ASSERT_EQ(phrases.type(), QDBusMessage::ReplyMessage) << phrases.errorMessage().toStdString();
    EXPECT_EQ(phrases.signature(), QStringLiteral("a(ssass)"));
}

TEST_F(DBusIntentLimitsTest, EachMethodRefusesArgumentsAboveItsBoundWithoutEchoingThem)
{
    struct Case {
        const char* method;
        QVariant argument;
        QString sentence;
    };
    QStringList tooMany;
    for (qsizetype i = 0; i <= IntentBusLimits::kIds; ++i)
        tooMany.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QList<Case> cases{
        {"AddToClipboard", QString(kLarge, u'a'), IntentBusLimits::textTooLong()},
        {"AddToClipboard", QString(IntentBusLimits::kText + 1, u'a'), IntentBusLimits::textTooLong()},
        {"CollectionEntries", QString(kLarge, u'w'), IntentBusLimits::searchTooLong()},
        {"Search", QString(IntentBusLimits::kShortText + 1, u'q'), IntentBusLimits::searchTooLong()},
        {"FindSnippets", QString(IntentBusLimits::kShortText + 1, u'k'), IntentBusLimits::searchTooLong()},
        {"CopySnippet", QString(kLarge, u'i'), IntentBusLimits::noSuchSnippet()},
        {"CopySnippet", uuid + QString(IntentBusLimits::kId + 1 - uuid.size(), u' '), IntentBusLimits::noSuchSnippet()},
        {"SnippetsFor", QStringList{uuid, QString(kLarge, u'i')}, IntentBusLimits::noSuchSnippet()},
        {"SnippetsFor", QStringList{QString(IntentBusLimits::kId + 1, u'i')}, IntentBusLimits::noSuchSnippet()},
        {"SnippetsFor", tooMany, IntentBusLimits::tooManySnippets()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        QDBusMessage call = method(QString::fromLatin1(c.method));
        call << c.argument;
        if (QLatin1String(c.method) == QLatin1String("Search"))
            call << 5;
        const QDBusMessage reply = answer(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QString::fromLatin1(DBusIntentService::errorName));
        EXPECT_EQ(reply.errorMessage(), c.sentence);
    }
    EXPECT_TRUE(prompter.asked.isEmpty());
    EXPECT_TRUE(log.entries().isEmpty());

    // At the bound the call goes on to the gate, which asks about this program first.
    QDBusMessage fits = method(QStringLiteral("CollectionEntries"));
    fits << QString(IntentBusLimits::kShortText, u'w');
    QDBusPendingCall pending = client->asyncCall(fits, kPatienceMs);
    ASSERT_TRUE(waitUntil([&] { return !prompter.pendingChoices.isEmpty(); }, kPatienceMs));
    prompter.answerPendingChoice(Prompter::Chosen{2, 0, false});
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, kPatienceMs));
    EXPECT_EQ(pending.reply().errorMessage(), QStringLiteral("There's nothing in a collection called ")
                                                  + QString(IntentBusLimits::kShortText, u'w') + QStringLiteral("."));
}

// The program's arrangement on the session bus (here the test's own bus, made this process's
// session bus): the application's name, with the intents, on DBusSingleInstance::nameConnection();
// the desktop search on QDBusConnection::sessionBus(), the connection the app's other services and
// its own calls share. One test: the session bus is connected once per process.
class DBusIntentConnectionTest : public DBusIntentLimitsTest {
protected:
    SearchableItemStore searchItems;
    std::unique_ptr<DesktopSearchProvider> search;
    std::unique_ptr<DBusSingleInstance> instance;
    const QString searchName = QString::fromLatin1(DesktopSearchProvider::busName);

    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        search = std::make_unique<DesktopSearchProvider>(searchItems, QDBusConnection::sessionBus(), searchName);
        const QDBusConnection probe = bus.connect(QStringLiteral("larkspan-probe"));
        if (!search->registerOnBus() || probe.interface()->serviceOwner(searchName).value().isEmpty())
            GTEST_SKIP() << "this process's session bus was connected before the test (run the suite alone)";
        instance = std::make_unique<DBusSingleInstance>(DBusSingleInstance::nameConnection(), name);
        ASSERT_EQ(instance->claim(), DBusSingleInstance::Claim::first);
        DBusIntentLimitsTest::SetUp();
    }
    QDBusConnection serviceConnection() override { return instance->connection(); }
    void TearDown() override
    {
        DBusIntentLimitsTest::TearDown();
        instance.reset();
        search.reset();
    }
};

// While a message far above every bound passes to the intents, the desktop search keeps answering:
// the message waits on the connection of the application's name only.
TEST_F(DBusIntentConnectionTest, TheAppsOtherServicesAnswerWhileAnOversizedCallPasses)
{
    // The desktop's search, from a connection of its own.
    const QDBusConnection desktop = bus.connect(QStringLiteral("larkspan-desktop"));
    const auto ask = [&] {
        QDBusMessage search = QDBusMessage::createMethodCall(
            searchName, QString::fromLatin1(DesktopSearchProvider::gnomePath),
            QStringLiteral("org.gnome.Shell.SearchProvider2"), QStringLiteral("GetInitialResultSet"));
        search << QStringList{QStringLiteral("invoice")};
        const QDBusPendingCall answered = desktop.asyncCall(search, kPatienceMs);
        EXPECT_TRUE(waitUntil([&] { return answered.isFinished(); }, kPatienceMs));
        EXPECT_EQ(answered.reply().type(), QDBusMessage::ReplyMessage) << answered.reply().errorMessage().toStdString();
    };
    ask(); // what a first question costs is not the oversized call's doing

    QDBusMessage huge = method(QStringLiteral("CopySnippet"));
    huge << QString(kLarge, u'i');
    const QDBusPendingCall oversized = client->asyncCall(huge, kPatienceMs);
    // The bus handles one connection's messages in order: once it has answered a call sent after
    // the huge one, the huge one is on its way to the service.
    const QString daemon = QStringLiteral("org.freedesktop.DBus");
    const QDBusPendingCall busId =
        client->asyncCall(QDBusMessage::createMethodCall(daemon, QStringLiteral("/org/freedesktop/DBus"), daemon,
                                                         QStringLiteral("GetId")),
                          kPatienceMs);
    ASSERT_TRUE(waitUntil([&] { return busId.isFinished(); }, kPatienceMs));

    // The desktop asks twice, the second time once the first answer is in. Queued behind the huge
    // call on one connection, the first answer could still come in beside the refusal; the second
    // could not.
    ask();
    ask();
    EXPECT_FALSE(oversized.isFinished()) << "the desktop search waited for the oversized call";

    ASSERT_TRUE(waitUntil([&] { return oversized.isFinished(); }, kPatienceMs));
    EXPECT_EQ(oversized.reply().errorMessage(), IntentBusLimits::noSuchSnippet());
}

// The intents on the connections of the application's name, as the program places them
// (DesktopLayers): the connection that holds the name and the stand-in waiting right behind it.
class DBusNameConnectionTest : public DBusIntentLimitsTest {
protected:
    std::unique_ptr<DBusSingleInstance> instance;
    std::optional<QDBusConnection> squatter;
    int made = 0;

    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        instance = std::make_unique<DBusSingleInstance>(bus.connect(QStringLiteral("larkspan-name-0")), name);
        instance->setLarkspanPrograms({});
        instance->keepWith([this] { return bus.connect(QStringLiteral("larkspan-name-%1").arg(++made)); });
        ASSERT_EQ(instance->claim(), DBusSingleInstance::Claim::first);
        DBusIntentLimitsTest::SetUp();
        squatter = bus.connect(QStringLiteral("squatter-%1").arg(connections));
    }
    QDBusConnection serviceConnection() override { return instance->connection(); }
    void placeService() override
    {
        for (const QDBusConnection& connection : instance->connections())
            service->serveOn(connection);
        ASSERT_TRUE(service->watchCallersOn(instance->connection())) << service->lastError().toStdString();
        QObject::connect(instance.get(), &DBusSingleInstance::connectionAdded, service.get(),
                         [this](const QDBusConnection& added) { service->serveOn(added); });
        QObject::connect(instance.get(), &DBusSingleInstance::holdingConnectionChanged, service.get(),
                         [this](const QDBusConnection& holding) {
                             // (It may have ended since, and passed the name on.)
                             EXPECT_TRUE(service->watchCallersOn(holding) || !holding.isConnected());
                         });
    }
    void TearDown() override
    {
        DBusIntentLimitsTest::TearDown();
        instance.reset();
    }

    // The unique names waiting for the name, its owner first.
    QStringList queue()
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"));
        ask << name;
        const QDBusMessage reply = answer(ask);
        return reply.arguments().value(0).toStringList();
    }
    QStringList ours() const
    {
        QStringList names;
        for (const QDBusConnection& connection : instance->connections())
            names.append(connection.baseService());
        return names;
    }
    // Two connections of this process wait for the name, one of them holding it.
    bool heldWithAStandIn()
    {
        return waitUntil(
            [&] {
                const QStringList waiting = queue();
                return ours().size() == 2 && waiting.size() >= 2 && ours().contains(waiting.at(0))
                       && waiting.at(0) == instance->connection().baseService();
            },
            kPatienceMs);
    }
    // A connection that ends for some other reason than a message: its socket closes under it.
    static void endConnection(const QDBusConnection& connection)
    {
        int fd = -1;
        if (dbus_connection_get_socket(static_cast<DBusConnection*>(connection.internalPointer()), &fd))
            ::shutdown(fd, SHUT_RDWR);
    }
    QDBusMessage activate() const
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(name, QString::fromLatin1(DBusSingleInstance::objectPath),
                                           QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
        call << QVariantMap();
        return call;
    }
};

TEST_F(DBusNameConnectionTest, ACallFarAboveEveryBoundIsRefusedWithoutEndingTheConnectionThatHoldsTheName)
{
    ASSERT_TRUE(heldWithAStandIn());
    const QStringList before = queue();
    for (const QDBusConnection& connection : instance->connections()) {
        // The bus's own limit: it delivers nothing larger.
        EXPECT_EQ(DBusLimits::messageSize(connection), DBusLimits::kLargestMessage);
        EXPECT_GE(DBusLimits::receivedSize(connection), DBusLimits::kLargestMessage);
    }
    // Above the 8 MiB the name's connection once took, to the name, and to the stand-in itself.
    QDBusMessage toTheName = method(QStringLiteral("AddToClipboard"));
    toTheName << QString(9 * 1024 * 1024, u'a');
    const QString standIn = before.at(1);
    QDBusMessage toTheStandIn = QDBusMessage::createMethodCall(
        standIn, QString::fromLatin1(DBusIntentService::objectPath),
        QStringLiteral("com.maplestridedigital.Larkspan.Intents1"), QStringLiteral("AddToClipboard"));
    toTheStandIn << QString(9 * 1024 * 1024, u'a');
    for (const QDBusMessage& call : {toTheName, toTheStandIn, toTheName}) {
        const QDBusMessage refused = answer(call);
        EXPECT_EQ(refused.errorName(), QString::fromLatin1(DBusIntentService::errorName));
        EXPECT_EQ(refused.errorMessage(), IntentBusLimits::textTooLong());
    }
    EXPECT_EQ(queue(), before);
    EXPECT_EQ(answer(method(QStringLiteral("ListShortcuts"))).type(), QDBusMessage::ReplyMessage);
}

// The holder's connection ends for another reason: the stand-in, queued right behind it, holds the
// name before a program that queued later, answers there, and a new stand-in waits behind. Once
// another program holds the name all the same (here: both ended in turn), it is named, and the name
// comes back as soon as that program lets go.
TEST_F(DBusNameConnectionTest, WhenTheHoldersConnectionEndsTheStandInHoldsTheNameAheadOfOthers)
{
    ASSERT_TRUE(heldWithAStandIn());
    const QString standIn = queue().at(1);
    ASSERT_EQ(squatter->interface()
                  ->registerService(name, QDBusConnectionInterface::QueueService,
                                    QDBusConnectionInterface::DontAllowReplacement)
                  .value(),
              QDBusConnectionInterface::ServiceQueued);
    QSignalSpy holders(instance.get(), &DBusSingleInstance::holderChanged);

    endConnection(instance->connection());
    ASSERT_TRUE(waitUntil(
        [&] { return queue().value(0) == standIn && instance->connection().baseService() == standIn; }, kPatienceMs));
    EXPECT_EQ(answer(activate()).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(answer(method(QStringLiteral("ListShortcuts"))).type(), QDBusMessage::ReplyMessage);
    // A new stand-in, behind the program that queued meanwhile.
    ASSERT_TRUE(waitUntil([&] { return queue().size() == 3; }, kPatienceMs));
    EXPECT_EQ(queue().at(1), squatter->baseService());
    EXPECT_TRUE(ours().contains(queue().at(2)));
    EXPECT_FALSE(instance->holder());
    EXPECT_EQ(holders.count(), 0);

    endConnection(instance->connection());
    ASSERT_TRUE(waitUntil([&] { return instance->holder().has_value(); }, kPatienceMs));
    EXPECT_EQ(instance->holder()->connection, squatter->baseService());
    EXPECT_EQ(instance->holder()->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(instance->holder()->executable, UnixSocket::processPath(::getpid()).value_or(QString()));
    EXPECT_TRUE(instance->holder()->description().contains(QString::number(QCoreApplication::applicationPid())));

    squatter->unregisterService(name);
    ASSERT_TRUE(waitUntil([&] { return !instance->holder(); }, kPatienceMs));
    EXPECT_TRUE(ours().contains(queue().value(0)));
    EXPECT_EQ(holders.count(), 2);
    EXPECT_TRUE(heldWithAStandIn());
    EXPECT_EQ(answer(method(QStringLiteral("ListShortcuts"))).type(), QDBusMessage::ReplyMessage);
}

// Every connection of the name ends at once: nobody holds it then, and it is claimed again on a new
// one with a new stand-in.
TEST_F(DBusNameConnectionTest, ANameNobodyHoldsIsClaimedAgain)
{
    ASSERT_TRUE(heldWithAStandIn());
    const QStringList before = ours();
    for (const QDBusConnection& connection : instance->connections())
        endConnection(connection);
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList now = ours();
            return now.size() == 2 && !now.contains(before.at(0)) && !now.contains(before.at(1));
        },
        kPatienceMs));
    EXPECT_TRUE(heldWithAStandIn());
    EXPECT_EQ(answer(activate()).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(answer(method(QStringLiteral("ListShortcuts"))).type(), QDBusMessage::ReplyMessage);
}

} // namespace
} // namespace larkspan::test
