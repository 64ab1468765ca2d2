#pragma once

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

class QThreadPool;

namespace larkspan {

class EventLog;

class LocalAPIHandler;

// The application's end of the local connector: listens on "api.sock", takes one request line from
// each connection of this user, works out which program is calling, hands the request to the
// handler on the main thread and writes its reply back off the main thread.
class LocalAPIServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr double kReadTimeout = 10.0;
    static constexpr qsizetype kMaxRequestBytes = 1000000;
    static constexpr double kWriteTimeout = 10.0;

    // Who is at the other end of a connection.
    struct Caller {
        std::optional<QString> program; // the peer's executable
        std::optional<QString> origin;  // the program the user would name (see origin())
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

    // Both called on a serving thread; the defaults read the kernel's peer credentials and /proc.
    void setPeerUser(PeerUser peerUser);
    void setIdentify(Identify identify);
    void setReadTimeout(double seconds) { m_readTimeout = seconds; }

    // Starts listening at `path` (its folder is made private first); failures go to the event log.
    void start(const QString& path);
    // Stops listening and removes the socket file. Requests being served still get their replies.
    void stop(const QString& path);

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
    void acceptLoop(quint64 generation, int listenFD, int wakeFD);
    void serve(int fd);
    void acceptFailed(quint64 generation, int error);
    void closeListener();

    void record(const QString& event);

    LocalAPIHandler& m_handler;
    EventLog* m_log;
    int m_listenFD = -1;
    int m_wakeFD = -1;
    bool m_running = false;
    quint64 m_generation = 0;
    QString m_path;
    std::thread m_acceptThread;
    std::unique_ptr<QThreadPool> m_readers;
    std::unique_ptr<QThreadPool> m_writers;
    // Read by the serving threads; replaced only by tests.
    mutable std::mutex m_hooksMutex;
    std::shared_ptr<const PeerUser> m_peerUser;
    std::shared_ptr<const Identify> m_identify;
    std::atomic<double> m_readTimeout{kReadTimeout};
};

} // namespace larkspan
