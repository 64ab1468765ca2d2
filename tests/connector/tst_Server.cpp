// The socket server: callers, hostile clients, starting and stopping, and the real larkspan-cli.
#include "ConnectorFixture.h"

#include "support/EventLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

using Link = LocalAPIServer::Link;

const QByteArray kBadRequest = R"({"id":0,"ok":false,"error":"That wasn't a valid request.","code":"bad_request"})";

// Sends raw bytes on a new connection and reads one reply line (empty when none comes).
QFuture<QByteArray> exchange(const QString& path, QByteArray bytes, bool readReply = true)
{
    return QtConcurrent::run([path, bytes, readReply] {
        int fd = -1;
        try {
            fd = UnixSocket::connect(path);
        } catch (const SocketError&) {
            return QByteArray("<no connection>");
        }
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        QByteArray reply;
        if (readReply)
            reply = UnixSocket::readLine(fd, 15, 2000000).value_or(QString()).toUtf8();
        ::close(fd);
        return reply;
    });
}

QByteArray waitFor(QFuture<QByteArray> f)
{
    EXPECT_TRUE(waitUntil([&] { return f.isFinished(); }, 25000));
    return f.isFinished() ? f.result() : QByteArray();
}

struct CliResult {
    int status = -1;
    QString out, err;
};

// Runs the real larkspan-cli without blocking the event loop the server needs.
CliResult runCli(const QStringList& arguments, const QString& apiDir, const QString& home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LARKSPAN_CLIENT");
    env.insert("LARKSPAN_API_DIR", apiDir);
    env.insert("HOME", home);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LARKSPAN_CLI_PATH), arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.closeWriteChannel();
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000);
    CliResult r;
    r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

} // namespace

TEST(OriginRuleTest, OutermostProgramBelowTheSessionNeverLarkspan)
{
    const QString own = "/usr/bin/larkspan";
    struct Case {
        const char* what;
        QList<Link> chain;
        std::optional<QString> origin;
    };
    const QList<Case> cases{
        {"an editor that starts the client through a shell",
         {{900, "/usr/bin/larkspan-cli"},
          {800, "/usr/bin/zsh"},
          {700, "/usr/share/code/code"},
          {600, "/usr/lib/systemd/systemd"}},
         QString("/usr/share/code/code")},
        {"an editor's helper inside the editor inside a terminal: the outermost program wins",
         {{900, "/usr/share/code/code-helper"},
          {800, "/usr/share/code/code"},
          {700, "/usr/libexec/gnome-terminal-server"},
          {600, "/usr/lib/systemd/systemd"},
          {1, "/sbin/init"}},
         QString("/usr/libexec/gnome-terminal-server")},
        {"a remote shell: the shell below the ssh daemons",
         {{900, "/usr/local/bin/larkspan-cli"}, {800, "/bin/zsh"}, {700, "/usr/sbin/sshd"}, {600, "/usr/sbin/sshd"}},
         QString("/bin/zsh")},
        {"a desktop shell that launched a terminal does not count",
         {{900, "/usr/bin/larkspan-cli"},
          {800, "/usr/bin/bash"},
          {700, "/usr/bin/xterm"},
          {600, "/usr/bin/gnome-shell"},
          {500, "/usr/libexec/gnome-session-binary"}},
         QString("/usr/bin/xterm")},
        {"Larkspan itself is never the origin",
         {{900, "/usr/bin/larkspan-cli"}, {800, own}, {700, "/usr/lib/systemd/systemd"}},
         QString("/usr/bin/larkspan-cli")},
        {"nothing but Larkspan and managers", {{800, own}, {700, "/usr/lib/systemd/systemd"}}, std::nullopt},
        {"an empty chain", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalAPIServer::origin(c.chain, own), c.origin) << c.what;
}

TEST(OriginRuleTest, RealProcessChain)
{
    const QList<Link> chain = LocalAPIServer::processChain(::getpid());
    ASSERT_FALSE(chain.isEmpty());
    EXPECT_EQ(chain.first().pid, ::getpid());
    EXPECT_EQ(chain.first().path, QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    EXPECT_EQ(LocalAPIServer::origin(chain, chain.first().path),
              LocalAPIServer::origin(chain.mid(1), chain.first().path));
}

TEST_F(ConnectorTest, HostileClients)
{
    EXPECT_EQ(waitFor(exchange(socketPath, "hello\n")), kBadRequest);
    EXPECT_EQ(waitFor(exchange(socketPath, R"({"id":7,"params":{}})"
                                           "\n")),
              kBadRequest);
    EXPECT_EQ(waitFor(exchange(socketPath, R"({"id":1.5,"method":"status"})"
                                           "\n")),
              kBadRequest);
    EXPECT_EQ(waitFor(exchange(socketPath, QByteArray("\xff\xfe\n", 3))), kBadRequest);
    EXPECT_EQ(waitFor(exchange(socketPath, QByteArray(1100000, 'a'))), kBadRequest);
    // Bytes after the first line feed are ignored.
    EXPECT_TRUE(waitFor(exchange(socketPath, R"({"id":3,"method":"status"})"
                                             "\nrest of the garbage"))
                    .startsWith(R"({"id":3,)"));

    // A client that sends nothing gets the refusal once the read time runs out.
    server->setReadTimeout(0.3);
    EXPECT_EQ(waitFor(exchange(socketPath, "")), kBadRequest);

    // Another user's connection is dropped without an answer and never reaches the handler.
    server->setPeerUser([](int) { return std::optional<uid_t>(::geteuid() + 1); });
    const qsizetype logged = log.entries().size();
    const APIResponse dropped = call("status", {}, QString("token"));
    EXPECT_EQ(dropped.code, "socket");
    EXPECT_EQ(log.entries().size(), logged);
    server->setPeerUser([](int) { return std::optional<uid_t>(); });
    EXPECT_EQ(call("status").code, "socket");
}

TEST_F(ConnectorTest, SlowReaderFreezesNothing)
{
    for (int i = 0; i < 50; ++i)
        add(QString(4000, QChar(0x00E9)) + QString::number(i), i); // two bytes per character: a large reply
    const QString token = registerTool();
    const QByteArray request = *APIRequest(5, "recent", Object{{"count", JSONValue(50)}}, token).encodedLine() + "\n";
    // Several clients ask for the large reply and never read it.
    QList<int> silent;
    for (int i = 0; i < 3; ++i) {
        const int fd = UnixSocket::connect(socketPath);
        ASSERT_TRUE(UnixSocket::writeLine(fd, request.chopped(1)));
        silent << fd;
    }
    // Everyone else is still answered, and the main thread stays free.
    QList<QFuture<APIResponse>> others;
    for (int i = 0; i < 8; ++i)
        others << send(APIRequest(i, "status", Object{}, token));
    for (auto& f : others)
        EXPECT_TRUE(wait(f).ok);
    for (int fd : silent)
        ::close(fd);
}

TEST_F(ConnectorTest, StartStopAndAcceptFailures)
{
    struct stat folder {
    }, socketFile{};
    ASSERT_EQ(::stat(QFile::encodeName(apiDir).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700);
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &socketFile), 0);
    EXPECT_EQ(socketFile.st_mode & 0777, 0600);

    const int fd = server->listenFD();
    server->start(socketPath);
    EXPECT_EQ(server->listenFD(), fd); // already running: nothing happens

    // A request being answered when the server stops still gets its reply.
    add("kept", 1);
    const QString token = registerTool("Editor", 2, 0, true);
    auto waiting = send(APIRequest(6, "latest", Object{}, token));
    ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
    server->stop(socketPath);
    EXPECT_FALSE(server->running());
    EXPECT_EQ(server->listenFD(), -1);
    EXPECT_FALSE(QFile::exists(socketPath));
    EXPECT_EQ(call("status").code, "socket");
    server->stop(socketPath);
    prompter.answer({1, 0, false});
    EXPECT_EQ(texts(wait(waiting)), QStringList{"kept"});

    server->start(socketPath);
    ASSERT_TRUE(server->running());
    EXPECT_TRUE(call("status", {}, token).ok);

    // A fatal accept failure stops the server and says so, instead of leaving it "running".
    ::shutdown(server->listenFD(), SHUT_RDWR);
    EXPECT_TRUE(waitUntil([&] { return !server->running(); }));
    EXPECT_EQ(server->listenFD(), -1);
    server->start(socketPath);
    EXPECT_TRUE(server->running());
    EXPECT_TRUE(call("status", {}, token).ok);

    // A folder that cannot hold the socket: the server stays stopped.
    server->stop(socketPath);
    server->start("/proc/larkspan-no-such-folder/api.sock");
    EXPECT_FALSE(server->running());
}

// A socket made to listen before the server starts (while the history loads) is taken over: a
// client that connected to it meanwhile gets no answer until then, and its answer after. A socket
// handed to a server that is running already, or that cannot start, is closed.
TEST_F(ConnectorTest, ASocketListeningBeforeTheStartIsTakenOver)
{
    server->stop(socketPath);
    const int listening = UnixSocket::listen(socketPath);
    auto early = send(APIRequest(3, "status", Object{}));
    // The client is connected (its connection waits to be accepted) and nothing can answer it.
    ASSERT_TRUE(waitUntil([&] {
        pollfd pending{listening, POLLIN, 0};
        return ::poll(&pending, 1, 0) == 1;
    }));
    EXPECT_FALSE(early.isFinished());
    EXPECT_EQ(server->openConnections(), 0);
    server->start(socketPath, listening);
    ASSERT_TRUE(server->running());
    EXPECT_EQ(server->listenFD(), listening);
    const APIResponse answer = wait(early);
    EXPECT_NE(answer.code, "socket");
    EXPECT_EQ(answer.id, 3);

    const auto closed = [](int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; };
    QTemporaryDir other;
    const QString elsewhere = other.filePath(QStringLiteral("api.sock"));
    ASSERT_TRUE(QFile::setPermissions(other.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const int second = UnixSocket::listen(elsewhere);
    server->start(elsewhere, second); // running already
    EXPECT_TRUE(closed(second));
    EXPECT_EQ(server->listenFD(), listening);

    server->stop(socketPath);
    const int third = UnixSocket::listen(elsewhere);
    ASSERT_TRUE(QFile::setPermissions(other.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadOther | QFile::ExeOther));
    server->start(elsewhere, third); // a folder others may use
    EXPECT_FALSE(server->running());
    EXPECT_TRUE(closed(third));
}

// The requests that arrived whole on such a socket before the start are queued by the start itself:
// the first turn of the event loop answers them, ahead of anything queued after the start at a
// lower priority (the tray, the hot keys), whenever the serving thread gets to run.
TEST_F(ConnectorTest, RequestsWaitingOnTheEarlySocketAreQueuedByTheStart)
{
    const QString token = registerTool();
    ASSERT_FALSE(token.isEmpty());
    // A server of its own, as at a program's start: it has never served.
    server->stop(socketPath);
    server = std::make_unique<LocalAPIServer>(*handler, &events);
    server->setIdentify([this](int) {
        QMutexLocker locked(&callerMutex);
        return caller;
    });
    const int listening = UnixSocket::listen(socketPath);
    const int client = UnixSocket::connect(socketPath);
    ASSERT_GE(client, 0);
    const std::optional<QByteArray> encoded = APIRequest(5, "status", Object{}, token).encodedLine();
    ASSERT_TRUE(encoded.has_value());
    const QByteArray line = *encoded + "\n";
    ASSERT_EQ(::write(client, line.constData(), size_t(line.size())), ssize_t(line.size()));

    server->start(socketPath, listening);
    ASSERT_TRUE(server->running());
    bool laterCallRan = false;
    bool answeredBeforeLaterCall = false;
    QMetaObject::invokeMethod(
        server.get(),
        [&] {
            laterCallRan = true;
            pollfd reply{client, POLLIN, 0};
            answeredBeforeLaterCall = ::poll(&reply, 1, 10000) == 1;
        },
        Qt::QueuedConnection);
    // One pass over what was queued up to now, without waiting for more.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(laterCallRan);
    EXPECT_TRUE(answeredBeforeLaterCall);
    QByteArray received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0 && !received.contains('\n');)
        received.append(buffer, n);
    const std::optional<APIResponse> answer = APIResponse::decode(received.left(received.indexOf('\n')));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, 5);
    EXPECT_TRUE(answer->ok);
    ::close(client);
}

// Those requests are answered by the start itself: the caller has its reply when start() returns,
// before the rest of the program's start and before the event loop runs.
TEST_F(ConnectorTest, RequestsWaitingOnTheEarlySocketAreAnsweredWithinTheStart)
{
    const QString token = registerTool();
    ASSERT_FALSE(token.isEmpty());
    server->stop(socketPath);
    server = std::make_unique<LocalAPIServer>(*handler, &events);
    server->setIdentify([this](int) {
        QMutexLocker locked(&callerMutex);
        return caller;
    });
    const int listening = UnixSocket::listen(socketPath);
    const int client = UnixSocket::connect(socketPath);
    ASSERT_GE(client, 0);
    const QByteArray line = *APIRequest(6, "status", Object{}, token).encodedLine() + "\n";
    ASSERT_EQ(::write(client, line.constData(), size_t(line.size())), ssize_t(line.size()));

    server->start(socketPath, listening);
    ASSERT_TRUE(server->running());
    pollfd reply{client, POLLIN, 0};
    EXPECT_EQ(::poll(&reply, 1, 0), 1) << "no reply when the start returned";
    ASSERT_TRUE(waitUntil([&] { return ::poll(&reply, 1, 0) == 1; }, 25000));
    QByteArray received;
    char buffer[4096];
    for (ssize_t n; !received.contains('\n') && (n = ::read(client, buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    const std::optional<APIResponse> answer = APIResponse::decode(received.left(received.indexOf('\n')));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, 6);
    EXPECT_TRUE(answer->ok);
    ::close(client);
}

// The main thread writes a reply itself: it reaches its caller while the serving thread is held
// up by another connection (here one whose caller is still being identified).
TEST_F(ConnectorTest, AReplyDoesNotWaitForTheServingThread)
{
    const QString token = registerTool();
    ASSERT_FALSE(token.isEmpty());
    std::atomic<int> identified{0};
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    server->setIdentify([&](int) {
        if (identified.fetch_add(1) == 1) {
            holding = true;
            for (int i = 0; i < 30000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QMutexLocker locked(&callerMutex);
        return caller;
    });
    const auto within = [](const std::function<bool()>& done) {
        for (int i = 0; i < 20000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    // The first caller's request is read by the serving thread (nothing of it is left in its
    // socket) before the second caller connects: the thread accepts the second caller on a later
    // pass, and its identification then holds the thread.
    const int first = UnixSocket::connect(socketPath);
    ASSERT_GE(first, 0);
    const QByteArray line = *APIRequest(7, "status", Object{}, token).encodedLine() + "\n";
    ASSERT_EQ(::write(first, line.constData(), size_t(line.size())), ssize_t(line.size()));
    ASSERT_TRUE(within([&] {
        int unread = -1;
        return identified.load() == 1 && ::ioctl(first, SIOCOUTQ, &unread) == 0 && unread == 0;
    }));
    const int second = UnixSocket::connect(socketPath);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(within([&] { return holding.load(); }));

    // The first request reaches the handler on this thread, which answers it at once.
    QCoreApplication::sendPostedEvents();
    pollfd reply{first, POLLIN, 0};
    EXPECT_EQ(::poll(&reply, 1, 0), 1) << "the reply waited for the serving thread";
    release = true;
    ASSERT_TRUE(waitUntil([&] { return ::poll(&reply, 1, 0) == 1; }, 25000));
    QByteArray received;
    char buffer[4096];
    for (ssize_t n; !received.contains('\n') && (n = ::read(first, buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    const std::optional<APIResponse> answer = APIResponse::decode(received.left(received.indexOf('\n')));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, 7);
    EXPECT_TRUE(answer->ok);
    ::close(first);
    ::close(second);
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 0; }, 25000));
    server->setIdentify([this](int) {
        QMutexLocker locked(&callerMutex);
        return caller;
    });
}

TEST_F(ConnectorTest, ExistingFoldersKeepTheirPermissions)
{
    server->stop(socketPath);
    auto modeOf = [](const QString& path) {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const QString base = temp.path() + QStringLiteral("/chosen");
    ASSERT_TRUE(QDir().mkpath(base));
    ::chmod(QFile::encodeName(base).constData(), 0755);
    struct Case {
        QString folder;
        mode_t existingMode; // 0: the folder does not exist yet
        bool runs;
    };
    const QList<Case> cases{
        {base + QStringLiteral("/shared"), 0755, false},
        {base + QStringLiteral("/group"), 0750, false},
        {base + QStringLiteral("/private"), 0700, true},
        {base + QStringLiteral("/made/for/it"), 0, true},
    };
    for (const Case& c : cases) {
        const std::string name = c.folder.toStdString();
        if (c.existingMode) {
            ASSERT_TRUE(QDir().mkdir(c.folder));
            ::chmod(QFile::encodeName(c.folder).constData(), c.existingMode);
        }
        const QString path = c.folder + QStringLiteral("/api.sock");
        server->start(path);
        EXPECT_EQ(server->running(), c.runs) << name;
        EXPECT_EQ(modeOf(c.folder), c.existingMode ? c.existingMode : 0700u) << name;
        if (!c.runs) {
            const QStringList lines = events.recent(1);
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].contains(QStringLiteral("the local connector stays off"))
                        && lines[0].contains(c.folder))
                << lines[0].toStdString();
            EXPECT_FALSE(QFile::exists(path)) << name;
        }
        server->stop(path);
    }
    // The folders made on the way are owner-only; the folder that was there is left as it was.
    EXPECT_EQ(modeOf(base + QStringLiteral("/made")), 0700u);
    EXPECT_EQ(modeOf(base + QStringLiteral("/made/for")), 0700u);
    EXPECT_EQ(modeOf(base), 0755u);
}

TEST_F(ConnectorTest, RealCommandLineClient)
{
    add("first copy", 20);
    add("second copy", 10);
    prompter.autoAnswer = Prompter::Chosen{2, 0, false};
    const CliResult first = runCli({"--client", "tester", "recent"}, apiDir, home.path());
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains("second copy"));
    EXPECT_TRUE(first.out.contains("first copy"));
    EXPECT_TRUE(QFile::exists(apiDir + "/clients/tester.token"));
    ASSERT_EQ(prompter.asked.size(), 1);

    // The saved token is used: no second question.
    const CliResult json = runCli({"--json", "--client", "tester", "search", "second"}, apiDir, home.path());
    EXPECT_EQ(json.status, 0) << json.err.toStdString();
    EXPECT_TRUE(json.out.contains("\"second copy\""));
    EXPECT_EQ(prompter.asked.size(), 1);

    const CliResult proposal = runCli({"--client", "tester", "propose", "from the cli"}, apiDir, home.path());
    EXPECT_EQ(proposal.status, 0) << proposal.err.toStdString();
    EXPECT_EQ(queue.pending().size(), 1);

    settings.setApiEnabled(false);
    const CliResult off = runCli({"--client", "tester", "latest"}, apiDir, home.path());
    EXPECT_EQ(off.status, 1);
    EXPECT_TRUE(off.err.contains("Share history with other apps"));
}

// A locked history refuses the real command-line client with the lock's sentence, and answers it
// again once unlocked.
TEST_F(ConnectorTest, LockedHistoryRefusesTheRealCommandLineClient)
{
    add("private copy", 10);
    prompter.autoAnswer = Prompter::Chosen{2, 0, false};
    const CliResult registered = runCli({"--client", "tester", "recent"}, apiDir, home.path());
    ASSERT_EQ(registered.status, 0) << registered.err.toStdString();

    settings.setRequireUnlock(true);
    settings.setLockAfterMinutes(5);
    lock->lockNow();
    for (const QStringList& command :
         {QStringList{"latest"}, QStringList{"search", "private"}, QStringList{"--json", "recent"}}) {
        const CliResult locked = runCli(QStringList{"--client", "tester"} + command, apiDir, home.path());
        EXPECT_EQ(locked.status, 1) << command.join(' ').toStdString();
        EXPECT_EQ(locked.err, "Larkspan is locked. Open it and unlock it, then try again.\n");
        EXPECT_FALSE(locked.out.contains("private copy"));
    }

    lock->setIsLocked(false);
    lock->setLastActive(clock.now());
    const CliResult open = runCli({"--client", "tester", "latest"}, apiDir, home.path());
    EXPECT_EQ(open.status, 0) << open.err.toStdString();
    EXPECT_TRUE(open.out.contains("private copy"));
}

TEST_F(ConnectorTest, RealCallerIdentification)
{
    // The client's own credentials and process chain, as the application sees them.
    QMutex seenMutex;
    std::optional<LocalAPIServer::Caller> seen;
    server->setPeerUser([](int fd) { return UnixSocket::peerUserID(fd); });
    server->setIdentify([&](int fd) {
        const LocalAPIServer::Caller c = LocalAPIServer::identifyPeer(fd);
        QMutexLocker locked(&seenMutex);
        seen = c;
        return c;
    });
    prompter.autoAnswer = Prompter::Chosen{2, 0, false};
    const CliResult run = runCli({"--client", "real", "status"}, apiDir, home.path());
    QMutexLocker locked(&seenMutex);
    ASSERT_TRUE(seen);
    ASSERT_TRUE(seen->program);
    EXPECT_TRUE(seen->program->endsWith("/larkspan-cli")) << seen->program->toStdString();
    // The client is a child of this test program, which plays Larkspan here and never counts.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const std::optional<QString> outer = LocalAPIServer::origin(LocalAPIServer::processChain(::getpid()), self);
    EXPECT_EQ(seen->origin, outer ? outer : seen->program);
    // An origin that is no file (as some launchers and sandboxes run programs) comes with its
    // process's name.
    EXPECT_EQ(seen->originProcess.has_value(), seen->origin && UnixSocket::isFilelessPath(*seen->origin));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(settings.apiGrants().size(), 1);
    EXPECT_EQ(settings.apiGrants().first().origin, seen->origin);
}
