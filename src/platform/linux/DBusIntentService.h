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
    // The same on `bus`, which replaces a connection that ended (DBusSingleInstance's
    // connectionReplaced): calls still waiting for an answer on the old one get none from here
    // (the bus told their callers that the connection ended).
    bool moveTo(const QDBusConnection& bus);
    QString lastError() const { return m_lastError; }

    IntentHandler& handler() const { return m_handler; }
    QDBusConnection connection() const { return m_bus; }
    BusCallers& callers() { return m_callers; }

private Q_SLOTS:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    BusCallers m_callers;
    IntentHandler& m_handler;
    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_lastError;
    bool m_registered = false;
    std::unique_ptr<IntentsAdaptor> m_adaptor;
};

} // namespace larkspan

Q_DECLARE_METATYPE(larkspan::IntentBusEntity)
Q_DECLARE_METATYPE(larkspan::IntentBusShortcut)
