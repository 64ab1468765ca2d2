#include "platform/linux/DBusIntentService.h"
#include "platform/linux/DBusLimits.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/DesktopSearchProvider.h"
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
        ASSERT_TRUE(service->registerOnBus()) << service->lastError().toStdString();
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

// The intents on the connection of the application's name, as the program places them: a message
// above the name's limit ends that connection at its first bytes (its sender is told by the bus),
// and a new connection takes the name, the application object and the intents.
class DBusNameConnectionTest : public DBusIntentLimitsTest {
protected:
    std::unique_ptr<DBusSingleInstance> instance;
    int replaced = 0;

    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        instance = std::make_unique<DBusSingleInstance>(bus.connect(QStringLiteral("larkspan-name-0")), name);
        ASSERT_EQ(instance->claim(), DBusSingleInstance::Claim::first);
        instance->reconnectWith([this] { return bus.connect(QStringLiteral("larkspan-name-%1").arg(replaced + 1)); });
        DBusIntentLimitsTest::SetUp();
        QObject::connect(instance.get(), &DBusSingleInstance::connectionReplaced, service.get(),
                         [this](const QDBusConnection& replacement) {
                             ++replaced;
                             EXPECT_TRUE(service->moveTo(replacement)) << service->lastError().toStdString();
                         });
    }
    QDBusConnection serviceConnection() override { return instance->connection(); }
    void TearDown() override
    {
        DBusIntentLimitsTest::TearDown();
        instance.reset();
    }

    // Asked again while the bus answers for the name (it has no owner for a moment).
    QDBusMessage answerOnceBack(const QDBusMessage& call)
    {
        QDBusMessage reply;
        waitUntil(
            [&] {
                reply = answer(call);
                return reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                       && reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply");
            },
            kPatienceMs);
        return reply;
    }
};

TEST_F(DBusNameConnectionTest, AMessageAboveTheNamesLimitEndsItsConnectionAndANewOneTakesTheName)
{
    EXPECT_EQ(DBusLimits::messageSize(instance->connection()), DBusLimits::kNameMessage);
    EXPECT_GE(DBusLimits::receivedSize(instance->connection()), DBusLimits::kLargestMessage);
    const QString ownerBefore = client->interface()->serviceOwner(name).value();

    // Below the limit, the longest calls are read and refused by the intents.
    QDBusMessage below = method(QStringLiteral("AddToClipboard"));
    below << QString(kLarge, u'a');
    EXPECT_EQ(answer(below).errorMessage(), IntentBusLimits::textTooLong());
    EXPECT_EQ(replaced, 0);

    // Above it, the bus tells the sender that the name's connection went.
    QDBusMessage above = method(QStringLiteral("CopySnippet"));
    above << QString(DBusLimits::kNameMessage + 1, u'i');
    const QDBusMessage refused = answer(above);
    EXPECT_EQ(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"))
        << refused.errorMessage().toStdString();
    ASSERT_TRUE(waitUntil([&] { return replaced == 1; }, kPatienceMs));

    // A new connection with the same limits holds the name, the application object and the intents.
    const QDBusMessage phrases = answerOnceBack(method(QStringLiteral("ListShortcuts")));
    EXPECT_EQ(phrases.type(), QDBusMessage::ReplyMessage) << phrases.errorMessage().toStdString();
    EXPECT_EQ(DBusLimits::messageSize(instance->connection()), DBusLimits::kNameMessage);
    EXPECT_EQ(client->interface()->serviceOwner(name).value(), instance->connection().baseService());
    EXPECT_NE(instance->connection().baseService(), ownerBefore);
    QSignalSpy activated(instance.get(), &DBusSingleInstance::activated);
    QDBusMessage activate =
        QDBusMessage::createMethodCall(name, QString::fromLatin1(DBusSingleInstance::objectPath),
                                       QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    activate << QVariantMap();
    EXPECT_EQ(answer(activate).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(activated.count(), 1);

    // And ends the same way at the next such message.
    EXPECT_EQ(answer(above).errorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    ASSERT_TRUE(waitUntil([&] { return replaced == 2; }, kPatienceMs));
    EXPECT_EQ(answerOnceBack(method(QStringLiteral("ListShortcuts"))).type(), QDBusMessage::ReplyMessage);
}

} // namespace
} // namespace larkspan::test
