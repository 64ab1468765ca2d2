#include "connector/LocalAPIServer.h"

#include "api/ReplyLimit.h"
#include "api/UnixSocket.h"
#include "connector/LocalAPIHandler.h"
#include "support/EventLog.h"
#include "support/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace larkspan {

namespace {

// One accepted connection; the descriptor closes when the last holder lets go.
struct Connection {
    explicit Connection(int fd) : fd(fd) { }
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int fd;
};

// Programs that start or host everything in a session and so never stand for a tool: the service
// and session managers, login and remote-shell daemons, display servers, the message bus and the
// desktop shells and window managers that launch applications.
const QSet<QString>& managerNames()
{
    static const QSet<QString> names{
        QStringLiteral("systemd"),
        QStringLiteral("init"),
        QStringLiteral("runit"),
        QStringLiteral("openrc-init"),
        QStringLiteral("s6-svscan"),
        QStringLiteral("tini"),
        QStringLiteral("dumb-init"),
        QStringLiteral("sshd"),
        QStringLiteral("login"),
        QStringLiteral("agetty"),
        QStringLiteral("getty"),
        QStringLiteral("mingetty"),
        QStringLiteral("su"),
        QStringLiteral("sudo"),
        QStringLiteral("doas"),
        QStringLiteral("gdm"),
        QStringLiteral("gdm3"),
        QStringLiteral("gdm-session-worker"),
        QStringLiteral("gdm-x-session"),
        QStringLiteral("gdm-wayland-session"),
        QStringLiteral("lightdm"),
        QStringLiteral("sddm"),
        QStringLiteral("sddm-helper"),
        QStringLiteral("xdm"),
        QStringLiteral("lxdm"),
        QStringLiteral("lxdm-session"),
        QStringLiteral("greetd"),
        QStringLiteral("slim"),
        QStringLiteral("ly"),
        QStringLiteral("xinit"),
        QStringLiteral("startx"),
        QStringLiteral("Xorg"),
        QStringLiteral("Xwayland"),
        QStringLiteral("Xvfb"),
        QStringLiteral("Xsession"),
        QStringLiteral("dbus-daemon"),
        QStringLiteral("dbus-broker"),
        QStringLiteral("dbus-broker-launch"),
        QStringLiteral("dbus-run-session"),
        QStringLiteral("dbus-launch"),
        QStringLiteral("gnome-session"),
        QStringLiteral("gnome-session-binary"),
        QStringLiteral("gnome-shell"),
        QStringLiteral("ksmserver"),
        QStringLiteral("plasmashell"),
        QStringLiteral("startplasma-x11"),
        QStringLiteral("startplasma-wayland"),
        QStringLiteral("plasma_session"),
        QStringLiteral("kwin_x11"),
        QStringLiteral("kwin_wayland"),
        QStringLiteral("xfce4-session"),
        QStringLiteral("xfce4-panel"),
        QStringLiteral("xfdesktop"),
        QStringLiteral("xfwm4"),
        QStringLiteral("mate-session"),
        QStringLiteral("mate-panel"),
        QStringLiteral("marco"),
        QStringLiteral("cinnamon-session"),
        QStringLiteral("cinnamon-session-binary"),
        QStringLiteral("cinnamon"),
        QStringLiteral("muffin"),
        QStringLiteral("lxsession"),
        QStringLiteral("lxqt-session"),
        QStringLiteral("lxpanel"),
        QStringLiteral("budgie-wm"),
        QStringLiteral("budgie-panel"),
        QStringLiteral("openbox"),
        QStringLiteral("openbox-session"),
        QStringLiteral("i3"),
        QStringLiteral("sway"),
        QStringLiteral("mutter"),
        QStringLiteral("x-session-manager"),
        QStringLiteral("x-window-manager"),
    };
    return names;
}

bool isManager(const LocalAPIServer::Link& link)
{
    if (link.pid == 1)
        return true;
    QString name = QFileInfo(link.path).fileName();
    if (name.endsWith(QLatin1String(" (deleted)")))
        name.chop(10);
    return managerNames().contains(name);
}

bool transientAcceptError(int error)
{
    switch (error) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
    }
}

bool resourceAcceptError(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

QString ownExecutable()
{
    static const QString path = UnixSocket::processPath(::getpid()).value_or(QString());
    return path;
}

} // namespace

LocalAPIServer::LocalAPIServer(LocalAPIHandler& handler, EventLog* log, QObject* parent)
    : QObject(parent), m_handler(handler), m_log(log), m_readers(std::make_unique<QThreadPool>()),
      m_writers(std::make_unique<QThreadPool>()),
      m_peerUser(std::make_shared<const PeerUser>([](int fd) { return UnixSocket::peerUserID(fd); })),
      m_identify(std::make_shared<const Identify>([](int fd) { return identifyPeer(fd); }))
{
    m_readers->setMaxThreadCount(16);
    m_writers->setMaxThreadCount(4);
}

LocalAPIServer::~LocalAPIServer()
{
    // The socket file stays: the next start replaces a stale one.
    closeListener();
    m_readers->waitForDone();
    m_writers->waitForDone();
}

void LocalAPIServer::setPeerUser(PeerUser peerUser)
{
    std::lock_guard locked(m_hooksMutex);
    m_peerUser = std::make_shared<const PeerUser>(std::move(peerUser));
}

void LocalAPIServer::setIdentify(Identify identify)
{
    std::lock_guard locked(m_hooksMutex);
    m_identify = std::make_shared<const Identify>(std::move(identify));
}

void LocalAPIServer::start(const QString& path)
{
    if (m_running)
        return;
    const QString folder = QFileInfo(path).path();
    if (UnixSocket::preparePrivateFolder(folder) == UnixSocket::FolderState::notPrivate) {
        // Someone else's folder, or one others may use: its permissions are not ours to change.
        record(QStringLiteral("the local connector stays off: the folder %1 is not private to you "
                              "(make it owner-only with chmod 700, or choose another folder)")
                   .arg(folder));
        return;
    }
    int fd = -1;
    try {
        fd = UnixSocket::listen(path);
    } catch (const SocketError& error) {
        qCWarning(lcConnector) << "listening on" << path << "failed:" << error.description();
        record(QStringLiteral("the local connector could not start listening"));
        return;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        qCWarning(lcConnector) << "eventfd failed:" << qt_error_string(errno);
        ::close(fd);
        record(QStringLiteral("the local connector could not start listening"));
        return;
    }
    m_listenFD = fd;
    m_wakeFD = wake;
    m_path = path;
    m_running = true;
    const quint64 generation = ++m_generation;
    m_acceptThread = std::thread([this, generation, fd, wake] { acceptLoop(generation, fd, wake); });
    Q_EMIT runningChanged();
}

void LocalAPIServer::stop(const QString& path)
{
    if (!m_running)
        return;
    closeListener();
    QFile::remove(path);
    Q_EMIT runningChanged();
}

void LocalAPIServer::closeListener()
{
    m_running = false;
    if (m_wakeFD >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFD, &one, sizeof one);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_listenFD >= 0)
        ::close(m_listenFD);
    if (m_wakeFD >= 0)
        ::close(m_wakeFD);
    m_listenFD = -1;
    m_wakeFD = -1;
}

void LocalAPIServer::acceptLoop(quint64 generation, int listenFD, int wakeFD)
{
    while (true) {
        pollfd fds[2] = {{listenFD, POLLIN, 0}, {wakeFD, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            QMetaObject::invokeMethod(
                this, [this, generation, error] { acceptFailed(generation, error); }, Qt::QueuedConnection);
            return;
        }
        if (fds[1].revents != 0)
            return; // stopping
        if (fds[0].revents & (POLLNVAL | POLLERR)) {
            QMetaObject::invokeMethod(
                this, [this, generation] { acceptFailed(generation, EBADF); }, Qt::QueuedConnection);
            return;
        }
        const int fd = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            m_readers->start([this, fd] { serve(fd); });
            continue;
        }
        const int error = errno;
        if (transientAcceptError(error))
            continue;
        if (resourceAcceptError(error)) {
            // Out of descriptors or memory for now: wait a little (or until stopped) and try again.
            pollfd wait{wakeFD, POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0)
                return;
            continue;
        }
        QMetaObject::invokeMethod(
            this, [this, generation, error] { acceptFailed(generation, error); }, Qt::QueuedConnection);
        return;
    }
}

void LocalAPIServer::record(const QString& event)
{
    if (m_log)
        m_log->record(event);
}

void LocalAPIServer::acceptFailed(quint64 generation, int error)
{
    if (!m_running || generation != m_generation)
        return;
    closeListener();
    QFile::remove(m_path);
    record(QStringLiteral("the local connector stopped: it could no longer accept connections (")
           + QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(")"));
    Q_EMIT runningChanged();
}

void LocalAPIServer::serve(int fd)
{
    auto connection = std::make_shared<Connection>(fd);
    std::shared_ptr<const PeerUser> peerUser;
    std::shared_ptr<const Identify> identify;
    {
        std::lock_guard locked(m_hooksMutex);
        peerUser = m_peerUser;
        identify = m_identify;
    }
    // Only this user's programs may talk to the connector.
    const std::optional<uid_t> uid = *peerUser ? (*peerUser)(fd) : std::nullopt;
    if (!uid || *uid != ::geteuid())
        return;

    auto writeReply = [](const std::shared_ptr<Connection>& c, const APIResponse& response) {
        if (auto line = ReplyLimit::bounded(response).encodedLine())
            UnixSocket::writeLine(c->fd, *line, kWriteTimeout);
    };

    const std::optional<QString> line = UnixSocket::readLine(fd, m_readTimeout, kMaxRequestBytes);
    const std::optional<APIRequest> request = line ? APIRequest::decode(*line) : std::nullopt;
    if (!request) {
        writeReply(connection, APIResponse::failure(0, QStringLiteral("bad_request"),
                                                    QStringLiteral("That wasn't a valid request.")));
        return;
    }
    const Caller caller = *identify ? (*identify)(fd) : Caller{};

    QPointer<LocalAPIServer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, connection, request = *request, caller, writeReply] {
            if (!self)
                return;
            self->m_handler.handle(request, caller.program, caller.origin,
                                   [self, connection, writeReply](APIResponse response) {
                                       if (!self)
                                           return;
                                       // Written off the main thread, with a time limit: a peer that stops reading
                                       // never holds up the application.
                                       self->m_writers->start([connection, response = std::move(response), writeReply] {
                                           writeReply(connection, response);
                                       });
                                   });
        },
        Qt::QueuedConnection);
}

std::optional<QString> LocalAPIServer::origin(const QList<Link>& chain, const QString& ownExecutable)
{
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        const Link& link = chain[i];
        if (link.path.isEmpty() || isManager(link))
            continue;
        if (!ownExecutable.isEmpty() && link.path == ownExecutable)
            continue;
        return link.path;
    }
    return std::nullopt;
}

QList<LocalAPIServer::Link> LocalAPIServer::processChain(pid_t pid)
{
    QList<Link> chain;
    pid_t current = pid;
    while (chain.size() < 32) {
        auto path = UnixSocket::processPath(current);
        if (!path)
            break;
        chain.append(Link{current, *path});
        auto parent = UnixSocket::parentProcessID(current);
        if (!parent)
            break;
        current = *parent;
    }
    return chain;
}

LocalAPIServer::Caller LocalAPIServer::identifyPeer(int fd)
{
    const auto peer = UnixSocket::peerProcess(fd);
    if (!peer)
        return {};
    Caller caller;
    caller.program = UnixSocket::processPath(peer->pid);
    const QList<Link> chain = processChain(peer->pid);
    // The process id must still name the peer after its chain was read.
    if (!UnixSocket::isSameProcess(*peer))
        return {};
    caller.origin = origin(chain, ownExecutable());
    return caller;
}

} // namespace larkspan
