/*
 * Keeps one flag in step with a property on the bus and emits activeChanged when it flips. The
 * constructor subscribes to changes and asks for the current value without blocking; both ways end
 * in set(). Until an answer comes, or without a bus, the flag is false.
 */
#include "platform/linux/DBusScreenReaderStatus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace larkspan {

namespace {
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kInterface = QStringLiteral("org.a11y.Status");
const QString kProperty = QStringLiteral("ScreenReaderEnabled");
constexpr int kTimeoutMs = 2000;
} // namespace

DBusScreenReaderStatus::DBusScreenReaderStatus(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(std::move(service))
{
    if (!m_bus.isConnected())
        return;
    // Subscribed before the value is asked for, so a change between the two is not missed.
    m_bus.connect(m_service, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QDBusMessage get = QDBusMessage::createMethodCall(
        m_service, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << kProperty;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An error or a timeout leaves the flag as it is.
        if (reply.isValid())
            set(reply.value().variant().toBool());
        call->deleteLater();
    });
}

void DBusScreenReaderStatus::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (interface == kInterface && changed.contains(kProperty))
        set(changed.value(kProperty).toBool());
}

void DBusScreenReaderStatus::set(bool active)
{
    // Since the flag starts as false, a first answer of false emits nothing.
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged(active);
}

} // namespace larkspan
