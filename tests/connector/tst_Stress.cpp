// The connector under hostile load: hundreds of idle connections, clients that never read their
// replies and oversized lines, while a normal client is still answered and the main thread stays
// free. Nothing here is timed beyond generous limits that only prove "not stuck".
#include "ConnectorFixture.h"

#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

int connectRaw(const QString& path)
{
    try {
        return UnixSocket::connect(path);
    } catch (const SocketError&) {
        return -1;
    }
}

} // namespace

TEST_F(ConnectorTest, IdleFloodNeverStopsANormalClient)
{
    add("still here", 5);
    const QString token = registerTool();

    // Hundreds of connections that send nothing.
    QList<int> idle;
    for (int i = 0; i < 500; ++i) {
        const int fd = connectRaw(socketPath);
        if (fd >= 0)
            idle << fd;
    }
    EXPECT_GE(idle.size(), 400);

    // A client that asks for a large reply and never reads it, and one that sends a line far over
    // the limit.
    for (int i = 0; i < 40; ++i)
        add(QString(3000, QChar(u'é')) + QString::number(i), 100 + i);
    const int silent = connectRaw(socketPath);
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(
        UnixSocket::writeLine(silent, *APIRequest(3, "recent", Object{{"count", JSONValue(50)}}, token).encodedLine()));
    auto oversized = QtConcurrent::run([path = socketPath] {
        const int fd = connectRaw(path);
        if (fd < 0)
            return QString();
        const QByteArray chunk(64 * 1024, 'a');
        for (int i = 0; i < 20; ++i)
            if (::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL) <= 0)
                break;
        const QString reply = UnixSocket::readLine(fd, 20, 100000).value_or(QString());
        ::close(fd);
        return reply;
    });

    // The main thread keeps its pace: a timer keeps firing while all of this goes on.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
    ticker.start(10);

    // The normal client is answered (a generous bound: far below the 10 s an idle connection may
    // hold, so none of them stands in its way).
    const APIResponse answered = wait(send(APIRequest(8, "latest", Object{}, token)));
    EXPECT_TRUE(answered.ok) << answered.error.value_or(QString()).toStdString();
    EXPECT_EQ(answered.id, 8);
    EXPECT_EQ(texts(answered), QStringList{"still here"});
    ASSERT_TRUE(waitUntil([&] { return oversized.isFinished(); }, 25000));
    EXPECT_TRUE(oversized.result().contains("bad_request")) << oversized.result().toStdString();
    // (The answers may come before the first tick is due: what matters is that it does come.)
    EXPECT_TRUE(waitUntil([&] { return ticks > 0; }));

    // What stays open is bounded, whatever the flood.
    EXPECT_LE(server->openConnections(), LocalAPIServer::connectionBound());

    // The history still takes new entries while the flood holds.
    add("copied during the flood", 0);
    EXPECT_EQ(texts(call("latest", {}, token)), QStringList{"copied during the flood"});

    for (int fd : idle)
        ::close(fd);
    ::close(silent);
}

TEST_F(ConnectorTest, OldestSilentConnectionMakesRoomOrTheNewcomerHearsBusy)
{
    const QString token = registerTool();
    // Fill every place with connections that send nothing: the next one closes the oldest.
    const int bound = std::min(LocalAPIServer::connectionBound(), LocalAPIServer::kMaxPerOrigin);
    QList<int> idle;
    for (int i = 0; i < bound; ++i)
        idle << connectRaw(socketPath);
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == bound; }));
    EXPECT_TRUE(call("status", {}, token).ok);
    // The oldest was closed (after being told the connector is busy); the newest are still open.
    const std::optional<QString> told = UnixSocket::readLine(idle.first(), 5, 10000);
    ASSERT_TRUE(told);
    EXPECT_EQ(*told, R"({"id":0,"ok":false,"error":"Larkspan is busy. Try again in a moment.","code":"busy"})");
    for (int fd : idle)
        ::close(fd);
}
