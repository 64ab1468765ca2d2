#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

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
    // stall while such a message passes. Once the name is claimed on it, it takes messages up to
    // DBusLimits::kNameMessage: a larger one ends it at its first bytes, and a new one is made
    // (reconnectWith). Each call gives a new connection.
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
    // Once the name is claimed: when its connection ends (a message above its limit ends it, the
    // bus may drop it), `connect` makes a new one, the application object is placed there,
    // connectionReplaced() lets the name's other objects follow, and the name is claimed again.
    // Without a bus to connect to, it tries again after 1 s, then after twice as long each time,
    // up to a minute.
    void reconnectWith(std::function<QDBusConnection()> connect);
    // Asks the instance that owns the name to show its window, without claiming it; false when
    // no instance answered.
    bool ask();
    QDBusConnection connection() const { return m_bus; }

    // What another start asked for (through the bus adaptor).
    void activate();

Q_SIGNALS:
    // Another start of the application wants the window.
    void activated();
    // The name's connection ended and `bus` replaces it: objects of the name are placed there now,
    // before the name is claimed on it.
    void connectionReplaced(const QDBusConnection& bus);

private Q_SLOTS:
    void connectionLost();

private:
    void reconnect();

    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLastRetryMs = 60'000;

    QDBusConnection m_bus;
    QString m_serviceName;
    bool m_registered = false;
    std::function<QDBusConnection()> m_connect;
    int m_retryMs = 0;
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
