/*
 * Runs one HTTP request per Exchange object over non-blocking sockets and hands the outcome to a
 * future. The path goes from start() through the resolver, connectTo(), tryNextAddress(),
 * sendRequest() and flush() to readReply(), with socket notifiers and a timer driving it from the
 * event loop. Every address is checked before the first connection is tried. All outcomes meet in
 * finish(), where m_finished makes the first one win. The calling thread therefore needs a running
 * event loop until the future is finished.
 */
#include "platform/linux/LoopbackHttp.h"
#include "platform/linux/HttpReplyReader.h"

#include "base/ContinueOn.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace larkspan::LoopbackHttp {

namespace {

// A numeric IPv4 or IPv6 address with a port, as connect() takes it.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

std::optional<SocketAddress> numericAddress(const QString& text, quint16 port = 0)
{
    // Characters outside Latin-1 turn into '?', which inet_pton() refuses, so such text ends up as
    // no address. Short forms such as "127.1" are refused too.
    const QByteArray bytes = text.toLatin1();
    SocketAddress address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    if (inet_pton(AF_INET, bytes.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        // Ports travel in network byte order. Callers that only want to classify an address leave
        // the port at 0.
        v4->sin_port = htons(port);
        address.length = sizeof(sockaddr_in);
        return address;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (inet_pton(AF_INET6, bytes.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        address.length = sizeof(sockaddr_in6);
        return address;
    }
    return std::nullopt;
}

bool loopback(const SocketAddress& address)
{
    if (address.family() == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr.s_addr) >> 24) == 127;
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One request on its own connection, from resolving the host to the last byte of the reply. Lives
// until it has finished its promise, then deletes itself.
class Exchange : public QObject {
public:
    Exchange(Request request, Resolver resolver)
        : m_request(std::move(request)), m_resolver(std::move(resolver)), m_reader(maxReplyBytes)
    {
        m_promise.start();
        m_watcher.setFuture(m_promise.future());
        // Cancelling the future ends up in finish(), which closes the connection and schedules the
        // deletion.
        connect(&m_watcher, &QFutureWatcher<Reply>::canceled, this, [this] { finish(); });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this,
                [this] { fail<TimedOut>(QStringLiteral("no complete reply within %1 ms").arg(m_request.timeoutMs)); });
    }

    ~Exchange() override { closeSocket(); }

    QFuture<Reply> future() { return m_promise.future(); }

    void start()
    {
        // Started before anything else, so the limit covers the host look-up and all connection
        // attempts together, not each one separately.
        m_timer.start(m_request.timeoutMs);
        const QUrl& url = m_request.url;
        if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
            return fail<Failed>(QStringLiteral("not an http:// address"));
        // A numeric host needs no look-up, but connectTo() still applies the loopback check to it.
        if (numericAddress(url.host()))
            return connectTo({url.host()});
        // The answer may arrive after a timeout or a cancellation has deleted this object; the
        // guarded pointer turns it into a no-op then.
        QPointer<Exchange> self(this);
        m_resolver(url.host(), this, [self](QStringList addresses) {
            if (self)
                self->connectTo(addresses);
        });
    }

private:
    void connectTo(const QStringList& addresses)
    {
        // Between finish() and the actual deletion the object still exists, so a late answer can
        // get this far.
        if (m_finished)
            return;
        if (addresses.isEmpty())
            return fail<Failed>(QStringLiteral("the host has no address"));
        const quint16 port = quint16(m_request.url.port(80));
        for (const QString& text : addresses) {
            const std::optional<SocketAddress> address = numericAddress(text, port);
            if (!address || !loopback(*address))
                return fail<NotLocal>(QStringLiteral("%1 is not a loopback address").arg(text));
            m_addresses.append(*address);
        }
        tryNextAddress();
    }

    void tryNextAddress()
    {
        // Drops what is left of the previous attempt, including its notifiers and the connected
        // flag.
        closeSocket();
        if (m_next >= m_addresses.size())
            return fail<Failed>(QStringLiteral("nothing answers at the address: %1").arg(m_lastError));
        // m_next moves on before anything can fail, so each address is tried once and the
        // recursion ends at the end of the list.
        const SocketAddress& address = m_addresses[m_next++];
        m_socket = ::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_socket < 0) {
            m_lastError = systemError(errno);
            return tryNextAddress();
        }
        m_readable = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
        m_writable = new QSocketNotifier(m_socket, QSocketNotifier::Write, this);
        // Reading waits for sendRequest(). The write notifier stays on, because it reports the end
        // of the connection attempt.
        m_readable->setEnabled(false);
        connect(m_readable, &QSocketNotifier::activated, this, [this] { readReply(); });
        connect(m_writable, &QSocketNotifier::activated, this, [this] { writable(); });
        if (::connect(m_socket, address.get(), address.length) == 0) {
            m_connected = true;
            return sendRequest();
        }
        // An interrupted connect() goes on in the background just like one in progress, so both
        // wait for the socket to turn writable.
        if (errno != EINPROGRESS && errno != EINTR) {
            m_lastError = systemError(errno);
            return tryNextAddress(); // refused on this address: the next one may listen
        }
        // Connecting: the socket turns writable when it is done, either way.
    }

    void writable()
    {
        if (m_finished)
            return;
        // The first writable signal only says that the attempt is over; SO_ERROR tells whether it
        // worked, with 0 meaning connected.
        if (!m_connected) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            if (error != 0) {
                m_lastError = systemError(error);
                return tryNextAddress();
            }
            m_connected = true;
            return sendRequest();
        }
        flush();
    }

    void sendRequest()
    {
        const QUrl& url = m_request.url;
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        QByteArray head = m_request.method + ' ' + target + " HTTP/1.1\r\n";
        // User name and password are stripped from the authority, while an explicit port stays in
        // the Host header.
        head += "Host: " + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
        // Asking the server to close afterwards gives a reply without a length its end, and each
        // Exchange uses its connection just once.
        head += "Accept: application/json\r\nConnection: close\r\n";
        // A POST without a body still announces a length of 0, so the server does not wait for
        // one.
        if (!m_request.body.isEmpty() || m_request.method == "POST") {
            head += "Content-Type: application/json\r\n";
            head += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
        }
        head += "\r\n";
        m_output = head + m_request.body;
        // Enabled before the request is fully written, since a server may answer early, for
        // example to refuse a large body.
        m_readable->setEnabled(true);
        flush();
    }

    // Writes what the socket takes now; the rest when it is writable again.
    void flush()
    {
        // send() may take only part of the data; m_written remembers the position across calls.
        // MSG_NOSIGNAL turns a closed peer into an error code instead of a SIGPIPE that would end
        // the process.
        while (m_written < m_output.size()) {
            const ssize_t sent =
                ::send(m_socket, m_output.constData() + m_written, size_t(m_output.size() - m_written), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    m_writable->setEnabled(true);
                    return;
                }
                // The server closed early; what it answered, if anything, is still to be read.
                m_output.clear();
                m_written = 0;
                break;
            }
            m_written += sent;
        }
        // An idle socket is writable nearly all the time, so a notifier left on would keep waking
        // the event loop for nothing.
        m_writable->setEnabled(false);
    }

    void readReply()
    {
        char buffer[64 * 1024];
        // Reads until the socket has nothing more to give. Settling sets m_finished, which ends
        // the loop before the closed socket is read again.
        while (!m_finished) {
            const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (got > 0) {
                if (m_reader.feed(QByteArrayView(buffer, qsizetype(got))) != HttpReplyReader::State::reading)
                    settle();
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // A reset is handled like a close: the reader then decides whether the bytes received
            // so far make a complete reply.
            if (got < 0 && errno != ECONNRESET)
                return fail<Failed>(systemError(errno));
            // The end of the reply: the server closed the connection (or reset it after answering).
            m_reader.finish();
            return settle();
        }
    }

    void settle()
    {
        if (m_finished)
            return;
        // Too large, malformed and cut-short replies all arrive here as the reader's failed state.
        // An HTTP error status such as 500 is still a result.
        if (m_reader.state() == HttpReplyReader::State::failed)
            return fail<Failed>(m_reader.problem());
        m_promise.addResult(Reply{m_reader.status(), m_reader.body()});
        finish();
    }

    template <typename E> void fail(const QString& why)
    {
        if (m_finished)
            return;
        // The exception has to be stored before finish() finishes the promise, as nothing can be
        // added to it afterwards.
        m_promise.setException(std::make_exception_ptr(E(why)));
        finish();
    }

    void finish()
    {
        if (m_finished)
            return;
        // Set first, so that anything triggered by the steps below finds the exchange already
        // over.
        m_finished = true;
        m_timer.stop();
        closeSocket();
        m_promise.finish();
        // finish() often runs inside a signal of the timer, the watcher or a notifier, all tied to
        // this object, so deleting it directly would pull them away under their own call.
        deleteLater();
    }

    void closeSocket()
    {
        // Called from a notifier's own signal too: the notifiers go once it returns.
        for (QSocketNotifier* notifier : {m_readable, m_writable}) {
            if (notifier) {
                // Switched off before the descriptor is closed; the system may give the same
                // number to another file, which the notifier would then watch.
                notifier->setEnabled(false);
                notifier->disconnect(this);
                notifier->deleteLater();
            }
        }
        m_readable = m_writable = nullptr;
        if (m_socket >= 0)
            ::close(m_socket);
        // The reset values let tryNextAddress() start afresh and make a second call, such as the
        // destructor's, harmless.
        m_socket = -1;
        m_connected = false;
        m_output.clear();
        m_written = 0;
    }

    Request m_request;
    Resolver m_resolver;
    HttpReplyReader m_reader;
    QPromise<Reply> m_promise;
    QFutureWatcher<Reply> m_watcher;
    QTimer m_timer;
    // Holds only addresses that passed the loopback check; m_next is the index of the one to try
    // next.
    QList<SocketAddress> m_addresses;
    qsizetype m_next = 0;
    int m_socket = -1;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    bool m_connected = false;
    QByteArray m_output;
    qsizetype m_written = 0;
    QString m_lastError;
    bool m_finished = false;
};

// getaddrinfo blocks: the look-ups run on threads of their own, never the caller's.
QThreadPool& lookupPool()
{
    // Separate from the global pool, so slow name servers do not occupy threads that other work
    // relies on.
    static QThreadPool pool;
    return pool;
}

QStringList lookUp(const QString& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo() would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // International names are converted to their ASCII form first. A failed look-up gives an empty
    // list, which connectTo() reports as a host without an address.
    if (::getaddrinfo(QUrl::toAce(host).constData(), nullptr, &hints, &found) != 0)
        return {};
    QStringList addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (entry->ai_family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        else if (entry->ai_family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        if (raw && inet_ntop(entry->ai_family, raw, text, sizeof text)) {
            const QString address = QString::fromLatin1(text);
            if (!addresses.contains(address))
                addresses.append(address);
        }
    }
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace

Resolver systemResolver()
{
    return [](const QString& host, QObject* context, std::function<void(QStringList)> done) {
        // lookUp() runs on a pool thread, and its list travels back to `done` through
        // continueOn().
        continueOn(context, QtConcurrent::run(&lookupPool(), lookUp, host),
                   [done = std::move(done)](QStringList addresses) { done(std::move(addresses)); });
    };
}

bool isLoopback(const QString& address)
{
    // No look-up takes place, so even "localhost" gives false.
    const std::optional<SocketAddress> parsed = numericAddress(address);
    return parsed && loopback(*parsed);
}

QFuture<Reply> send(const Request& request, const Resolver& resolver)
{
    auto* exchange = new Exchange(request, resolver);
    // Taken before start(), which can already fail the request, for instance on a malformed URL.
    // The exchange deletes itself, so nobody keeps the pointer.
    QFuture<Reply> future = exchange->future();
    exchange->start();
    return future;
}

} // namespace larkspan::LoopbackHttp
