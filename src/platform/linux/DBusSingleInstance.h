#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace larkspan {

// One running application per user session: the first start owns the application's name on the
// session bus and answers org.freedesktop.Application's Activate there; a later start finds the
// name taken, asks the running one to show its window and ends. Only processes of the same user
// reach the session bus, and the call does nothing but open the window. Main thread only.
class DBusSingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr char busName[] = "com.maplestridedigital.Larkspan";
    // The name's own object path carries the automation intents (another object), so the
    // application interface sits one level below it.
    static constexpr char objectPath[] = "/com/maplestridedigital/Larkspan/Application";
    static constexpr int callTimeoutMs = 5000;
    // The session-bus connection that owns the application's name, apart from
    // QDBusConnection::sessionBus(). What other programs send to the name (the automation intents,
    // where any program may send a message of up to 128 MiB) arrives on it; libdbus reads a
    // connection a few KiB per turn of its loop, and a message waits behind the ones before it on
    // its connection, so on the shared connection the app's other services and its own calls would
    // stall while such a message passes. (A later start's Activate, sent to the same name, does wait
    // for it.) Every call gives the same connection.
    static QDBusConnection nameConnection();

    explicit DBusSingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QString serviceName = QString::fromLatin1(busName), QObject* parent = nullptr);
    ~DBusSingleInstance() override;

    enum class Claim {
        first,      // this process is the one instance (also when there is no session bus to ask)
        handedOver, // another instance runs and was asked to show its window
        noAnswer,   // another instance owns the name but did not answer
    };
    // Claims the name, or hands over to the instance that owns it.
    Claim claim();
    // Asks the instance that owns the name to show its window, without claiming it; false when
    // no instance answered.
    bool ask();
    QDBusConnection connection() const { return m_bus; }

    // What another start asked for (through the bus adaptor).
    void activate();

Q_SIGNALS:
    // Another start of the application wants the window.
    void activated();

private:
    QDBusConnection m_bus;
    QString m_serviceName;
    bool m_registered = false;
};

// The freedesktop application interface on the one instance's object; a start with files asks
// for the window too, and no actions are offered.
class DBusApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit DBusApplicationAdaptor(DBusSingleInstance* owner);

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

private:
    DBusSingleInstance* m_owner;
};

} // namespace larkspan
