/*
 * Runs UnixSocket and the APIClient built on it over real Unix sockets. Framing, timeouts and peer
 * lookups use a connected Pair inside this process, while the client tests talk to a TestServer
 * that accepts one connection on its own thread and hands it to a lambda. Errors are compared by
 * their text through raisedBy. The tests about ended or nested processes fork real children, since
 * ids, parents and start times come from the kernel.
 */
#include "api/UnixSocket.h"
#include "common/Utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string_view>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace larkspan;

namespace {

// An empty result means that nothing was thrown. Exceptions other than SocketError pass through
// and fail the test.
QString raisedBy(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const SocketError& e) {
        return e.description();
    }
    return QString();
}

// A connected pair of stream sockets, closed at the end.
struct Pair {
    // -1 marks an end that is not open, which the destructor skips.
    int a = -1, b = -1;
    Pair()
    {
        // EXPECT is used because the ASSERT macros return from the function, which they cannot do
        // in a constructor.
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        a = fds[0];
        b = fds[1];
    }
    ~Pair()
    {
        if (a >= 0)
            ::close(a);
        if (b >= 0)
            ::close(b);
    }
    // Gives the other end an end of stream while the test goes on. Resetting b keeps the
    // destructor from closing a number that may belong to another descriptor by then.
    void closeB()
    {
        ::close(b);
        b = -1;
    }
};

// Expects a single send to take everything, so it suits only data that fits the socket's buffer.
void sendAll(int fd, const QByteArray& bytes)
{
    ASSERT_EQ(::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
}

// Listens in a private folder and serves one connection on a thread with `serve`.
class TestServer {
public:
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns and is queued until accept. Variables that `serve` captures by reference
    // must be declared before the server, because the thread uses them until the destructor has
    // joined it.
    explicit TestServer(std::function<void(int)> serve)
    {
        m_path = m_dir.path() + q("/api.sock");
        m_fd = UnixSocket::listen(m_path);
        m_thread = std::thread([this, serve] {
            const int conn = ::accept(m_fd, nullptr, nullptr);
            if (conn >= 0) {
                serve(conn);
                ::close(conn);
            }
        });
    }
    // The order matters: the shutdown wakes an accept that no client ever reached, the join waits
    // for the thread, and only then is the descriptor closed, so the thread never sees a reused
    // number. The shutdown does not touch an accepted connection, so `serve` has to return by
    // itself or the join hangs.
    ~TestServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_fd = -1;
    std::thread m_thread;
};

} // namespace

TEST(UnixSocketTest, SocketPathLengthLimit)
{
    QTemporaryDir dir;
    const QString prefix = dir.path() + q("/");
    // The limit counts UTF-8 bytes, so the filler depends on the folder's name: a prefix of 20
    // bytes gets 83 letters to reach 103.
    const QString exact = prefix + QString(UnixSocket::kMaxPathBytes - prefix.toUtf8().size(), QLatin1Char('s'));
    ASSERT_EQ(exact.toUtf8().size(), 103);
    const int fd = UnixSocket::listen(exact);
    EXPECT_GE(fd, 0);
    const int client = UnixSocket::connect(exact);
    EXPECT_GE(client, 0);
    ::close(client);
    ::close(fd);

    // One byte more, 104 in all, is refused by listen and connect alike, and the client passes
    // that error on unchanged.
    const QString tooLong = exact + q("s");
    EXPECT_EQ(raisedBy([&] { UnixSocket::listen(tooLong); }), q("Socket path is too long"));
    EXPECT_EQ(raisedBy([&] { UnixSocket::connect(tooLong); }), q("Socket path is too long"));
    EXPECT_FALSE(QFileInfo::exists(tooLong));
    EXPECT_EQ(raisedBy([&] { APIClient(tooLong).call(APIRequest(1, q("status"))); }), q("Socket path is too long"));
}

TEST(UnixSocketTest, ListenReplacesAStaleFileAndIsOwnerOnly)
{
    QTemporaryDir dir;
    const QString path = dir.path() + q("/api.sock");
    // An ordinary file stands where the socket belongs; listen has to replace it instead of
    // failing on the taken name.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();
    const int fd = UnixSocket::listen(path);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask strips the file type from st_mode; 0600 leaves reading and writing to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fd);
}

TEST(UnixSocketTest, ALiveSocketIsNeverTakenOverButAStaleOneIs)
{
    QTemporaryDir dir;
    const QString path = dir.path() + q("/api.sock");
    const int first = UnixSocket::listen(path);
    EXPECT_THROW(UnixSocket::listen(path), SocketError);
    // The first listener still gets its clients.
    const int client = UnixSocket::connect(path);
    EXPECT_GE(::accept(first, nullptr, nullptr), 0);
    ::close(client);
    // Once it is gone the file is stale and a new listener replaces it.
    ::close(first);
    // Closing a listening socket does not remove its file, so the name is still taken here
    // although nobody answers on it.
    const int second = UnixSocket::listen(path);
    EXPECT_GE(second, 0);
    ::close(second);
}

TEST(UnixSocketTest, ListenRefusesAMissingOrSharedFolder)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + q("/nowhere/api.sock");
    EXPECT_TRUE(raisedBy([&] { UnixSocket::listen(missing); }).startsWith(q("Couldn't create ") + missing));

    const QString shared = dir.path() + q("/shared");
    // The umask may remove bits from the mode given to mkdir, so the chmod after it sets exactly
    // 0755.
    ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0755), 0);
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    const QString path = shared + q("/api.sock");
    const QString error = raisedBy([&] { UnixSocket::listen(path); });
    EXPECT_TRUE(error.startsWith(q("Couldn't create ") + path)) << error.toStdString();
    EXPECT_TRUE(error.contains(q("private"))) << error.toStdString();
    // The refusal must not leave a socket file behind.
    EXPECT_FALSE(QFileInfo::exists(path));

    ::chmod(QFile::encodeName(shared).constData(), 0700);
    // The same path works once the folder is 0700, which shows that its mode alone was the reason
    // for the refusal.
    const int fd = UnixSocket::listen(path);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

// readLine takes the descriptor, a timeout in seconds and a byte limit. It returns the text
// without its line feed, or nullopt when no usable line came. Each block has its own Pair, so no
// bytes are left over from the case before.
TEST(UnixSocketTest, ReadLineFraming)
{
    {
        Pair p;
        sendAll(p.b, "first\nsecond\n");
        EXPECT_EQ(UnixSocket::readLine(p.a, 2, 1000), q("first"));
    }
    {
        Pair p;
        sendAll(p.b, "no line feed");
        p.closeB();
        // The end of the stream also ends a line, so text without a line feed still counts.
        EXPECT_EQ(UnixSocket::readLine(p.a, 2, 1000), q("no line feed"));
    }
    {
        Pair p;
        p.closeB();
        // An end of stream with no bytes before it gives no line, which differs from an empty one.
        EXPECT_EQ(UnixSocket::readLine(p.a, 2, 1000), std::nullopt);
    }
    {
        Pair p; // the limit applies only while no line feed has been seen
        // The 15 bytes are over the limit of 10, but their line feed arrives in the same send, so
        // the line is accepted whole.
        sendAll(p.b, QByteArray(15, 'x') + '\n' + QByteArray(4, 'y'));
        EXPECT_EQ(UnixSocket::readLine(p.a, 2, 10), QString(15, QLatin1Char('x')));
    }
    {
        Pair p;
        // 20 bytes without a line feed are over the limit of 10, and the part already read is not
        // returned as a line.
        sendAll(p.b, QByteArray(20, 'x'));
        EXPECT_EQ(UnixSocket::readLine(p.a, 2, 10), std::nullopt);
    }
    {
        Pair p;
        sendAll(p.b, "caf\xc3\xa9 \xe2\x9c\x93\n");
        EXPECT_EQ(UnixSocket::readLine(p.a, 2, 1000), q("café ✓"));
    }
    {
        Pair p;
        // The bytes 0xff and 0xfe never occur in UTF-8. The whole line is refused, not patched
        // with replacement characters.
        sendAll(p.b, "bad \xff\xfe\n");
        EXPECT_EQ(UnixSocket::readLine(p.a, 2, 1000), std::nullopt);
    }
    {
        Pair p; // a line that arrives in many pieces
        // Five pieces of 3 bytes and a late line feed have to be joined into one line of 15
        // characters. The writer is joined before the Pair closes the descriptor it sends on.
        std::thread writer([fd = p.b] {
            for (int i = 0; i < 5; ++i) {
                ::send(fd, "abc", 3, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::send(fd, "\n", 1, MSG_NOSIGNAL);
        });
        EXPECT_EQ(UnixSocket::readLine(p.a, 5, 1000), q("abcabcabcabcabc"));
        writer.join();
    }
}

TEST(UnixSocketTest, ReadLineTimeOuts)
{
    Pair p;
    sendAll(p.b, "ready\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(UnixSocket::readLine(p.a, 0, 1000), std::nullopt); // returns at once without reading
    EXPECT_EQ(UnixSocket::readLine(p.a, -1, 1000), std::nullopt);
    // (Bounds on times here are far above what the calls may take and far below waiting for ever, so
    // that a loaded machine running the sanitizer tree holds them.)
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(UnixSocket::readLine(p.a, 2, 1000), q("ready")); // still unread

    Pair silent;
    start = std::chrono::steady_clock::now();
    // The timeout is 200 ms; the lower bound of 150 ms leaves room for rounding in the wait.
    EXPECT_EQ(UnixSocket::readLine(silent.a, 0.2, 1000), std::nullopt);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(10));

    // A peer that trickles bytes without ever ending the line still runs into the deadline.
    Pair trickle;
    std::atomic<bool> stop{false};
    // MSG_DONTWAIT keeps the writer from blocking on a full buffer, where it would no longer see
    // `stop` and the join would hang.
    std::thread writer([&] {
        while (!stop) {
            ::send(trickle.b, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    start = std::chrono::steady_clock::now();
    // About 15 bytes arrive in 0.3 s, far below the limit of 1000000, so only the deadline can end
    // this call. It has to cover the whole line and not start again with each byte.
    EXPECT_EQ(UnixSocket::readLine(trickle.a, 0.3, 1000000), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    stop = true;
    writer.join();
}

TEST(UnixSocketTest, WriteLineToAClosedOrStuckPeer)
{
    {
        Pair p;
        EXPECT_TRUE(UnixSocket::writeLine(p.a, q("hello ✓")));
        EXPECT_EQ(UnixSocket::readLine(p.b, 2, 100), q("hello ✓"));
    }
    {
        Pair p;
        p.closeB();
        // No SIGPIPE: the test process would die if one were raised.
        EXPECT_FALSE(UnixSocket::writeLine(p.a, q("nobody listens")));
        // A line of 100000 characters must fail in the same quiet way as a short one.
        EXPECT_FALSE(UnixSocket::writeLine(p.a, QString(100000, QLatin1Char('z'))));
    }
    {
        Pair p; // a peer that never reads: the write gives up instead of blocking for ever
        const auto start = std::chrono::steady_clock::now();
        // 8 MiB are far more than the socket buffers, so the write fills them and then waits up to
        // the 0.3 s given as third argument. False can therefore mean that part of the line was
        // already sent.
        EXPECT_FALSE(UnixSocket::writeLine(p.a, QByteArray(8 * 1024 * 1024, 'x'), 0.3));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
}

TEST(UnixSocketTest, PeerAndProcessInformation)
{
    // Both ends were made by this process, so the peer is the test itself and its ids are known.
    Pair p;
    EXPECT_EQ(UnixSocket::peerProcessID(p.a), ::getpid());
    EXPECT_EQ(UnixSocket::peerUserID(p.a), ::geteuid());
    const auto peer = UnixSocket::peerProcess(p.a);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer->uid, ::geteuid());
    EXPECT_EQ(std::optional<quint64>(peer->startTime), UnixSocket::processStartTime(::getpid()));
    EXPECT_TRUE(UnixSocket::isSameProcess(*peer));
    // The same id with another start time stands for a later process that was given a reused id;
    // the id alone must not be enough.
    UnixSocket::PeerProcess other = *peer;
    other.startTime += 1;
    EXPECT_FALSE(UnixSocket::isSameProcess(other));
    EXPECT_EQ(UnixSocket::peerProcessID(-1), std::nullopt);

    const QString self = QFileInfo(q("/proc/self/exe")).canonicalFilePath();
    EXPECT_EQ(UnixSocket::processPath(::getpid()), self);
    EXPECT_EQ(UnixSocket::processPath(0), std::nullopt);
    EXPECT_EQ(UnixSocket::processPath(-5), std::nullopt);
    // parentProcessID reports only ids of 2 or more, and in a container the parent's id may be 0
    // or 1, so the comparison is made only where an answer is due.
    if (::getppid() >= 2) {
        EXPECT_EQ(UnixSocket::parentProcessID(::getpid()), ::getppid());
    }
    EXPECT_EQ(UnixSocket::parentProcessID(1), std::nullopt); // the first process has no parent id of 2 or more
    const QStringList chain = UnixSocket::processChain(::getpid());
    ASSERT_FALSE(chain.isEmpty());
    // The chain begins with the process itself and goes on to its parents.
    EXPECT_EQ(chain.first(), self);
    EXPECT_LE(chain.size(), 12);
}

TEST(UnixSocketTest, PeerOfAProcessThatHasEnded)
{
    QTemporaryDir dir;
    const QString path = dir.path() + q("/api.sock");
    const int listener = UnixSocket::listen(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // listen() has already accepted this path's length, and the zeroed address supplies the ending
    // null.
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    // The child makes only plain system calls and leaves with _exit, so it neither runs the
    // parent's destructors, which would remove the folder, nor goes on with the tests. Its connect
    // succeeds without an accept because the listener queues it.
    const pid_t connector = ::fork();
    if (connector == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::_exit(rc == 0 ? 0 : 1); // leaves with the connection still queued
    }
    ASSERT_GT(connector, 0);
    // Waiting also reaps the child. Until then it would remain as a zombie that still holds its
    // id.
    int status = 0;
    ::waitpid(connector, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const int conn = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    // The peer is gone: it is never mistaken for whatever process gets its id next.
    EXPECT_FALSE(UnixSocket::peerProcess(conn).has_value());
    ::close(conn);
    ::close(listener);
}

TEST(UnixSocketTest, ProcessChainIsCutAtTwelve)
{
    // A chain of 14 nested processes; the innermost reports its id and waits.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t top = ::fork();
    if (top == 0) {
        ::close(fds[0]);
        // Each fork leaves the parent paused while the child goes on with the loop, so 13 rounds
        // below `top` give 14 levels.
        for (int depth = 0; depth < 13; ++depth) {
            const pid_t next = ::fork();
            if (next != 0) {
                ::pause(); // this level waits until it is killed
                ::_exit(0);
            }
        }
        // Only the innermost process gets here, so its id arrives when all the levels exist.
        const pid_t me = ::getpid();
        (void)!::write(fds[1], &me, sizeof me);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    // With this process's own write end closed, the read below returns instead of blocking if all
    // the children have died.
    pid_t innermost = 0;
    ASSERT_EQ(::read(fds[0], &innermost, sizeof innermost), ssize_t(sizeof innermost));
    ::close(fds[0]);
    // From the innermost there are 14 levels, then the test process and its own parents; the cut
    // at 12 therefore falls inside the nest, where every process runs this same executable.
    const QStringList chain = UnixSocket::processChain(innermost);
    EXPECT_EQ(chain.size(), 12);
    for (const QString& path : chain)
        EXPECT_EQ(path, QFileInfo(q("/proc/self/exe")).canonicalFilePath());
    // End the whole nest: each level is killed from the innermost outwards.
    // Only a chain that really leads back to this process is ours to end.
    pid_t current = innermost;
    std::vector<pid_t> levels;
    // The levels are collected before any is killed, because the death of a parent would give its
    // child a new one and break the walk. A failed lookup yields 1 and ends the loop, and 20
    // bounds it in any case.
    while (current != ::getpid() && current > 1 && levels.size() < 20) {
        levels.push_back(current);
        current = UnixSocket::parentProcessID(current).value_or(1);
    }
    // If the walk did not end here, the only process known to be ours is the one this test forked.
    if (current != ::getpid())
        levels = {top};
    for (pid_t pid : levels)
        if (pid > 1)
            ::kill(pid, SIGKILL);
    ::waitpid(top, nullptr, 0);
}

TEST(APIClientTest, NothingListening)
{
    QTemporaryDir dir;
    EXPECT_EQ(raisedBy([&] { APIClient(dir.path() + q("/api.sock")).call(APIRequest(1, q("status"))); }),
              q("Larkspan isn't running, or its connection is turned off"));
}

TEST(APIClientTest, OneExchangeOverTheWire)
{
    // Declared before the server, whose thread writes it. That happens before the reply is sent,
    // so it is set once call() has returned.
    QString received;
    TestServer server([&](int fd) {
        received = UnixSocket::readLine(fd, 5, 1000000).value_or(q("<none>"));
        // The extra member "unknown" must not keep the client from accepting the reply.
        UnixSocket::writeLine(fd, q(R"({"id":7,"ok":true,"result":{"entries":[]},"unknown":1})"));
    });
    const APIRequest request(7, q("recent"), JSONValue::Object{{q("count"), JSONValue(5)}}, q("t/k"), q("Terminal"));
    const APIResponse reply = APIClient(server.path(), 5).call(request);
    EXPECT_EQ(received, q(R"({"id":7,"method":"recent","params":{"count":5},"token":"t\/k","client":"Terminal"})"));
    EXPECT_EQ(reply,
              APIResponse::success(7, JSONValue(JSONValue::Object{{q("entries"), JSONValue(JSONValue::Array{})}})));
}

TEST(APIClientTest, FailuresBecomeNoAnswer)
{
    // Every fake server first waits for the whole request, so the client's write always succeeds
    // and only the answer differs.
    const auto request = [](int fd) { UnixSocket::readLine(fd, 5, 100000); };
    // Each case names what the server does wrong and serves one connection that way. All of them
    // have to end in the same message.
    const std::pair<const char*, std::function<void(int)>> cases[] = {
        {"closes without reading",
         [](int fd) {
             // Waits for the request to arrive but leaves it unread, so the connection closes with
             // data pending.
             pollfd p{fd, POLLIN, 0};
             ::poll(&p, 1, 5000);
         }},
        {"reads and closes", request},
        {"not JSON",
         [&](int fd) {
             request(fd);
             UnixSocket::writeLine(fd, q("hello"));
         }},
        {"not a reply",
         [&](int fd) {
             request(fd);
             // Valid JSON with an id and a result, but without the required "ok".
             UnixSocket::writeLine(fd, q(R"({"id":1,"result":{}})"));
         }},
        {"not UTF-8",
         [&](int fd) {
             request(fd);
             ::send(fd, "{\"id\":1,\"ok\":true,\"error\":\"\xff\"}\n", 32, MSG_NOSIGNAL);
         }},
        {"too long",
         [&](int fd) {
             request(fd);
             const QByteArray chunk(64 * 1024, 'x');
             // Up to 20 chunks of 64 KiB make 1310720 bytes without a line feed. The send fails
             // once the client has given up and closed, which ends the loop early.
             for (int i = 0; i < 20; ++i) {
                 if (::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL) < 0)
                     break;
             }
         }},
        {"silent",
         [&](int fd) {
             request(fd);
             // Twice the client's timeout of 0.3 s, so the client gives up before the connection
             // closes.
             std::this_thread::sleep_for(std::chrono::milliseconds(600));
         }},
    };
    for (const auto& [name, serve] : cases) {
        // A server takes one connection only, so each case gets a new one, joined at the end of
        // the round.
        TestServer server(serve);
        const QString raised = raisedBy([&] { APIClient(server.path(), 0.3).call(APIRequest(1, q("status"))); });
        EXPECT_EQ(raised, q("No answer from Larkspan")) << name;
    }
}

TEST(APIClientTest, AServerThatNeverReads)
{
    // The request is far larger than the socket's buffer and nobody reads it: the client gives up.
    std::atomic<bool> done{false};
    TestServer server([&](int) {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    const APIRequest request(1, q("propose"),
                             JSONValue::Object{{q("text"), JSONValue(QString(4 * 1024 * 1024, QLatin1Char('x')))}});
    const auto start = std::chrono::steady_clock::now();
    // The message differs from that of a missing answer, because here the request itself was not
    // delivered.
    EXPECT_EQ(raisedBy([&] { APIClient(server.path(), 0.3).call(request); }), q("Couldn't send the request"));
    // The write waits at most 1 s; encoding 4 MB under the sanitizers on a loaded machine took 11 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // Must come before the server is destroyed: its destructor joins a thread that runs until this
    // is set.
    done = true;
}

TEST(APIClientTest, ReplyJustUnderTheLimitArrives)
{
    // 999000 letters of one byte each plus 30 bytes of envelope give an encoded line of 999030
    // bytes.
    const QString big(999000, QLatin1Char('a'));
    TestServer server([&](int fd) {
        UnixSocket::readLine(fd, 5, 100000);
        UnixSocket::writeLine(fd, *APIResponse::success(1, JSONValue(big)).encodedLine());
    });
    const APIResponse reply = APIClient(server.path(), 10).call(APIRequest(1, q("latest")));
    EXPECT_EQ(reply.result, JSONValue(big));
}

TEST(APIClientTest, RequestThatCannotBeWritten)
{
    TestServer server([](int fd) { UnixSocket::readLine(fd, 1, 100000); });
    // Half of a surrogate pair has no UTF-8 form, so the request cannot be encoded and the call
    // fails although the server is listening.
    QString lone;
    lone += QChar(0xDC00);
    EXPECT_EQ(raisedBy([&] { APIClient(server.path(), 1).call(APIRequest(1, lone)); }), q("Couldn't send the request"));
}
