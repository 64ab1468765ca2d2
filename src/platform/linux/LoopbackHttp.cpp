#include "platform/linux/LoopbackHttp.h"
#include "platform/linux/HttpReplyReader.h"

#include <QFutureWatcher>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QPointer>
#include <QPromise>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace larkspan::LoopbackHttp {

namespace {

// One request on its own connection, from resolving the host to the last byte of the reply. Lives
// until it has finished its promise, then deletes itself.
class Exchange : public QObject {
public:
    Exchange(Request request, Resolver resolver)
        : m_request(std::move(request)), m_resolver(std::move(resolver)), m_reader(maxReplyBytes)
    {
        m_promise.start();
        m_watcher.setFuture(m_promise.future());
        connect(&m_watcher, &QFutureWatcher<Reply>::canceled, this, [this] { finish(); });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this,
                [this] { fail<Failed>(QStringLiteral("no complete reply within %1 ms").arg(m_request.timeoutMs)); });
    }

    QFuture<Reply> future() { return m_promise.future(); }

    void start()
    {
        m_timer.start(m_request.timeoutMs);
        const QUrl& url = m_request.url;
        if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
            return fail<Failed>(QStringLiteral("not an http:// address"));
        QHostAddress literal;
        if (literal.setAddress(url.host()))
            return connectTo({literal});
        QPointer<Exchange> self(this);
        m_resolver(url.host(), this, [self](QList<QHostAddress> addresses) {
            if (self)
                self->connectTo(addresses);
        });
    }

private:
    void connectTo(QList<QHostAddress> addresses)
    {
        if (m_finished)
            return;
        if (addresses.isEmpty())
            return fail<Failed>(QStringLiteral("the host has no address"));
        for (const QHostAddress& address : addresses)
            if (!isLoopback(address))
                return fail<NotLocal>(QStringLiteral("%1 is not a loopback address").arg(address.toString()));
        m_addresses = std::move(addresses);
        tryNextAddress();
    }

    void tryNextAddress()
    {
        if (m_next >= m_addresses.size())
            return fail<Failed>(QStringLiteral("nothing answers at the address: %1").arg(m_lastError));
        if (m_socket) {
            // Called from the failed socket's own signal: it goes once that signal returns.
            m_socket->disconnect(this);
            m_socket->deleteLater();
        }
        m_socket = new QTcpSocket(this);
        m_socket->setProxy(QNetworkProxy::NoProxy);
        connect(m_socket, &QTcpSocket::connected, this, [this] { sendRequest(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readReply(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { endOfReply(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                return endOfReply();
            m_lastError = m_socket->errorString();
            if (!m_sent)
                return tryNextAddress(); // refused on this address: the next one may listen
            fail<Failed>(m_lastError);
        });
        m_socket->connectToHost(m_addresses[m_next++], quint16(m_request.url.port(80)));
    }

    void sendRequest()
    {
        m_sent = true;
        const QUrl& url = m_request.url;
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        QByteArray head = m_request.method + ' ' + target + " HTTP/1.1\r\n";
        head += "Host: " + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
        head += "Accept: application/json\r\nConnection: close\r\n";
        if (!m_request.body.isEmpty() || m_request.method == "POST") {
            head += "Content-Type: application/json\r\n";
            head += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
        }
        head += "\r\n";
        m_socket->write(head + m_request.body);
    }

    void readReply()
    {
        if (m_finished)
            return;
        const QByteArray bytes = m_socket->readAll();
        if (m_reader.feed(bytes) != HttpReplyReader::State::reading)
            settle();
    }

    void endOfReply()
    {
        if (m_finished)
            return;
        if (m_socket && m_socket->bytesAvailable() > 0)
            readReply();
        if (m_finished)
            return;
        m_reader.finish();
        settle();
    }

    void settle()
    {
        if (m_reader.state() == HttpReplyReader::State::failed)
            return fail<Failed>(m_reader.problem());
        m_promise.addResult(Reply{m_reader.status(), m_reader.body()});
        finish();
    }

    template <typename E> void fail(const QString& why)
    {
        if (m_finished)
            return;
        m_promise.setException(std::make_exception_ptr(E(why)));
        finish();
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
        m_promise.finish();
        deleteLater();
    }

    Request m_request;
    Resolver m_resolver;
    HttpReplyReader m_reader;
    QPromise<Reply> m_promise;
    QFutureWatcher<Reply> m_watcher;
    QTimer m_timer;
    QList<QHostAddress> m_addresses;
    qsizetype m_next = 0;
    QTcpSocket* m_socket = nullptr;
    QString m_lastError;
    bool m_sent = false;
    bool m_finished = false;
};

} // namespace

Resolver systemResolver()
{
    return [](const QString& host, QObject* context, std::function<void(QList<QHostAddress>)> done) {
        QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo& info) {
            done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
        });
    };
}

bool isLoopback(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).isLoopback();
    return address.isLoopback();
}

QFuture<Reply> send(const Request& request, const Resolver& resolver)
{
    auto* exchange = new Exchange(request, resolver);
    QFuture<Reply> future = exchange->future();
    exchange->start();
    return future;
}

} // namespace larkspan::LoopbackHttp
