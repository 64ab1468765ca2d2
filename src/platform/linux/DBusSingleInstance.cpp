#include "platform/linux/DBusSingleInstance.h"

#include "platform/linux/DBusLimits.h"
#include "platform/linux/Logging.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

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

QDBusConnection DBusSingleInstance::nameConnection()
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("larkspan-name"));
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
    DBusLimits::apply(m_bus);
    if (!m_bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors))
        qCWarning(lcDBus) << "the application object could not be registered";
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        return Claim::first;
    }
    m_bus.unregisterObject(QString::fromLatin1(objectPath));
    if (!reply.isValid()) {
        qCWarning(lcDBus) << "the application's bus name could not be asked for:" << reply.error().message();
        return Claim::first;
    }
    return ask() ? Claim::handedOver : Claim::noAnswer;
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
