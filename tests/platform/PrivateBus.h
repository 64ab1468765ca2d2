#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include <memory>

namespace larkspan::test {

// A session bus of the test's own: dbus-daemon started with the desktop's session configuration
// (the same message limits as the user's bus), ended with the object. Unit tests reach the bus
// code through it without the desktop session's bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A new connection of this process to the bus, under a name of its own.
    QDBusConnection connect(const QString& name) const;

private:
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    mutable QStringList m_names;
};

} // namespace larkspan::test
