#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace larkspan {

// One connection of the application's name, as DBusSingleInstance keeps it: tells when the
// connection ends and when the name changes hands.
class DBusNameLink : public QObject {
    Q_OBJECT
public:
    DBusNameLink(QDBusConnection bus, const QString& serviceName, bool made);
    const QDBusConnection& bus() const { return m_bus; }
    // The connection's unique name on the bus (empty once it ended).
    QString uniqueName() const { return m_unique; }
    bool isConnected() const { return m_bus.isConnected(); }
    // This process made the connection (it is let go with the link).
    bool made() const { return m_made; }
    // Milliseconds since the link was made.
    qint64 age() const { return m_age.elapsed(); }

Q_SIGNALS:
    void ended();
    void ownerChanged(const QString& owner);

private Q_SLOTS:
    void disconnected();
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    QDBusConnection m_bus;
    QString m_unique;
    bool m_made;
    QElapsedTimer m_age;
};

// One running application per user session, and the application's name on the session bus kept
// for it. The first start claims the name and answers org.freedesktop.Application's Activate
// there; a later start finds it taken and, when the name's holder runs a Larkspan executable,
// asks it to show its window and ends. Only processes of the same user reach the session bus.
//
// Any program of the user may want the name (to answer the automation intents, or a second start,
// in Larkspan's place): it may queue for it, or ask for it over and over to get it the moment
// nobody holds it. So the name is kept:
// - no message another program sends ends the connection that holds it: the connection takes
//   every message the bus delivers (DBusLimits::apply), and a call too large for its method
//   is refused by the method;
// - a second connection of this process, placed like the first (the stand-in), waits in the queue
//   for the name right behind it, so a connection that ends for another reason hands the name to
//   the stand-in, never to a program that queued later; a new stand-in is made then, and the name
//   is served wherever it is held;
// - the name's owner is watched: a name nobody holds is claimed at once, and another process that
//   holds it (one that took it before this start) is named (holder()) while this process waits
//   for it in the queue.
// Main thread only.
class DBusSingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr char busName[] = "com.maplestridedigital.Larkspan";
    // The name's own object path carries the automation intents (another object), so the
    // application interface sits one level below it.
    static constexpr char objectPath[] = "/com/maplestridedigital/Larkspan/Application";
    static constexpr int callTimeoutMs = 5000;
    // A new session-bus connection for the application's name, apart from
    // QDBusConnection::sessionBus(). What other programs send to the name (the automation intents,
    // where any program may send a message of up to 128 MiB) arrives on it; libdbus reads a
    // connection a few KiB per turn of its loop, and a message waits behind the ones before it on
    // its connection, so on the shared connection the app's other services and its own calls would
    // stall while such a message passes. Each call gives a new connection, under a name of its own.
    static QDBusConnection nameConnection();

    // Another process that holds the name.
    struct Holder {
        QString connection; // its unique name on the bus
        qint64 pid = 0;     // 0: the bus did not say
        QString executable; // the file its process runs (empty: it could not be read)
        // Its executable and process, as the event log, the health check and a second start say it:
        // "/usr/bin/example (process 4242)".
        QString description() const;
        bool operator==(const Holder&) const = default;
    };

    explicit DBusSingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QString serviceName = QString::fromLatin1(busName), QObject* parent = nullptr);
    ~DBusSingleInstance() override;

    // The executables a Larkspan runs from (by default this process's own): a holder that runs one
    // of them (the same file, or the file its path named when it started) is another start of
    // this program, which a start hands over to.
    void setLarkspanPrograms(QStringList paths);

    enum class Claim {
        first,         // this process is the one instance (also without a session bus to ask); while
                       // another program holds the name it waits for it, and holder() names it
        handedOver,    // a Larkspan holds the name and was asked to show its window
        noAnswer,      // a Larkspan holds the name but did not answer (ask(): or nobody holds it)
        heldByAnother, // ask() only: another program holds the name (holder() names it)
    };
    // Claims the name, or hands over to the Larkspan that holds it. A start that holds the
    // single-instance lock is the one instance: it waits in the queue behind another program.
    Claim claim();
    // Once the name is claimed: the stand-in, and the connections that replace ones that end, are
    // made with `connect` (each call a new connection); the objects of the name are placed there
    // (the application object, and through connectionAdded() the others) before it asks for the
    // name. Without a bus to connect to, it tries again after 1 s, then after twice as long each
    // time, up to a minute.
    void keepWith(std::function<QDBusConnection()> connect);
    // Asks the Larkspan that holds the name to show its window, without claiming it.
    Claim ask();
    // The connection that holds the name, else the first of this process's name connections.
    QDBusConnection connection() const;
    // This process's connections of the name: the one that holds it and the stand-in.
    QList<QDBusConnection> connections() const;
    // Another process that holds the name now, when one does.
    const std::optional<Holder>& holder() const { return m_holder; }

    // What another start asked for (through the bus adaptor).
    void activate();

Q_SIGNALS:
    // Another start of the application wants the window.
    void activated();
    // A new connection of the name (a stand-in): the name's other objects are placed there now,
    // before it asks for the name.
    void connectionAdded(const QDBusConnection& bus);
    // The name is held on `bus` now: a stand-in took it over, or the name came back.
    void holdingConnectionChanged(const QDBusConnection& bus);
    // Another process took the name, or let it go (holder()).
    void holderChanged();

private:
    using Link = DBusNameLink;

    Link* adopt(const QDBusConnection& bus, bool made);
    Link* linkOf(const QString& uniqueName) const;
    Link* holdingLink() const;
    void addLink();
    void request(Link* link);
    Link* watchingLink() const;
    void resync();
    void ownerChanged(const QString& owner);
    void linkEnded(Link* link);
    void ensureStandIn();
    void retryLater();
    void identify(const QString& owner);
    void setHolder(std::optional<Holder> holder);
    std::optional<Holder> identifyNow(const QString& owner) const;
    bool runsLarkspan(const Holder& holder) const;
    bool activateOn(const QString& uniqueName);

    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLastRetryMs = 60'000;

    QDBusConnection m_bus;
    QString m_serviceName;
    QStringList m_programs;
    bool m_claimed = false;
    std::vector<std::unique_ptr<Link>> m_links;
    QString m_owner;   // the name's owner as last seen (one of ours, another's, or none)
    QString m_holding; // the unique name of our connection that held the name last
    std::optional<Holder> m_holder;
    std::function<QDBusConnection()> m_connect;
    bool m_adding = false;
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
