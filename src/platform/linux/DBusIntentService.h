#pragma once

#include "platform/IntentBus.h"
#include "platform/linux/BusCallers.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

#include <memory>

namespace larkspan {

QDBusArgument& operator<<(QDBusArgument& argument, const IntentBusEntity& entity);
const QDBusArgument& operator>>(const QDBusArgument& argument, IntentBusEntity& entity);
QDBusArgument& operator<<(QDBusArgument& argument, const IntentBusShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, IntentBusShortcut& shortcut);

class DBusIntentService;

// com.maplestridedigital.Larkspan.Intents1: one method per intent. Every call is answered later
// (a delayed reply) once the handler has decided, which may mean asking the user first; a call
// whose argument is above its bound (IntentBusLimits) is refused at once instead.
class IntentsAdaptor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.maplestridedigital.Larkspan.Intents1")

public:
    explicit IntentsAdaptor(DBusIntentService& service) : m_service(service) { }

public Q_SLOTS:
    QString LatestCopy();
    QStringList Search(const QString& query, int limit);
    QString CopyNth(int number);
    QStringList CollectionEntries(const QString& collection);
    void AddToClipboard(const QString& text);
    void PauseRecording();
    void ResumeRecording();
    void ClearClipboard();
    QString CopySnippet(const QString& snippetId);
    QList<larkspan::IntentBusEntity> SnippetsFor(const QStringList& snippetIds);
    QList<larkspan::IntentBusEntity> SuggestedSnippets();
    QList<larkspan::IntentBusEntity> FindSnippets(const QString& text);
    QList<larkspan::IntentBusShortcut> ListShortcuts();

private:
    void dispatch(IntentBusCall call);
    // Answers the call at once with `sentence` when `size` is above `limit`; true when it did.
    bool refuseAbove(qsizetype size, qsizetype limit, const QString& sentence);
    DBusIntentService& m_service;
};

// The automation intents on the session bus. There is no D-Bus activation: while Larkspan is not
// running the bus itself answers that the name has no owner. Main thread only.
class DBusIntentService : public QObject {
    Q_OBJECT

public:
    static constexpr char busName[] = "com.maplestridedigital.Larkspan";
    static constexpr char objectPath[] = "/com/maplestridedigital/Larkspan";
    static constexpr char errorName[] = "com.maplestridedigital.Larkspan.Error.Failed";

    DBusIntentService(IntentHandler& handler, QDBusConnection bus = QDBusConnection::sessionBus(),
                      QString serviceName = QString::fromLatin1(busName), QObject* parent = nullptr);
    ~DBusIntentService() override;

    // Places the object and takes the bus name; false (with the reason in lastError) when there is
    // no bus or another process owns the name.
    bool registerOnBus();
    // Where the application's name is kept by DBusSingleInstance instead (several connections, one
    // holding the name and one waiting for it): the object is placed on `bus` too, once the callers
    // are watched (watchCallersOn), and calls that come there are served. Nothing is asked of the
    // bus.
    void serveOn(const QDBusConnection& bus);
    // Follows the connections that appear on `bus`, the connection that holds the name: its calls
    // and the bus's notices of new connections come in one stream there, in order. Then the object
    // is placed on every connection given to serveOn. On a connection that replaces one that ended,
    // the watch starts again: those that appeared meanwhile count as older than it, which never
    // refuses a caller wrongly. False (with the reason in lastError) without a bus.
    bool watchCallersOn(const QDBusConnection& bus);
    QString lastError() const { return m_lastError; }

    IntentHandler& handler() const { return m_handler; }
    QDBusConnection connection() const { return m_bus; }
    BusCallers& callers() { return m_callers; }

private Q_SLOTS:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    // Places the object on `bus` (with the limits of a connection other programs send to).
    bool place(QDBusConnection bus);

    BusCallers m_callers;
    IntentHandler& m_handler;
    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_lastError;
    bool m_registered = false;
    bool m_watching = false;
    QList<QDBusConnection> m_served;
    std::unique_ptr<IntentsAdaptor> m_adaptor;
};

} // namespace larkspan

Q_DECLARE_METATYPE(larkspan::IntentBusEntity)
Q_DECLARE_METATYPE(larkspan::IntentBusShortcut)
