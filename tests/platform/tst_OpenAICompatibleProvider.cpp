/*
 * Runs OpenAICompatibleProvider against a scripted TCP server in the same process, checking both
 * the requests it sends and the answers it derives. A test sets replies by path, starts a call
 * through availability() or respond(), and then looks at the result and at the requests the server
 * has recorded. FakeModelServer works through signals on the test's own thread, so waiting has to
 * let events run, or no request would be read or answered. The last test watches the log instead
 * of the replies.
 */
#include "common/TestEnv.h"
#include "platform/linux/OpenAICompatibleProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// A model server on 127.0.0.1 that answers each request with the reply scripted for its path.
class FakeModelServer : public QObject {
public:
    struct Seen {
        QByteArray head; // request line and headers
        QByteArray body;
    };

    FakeModelServer()
    {
        // Port 0 lets the system pick a free port, so address() and port() are meaningful only
        // after this call. Listening on loopback matters, because the provider refuses other
        // addresses.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++closed;
                    // The socket is still emitting its signal here, so it may only be deleted once
                    // control is back in the event loop.
                    socket->deleteLater();
                });
            }
        });
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    quint16 port() const { return m_server.serverPort(); }

    // The raw reply for requests whose target is `path`; none: the connection stays silent.
    QHash<QByteArray, QByteArray> replies;

    static QByteArray json(int status, const QJsonObject& body)
    {
        // The length is taken from the encoded bytes, not from the characters, so text outside
        // ASCII is still framed correctly.
        const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
               + QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes;
    }
    static QByteArray models(const QStringList& ids)
    {
        QJsonArray data;
        for (const QString& id : ids)
            data << QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("object"), QStringLiteral("model")}};
        return json(200, {{QStringLiteral("object"), QStringLiteral("list")}, {QStringLiteral("data"), data}});
    }
    static QByteArray answer(const QString& content)
    {
        const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                  {QStringLiteral("content"), content}};
        return json(200, {{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}});
    }

    // Complete requests in the order they were received, including those that get no reply. Tests
    // use the count to prove that nothing was sent, or that nothing was sent twice.
    QList<Seen> seen;
    int connections = 0;
    // Counts ended connections, whichever side closed them. When no reply is scripted the server
    // does not hang up, so a rise then shows that the provider did.
    int closed = 0;

private:
    // A request can arrive spread over several signals. The bytes are gathered per socket, and the
    // method returns early until the blank line and the whole announced body are there.
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        qsizetype length = 0;
        // 15 is the length of "content-length:". Splitting at line feeds leaves a carriage return
        // on the line, which trimmed() removes, so "Content-Length: 42" gives 42. A request
        // without the header, such as a GET, keeps 0.
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of 42,
        // the request is complete at 146 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        seen << Seen{head, buffer.mid(end + 4, length)};
        const QByteArray path = head.split(' ').value(1);
        // This ends the life of the entry that buffer refers to, so the head and body have to be
        // copied out before it.
        m_buffers.remove(socket);
        if (!replies.contains(path))
            return;
        socket->write(replies.value(path));
        // Qt sends the bytes still waiting before it closes. The close is also what ends a
        // scripted reply that announces no length.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Bytes received so far on each connection whose request is not complete yet.
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

std::optional<QString> availability(OpenAICompatibleProvider& provider)
{
    // The wait comes before result(), which would block this thread on an unfinished future and
    // keep the server from answering.
    QFuture<std::optional<QString>> answer = provider.unavailableReason();
    EXPECT_TRUE(waitUntil([&] { return answer.isFinished(); }, 10000));
    return answer.result();
}

QString respond(OpenAICompatibleProvider& provider, const QString& text = QStringLiteral("Hallo Welt"))
{
    QFuture<QString> answer = provider.respond(QStringLiteral("Translate the user's text into English."), text);
    EXPECT_TRUE(waitUntil([&] { return answer.isFinished(); }, 10000));
    // result() throws the error stored in the future. Turning it into text with the prefix "error:
    // " lets one table compare successes and failures alike.
    try {
        return answer.result();
    } catch (const Error& e) {
        return QStringLiteral("error: ") + e.errorDescription();
    }
}

// The one sentence expected for a refused connection, an unusable status, a malformed reply and a
// name that does not resolve.
const QString notAnswering = QStringLiteral("The local AI model isn't answering.");

} // namespace

TEST(OpenAICompatibleProviderTest, AddressesThatAreNotUsable)
{
    const struct {
        const char* address;
        const char* reason;
    } cases[] = {
        {"", "No local AI model is set up."},
        {"   ", "No local AI model is set up."},
        {"https://127.0.0.1:8080", "The AI address must be an http:// address on this computer."},
        {"127.0.0.1:8080", "The AI address must be an http:// address on this computer."},
        {"http://192.0.2.10:8080", "The AI address must be on this computer."},
        {"http://[2001:db8::1]:8080/v1", "The AI address must be on this computer."},
        {"http://[::ffff:192.0.2.10]:8080", "The AI address must be on this computer."},
    };
    // Both calls must give the same reason, so a request to an unusable address fails with the
    // sentence that the availability check shows. The last row is an IPv4 address wrapped in IPv6
    // form, which must not pass as local.
    for (const auto& c : cases) {
        OpenAICompatibleProvider provider({QString::fromUtf8(c.address), {}});
        EXPECT_EQ(availability(provider), QString::fromUtf8(c.reason)) << c.address;
        EXPECT_EQ(respond(provider), QStringLiteral("error: ") + QString::fromUtf8(c.reason)) << c.address;
    }
}

TEST(LoopbackHttpTest, OnlyNumericLoopbackAddressesAreLoopback)
{
    // The whole 127 range counts, also when wrapped in IPv6 form. Only a bare numeric address
    // qualifies: a name, a port or brackets make it false, even for "localhost", which has to be
    // resolved first.
    const struct {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},          {"127.255.3.4", true},  {"::1", true},        {"::ffff:127.0.0.9", true},
        {"128.0.0.1", false},         {"10.1.2.3", false},    {"0.0.0.0", false},   {"::", false},
        {"::ffff:192.0.2.10", false}, {"2001:db8::1", false}, {"localhost", false}, {"", false},
        {"127.0.0.1:80", false},      {"[::1]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoopbackHttp::isLoopback(QString::fromLatin1(c.address)), c.loopback) << c.address;
}

// The system's resolver: "localhost" is this computer.
TEST(OpenAICompatibleProviderTest, TheSystemResolvesLocalhost)
{
    FakeModelServer server;
    server.replies["/v1/models"] = FakeModelServer::models({QStringLiteral("small")});
    OpenAICompatibleProvider provider({QStringLiteral("http://localhost:%1").arg(server.port()), {}});
    EXPECT_EQ(availability(provider), std::nullopt);
    ASSERT_EQ(server.seen.size(), 1);
    // The Host header keeps the name from the address, not the number it resolved to.
    EXPECT_TRUE(server.seen[0].head.contains(QStringLiteral("\r\nHost: localhost:%1").arg(server.port()).toLatin1()));
}

TEST(OpenAICompatibleProviderTest, ANameMustResolveToLoopbackOnly)
{
    FakeModelServer server;
    server.replies["/v1/models"] = FakeModelServer::models({QStringLiteral("small")});
    OpenAICompatibleProvider provider({QStringLiteral("http://models.test:%1").arg(server.port()), {}});
    QStringList answer{QStringLiteral("127.0.0.1"), QStringLiteral("10.1.2.3")};
    // The resolver holds answer by reference, so assigning to it later changes what the next
    // lookup returns. It calls done before it returns, which the provider has to cope with.
    provider.setResolver([&answer](const QString&, QObject*, std::function<void(QStringList)> done) { done(answer); });
    EXPECT_EQ(availability(provider), QStringLiteral("The AI address must be on this computer."));
    EXPECT_TRUE(server.seen.isEmpty());

    // ::1 first (nothing listens there), then 127.0.0.1: the next loopback address is tried.
    answer = {QStringLiteral("::1"), QStringLiteral("127.0.0.1")};
    EXPECT_EQ(availability(provider), std::nullopt);
    ASSERT_EQ(server.seen.size(), 1);
    EXPECT_TRUE(server.seen[0].head.contains(QStringLiteral("\r\nHost: models.test:%1").arg(server.port()).toLatin1()));

    answer = {};
    EXPECT_EQ(availability(provider), notAnswering);
}

TEST(OpenAICompatibleProviderTest, AvailabilityFollowsTheModelList)
{
    FakeModelServer server;
    // The address already ends in /v1/, yet the request must go to /v1/models, without a doubled
    // part or slash.
    OpenAICompatibleProvider provider({server.address() + QStringLiteral("/v1/"), {}});
    server.replies["/v1/models"] = FakeModelServer::models({});
    EXPECT_EQ(availability(provider), QStringLiteral("No local AI model is set up."));
    server.replies["/v1/models"] = FakeModelServer::models({QStringLiteral("qwen2.5:0.5b"), QStringLiteral("other")});
    EXPECT_EQ(availability(provider), std::nullopt);
    EXPECT_TRUE(server.seen.last().head.startsWith("GET /v1/models HTTP/1.1\r\n"));
    server.replies["/v1/models"] = FakeModelServer::json(500, {});
    EXPECT_EQ(availability(provider), notAnswering);
    server.replies["/v1/models"] = "not http at all\r\n\r\n";
    EXPECT_EQ(availability(provider), notAnswering);

    // A server without the list is enough when the model is named.
    OpenAICompatibleProvider named({server.address(), QStringLiteral("llama")});
    server.replies["/v1/models"] = FakeModelServer::json(404, {});
    EXPECT_EQ(availability(named), std::nullopt);

    // Nothing listens on the port.
    const QString closedAddress = server.address();
    server.replies.clear();
    {
        // Listening briefly and closing again yields a port number that was free a moment ago, so
        // a connection to it should be refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 unused = probe.serverPort();
        probe.close();
        OpenAICompatibleProvider nobody({QStringLiteral("http://127.0.0.1:%1").arg(unused), {}});
        EXPECT_EQ(availability(nobody), notAnswering);
    }
}

TEST(OpenAICompatibleProviderTest, AChatRequestWithTheListedModelAndNoOptions)
{
    FakeModelServer server;
    server.replies["/v1/models"] = FakeModelServer::models({QStringLiteral("first-model"), QStringLiteral("second")});
    server.replies["/v1/chat/completions"] = FakeModelServer::answer(QStringLiteral(" Hello world\n"));
    OpenAICompatibleProvider provider({server.address(), {}});
    // The blank and the line feed around the text come back untouched; the provider does not trim
    // the answer.
    EXPECT_EQ(respond(provider), QStringLiteral(" Hello world\n"));

    // Without a configured model the provider first asks for the list and then chats, so the chat
    // request is the second one seen.
    ASSERT_EQ(server.seen.size(), 2);
    const FakeModelServer::Seen& chat = server.seen[1];
    EXPECT_TRUE(chat.head.startsWith("POST /v1/chat/completions HTTP/1.1\r\n"));
    EXPECT_TRUE(chat.head.contains("\r\nContent-Type: application/json"));
    const QJsonObject body = QJsonDocument::fromJson(chat.body).object();
    // QJsonObject returns its keys sorted, hence the alphabetical order. Comparing the full list
    // makes an added field fail the test.
    EXPECT_EQ(body.keys(), (QStringList{"messages", "model", "stream"})); // no sampling option, no token limit
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("first-model"));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), QStringLiteral("system"));
    EXPECT_EQ(messages[0].toObject().value("content").toString(),
              QStringLiteral("Translate the user's text into English."));
    EXPECT_EQ(messages[1].toObject().value("content").toString(), QStringLiteral("Hallo Welt"));

    // The named model is used without asking for the list; a chunked reply reads the same.
    OpenAICompatibleProvider named({server.address(), QStringLiteral("llama-3.2")});
    // The JSON is compact and contains no line feed, so the last piece after the split is the body
    // without its headers.
    const QByteArray json = FakeModelServer::answer(QStringLiteral("Hi")).split('\n').last();
    // The 61 bytes of JSON go out as two chunks, of size a (10) and 33 (51) in hexadecimal. The
    // second size carries an extension that the reader has to ignore.
    server.replies["/v1/chat/completions"] =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(10, 16) + "\r\n" + json.left(10)
        + "\r\n" + QByteArray::number(json.size() - 10, 16) + ";x=y\r\n" + json.mid(10) + "\r\n0\r\n\r\n";
    EXPECT_EQ(respond(named), QStringLiteral("Hi"));
    EXPECT_EQ(QJsonDocument::fromJson(server.seen.last().body).object().value("model").toString(),
              QStringLiteral("llama-3.2"));
    // The first provider sent a list request and a chat, the named one just a chat.
    EXPECT_EQ(server.seen.size(), 3);
}

TEST(OpenAICompatibleProviderTest, ErrorsOfTheServer)
{
    FakeModelServer server;
    OpenAICompatibleProvider provider({server.address(), QStringLiteral("m")});
    // The code is a plain number here, so the type or the message has to identify the error as a
    // text that is too long.
    const QJsonObject tooLong{
        {QStringLiteral("error"),
         QJsonObject{{QStringLiteral("code"), 400},
                     {QStringLiteral("type"), QStringLiteral("exceed_context_size_error")},
                     {QStringLiteral("message"), QStringLiteral("the request exceeds the available context size")}}}};
    const struct {
        QByteArray reply;
        QString expected;
    } cases[] = {
        {FakeModelServer::json(400, tooLong), QStringLiteral("error: That text is too long for the on-device model.")},
        {FakeModelServer::json(400,
                               {{QStringLiteral("error"),
                                 QJsonObject{{QStringLiteral("code"), QStringLiteral("context_length_exceeded")}}}}),
         QStringLiteral("error: That text is too long for the on-device model.")},
        {FakeModelServer::json(500, {{QStringLiteral("error"), QStringLiteral("model crashed")}}),
         QStringLiteral("error: ") + notAnswering},
        {FakeModelServer::json(200, {{QStringLiteral("choices"), QJsonArray{}}}),
         QStringLiteral("error: ") + notAnswering},
        // Redirects are not followed, even to this computer.
        {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n",
         QStringLiteral("error: ") + notAnswering},
        // A reply over 1 MB, announced or not.
        {"HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n{", QStringLiteral("error: ") + notAnswering},
        {"HTTP/1.1 200 OK\r\n\r\n" + QByteArray(1100000, ' '), QStringLiteral("error: ") + notAnswering},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"choices\":", QStringLiteral("error: ") + notAnswering},
    };
    for (const auto& c : cases) {
        server.replies["/v1/chat/completions"] = c.reply;
        const qsizetype before = server.seen.size();
        EXPECT_EQ(respond(provider), c.expected) << c.reply.left(60).constData();
        // Exactly one more request per call shows that a failed reply does not lead to another
        // try.
        EXPECT_EQ(server.seen.size(), before + 1);
    }
}

TEST(OpenAICompatibleProviderTest, NoProxyIsUsed)
{
    FakeModelServer server;
    server.replies["/v1/chat/completions"] = FakeModelServer::answer(QStringLiteral("direct"));
    // A request sent through this proxy would not reach the fake server, so the scripted answer
    // can arrive only over a direct connection.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
    OpenAICompatibleProvider provider({server.address(), QStringLiteral("m")});
    const QString answer = respond(provider);
    // The proxy setting holds for the whole process, so it is put back before the comparison, and
    // later tests run without it whatever the result.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    EXPECT_EQ(answer, QStringLiteral("direct"));
}

TEST(OpenAICompatibleProviderTest, AbandonedAndSilentRequestsCloseTheirConnection)
{
    FakeModelServer server; // scripts no chat reply: the server stays silent
    OpenAICompatibleProvider provider({server.address(), QStringLiteral("m")});
    QFuture<QString> abandoned = provider.respond(QStringLiteral("i"), QStringLiteral("t"));
    // Cancelling only after the server has the full request makes sure that an open connection is
    // being abandoned, not a call that has yet to connect.
    ASSERT_TRUE(waitUntil([&] { return server.seen.size() == 1; }));
    abandoned.cancel();
    EXPECT_TRUE(waitUntil([&] { return server.closed == 1; }));

    // Its own limit (never past the 90 s the application waits) fails as a time-out, which the
    // application shows with its own sentence.
    EXPECT_LE(provider.requestTimeoutMs, LanguageModelProvider::kLongestRequestMs);
    // The limit is shortened on the same provider, so the next request takes up the new value and
    // the test need not wait long.
    provider.requestTimeoutMs = 100;
    QFuture<QString> silent = provider.respond(QStringLiteral("i"), QStringLiteral("t"));
    ASSERT_TRUE(waitUntil([&] { return silent.isFinished(); }, 10000));
    EXPECT_THROW(silent.result(), LanguageModelProvider::TimedOut);
    EXPECT_TRUE(waitUntil([&] { return server.closed == 2; }));
}

namespace {

// Where the handler below stores messages, or null when no test is collecting. A Qt message
// handler is a plain function and cannot capture a local list, so the list is reached through this
// pointer.
QStringList* g_aiLog = nullptr;

void noteAIServerMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // The category can be null, so it is checked before the comparison. Messages of other
    // categories are dropped, which keeps them out of the count.
    if (g_aiLog && context.category && QLatin1String(context.category) == QLatin1String("larkspan.platform.ai"))
        g_aiLog->append(message);
}

} // namespace

// Availability is probed every few seconds: a server that stays away is logged once, not on every
// probe.
TEST(OpenAICompatibleProviderTest, AServerThatStaysAwayIsLoggedOnce)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    OpenAICompatibleProvider nobody({QStringLiteral("http://127.0.0.1:%1").arg(port), {}});
    QStringList log;
    // The list has to be in place before the handler is installed and the first probe runs, since
    // the single message is expected from that probe.
    g_aiLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(noteAIServerMessage);
    for (int probeCount = 0; probeCount < 3; ++probeCount)
        EXPECT_EQ(availability(nobody), notAnswering);
    const qsizetype whileAway = log.size();
    // The handler is removed before the pointer is cleared, and both happen before log goes out of
    // scope, so no later message can be written to a list that is gone.
    qInstallMessageHandler(previous);
    g_aiLog = nullptr;
    EXPECT_EQ(whileAway, 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.value(0).contains(QLatin1String("no answer"))) << log.join(u'\n').toStdString();
}
