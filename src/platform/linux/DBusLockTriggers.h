#pragma once

#include "platform/LockTriggers.h"

#include <QDBusConnection>
#include <QString>

namespace larkspan {

// Lock triggers from D-Bus: logind's PrepareForSleep(true) and the Lock signal of this process's
// own login session (system bus), and ActiveChanged(true) of the screen savers (session bus:
// org.freedesktop.ScreenSaver and org.gnome.ScreenSaver). A bus that is not there is skipped.
class DBusLockTriggers : public LockTriggers {
    Q_OBJECT

public:
    explicit DBusLockTriggers(QDBusConnection systemBus = QDBusConnection::systemBus(),
                              QDBusConnection sessionBus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // The session object whose Lock signal is followed (empty until logind answered).
    QString sessionPath() const { return m_sessionPath; }

private Q_SLOTS:
    void prepareForSleep(bool start);
    void screenSaverActiveChanged(bool active);
    void sessionLocked();

private:
    void followSession(const QString& path);

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_sessionPath;
};

} // namespace larkspan
