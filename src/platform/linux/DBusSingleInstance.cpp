#include "platform/linux/DBusSingleInstance.h"

#include "platform/linux/DBusLimits.h"
#include "platform/linux/Logging.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

namespace larkspan {

DBusApplicationAdaptor::DBusApplicationAdaptor(DBusSingleInstance* owner) : QDBusAbstractAdaptor(owner), m_owner(owner)
{ }

void DBusApplicationAdaptor::Activate(const QVariantMap&)
{
    m_owner->activate();
}

void DBusApplicationAdaptor::Open(const QStringList&, const QVariantMap&)
{
    m_owner->activate();
}

void DBusApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) { }

namespace {

// libdbus's own signal on a connection that ended.
const QString kLocalPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString kLocalInterface = QStringLiteral("org.freedesktop.DBus.Local");

} // namespace

QDBusConnection DBusSingleInstance::nameConnection()
{
    const QString name = QStringLiteral("larkspan-name");
    // The one made before (ended, if there was one) is let go: its holders keep it until they
    // move to the new one.
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

DBusSingleInstance::DBusSingleInstance(QDBusConnection bus, QString serviceName, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_serviceName(std::move(serviceName))
{
    new DBusApplicationAdaptor(this);
}

DBusSingleInstance::~DBusSingleInstance()
{
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        m_bus.unregisterService(m_serviceName);
    }
}

DBusSingleInstance::Claim DBusSingleInstance::claim()
{
    if (m_registered)
        return Claim::first;
    if (!m_bus.isConnected() || !m_bus.interface()) {
        qCWarning(lcDBus) << "no session bus: a second start cannot be told apart";
        return Claim::first;
    }
    // Once the name is this connection's, other programs send to it.
    DBusLimits::applyToName(m_bus);
    if (!m_bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors))
        qCWarning(lcDBus) << "the application object could not be registered";
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        m_bus.connect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), this,
                      SLOT(connectionLost()));
        return Claim::first;
    }
    m_bus.unregisterObject(QString::fromLatin1(objectPath));
    if (!reply.isValid()) {
        qCWarning(lcDBus) << "the application's bus name could not be asked for:" << reply.error().message();
        return Claim::first;
    }
    return ask() ? Claim::handedOver : Claim::noAnswer;
}

void DBusSingleInstance::reconnectWith(std::function<QDBusConnection()> connect)
{
    m_connect = std::move(connect);
}

void DBusSingleInstance::connectionLost()
{
    if (!m_registered)
        return;
    m_registered = false;
    if (!m_connect) {
        qCWarning(lcDBus) << "the connection of the application's name ended";
        return;
    }
    qCDebug(lcDBus) << "the connection of the application's name ended; connecting again";
    reconnect();
}

void DBusSingleInstance::reconnect()
{
    if (m_registered || !m_connect)
        return;
    QDBusConnection bus = m_connect();
    if (!bus.isConnected() || !bus.interface()) {
        m_retryMs = m_retryMs ? std::min(2 * m_retryMs, kLastRetryMs) : kFirstRetryMs;
        qCWarning(lcDBus) << "no session bus to claim the application's name on; trying again in" << m_retryMs << "ms";
        QTimer::singleShot(m_retryMs, this, &DBusSingleInstance::reconnect);
        return;
    }
    m_retryMs = 0;
    m_bus = bus;
    // The name's limits before anything can be sent to it, the objects before the name.
    DBusLimits::applyToName(m_bus);
    if (!m_bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors))
        qCWarning(lcDBus) << "the application object could not be registered";
    Q_EMIT connectionReplaced(m_bus);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        qCWarning(lcDBus) << "the application's name could not be claimed again:"
                          << (reply.isValid() ? QStringLiteral("another process owns it") : reply.error().message());
        return;
    }
    m_registered = true;
    m_bus.connect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), this, SLOT(connectionLost()));
}

bool DBusSingleInstance::ask()
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_serviceName, QString::fromLatin1(objectPath),
                                       QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    call << QVariantMap();
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, callTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

void DBusSingleInstance::activate()
{
    Q_EMIT activated();
}

} // namespace larkspan
