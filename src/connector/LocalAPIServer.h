#pragma once

#include "api/Wire.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>

namespace larkspan {

class EventLog;

class LocalAPIHandler;

// The application's end of the local connector: listens on "api.sock", takes one request line from
// each connection of this user, works out which program is calling, hands the request to the
// handler on the main thread and writes its reply back.
//
// Every connection is served by one poll loop on a thread of its own, so a connection that sends
// nothing, or never reads its reply, costs a descriptor and a little memory and holds up nobody.
// Their number is bounded (in all and per calling program): a new connection over the bound
// closes the oldest one that has sent nothing yet, and when there is none it is told that
// Larkspan is busy. Descriptors are kept in reserve so that the rest of the program (the
// history's saves above all) never runs out of them because of the connector.
class LocalAPIServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr double kReadTimeout = 10.0;
    static constexpr qsizetype kMaxRequestBytes = 1000000;
    static constexpr double kWriteTimeout = 10.0;
    // Connections open at once, in all and per calling program.
    static constexpr int kMaxConnections = 64;
    static constexpr int kMaxPerOrigin = 32;
    // Requests handed to the main thread and not answered yet; more are told to try again.
    static constexpr int kMaxWaiting = 32;
    // Descriptors the connector leaves to the rest of the program, below the process's limit.
    static constexpr int kReservedDescriptors = 256;

    // Who is at the other end of a connection.
    struct Caller {
        std::optional<QString> program; // the peer's executable
        std::optional<QString> origin;  // the program the user would name (see origin())
        // For an origin that is no file (UnixSocket::isFilelessPath), its process's command name.
        std::optional<QString> originProcess;
    };
    // The peer's user id; none when it cannot be had (such a peer is dropped).
    using PeerUser = std::function<std::optional<uid_t>(int fd)>;
    using Identify = std::function<Caller(int fd)>;

    // One process of a chain: its id and executable path.
    struct Link {
        pid_t pid = 0;
        QString path;
    };

    // Failures to listen are recorded in `log` (none: not recorded).
    explicit LocalAPIServer(LocalAPIHandler& handler, EventLog* log = nullptr, QObject* parent = nullptr);
    ~LocalAPIServer() override;

    LocalAPIHandler& handler() const { return m_handler; }
    int listenFD() const { return m_listenFD; }
    bool running() const { return m_running; }

    // Both called on the serving thread; the defaults read the kernel's peer credentials and /proc.
    void setPeerUser(PeerUser peerUser);
    void setIdentify(Identify identify);
    void setReadTimeout(double seconds) { m_readTimeout = seconds; }

    // Starts listening at `path` (its folder is made private first); failures go to the event log.
    // `listening`, when given, is a socket already listening at `path` (UnixSocket::listen()),
    // taken over instead of a new one: clients that connected to it before are served now. It is
    // closed when the server does not start.
    void start(const QString& path, int listening = -1);
    // Stops listening and removes the socket file. Requests being served still get their replies.
    void stop(const QString& path);

    // Connections open now (for tests and diagnostics; read from any thread).
    int openConnections() const { return m_open.load(); }
    // The most connections this process can afford: kMaxConnections, or fewer when the
    // process's descriptor limit leaves less than kReservedDescriptors beside them.
    static int connectionBound();

    // The origin rule: walking from the outermost ancestor inward, the first process that is not
    // the service or session manager, a login or remote-shell daemon, the desktop's own shell or
    // this application itself. None when the chain holds nothing else.
    static std::optional<QString> origin(const QList<Link>& chain, const QString& ownExecutable);
    // The processes from `pid` outward, nearest first (as far as their executables can be read).
    static QList<Link> processChain(pid_t pid);
    // The real identification over SO_PEERCRED and /proc.
    static Caller identifyPeer(int fd);

Q_SIGNALS:
    void runningChanged();

private:
    class Loop;
    // A connection's own descriptor for its reply (a duplicate of the serving thread's), closed
    // with it.
    struct ReplyChannel {
        explicit ReplyChannel(int descriptor) : fd(descriptor) { }
        ~ReplyChannel();
        ReplyChannel(const ReplyChannel&) = delete;
        ReplyChannel& operator=(const ReplyChannel&) = delete;
        // Writes what fits of `line` without waiting and closes the descriptor: the bytes written,
        // or -1 when the caller has gone.
        qsizetype sendNow(const QByteArray& line);
        int fd = -1;
    };

    // Main thread: a request read from connection `connection` goes to the handler, which answers
    // through `channel`.
    void dispatch(quint64 connection, const APIRequest& request, const Caller& caller,
                  const std::shared_ptr<ReplyChannel>& channel);
    // Main thread: the caller of `connection` has gone before its reply.
    void abandoned(quint64 connection);
    void acceptFailed(quint64 generation, int error);
    void closeListener();
    void record(const QString& event);

    LocalAPIHandler& m_handler;
    EventLog* m_log;
    int m_listenFD = -1;
    bool m_running = false;
    quint64 m_generation = 0;
    QString m_path;
    std::shared_ptr<Loop> m_loop;
    // Read by the serving thread; replaced only by tests.
    mutable std::mutex m_hooksMutex;
    std::shared_ptr<const PeerUser> m_peerUser;
    std::shared_ptr<const Identify> m_identify;
    std::atomic<double> m_readTimeout{kReadTimeout};
    std::atomic<int> m_open{0};
    // Connections whose request the handler has, with the handler's ticket for it.
    QHash<quint64, quint64> m_waiting;
};

} // namespace larkspan
