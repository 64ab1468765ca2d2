// The real program's automation intents on the test session bus while another program sends them
// calls far above every bound: the bus ends each such delivery at its first bytes and tells the
// sender, so the calls cost their sender, not the program's answers to others; the program's name
// and its second-start object come back on a new connection.
#include "common/TestEnv.h"
#include "platform/IntentBus.h"
#include "settings/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QProcess>
#include <QVariantMap>

#include <csignal>
#include <optional>

using namespace larkspan;
using namespace larkspan::test;

namespace program_bus {

const QString kName = QStringLiteral("com.maplestridedigital.Larkspan");
const QString kIntents = QStringLiteral("com.maplestridedigital.Larkspan.Intents1");
// Every wait ends on its event; the limit only ends a test that would hang, on a loaded machine.
constexpr int kPatienceMs = 300'000;

QDBusMessage intent(const QString& member)
{
    return QDBusMessage::createMethodCall(kName, QStringLiteral("/com/maplestridedigital/Larkspan"), kIntents, member);
}

// What the bus answers in the program's place while the name's connection is being made again.
bool fromTheBus(const QDBusMessage& reply)
{
    static const QStringList names{QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                   QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                   QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
                                   QStringLiteral("org.freedesktop.DBus.Error.Disconnected")};
    return reply.type() == QDBusMessage::ErrorMessage && names.contains(reply.errorName());
}

// A call made again while the bus answers in the program's place, until the program answers it.
QDBusMessage answered(QDBusConnection& bus, const QDBusMessage& call)
{
    QDBusMessage reply;
    waitUntil(
        [&] {
            reply = bus.call(call, QDBus::BlockWithGui, kPatienceMs);
            return !fromTheBus(reply);
        },
        kPatienceMs);
    return reply;
}

struct TerminatedWithTheTest {
    QProcess& process;
    ~TerminatedWithTheTest()
    {
        if (process.processId() > 0 && process.state() != QProcess::NotRunning)
            ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(30'000))
            process.kill();
    }
};

} // namespace program_bus

using namespace program_bus;

TEST(ProgramBusTest, CallsAboveTheNamesLimitCostTheirSenderNotTheAnswersToOthers)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the X11 test display and the test session bus";
    ScopedHome home;
    {
        DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
        defaults.setValue(QStringLiteral("apiEnabled"), true);
        defaults.setValue(QStringLiteral("hasSeenWelcome"), true);
    }
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(30'000));
    const TerminatedWithTheTest end{program};

    // Another program that asks the intents something small, and one that sends them calls far
    // above their bounds, each over a connection of its own.
    QDBusConnection asker = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("asker"));
    QDBusConnection sender = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("sender"));
    ASSERT_TRUE(asker.isConnected() && sender.isConnected());
    // The name is claimed at the start, the intents are placed on it once the program answers.
    QDBusMessage first;
    ASSERT_TRUE(waitUntil(
        [&] {
            first = asker.call(intent(QStringLiteral("ListShortcuts")), QDBus::BlockWithGui, kPatienceMs);
            return first.type() == QDBusMessage::ReplyMessage;
        },
        kPatienceMs))
        << "the program's intents did not answer: " << first.errorMessage().toStdString();
    const QString ownerBefore = asker.interface()->serviceOwner(kName).value();

    // Three calls of 24 MiB each (the protocol allows up to 128 MiB).
    const QString huge(24 * 1024 * 1024, u'x');
    QList<QDBusPendingCall> oversized;
    for (int i = 0; i < 3; ++i) {
        QDBusMessage call = intent(QStringLiteral("CopySnippet"));
        call << huge;
        oversized << sender.asyncCall(call, kPatienceMs);
    }
    // The bus handles a connection's messages in order: once it has answered a call sent after
    // them, it has taken them all and handed them on towards the program.
    const QString daemon = QStringLiteral("org.freedesktop.DBus");
    const QDBusPendingCall busId =
        sender.asyncCall(QDBusMessage::createMethodCall(daemon, QStringLiteral("/org/freedesktop/DBus"), daemon,
                                                        QStringLiteral("GetId")),
                         kPatienceMs);
    ASSERT_TRUE(waitUntil([&] { return busId.isFinished(); }, kPatienceMs));

    // A small call sent after them is answered by the program (asked again while the bus answers
    // in its place).
    const QDBusMessage meanwhile = answered(asker, intent(QStringLiteral("ListShortcuts")));
    EXPECT_EQ(meanwhile.type(), QDBusMessage::ReplyMessage) << meanwhile.errorMessage().toStdString();

    // Not one of the oversized calls was read through by the program: the bus answered each.
    for (const QDBusPendingCall& call : oversized) {
        ASSERT_TRUE(waitUntil([&] { return call.isFinished(); }, kPatienceMs));
        const QDBusMessage reply = call.reply();
        EXPECT_NE(reply.errorMessage().toStdString(), IntentBusLimits::noSuchSnippet().toStdString())
            << "the program read 24 MiB through";
        EXPECT_TRUE(fromTheBus(reply)) << reply.errorName().toStdString() << ": " << reply.errorMessage().toStdString();
    }

    // The name is back on a connection of its own, with the object a second start asks to open the
    // window, and the program's intents answer there.
    EXPECT_NE(asker.interface()->serviceOwner(kName).value(), ownerBefore);
    QDBusMessage activate =
        QDBusMessage::createMethodCall(kName, QStringLiteral("/com/maplestridedigital/Larkspan/Application"),
                                       QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    activate << QVariantMap();
    const QDBusMessage activated = answered(asker, activate);
    EXPECT_EQ(activated.type(), QDBusMessage::ReplyMessage) << activated.errorMessage().toStdString();
    const QDBusMessage after = answered(asker, intent(QStringLiteral("ListShortcuts")));
    EXPECT_EQ(after.type(), QDBusMessage::ReplyMessage) << after.errorMessage().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
}
