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
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace larkspan {

namespace {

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

// A reply as the line written to its caller; empty when it cannot be encoded.
QByteArray encoded(const APIResponse& response)
{
    if (auto line = ReplyLimit::bounded(response).encodedLine())
        return *line + '\n';
    return {};
}

} // namespace

int LocalAPIServer::connectionBound()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMaxConnections;
    const long long spare = (long long)limit.rlim_cur - kReservedDescriptors;
    return int(std::clamp<long long>(spare, 1, kMaxConnections));
}

// The serving thread: one poll over the listening socket, every open connection and a wake-up
// descriptor. The main thread talks to it through commands under a lock; it talks to the main
// thread through queued calls on the server.
class LocalAPIServer::Loop {
public:
    using Clock = std::chrono::steady_clock;

    // When a connection passed each stage, for the connector's debug lines (where a request's
    // time goes).
    struct Stages {
        Clock::time_point accepted;
        Clock::time_point identified;
        Clock::time_point read;     // the request line was whole and handed over
        Clock::time_point taken;    // the main thread took it
        Clock::time_point answered; // the handler answered
        Clock::time_point sent;     // the main thread wrote what it could of the reply
    };

    explicit Loop(LocalAPIServer* server) : m_server(server)
    {
        m_wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_reserveFD = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    ~Loop()
    {
        if (m_wakeFD >= 0)
            ::close(m_wakeFD);
        if (m_reserveFD >= 0)
            ::close(m_reserveFD);
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool usable() const { return m_wakeFD >= 0; }

    void startThread()
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    bool threadStarted() const { return m_thread.joinable(); }

    // Before the thread starts, on the thread that made the loop: takes the listening socket handed
    // over and the connections already waiting on it, and hands over every request that has
    // arrived whole. A socket that listened while the program started holds the clients that
    // waited for it; their requests are then queued before anything the caller queues after this,
    // rather than whenever the new thread gets to them.
    void serveWaiting()
    {
        Q_ASSERT(!m_thread.joinable());
        if (!takeCommands() || m_listenFD < 0)
            return;
        acceptAll(POLLIN);
        // On the main thread already: the handler gets these requests at once, so that they are
        // answered within the start rather than after the rest of it.
        m_handOverNow = true;
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            const auto next = std::next(it); // reading may close the connection
            if (it->second.state == State::reading)
                readSome(it);
            it = next;
        }
        m_handOverNow = false;
    }

    // Main thread: hands over a listening socket; the loop owns it from now on.
    void listen(int fd, quint64 generation)
    {
        std::lock_guard locked(m_mutex);
        m_commands.push_back(Command{Command::listen, fd, generation, 0, {}, 0, {}});
        wake();
    }
    // Main thread: closes the listening socket and returns once it is closed.
    void unlisten()
    {
        std::unique_lock locked(m_mutex);
        const quint64 ticket = ++m_unlistenAsked;
        m_commands.push_back(Command{Command::unlisten, -1, 0, ticket, {}, 0, {}});
        wake();
        m_done.wait(locked, [&] { return m_unlistenDone >= ticket; });
    }
    // Main thread: the reply line of connection `id`, of which the main thread wrote the first
    // `sent` bytes itself (-1: writing failed, the connection goes), with when the main thread took
    // the request, when the handler answered and when the main thread had written. The rest, if
    // any, is written here; gone connections are passed over.
    void replied(quint64 id, QByteArray line, qsizetype sent, const Stages& main)
    {
        std::lock_guard locked(m_mutex);
        m_commands.push_back(Command{Command::reply, -1, 0, id, std::move(line), sent, main});
        wake();
    }
    // Main thread: writes what can be written at once, closes everything and ends the thread.
    void quit()
    {
        {
            std::lock_guard locked(m_mutex);
            m_commands.push_back(Command{Command::quit, -1, 0, 0, {}, 0, {}});
            wake();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct Command {
        enum Kind { listen, unlisten, reply, quit } kind;
        int fd;
        quint64 generation;
        quint64 id; // the connection (reply) or the unlisten ticket
        QByteArray line;
        qsizetype sent; // reply: bytes of the line the main thread wrote
        Stages main;    // reply: the main thread's stages
    };
    enum class State { reading, waiting, writing };
    struct Connection {
        int fd = -1;
        State state = State::reading;
        QByteArray in;
        QByteArray out;
        qsizetype sent = 0;
        Clock::time_point deadline;
        QString origin; // the calling program's key, for the per-origin bound
        Stages stages;
        qsizetype sentByMain = 0;
    };

    void wake()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFD, &one, sizeof one);
    }

    static Clock::time_point after(double seconds)
    {
        return Clock::now()
               + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(seconds, 1e7)));
    }

    static QByteArray busyLine(qint64 id)
    {
        return encoded(APIResponse::failure(id, QStringLiteral("busy"),
                                            QStringLiteral("Larkspan is busy. Try again in a moment.")));
    }

    // One try, never waiting: for connections that are being turned away.
    static void sendNow(int fd, const QByteArray& bytes)
    {
        [[maybe_unused]] const ssize_t n =
            ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<quint64> ids;
        while (true) {
            if (!takeCommands())
                break;
            fds.clear();
            ids.clear();
            fds.push_back({m_wakeFD, POLLIN, 0});
            if (m_listenFD >= 0)
                fds.push_back({m_listenFD, POLLIN, 0});
            Clock::time_point next = Clock::time_point::max();
            for (auto& [id, c] : m_connections) {
                short events = 0;
                if (c.state == State::reading)
                    events = POLLIN;
                else if (c.state == State::writing)
                    events = POLLOUT;
                fds.push_back({c.fd, events, 0});
                ids.push_back(id);
                if (c.state != State::waiting)
                    next = std::min(next, c.deadline);
            }
            int timeout = -1;
            if (next != Clock::time_point::max()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
                timeout = int(std::clamp<long long>(left, 0, 3600LL * 1000));
            }
            const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
            if (ready < 0 && errno != EINTR) {
                // Nothing sensible is left to wait on: a short pause keeps this from spinning.
                ::usleep(100 * 1000);
                continue;
            }
            if (fds[0].revents & POLLIN) {
                quint64 count;
                while (::read(m_wakeFD, &count, sizeof count) > 0) {
                }
            }
            const std::size_t first = m_listenFD >= 0 ? 2 : 1;
            for (std::size_t i = first; i < fds.size(); ++i)
                if (fds[i].revents)
                    service(ids[i - first], fds[i].revents);
            expire();
            if (m_listenFD >= 0 && fds.size() > 1 && fds[1].revents)
                acceptAll(fds[1].revents);
        }
        for (auto& [id, c] : m_connections) {
            if (c.state == State::writing)
                sendNow(c.fd, c.out.mid(c.sent));
            ::close(c.fd);
        }
        m_connections.clear();
        m_server->m_open = 0;
        closeListenFD();
    }

    // False when told to quit.
    bool takeCommands()
    {
        std::deque<Command> commands;
        {
            std::lock_guard locked(m_mutex);
            commands.swap(m_commands);
        }
        bool go = true;
        for (Command& command : commands) {
            switch (command.kind) {
            case Command::listen:
                closeListenFD();
                m_listenFD = command.fd;
                m_generation = command.generation;
                break;
            case Command::unlisten: {
                closeListenFD();
                std::lock_guard locked(m_mutex);
                m_unlistenDone = std::max(m_unlistenDone, command.id);
                m_done.notify_all();
                break;
            }
            case Command::reply: {
                auto it = m_connections.find(command.id);
                if (it == m_connections.end())
                    break;
                --m_waiting;
                Connection& c = it->second;
                c.stages.taken = command.main.taken;
                c.stages.answered = command.main.answered;
                c.stages.sent = command.main.sent;
                if (command.line.isEmpty() || command.sent < 0) {
                    // A reply that could not be encoded, or a caller gone: the connection closes.
                    c.state = State::writing;
                    drop(it);
                    break;
                }
                c.out = std::move(command.line);
                c.state = State::writing;
                c.sent = command.sent;
                c.sentByMain = command.sent;
                c.deadline = after(kWriteTimeout);
                writeSome(it);
                break;
            }
            case Command::quit: go = false; break;
            }
        }
        return go;
    }

    void closeListenFD()
    {
        if (m_listenFD >= 0)
            ::close(m_listenFD);
        m_listenFD = -1;
    }

    using Iterator = std::map<quint64, Connection>::iterator;

    void drop(Iterator it)
    {
        if (it->second.state == State::waiting)
            --m_waiting;
        ::close(it->second.fd);
        auto origin = m_perOrigin.find(it->second.origin);
        if (origin != m_perOrigin.end() && --origin->second <= 0)
            m_perOrigin.erase(origin);
        m_connections.erase(it);
        m_server->m_open = int(m_connections.size());
    }

    void service(quint64 id, short revents)
    {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        Connection& c = it->second;
        switch (c.state) {
        case State::reading: readSome(it); break;
        case State::writing:
            if (revents & (POLLERR | POLLHUP | POLLNVAL))
                drop(it);
            else
                writeSome(it);
            break;
        case State::waiting:
            if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // The caller gave up: whatever it waits for (a question on screen, above all)
                // is abandoned with it.
                LocalAPIServer* server = m_server;
                QMetaObject::invokeMethod(
                    server, [server, id] { server->abandoned(id); }, Qt::QueuedConnection);
                drop(it);
            }
            break;
        }
    }

    void readSome(Iterator it)
    {
        Connection& c = it->second;
        char buffer[16384];
        while (true) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return;
                drop(it);
                return;
            }
            if (n == 0) {
                // The end of what the caller sends: what came is the line.
                finishLine(it, c.in.isEmpty() ? std::nullopt : std::optional<qsizetype>(c.in.size()));
                return;
            }
            const qsizetype before = c.in.size();
            c.in.append(buffer, n);
            const qsizetype newline = c.in.indexOf('\n', before);
            if (newline >= 0) {
                finishLine(it, newline);
                return;
            }
            if (c.in.size() > kMaxRequestBytes) {
                finishLine(it, std::nullopt);
                return;
            }
        }
    }

    // The request line ends at `end` (none: no usable line).
    void finishLine(Iterator it, std::optional<qsizetype> end)
    {
        Connection& c = it->second;
        std::optional<APIRequest> request;
        if (end)
            if (auto text = UnixSocket::utf8Text(c.in.constData(), *end))
                request = APIRequest::decode(*text);
        c.in = QByteArray();
        if (!request) {
            respond(it, encoded(APIResponse::failure(0, QStringLiteral("bad_request"),
                                                     QStringLiteral("That wasn't a valid request."))));
            return;
        }
        if (m_waiting >= kMaxWaiting) {
            respond(it, busyLine(request->id));
            return;
        }
        c.state = State::waiting;
        c.stages.read = Clock::now();
        ++m_waiting;
        LocalAPIServer* server = m_server;
        const quint64 id = it->first;
        // The main thread writes the reply itself, on a descriptor of its own (this one may be
        // closed here meanwhile, when the caller goes), and leaves only what does not fit at once
        // to this thread: a reply waits for no second hand-over.
        auto channel = std::make_shared<ReplyChannel>(::fcntl(c.fd, F_DUPFD_CLOEXEC, 0));
        if (m_handOverNow) {
            server->dispatch(id, *request, m_callers.take(id), std::move(channel));
            return;
        }
        QMetaObject::invokeMethod(
            server,
            [server, id, request = *request, caller = m_callers.take(id), channel = std::move(channel)] {
                server->dispatch(id, request, caller, channel);
            },
            Qt::QueuedConnection);
    }

    void respond(Iterator it, QByteArray bytes)
    {
        Connection& c = it->second;
        if (c.state == State::waiting)
            --m_waiting;
        c.state = State::writing;
        c.out = std::move(bytes);
        c.sent = 0;
        c.deadline = after(kWriteTimeout);
        writeSome(it);
    }

    void writeSome(Iterator it)
    {
        Connection& c = it->second;
        while (c.sent < c.out.size()) {
            const ssize_t n =
                ::send(c.fd, c.out.constData() + c.sent, size_t(c.out.size() - c.sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return; // the rest when the peer reads
                drop(it);
                return;
            }
            c.sent += n;
            c.deadline = after(kWriteTimeout); // the peer is reading
        }
        if (lcConnector().isDebugEnabled())
            traceStages(it->first, c);
        drop(it);
    }

    // One debug line per answered request: microseconds from the accept to each stage.
    static void traceStages(quint64 id, const Connection& c)
    {
        const Stages& s = c.stages;
        const auto since = [&](Clock::time_point t) {
            return t == Clock::time_point{}
                       ? qint64(-1)
                       : qint64(std::chrono::duration_cast<std::chrono::microseconds>(t - s.accepted).count());
        };
        qCDebug(lcConnector).nospace() << "request " << id << " (us after accept): identified " << since(s.identified)
                                       << ", read " << since(s.read) << ", taken " << since(s.taken) << ", answered "
                                       << since(s.answered) << ", sent " << since(s.sent) << ", done "
                                       << since(Clock::now()) << " (" << c.out.size() << " bytes, "
                                       << (c.out.size() - c.sentByMain) << " written by the serving thread)";
    }

    // Connections whose time ran out: a request that did not come in time is refused, a reply
    // nobody reads is given up.
    void expire()
    {
        const auto now = Clock::now();
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            auto current = it++;
            Connection& c = current->second;
            if (c.state == State::waiting || c.deadline > now)
                continue;
            if (c.state == State::reading)
                finishLine(current, std::nullopt);
            else
                drop(current);
        }
    }

    void acceptAll(short revents)
    {
        if (revents & (POLLNVAL | POLLERR | POLLHUP)) {
            // A listening socket that was shut down or broke takes no more connections.
            fail(revents & POLLNVAL ? EBADF : EINVAL);
            return;
        }
        // A bounded batch per turn, so that open connections are served between batches.
        for (int i = 0; i < 64 && m_listenFD >= 0; ++i) {
            const int fd = ::accept4(m_listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                const int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK)
                    return;
                if (transientAcceptError(error))
                    continue;
                if (resourceAcceptError(error)) {
                    turnAwayWithReserve();
                    return;
                }
                fail(error);
                return;
            }
            admit(fd);
        }
    }

    // Out of descriptors: the one kept in reserve makes room to take the waiting connection and
    // tell it to come back, so that it does not wait in the backlog for nothing.
    void turnAwayWithReserve()
    {
        if (m_reserveFD < 0) {
            m_reserveFD = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            return;
        }
        ::close(m_reserveFD);
        m_reserveFD = -1;
        const int fd = ::accept4(m_listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            sendNow(fd, busyLine(0));
            ::close(fd);
        }
        m_reserveFD = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    void fail(int error)
    {
        closeListenFD();
        LocalAPIServer* server = m_server;
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            server, [server, generation, error] { server->acceptFailed(generation, error); }, Qt::QueuedConnection);
    }

    // The oldest connection (of `origin`, when given) that has sent nothing; end() when none.
    Iterator oldestSilent(const std::optional<QString>& origin)
    {
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            Connection& c = it->second;
            if (c.state != State::reading || !c.in.isEmpty() || (origin && c.origin != *origin))
                continue;
            char byte;
            if (::recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
                continue; // its request is arriving: not the one to close
            return it;
        }
        return m_connections.end();
    }

    // Makes room under `limit` connections (of `origin`, when given); false when none can go.
    bool makeRoom(qsizetype count, int limit, const std::optional<QString>& origin)
    {
        if (count < limit)
            return true;
        auto victim = oldestSilent(origin);
        if (victim == m_connections.end())
            return false;
        sendNow(victim->second.fd, busyLine(0));
        drop(victim);
        return true;
    }

    void admit(int fd)
    {
        const Clock::time_point accepted = Clock::now();
        std::shared_ptr<const PeerUser> peerUser;
        std::shared_ptr<const Identify> identify;
        {
            std::lock_guard locked(m_server->m_hooksMutex);
            peerUser = m_server->m_peerUser;
            identify = m_server->m_identify;
        }
        // Only this user's programs may talk to the connector.
        const std::optional<uid_t> uid = *peerUser ? (*peerUser)(fd) : std::nullopt;
        if (!uid || *uid != ::geteuid()) {
            ::close(fd);
            return;
        }
        const Caller caller = *identify ? (*identify)(fd) : Caller{};
        const QString origin = caller.origin.value_or(caller.program.value_or(QString()));
        const auto counted = m_perOrigin.find(origin);
        const qsizetype fromOrigin = counted == m_perOrigin.end() ? 0 : counted->second;
        const bool room = makeRoom(fromOrigin, kMaxPerOrigin, origin)
                          && makeRoom(qsizetype(m_connections.size()), m_bound, std::nullopt);
        if (!room) {
            sendNow(fd, busyLine(0));
            ::close(fd);
            return;
        }
        const quint64 id = ++m_lastID;
        Connection c;
        c.fd = fd;
        c.origin = origin;
        c.deadline = after(m_server->m_readTimeout.load());
        c.stages.accepted = accepted;
        c.stages.identified = Clock::now();
        m_connections.emplace(id, std::move(c));
        ++m_perOrigin[origin];
        m_callers.insert(id, caller);
        m_server->m_open = int(m_connections.size());
    }

    LocalAPIServer* m_server;
    std::thread m_thread;
    int m_wakeFD = -1;
    int m_reserveFD = -1;
    int m_listenFD = -1;
    quint64 m_generation = 0;
    const int m_bound = connectionBound();

    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Command> m_commands;
    quint64 m_unlistenAsked = 0;
    quint64 m_unlistenDone = 0;

    std::map<quint64, Connection> m_connections; // by age: ids only grow
    QHash<quint64, Caller> m_callers;            // until the request is handed over
    std::map<QString, qsizetype> m_perOrigin;
    quint64 m_lastID = 0;
    int m_waiting = 0;
    bool m_handOverNow = false; // serveWaiting(): requests go to the handler at once
};

LocalAPIServer::ReplyChannel::~ReplyChannel()
{
    if (fd >= 0)
        ::close(fd);
}

qsizetype LocalAPIServer::ReplyChannel::sendNow(const QByteArray& line)
{
    if (fd < 0)
        return 0;
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break; // the rest when the caller reads, by the serving thread
        if (n <= 0) {
            sent = -1;
            break;
        }
        sent += n;
    }
    ::close(fd);
    fd = -1;
    return sent;
}

LocalAPIServer::LocalAPIServer(LocalAPIHandler& handler, EventLog* log, QObject* parent)
    : QObject(parent), m_handler(handler), m_log(log),
      m_peerUser(std::make_shared<const PeerUser>([](int fd) { return UnixSocket::peerUserID(fd); })),
      m_identify(std::make_shared<const Identify>([](int fd) { return identifyPeer(fd); }))
{ }

LocalAPIServer::~LocalAPIServer()
{
    // The socket file stays: the next start replaces a stale one.
    if (m_loop)
        m_loop->quit();
    m_loop.reset();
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

void LocalAPIServer::start(const QString& path, int listening)
{
    const auto dropListening = [&listening] {
        if (listening >= 0)
            ::close(listening);
        listening = -1;
    };
    if (m_running) {
        dropListening();
        return;
    }
    const QString folder = QFileInfo(path).path();
    if (UnixSocket::preparePrivateFolder(folder) == UnixSocket::FolderState::notPrivate) {
        dropListening();
        // Someone else's folder, or one others may use: its permissions are not ours to change.
        record(QStringLiteral("the local connector stays off: the folder %1 is not private to you "
                              "(make it owner-only with chmod 700, or choose another folder)")
                   .arg(folder));
        return;
    }
    if (!m_loop) {
        auto loop = std::make_shared<Loop>(this);
        if (!loop->usable()) {
            dropListening();
            qCWarning(lcConnector) << "eventfd failed:" << qt_error_string(errno);
            record(QStringLiteral("the local connector could not start listening"));
            return;
        }
        m_loop = std::move(loop);
    }
    int fd = listening;
    try {
        if (fd < 0)
            fd = UnixSocket::listen(path);
    } catch (const SocketError& error) {
        m_loop->startThread();
        qCWarning(lcConnector) << "listening on" << path << "failed:" << error.description();
        record(QStringLiteral("the local connector could not start listening"));
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_listenFD = fd;
    m_path = path;
    m_running = true;
    m_loop->listen(fd, ++m_generation);
    // A socket that listened before (while the history loaded) may hold clients waiting for their
    // answer: their requests are taken here, so that they come first once the event loop runs.
    if (!m_loop->threadStarted() && listening >= 0)
        m_loop->serveWaiting();
    m_loop->startThread();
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
    if (m_loop)
        m_loop->unlisten();
    m_listenFD = -1;
}

void LocalAPIServer::dispatch(quint64 connection, const APIRequest& request, const Caller& caller,
                              const std::shared_ptr<ReplyChannel>& channel)
{
    Loop::Stages stages;
    stages.taken = Loop::Clock::now();
    std::weak_ptr<Loop> loop = m_loop;
    auto state = std::make_shared<bool>(false); // answered
    m_waiting.insert(connection, 0);
    QPointer<LocalAPIServer> self(this);
    const LocalAPIHandler::Ticket ticket =
        m_handler.handle(request, caller.originProcess ? caller.originProcess : caller.program, caller.origin,
                         [self, loop, connection, state, stages, channel](APIResponse response) mutable {
                             *state = true;
                             if (self)
                                 self->m_waiting.remove(connection);
                             stages.answered = Loop::Clock::now();
                             auto l = loop.lock();
                             if (!l)
                                 return;
                             QByteArray line = encoded(response);
                             const qsizetype sent = line.isEmpty() ? 0 : channel->sendNow(line);
                             stages.sent = Loop::Clock::now();
                             l->replied(connection, std::move(line), sent, stages);
                         });
    if (!*state)
        m_waiting.insert(connection, ticket);
}

void LocalAPIServer::abandoned(quint64 connection)
{
    const auto it = m_waiting.constFind(connection);
    if (it == m_waiting.cend())
        return;
    const LocalAPIHandler::Ticket ticket = *it;
    m_handler.abandon(ticket);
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
    caller.origin = origin(chain, UnixSocket::ownProcessPath());
    // An origin run from memory or from a deleted file is shown by its process's name instead.
    if (caller.origin && UnixSocket::isFilelessPath(*caller.origin))
        for (const Link& link : chain)
            if (link.path == *caller.origin) {
                caller.originProcess = UnixSocket::processName(link.pid);
                break;
            }
    return caller;
}

} // namespace larkspan
