// The real program's name and automation intents on the test session bus while other programs
// want the name: they queue for it or ask for it in a tight loop, and send calls far above every
// bound. Each such call is refused by the program, costs the other callers nothing, and never
// ends the connection that holds the name, so the name stays the program's; a name another program
// held before the start is named by the program and taken back once it is free, and a second start
// hands over only to a Larkspan.
#include "app/ProgramHarness.h"
#include "common/TestEnv.h"
#include "platform/IntentBus.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QVariantMap>

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace larkspan;
using namespace larkspan::test;

namespace program_bus {

const QString kName = QStringLiteral("com.maplestridedigital.Larkspan");
const QString kIntents = QStringLiteral("com.maplestridedigital.Larkspan.Intents1");
// Every wait ends on its event; the limit only ends a test that would hang, on a loaded machine.
constexpr int kPatienceMs = 300'000;
// Above the 8 MiB the name's connection once took.
constexpr qsizetype kOversized = 9 * 1024 * 1024;

QDBusMessage intent(const QString& member)
{
    return QDBusMessage::createMethodCall(kName, QStringLiteral("/com/maplestridedigital/Larkspan"), kIntents, member);
}

QDBusMessage activate()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kName, QStringLiteral("/com/maplestridedigital/Larkspan/Application"),
                                       QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    call << QVariantMap();
    return call;
}

// A text far above what AddToClipboard takes, in one message of `bytes`.
QDBusMessage oversized(qsizetype bytes = kOversized)
{
    static const QString text(kOversized, u'x');
    QDBusMessage call = intent(QStringLiteral("AddToClipboard"));
    call << (bytes == kOversized ? text : QString(bytes, u'x'));
    return call;
}

// A connection of this process to the session bus under a name of its own, ended with the object
// (with any name it holds or waits for).
class Connection {
public:
    explicit Connection(const QString& role)
        : m_name(role + QString::number(++s_made)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name))
    { }
    ~Connection() { QDBusConnection::disconnectFromBus(m_name); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    QDBusConnection& operator*() { return m_bus; }
    QDBusConnection* operator->() { return &m_bus; }

private:
    inline static int s_made = 0;
    QString m_name;
    QDBusConnection m_bus;
};

// The process that holds the name now (0: nobody, or the bus did not say).
qint64 ownerPid(const QDBusConnection& bus)
{
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(kName);
    if (!owner.isValid() || owner.value().isEmpty())
        return 0;
    const QDBusReply<uint> pid = bus.interface()->servicePid(owner.value());
    return pid.isValid() ? qint64(pid.value()) : 0;
}

QDBusMessage waitFor(const QDBusPendingCall& call)
{
    waitUntil([&] { return call.isFinished(); }, kPatienceMs);
    return call.isFinished() ? call.reply() : QDBusMessage();
}

void withSharing(AppSettings& settings)
{
    settings.setApiEnabled(true);
}

// The program's intents answer on `bus` (the name is claimed at the start, the intents are placed
// once the program's loop runs); false when the program ended first.
bool intentsAnswer(RunningProgram& program, QDBusConnection& bus)
{
    waitUntil(
        [&] {
            const QDBusMessage reply =
                bus.call(intent(QStringLiteral("ListShortcuts")), QDBus::BlockWithGui, kPatienceMs);
            return reply.type() == QDBusMessage::ReplyMessage || !program.running();
        },
        kPatienceMs);
    return program.running() && ownerPid(bus) == program.pid();
}

// Another program's connection that asks for the name in a tight loop (without queueing, so that
// it gets the name the moment nobody holds it), on a thread of its own.
class NameGrabber {
public:
    NameGrabber()
        : m_thread([this] {
              DBusError error;
              dbus_error_init(&error);
              DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
              dbus_error_free(&error);
              if (!bus)
                  return;
              dbus_connection_set_exit_on_disconnect(bus, false);
              const QByteArray name = kName.toUtf8();
              while (!m_stop) {
                  const int result = dbus_bus_request_name(bus, name.constData(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
                  dbus_error_free(&error);
                  if (result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
                      || result == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER)
                      m_took = true;
                  ++m_asked;
              }
              dbus_connection_close(bus);
              dbus_connection_unref(bus);
          })
    { }
    ~NameGrabber() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int asked() const { return m_asked; }
    bool took() const { return m_took; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_asked{0};
    std::atomic<bool> m_took{false};
    std::thread m_thread;
};

// Another program (a process of its own) that holds the name or waits for it in the queue.
class NameHolder {
public:
    NameHolder() { m_process.start(QStringLiteral(LARKSPAN_BUS_NAME_HOLDER), {kName}); }
    ~NameHolder() { end(); }
    // It said `line` ("owner" or "queued").
    bool says(const char* line)
    {
        return waitUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains(line);
            },
            kPatienceMs);
    }
    qint64 pid() const { return m_process.processId(); }
    QString executable() const { return QFileInfo(QStringLiteral(LARKSPAN_BUS_NAME_HOLDER)).canonicalFilePath(); }
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(30'000))
            m_process.kill();
        m_process.waitForFinished(30'000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

struct SecondStart {
    int exitCode = -1;
    QString err;
};

// The program started again beside the running one (the same home and session).
SecondStart startAgain()
{
    QProcess second;
    second.start(QStringLiteral(LARKSPAN_PROGRAM), {});
    if (!waitUntil([&] { return second.state() == QProcess::NotRunning; }, kPatienceMs))
        second.kill();
    return {second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1,
            QString::fromUtf8(second.readAllStandardError())};
}

bool testSession()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && QDBusConnection::sessionBus().isConnected();
}

} // namespace program_bus

using namespace program_bus;

// Calls far above every bound (three of 24 MiB, where the protocol allows up to 128 MiB) cost their
// sender: each is refused by the program, a small call sent after them is answered, and the name
// stays on the connection that held it, with the object a second start asks to open the window.
TEST(ProgramBusTest, CallsFarAboveEveryBoundCostTheirSenderNotTheAnswersToOthers)
{
    if (!testSession())
        GTEST_SKIP() << "needs the X11 test display and the test session bus";
    RunningProgram program(withSharing);
    ASSERT_TRUE(program.started());
    Connection asker(QStringLiteral("asker"));
    Connection sender(QStringLiteral("sender"));
    ASSERT_TRUE(intentsAnswer(program, *asker)) << program.output().toStdString();
    const QString ownerBefore = asker->interface()->serviceOwner(kName).value();

    const QString huge(24 * 1024 * 1024, u'x');
    QList<QDBusPendingCall> oversized;
    for (int i = 0; i < 3; ++i) {
        QDBusMessage call = intent(QStringLiteral("CopySnippet"));
        call << huge;
        oversized << sender->asyncCall(call, kPatienceMs);
    }
    // The bus handles a connection's messages in order: once it has answered a call sent after
    // them, it has taken them all and handed them on towards the program.
    const QString daemon = QStringLiteral("org.freedesktop.DBus");
    const QDBusPendingCall busId =
        sender->asyncCall(QDBusMessage::createMethodCall(daemon, QStringLiteral("/org/freedesktop/DBus"), daemon,
                                                         QStringLiteral("GetId")),
                          kPatienceMs);
    ASSERT_TRUE(waitUntil([&] { return busId.isFinished(); }, kPatienceMs));

    // A small call sent after them is answered by the program.
    const QDBusMessage meanwhile = waitFor(asker->asyncCall(intent(QStringLiteral("ListShortcuts")), kPatienceMs));
    EXPECT_EQ(meanwhile.type(), QDBusMessage::ReplyMessage) << meanwhile.errorMessage().toStdString();
    // Each oversized call is refused by the program, without the argument read any further.
    for (const QDBusPendingCall& call : oversized)
        EXPECT_EQ(waitFor(call).errorMessage(), IntentBusLimits::noSuchSnippet());

    EXPECT_EQ(asker->interface()->serviceOwner(kName).value(), ownerBefore);
    EXPECT_EQ(waitFor(asker->asyncCall(activate(), kPatienceMs)).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(program.running(), true);
}

// Another program queues for the name, or asks for it in a tight loop, and sends three calls above
// the 8 MiB the name's connection once took, one after the other: the program refuses each, and the
// name is the program's after each.
TEST(ProgramBusTest, NoOtherProgramGetsTheNameBySendingOversizedCalls)
{
    if (!testSession())
        GTEST_SKIP() << "needs the X11 test display and the test session bus";
    enum class Squatter { queues, asksInALoop };
    const auto attack = [](Squatter squatter) {
        RunningProgram program(withSharing);
        ASSERT_TRUE(program.started());
        Connection asker(QStringLiteral("asker"));
        ASSERT_TRUE(intentsAnswer(program, *asker)) << program.output().toStdString();

        Connection sender(QStringLiteral("squatter"));
        std::optional<NameGrabber> grabber;
        if (squatter == Squatter::queues) {
            const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> queued =
                sender->interface()->registerService(kName, QDBusConnectionInterface::QueueService,
                                                     QDBusConnectionInterface::DontAllowReplacement);
            ASSERT_EQ(queued.value(), QDBusConnectionInterface::ServiceQueued);
        } else {
            grabber.emplace();
            ASSERT_TRUE(waitUntil([&] { return grabber->asked() > 0; }, kPatienceMs));
        }
        for (int i = 1; i <= 3; ++i) {
            const QDBusMessage refused = waitFor(sender->asyncCall(oversized(), kPatienceMs));
            EXPECT_EQ(refused.errorMessage(), IntentBusLimits::textTooLong())
                << "message " << i << ": " << refused.errorName().toStdString();
            // (A program that got the name would not answer the next message.)
            ASSERT_EQ(ownerPid(*asker), program.pid()) << "the name's owner after message " << i;
        }
        if (grabber) {
            grabber->stop();
            EXPECT_FALSE(grabber->took());
        }

        // The program answers there: its intents and a second start's request for the window.
        EXPECT_EQ(waitFor(asker->asyncCall(intent(QStringLiteral("ListShortcuts")), kPatienceMs)).type(),
                  QDBusMessage::ReplyMessage);
        EXPECT_EQ(waitFor(asker->asyncCall(activate(), kPatienceMs)).type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(ownerPid(*asker), program.pid());
        EXPECT_TRUE(program.running());
    };
    {
        SCOPED_TRACE("queues for the name");
        attack(Squatter::queues);
    }
    {
        SCOPED_TRACE("asks for the name in a tight loop");
        attack(Squatter::asksInALoop);
    }
}

// Sixty such calls in a stream while three other programs keep asking the intents something
// small: every question is answered, during the flood too, and the name is the program's after
// each oversized call.
TEST(ProgramBusTest, AFloodOfOversizedCallsCostsOtherCallersNothing)
{
    if (!testSession())
        GTEST_SKIP() << "needs the X11 test display and the test session bus";
    RunningProgram program(withSharing);
    ASSERT_TRUE(program.started());
    Connection asker(QStringLiteral("asker"));
    ASSERT_TRUE(intentsAnswer(program, *asker)) << program.output().toStdString();
    Connection sender(QStringLiteral("squatter"));
    ASSERT_EQ(sender->interface()
                  ->registerService(kName, QDBusConnectionInterface::QueueService,
                                    QDBusConnectionInterface::DontAllowReplacement)
                  .value(),
              QDBusConnectionInterface::ServiceQueued);

    constexpr int kFlood = 60;
    constexpr int kInFlight = 4; // a stream, without holding 60 messages in memory at once
    constexpr int kCallers = 3;
    std::vector<std::unique_ptr<Connection>> callers;
    QList<QDBusPendingCall> asking;
    QList<int> answered(kCallers, 0);
    QStringList failures;
    for (int c = 0; c < kCallers; ++c) {
        callers.push_back(std::make_unique<Connection>(QStringLiteral("caller")));
        asking.append((*callers[c])->asyncCall(intent(QStringLiteral("ListShortcuts")), kPatienceMs));
    }
    // Takes in the callers' answers and asks again.
    const auto serveCallers = [&] {
        for (int c = 0; c < kCallers; ++c) {
            if (!asking[c].isFinished())
                continue;
            const QDBusMessage reply = asking[c].reply();
            if (reply.type() == QDBusMessage::ReplyMessage)
                ++answered[c];
            else
                failures.append(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
            asking[c] = (*callers[c])->asyncCall(intent(QStringLiteral("ListShortcuts")), kPatienceMs);
        }
    };

    QList<QDBusPendingCall> flood;
    int done = 0;
    while (done < kFlood) {
        while (flood.size() < kFlood && flood.size() - done < kInFlight)
            flood.append(sender->asyncCall(oversized(), kPatienceMs));
        ASSERT_TRUE(waitUntil(
            [&] {
                serveCallers();
                return flood[done].isFinished();
            },
            kPatienceMs));
        ++done;
        EXPECT_EQ(flood[done - 1].reply().errorMessage(), IntentBusLimits::textTooLong()) << "message " << done;
        const qint64 owner = ownerPid(*asker);
        EXPECT_EQ(owner, program.pid()) << "the name's owner after message " << done;
        if (owner != program.pid())
            break;
    }
    const QList<int> duringTheFlood = answered;
    for (int c = 0; c < kCallers; ++c) {
        EXPECT_GT(duringTheFlood[c], 0) << "caller " << c << " waited for the whole flood";
        const QDBusMessage last = waitFor(asking[c]);
        EXPECT_EQ(last.type(), QDBusMessage::ReplyMessage) << last.errorName().toStdString();
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_TRUE(program.running());
}

// Calls that each carry as many descriptors as the bus lets one message carry (16), a thousand in a
// row while another program queues for the name, and while the program starts at the desktop's usual soft
// limit of 1024 open descriptors: no connection of the name runs out of descriptors and ends, the
// name stays the program's, and the program answers.
TEST(ProgramBusTest, CallsCarryingDescriptorsNeverEndTheConnectionThatHoldsTheName)
{
    if (!testSession())
        GTEST_SKIP() << "needs the X11 test display and the test session bus";
    constexpr int kDesktopLimit = 1024;
    // Far more than enough: a few hundred ended that connection.
    constexpr int kCalls = 1000;
    struct rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 8 * kDesktopLimit)
        GTEST_SKIP() << "the hard limit of open descriptors leaves no room above the desktop's soft limit";
    RunningProgram program(withSharing, {}, {}, kDesktopLimit);
    ASSERT_TRUE(program.started());
    Connection asker(QStringLiteral("asker"));
    ASSERT_TRUE(intentsAnswer(program, *asker)) << program.output().toStdString();

    DBusError error;
    dbus_error_init(&error);
    DBusConnection* sender = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    ASSERT_NE(sender, nullptr);
    const struct Closed {
        DBusConnection* bus;
        ~Closed()
        {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
    } closed{sender};
    dbus_connection_set_exit_on_disconnect(sender, false);
    Connection squatter(QStringLiteral("squatter"));
    ASSERT_EQ(squatter->interface()
                  ->registerService(kName, QDBusConnectionInterface::QueueService,
                                    QDBusConnectionInterface::DontAllowReplacement)
                  .value(),
              QDBusConnectionInterface::ServiceQueued);
    const QByteArray name = kName.toUtf8();
    const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const auto call = [&](int descriptors) {
        DBusMessage* message = dbus_message_new_method_call(name.constData(), "/com/maplestridedigital/Larkspan",
                                                            "com.maplestridedigital.Larkspan.Intents1",
                                                            descriptors ? "AddToClipboard" : "ListShortcuts");
        DBusMessageIter arguments;
        dbus_message_iter_init_append(message, &arguments);
        for (int i = 0; i < descriptors; ++i)
            dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UNIX_FD, &descriptor);
        return message;
    };
    for (int i = 0; i < kCalls; ++i) {
        DBusMessage* message = call(16);
        dbus_message_set_no_reply(message, true);
        dbus_connection_send(sender, message, nullptr);
        dbus_message_unref(message);
        if (i % 100 == 99)
            dbus_connection_flush(sender);
    }
    ::close(descriptor);
    // A small call after them: once it is answered, the program has taken every one before it.
    DBusMessage* last = call(0);
    DBusPendingCall* pending = nullptr;
    ASSERT_TRUE(dbus_connection_send_with_reply(sender, last, &pending, kPatienceMs) && pending);
    dbus_message_unref(last);
    qint64 owner = program.pid();
    waitUntil(
        [&] {
            dbus_connection_read_write_dispatch(sender, 10);
            owner = ownerPid(*asker);
            return dbus_pending_call_get_completed(pending) || owner != program.pid();
        },
        kPatienceMs);
    ASSERT_EQ(owner, program.pid()) << "the name's owner after the calls";
    if (dbus_pending_call_get_completed(pending)) {
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        EXPECT_EQ(dbus_message_get_type(reply), DBUS_MESSAGE_TYPE_METHOD_RETURN);
        dbus_message_unref(reply);
    } else {
        dbus_pending_call_cancel(pending);
    }
    dbus_pending_call_unref(pending);
    EXPECT_TRUE(intentsAnswer(program, *asker));
    EXPECT_FALSE(program.said("a connection of the application's name ended")) << program.output().toStdString();
}

// A program that took the name before Larkspan started keeps it for as long as it holds it, and
// Larkspan says so; a second start meanwhile names that program instead of taking its answer for
// a hand-over. Once it lets go, the name is Larkspan's, and a second start hands over to it.
TEST(ProgramBusTest, ANameHeldByAnotherProgramIsNamedAndTakenBackOnceFree)
{
    if (!testSession())
        GTEST_SKIP() << "needs the X11 test display and the test session bus";
    NameHolder holder;
    ASSERT_TRUE(holder.says("owner"));
    RunningProgram program(withSharing);
    ASSERT_TRUE(program.started());
    const QString holderPid = QString::number(holder.pid());
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString log = program.eventLog();
            return !program.running() || (log.contains(holder.executable()) && log.contains(holderPid));
        },
        kPatienceMs))
        << program.eventLog().toStdString();
    ASSERT_TRUE(program.running()) << "the first start ended: " << program.output().toStdString();

    const SecondStart named = startAgain();
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_TRUE(named.err.contains(holder.executable()) && named.err.contains(holderPid)) << named.err.toStdString();

    holder.end();
    Connection asker(QStringLiteral("asker"));
    EXPECT_TRUE(waitUntil([&] { return ownerPid(*asker) == program.pid(); }, kPatienceMs));
    EXPECT_TRUE(intentsAnswer(program, *asker));
    EXPECT_TRUE(waitUntil(
        [&] {
            return program.eventLog().contains(
                QStringLiteral("the application's name on the session bus is Larkspan's again"));
        },
        kPatienceMs))
        << program.eventLog().toStdString();
    const SecondStart handedOver = startAgain();
    EXPECT_EQ(handedOver.exitCode, 0) << handedOver.err.toStdString();
    EXPECT_TRUE(program.running());
}
