#include "platform/linux/DBusIntentService.h"
#include "platform/linux/DBusLimits.h"
#include "shortcuts/IntentBroker.h"

#include "PrivateBus.h"
#include "fakes/FakePrompter.h"
#include "shortcuts/IntentsFixture.h"

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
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
        static int connections = 0;
        ++connections;
        service = std::make_unique<DBusIntentService>(
            *broker, bus.connect(QStringLiteral("larkspan-service-%1").arg(connections)), name);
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

} // namespace
} // namespace larkspan::test
