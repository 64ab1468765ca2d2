/*
 * Offers the automation intents as D-Bus methods and answers them later through an IntentHandler.
 * A slot bounds its text or list argument, fills in an IntentBusCall and hands it to dispatch,
 * which asks the bus for the caller's process before the handler runs; the handler's reply then
 * travels back as a D-Bus message. DBusIntentService owns the adaptor with the slots, the record
 * of callers and the list of served connections. Callers must be followed before the object is
 * placed, and the object placed before the name is taken: registerOnBus keeps that order, and
 * serveOn merely stores a connection until the watch has begun.
 */
#include "platform/linux/DBusIntentService.h"

#include "base/HeapTrim.h"
#include "base/LowPriorityCall.h"
#include "platform/linux/DBusLimits.h"
#include "platform/linux/Logging.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <algorithm>

namespace larkspan {

// The order of the fields here is the order on the wire, so it has to stay the same as in
// operator>> below and as callers expect it.
QDBusArgument& operator<<(QDBusArgument& argument, const IntentBusEntity& entity)
{
    argument.beginStructure();
    argument << entity.id << entity.keyword << entity.folder;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IntentBusEntity& entity)
{
    argument.beginStructure();
    argument >> entity.id >> entity.keyword >> entity.folder;
    argument.endStructure();
    return argument;
}

// Four fields in wire order; adding or moving one changes the D-Bus signature that callers see,
// and operator>> has to change with it.
QDBusArgument& operator<<(QDBusArgument& argument, const IntentBusShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.method << shortcut.shortTitle << shortcut.phrases << shortcut.iconName;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IntentBusShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.method >> shortcut.shortTitle >> shortcut.phrases >> shortcut.iconName;
    argument.endStructure();
    return argument;
}

namespace {

// The method string is all that tells calls without arguments apart, such as PauseRecording and
// ClearClipboard; the other fields keep their defaults until a slot sets them.
IntentBusCall named(const char* method)
{
    IntentBusCall call;
    call.method = QString::fromLatin1(method);
    return call;
}

// An error wins over any value. A value of none of the four types leaves the reply without
// arguments, which is what a caller of a void method such as PauseRecording gets.
QDBusMessage replyTo(const QDBusMessage& request, const IntentBusReply& reply)
{
    if (reply.error)
        return request.createErrorReply(QString::fromLatin1(DBusIntentService::errorName), *reply.error);
    QDBusMessage out = request.createReply();
    if (const auto* text = std::get_if<QString>(&reply.value))
        out << *text;
    else if (const auto* texts = std::get_if<QStringList>(&reply.value))
        out << *texts;
    else if (const auto* entities = std::get_if<QList<IntentBusEntity>>(&reply.value))
        out << QVariant::fromValue(*entities);
    else if (const auto* shortcuts = std::get_if<QList<IntentBusShortcut>>(&reply.value))
        out << QVariant::fromValue(*shortcuts);
    return out;
}

} // namespace

void IntentsAdaptor::dispatch(IntentBusCall call)
{
    // From here on Qt D-Bus sends nothing by itself when the slot returns, so each path below has
    // to send a reply or the caller waits until its own timeout.
    setDelayedReply(true);
    // message() and connection() are valid only while the slot runs, so both are copied for the
    // answer that comes later.
    const QDBusMessage request = message();
    QDBusConnection bus = connection();
    // The caller's process, asked of the bus itself (without blocking on it).
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    // For a received call, service() is the sender's unique connection name, not a well-known
    // name.
    ask << request.service();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, 5000), this);
    QPointer<IntentsAdaptor> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [self, bus, request, call](QDBusPendingCallWatcher* w) mutable {
                w->deleteLater();
                const QDBusPendingReply<uint> pid = *w;
                // Zero stands for a process that could not be determined, for example because the
                // caller has already left the bus or the answer took over 5 seconds. The call
                // still goes to the handler.
                call.callerPid = pid.isError() ? 0 : qint64(pid.value());
                if (!self) {
                    bus.send(request.createErrorReply(QDBusError::Failed, QStringLiteral("Larkspan is quitting.")));
                    return;
                }
                call.connection = request.service();
                // The check needs a known process: with callerPid 0 it is skipped and
                // callerChanged is false, so the handler has to look at callerPid to tell
                // "unchanged" from "unknown".
                call.callerChanged =
                    call.callerPid > 0 && !self->m_service.callers().check(call.connection, call.callerPid);
                // The callback holds its own copies of the connection and the request, so the
                // handler may keep it and answer long after this lambda has returned.
                self->m_service.handler().perform(
                    call, [bus, request](IntentBusReply reply) mutable { bus.send(replyTo(request, reply)); });
            });
}

// A size equal to the limit passes. After a true result the slot must return without calling
// dispatch, since the caller already has its answer; the value it returns is then ignored.
bool IntentsAdaptor::refuseAbove(qsizetype size, qsizetype limit, const QString& sentence)
{
    if (size <= limit)
        return false;
    // Answered now: the message is not kept a moment longer than this call.
    sendErrorReply(QString::fromLatin1(DBusIntentService::errorName), sentence);
    // The refused call was decoded whole before it got here, and a call of millions of small
    // strings leaves that much heap behind: given back once the call is gone, one trim for a burst.
    static bool trimPending = false;
    // The flag is shared by all calls and needs no lock on the main thread. If 50 calls are
    // refused before the trim runs, the first queues it and the other 49 find the flag set.
    if (!trimPending) {
        trimPending = true;
        new LowPriorityCall(QCoreApplication::instance(), [] {
            trimPending = false;
            trimHeap();
        });
    }
    return true;
}

QString IntentsAdaptor::LatestCopy()
{
    dispatch(named("LatestCopy"));
    // An empty value only satisfies the signature: dispatch has marked the reply as delayed, so Qt
    // D-Bus drops what is returned here and in the other slots.
    return {};
}

QStringList IntentsAdaptor::Search(const QString& query, int limit)
{
    if (refuseAbove(query.size(), IntentBusLimits::kShortText, IntentBusLimits::searchTooLong()))
        return {};
    IntentBusCall call = named("Search");
    call.text = query;
    // Only the length of the query is bounded here; the limit goes to the handler as received,
    // zero and negative numbers included.
    call.number = limit;
    dispatch(call);
    return {};
}

QString IntentsAdaptor::CopyNth(int number)
{
    IntentBusCall call = named("CopyNth");
    call.number = number;
    dispatch(call);
    return {};
}

QStringList IntentsAdaptor::CollectionEntries(const QString& collection)
{
    if (refuseAbove(collection.size(), IntentBusLimits::kShortText, IntentBusLimits::searchTooLong()))
        return {};
    IntentBusCall call = named("CollectionEntries");
    call.text = collection;
    dispatch(call);
    return {};
}

// Text to be copied has its own bound, kText, instead of the kShortText used for searches and
// collection names.
void IntentsAdaptor::AddToClipboard(const QString& text)
{
    if (refuseAbove(text.size(), IntentBusLimits::kText, IntentBusLimits::textTooLong()))
        return;
    IntentBusCall call = named("AddToClipboard");
    call.text = text;
    dispatch(call);
}

void IntentsAdaptor::PauseRecording()
{
    dispatch(named("PauseRecording"));
}

void IntentsAdaptor::ResumeRecording()
{
    dispatch(named("ResumeRecording"));
}

void IntentsAdaptor::ClearClipboard()
{
    dispatch(named("ClearClipboard"));
}

QString IntentsAdaptor::CopySnippet(const QString& snippetId)
{
    // An identifier this long names no snippet: refused before any look-up or question.
    if (refuseAbove(snippetId.size(), IntentBusLimits::kId, IntentBusLimits::noSuchSnippet()))
        return {};
    IntentBusCall call = named("CopySnippet");
    call.ids = {snippetId};
    dispatch(call);
    return {};
}

QList<IntentBusEntity> IntentsAdaptor::SnippetsFor(const QStringList& snippetIds)
{
    // The count is checked first, so the loop below runs over at most kIds identifiers.
    if (refuseAbove(snippetIds.size(), IntentBusLimits::kIds, IntentBusLimits::tooManySnippets()))
        return {};
    // One comparison covers the whole list: with lengths 4, 9 and 6 only the 9 is held against
    // kId, and one identifier that is too long refuses the entire call. An empty list gives 0 and
    // passes.
    qsizetype longest = 0;
    for (const QString& id : snippetIds)
        longest = std::max(longest, id.size());
    if (refuseAbove(longest, IntentBusLimits::kId, IntentBusLimits::noSuchSnippet()))
        return {};
    IntentBusCall call = named("SnippetsFor");
    call.ids = snippetIds;
    dispatch(call);
    return {};
}

QList<IntentBusEntity> IntentsAdaptor::SuggestedSnippets()
{
    dispatch(named("SuggestedSnippets"));
    return {};
}

QList<IntentBusEntity> IntentsAdaptor::FindSnippets(const QString& text)
{
    if (refuseAbove(text.size(), IntentBusLimits::kShortText, IntentBusLimits::searchTooLong()))
        return {};
    IntentBusCall call = named("FindSnippets");
    call.text = text;
    dispatch(call);
    return {};
}

QList<IntentBusShortcut> IntentsAdaptor::ListShortcuts()
{
    dispatch(named("ListShortcuts"));
    return {};
}

DBusIntentService::DBusIntentService(IntentHandler& handler, QDBusConnection bus, QString serviceName, QObject* parent)
    : QObject(parent), m_handler(handler), m_bus(std::move(bus)), m_serviceName(std::move(serviceName)),
      m_adaptor(std::make_unique<IntentsAdaptor>(*this))
{
    // Qt D-Bus has to know these types before the adaptor is exported, because it derives the
    // signatures of the slots from them in registerObject.
    qDBusRegisterMetaType<IntentBusEntity>();
    qDBusRegisterMetaType<QList<IntentBusEntity>>();
    qDBusRegisterMetaType<IntentBusShortcut>();
    qDBusRegisterMetaType<QList<IntentBusShortcut>>();
}

DBusIntentService::~DBusIntentService()
{
    // The loop takes copies because unregisterObject is not const; a copy refers to the same
    // connection. The comparison leaves alone an object that someone else placed at this path.
    for (QDBusConnection served : std::as_const(m_served)) {
        if (served.objectRegisteredAt(QString::fromLatin1(objectPath)) == m_adaptor.get())
            served.unregisterObject(QString::fromLatin1(objectPath));
    }
    if (!m_registered)
        return;
    m_bus.unregisterObject(QString::fromLatin1(objectPath));
    m_bus.unregisterService(m_serviceName);
}

void DBusIntentService::nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    // Only unique names, which start with a colon, stand for connections. (":1.42", "", ":1.42")
    // means that one appeared, (":1.42", ":1.42", "") that it left; well-known names changing
    // hands are ignored.
    if (!name.startsWith(u':'))
        return;
    if (oldOwner.isEmpty() && !newOwner.isEmpty())
        m_callers.connected(name);
    else if (newOwner.isEmpty())
        m_callers.disconnected(name);
}

void DBusIntentService::serveOn(const QDBusConnection& bus)
{
    // Connections that ended are let go.
    m_served.removeIf([](const QDBusConnection& served) { return !served.isConnected(); });
    m_served.append(bus);
    // Served once its callers are followed: until then every caller would count as one that came
    // after its connection.
    if (m_watching)
        place(bus);
}

bool DBusIntentService::place(QDBusConnection bus)
{
    if (!bus.isConnected())
        return false;
    // Set before the object is there, so that no call reaches it under the default limits.
    DBusLimits::apply(bus);
    // Makes placing repeatable: registerObject fails on an occupied path, even when the occupant
    // is this same adaptor.
    if (bus.objectRegisteredAt(QString::fromLatin1(objectPath)) == m_adaptor.get())
        return true;
    // IntentsAdaptor is a plain QObject rather than a QDBusAbstractAdaptor, so its slots are
    // visible on the bus only through this flag.
    if (!bus.registerObject(QString::fromLatin1(objectPath), m_adaptor.get(), QDBusConnection::ExportAllSlots)) {
        m_lastError = QStringLiteral("The automation object could not be placed on the bus for %1.").arg(m_serviceName);
        return false;
    }
    return true;
}

bool DBusIntentService::watchCallersOn(const QDBusConnection& bus)
{
    if (!bus.isConnected()) {
        m_lastError = QStringLiteral("No session bus: %1").arg(bus.lastError().message());
        return false;
    }
    const QString daemon = QStringLiteral("org.freedesktop.DBus");
    // The old subscription is dropped first; otherwise watching the same connection again could
    // report each change twice.
    if (m_watching)
        m_bus.disconnect(daemon, QStringLiteral("/org/freedesktop/DBus"), daemon, QStringLiteral("NameOwnerChanged"),
                         this, SLOT(nameOwnerChanged(QString, QString, QString)));
    m_bus = bus;
    // Every connection that appears from now on is noted with its time (BusCallers). Once the bus
    // answered a call sent after the subscription, the subscription is in place.
    m_bus.connect(daemon, QStringLiteral("/org/freedesktop/DBus"), daemon, QStringLiteral("NameOwnerChanged"), this,
                  SLOT(nameOwnerChanged(QString, QString, QString)));
    m_bus.call(QDBusMessage::createMethodCall(daemon, QStringLiteral("/org/freedesktop/DBus"), daemon,
                                              QStringLiteral("GetId")),
               QDBus::Block, 5000);
    m_callers.startWatching();
    m_watching = true;
    // Connections that ended are let go.
    m_served.removeIf([](const QDBusConnection& served) { return !served.isConnected(); });
    bool placed = true;
    // place() stands on the left so that it runs for each connection even after a failure: if the
    // first of two fails, the second is still placed and the result is false.
    for (const QDBusConnection& served : std::as_const(m_served))
        placed = place(served) && placed;
    return placed;
}

// Repeated calls return true without touching the bus again.
bool DBusIntentService::registerOnBus()
{
    if (m_registered)
        return true;
    if (!m_bus.isConnected()) {
        m_lastError = QStringLiteral("No session bus: %1").arg(m_bus.lastError().message());
        return false;
    }
    if (!m_watching && !watchCallersOn(m_bus))
        return false;
    // The object comes before the name, so a program that sees the name appear can call it at
    // once.
    if (!place(m_bus))
        return false;
    if (!m_bus.registerService(m_serviceName)) {
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        // interface() can be null, and a failed look-up yields an empty string; both end in the
        // message that names no owner.
        const QString owner = m_bus.interface() ? m_bus.interface()->serviceOwner(m_serviceName).value() : QString();
        m_lastError = owner.isEmpty() ? QStringLiteral("The bus refused the name %1.").arg(m_serviceName)
                                      : QStringLiteral("Another process (%1) owns %2.").arg(owner, m_serviceName);
        qCWarning(lcDBus) << m_lastError;
        return false;
    }
    m_registered = true;
    return true;
}

} // namespace larkspan
