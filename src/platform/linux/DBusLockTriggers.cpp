/*
 * Turns sleep, session lock and screen saver signals from two bus connections into triggered()
 * with a reason. The constructor subscribes to sleep and the screen savers at once, but has to ask
 * logind for the session object first; followSession subscribes to its Lock signal when the answer
 * arrives. Nothing is merged, so one locking of the screen may emit several triggers.
 */
#include "platform/linux/DBusLockTriggers.h"
#include "platform/linux/Logging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace larkspan {

namespace {
const QString login1 = QStringLiteral("org.freedesktop.login1");
}

DBusLockTriggers::DBusLockTriggers(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : LockTriggers(parent), m_system(std::move(systemBus)), m_session(std::move(sessionBus))
{
    if (m_system.isConnected()) {
        m_system.connect(login1, QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
        // Only this process's own session: other users' sessions lock on the same bus.
        QDBusMessage call = QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                                           QStringLiteral("GetSessionByPID"));
        // GetSessionByPID takes an unsigned 32-bit number; a plain int would be sent with another
        // signature.
        call << quint32(::getpid());
        auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call, 5000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (!reply.isError())
                followSession(reply.value().path());
            else
                qCWarning(lcDBus) << "no login session to follow for locking:" << reply.error().message();
            w->deleteLater();
        });
    } else {
        qCWarning(lcDBus) << "no system bus: sleep and session locks are not followed";
    }
    if (m_session.isConnected()) {
        // The listed strings are used as interface names. Service and path stay empty, so the
        // signal is accepted from any sender and object path.
        for (const QString& service :
             {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")})
            m_session.connect(QString(), QString(), service, QStringLiteral("ActiveChanged"), this,
                              SLOT(screenSaverActiveChanged(bool)));
    } else {
        qCWarning(lcDBus) << "no session bus: the screen saver is not followed";
    }
}

void DBusLockTriggers::followSession(const QString& path)
{
    // The stored path keeps the same session from being subscribed to twice.
    if (path.isEmpty() || path == m_sessionPath)
        return;
    m_sessionPath = path;
    m_system.connect(login1, path, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), this,
                     SLOT(sessionLocked()));
}

void DBusLockTriggers::prepareForSleep(bool start)
{
    // logind sends false on waking up, which is no reason to lock.
    if (start)
        Q_EMIT triggered(Reason::sleep);
}

void DBusLockTriggers::screenSaverActiveChanged(bool active)
{
    if (active)
        Q_EMIT triggered(Reason::screenSaver);
}

void DBusLockTriggers::sessionLocked()
{
    Q_EMIT triggered(Reason::sessionLock);
}

} // namespace larkspan
