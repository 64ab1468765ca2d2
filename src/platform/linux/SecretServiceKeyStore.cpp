/*
 * Reads a stored secret from the desktop's Secret Service by speaking D-Bus directly, and leaves
 * saving and locking to a separately loaded module. A look-up opens a private bus connection,
 * sends the session request and the search together, agrees on a transfer key, then reads the
 * first unlocked item or works out whether its absence means "locked" or "not found". One
 * deadline, started before connecting, governs the waits for answers. Failures come back as a
 * status with a message that names the step.
 */
#include "platform/linux/SecretServiceKeyStore.h"

#include "modules/SecretsModule.h"
#include "platform/linux/Logging.h"
#include "platform/linux/SecretServiceWire.h"
#include "support/OptionalModule.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <dbus/dbus.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace larkspan {

namespace {

constexpr char secretsName[] = "org.freedesktop.secrets";
constexpr char servicePath[] = "/org/freedesktop/secrets";
constexpr char serviceInterface[] = "org.freedesktop.Secret.Service";
constexpr char itemInterface[] = "org.freedesktop.Secret.Item";
constexpr char collectionInterface[] = "org.freedesktop.Secret.Collection";
constexpr char sessionInterface[] = "org.freedesktop.Secret.Session";

// Owns one reference to a message, or none. Moving empties the source, so the reference is
// released once; assignment is deleted, so an owned message cannot be overwritten. Null stands for
// a message that could not be built or an answer that did not come.
struct MessagePtr {
    DBusMessage* m = nullptr;
    MessagePtr() = default;
    explicit MessagePtr(DBusMessage* message) : m(message) { }
    MessagePtr(MessagePtr&& other) noexcept : m(std::exchange(other.m, nullptr)) { }
    MessagePtr(const MessagePtr&) = delete;
    MessagePtr& operator=(const MessagePtr&) = delete;
    MessagePtr& operator=(MessagePtr&&) = delete;
    ~MessagePtr()
    {
        if (m)
            dbus_message_unref(m);
    }
    DBusMessage* get() const { return m; }
    explicit operator bool() const { return m != nullptr; }
};

// libdbus wants the error initialised before it is filled and freed afterwards, which the
// destructor does on every way out. A copy would free the same strings twice.
struct ErrorText {
    DBusError e;
    ErrorText() { dbus_error_init(&e); }
    ~ErrorText() { dbus_error_free(&e); }
    ErrorText(const ErrorText&) = delete;
    ErrorText& operator=(const ErrorText&) = delete;
};

// The session bus's address as libdbus and GDBus find it: the environment's, else the user's bus
// in the runtime folder, else an autolaunched one.
QByteArray sessionBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime + "/bus")).exists())
        return "unix:path=" + runtime + "/bus";
    return "autolaunch:";
}

// A private connection to the session bus of one look-up, driven on the calling thread under a
// deadline; closed when done. Calls are pipelined: each is sent at once and its answer awaited
// only when needed.
class BusSession {
public:
    // The time starts running here, so what connecting takes is missing from the later waits: of
    // 5000 ms with 1200 spent, 3800 are left for all the answers together.
    explicit BusSession(KeyStore::Duration limit) : m_deadline(limit.count())
    {
        static std::once_flag threads;
        // libdbus must set up its locks before several threads use it; once per process is enough.
        std::call_once(threads, [] { dbus_threads_init_default(); });
    }
    ~BusSession()
    {
        // What is left here was sent but never taken by await(), as happens when a look-up returns
        // early.
        for (DBusPendingCall* call : m_pending) {
            dbus_pending_call_cancel(call);
            dbus_pending_call_unref(call);
        }
        if (m_connection) {
            // A private connection has to be closed explicitly before its last reference is
            // dropped.
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;

    // Connects and sends Hello (its answer is awaited with the first call's).
    bool open(KeyStore::Result& error)
    {
        ErrorText err;
        m_connection = dbus_connection_open_private(sessionBusAddress().constData(), &err.e);
        if (!m_connection) {
            error = failure(err.e.name, err.e.message, "connecting to the session bus",
                            secretwire::ErrorSource::connecting);
            return false;
        }
        // With this off, a lost bus shows up as an error from await() instead of ending the
        // process.
        dbus_connection_set_exit_on_disconnect(m_connection, false);
        dbus_connection_set_max_message_size(m_connection, secretwire::maxMessageSize);
        // The bus accepts no other call before Hello, and on a connection opened by address
        // libdbus does not send it by itself. Sending it without waiting saves a round trip.
        MessagePtr hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
        m_hello = send(hello.get());
        if (!m_hello) {
            error = failure(nullptr, "out of memory", "connecting to the session bus");
            return false;
        }
        return true;
    }

    // Sends a call; its pending answer (nullptr when it could not be sent).
    DBusPendingCall* send(DBusMessage* message)
    {
        DBusPendingCall* call = nullptr;
        // No time-out per call, since await() keeps the common deadline. libdbus can report
        // success and still leave `call` null when the connection is already lost, hence the last
        // test. The returned pointer stays owned by m_pending.
        if (!message || !dbus_connection_send_with_reply(m_connection, message, &call, DBUS_TIMEOUT_INFINITE) || !call)
            return nullptr;
        m_pending.push_back(call);
        return call;
    }

    // The answer to `call`; on an error answer, a time-out or a lost connection, nullptr with
    // `error` set. Hello's answer is checked first.
    MessagePtr await(DBusPendingCall* call, const char* step, KeyStore::Result& error)
    {
        if (m_hello) {
            // Cleared before the nested call, which therefore skips this branch and waits for
            // Hello itself. If Hello fails, the call the caller asked about fails with that error.
            DBusPendingCall* hello = std::exchange(m_hello, nullptr);
            if (!await(hello, "connecting to the session bus", error))
                return MessagePtr();
        }
        if (!call) {
            error = failure(nullptr, "out of memory", step);
            return MessagePtr();
        }
        // Dispatching can complete other pending calls as well, so answers may come in any order.
        // A call that is already complete skips the loop and succeeds even after the deadline.
        while (!dbus_pending_call_get_completed(call)) {
            const qint64 left = m_deadline.remainingTime();
            if (left == 0) {
                m_timedOut = true;
                error = failure(nullptr, "no answer", step);
                return MessagePtr();
            }
            // remainingTime() is negative for a deadline that never expires; that and anything
            // beyond int's range become INT_MAX milliseconds.
            const int wait = int(std::min<qint64>(left < 0 ? INT_MAX : left, INT_MAX));
            // The answer can arrive in the same step in which the connection closes, so completion
            // is tested once more before the bus counts as lost.
            if (!dbus_connection_read_write_dispatch(m_connection, wait) && !dbus_pending_call_get_completed(call)) {
                error = failure(DBUS_ERROR_DISCONNECTED, "the session bus closed the connection", step);
                return MessagePtr();
            }
        }
        MessagePtr reply(dbus_pending_call_steal_reply(call));
        // Taken off the list and released here, so the destructor does not release it again.
        // `call` is invalid afterwards: each call can be awaited only once.
        m_pending.erase(std::find(m_pending.begin(), m_pending.end(), call));
        dbus_pending_call_unref(call);
        if (!reply) {
            error = failure(nullptr, "no answer", step);
            return MessagePtr();
        }
        if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
            const char* text = nullptr;
            // The text is optional in an error answer; without a leading string `text` stays null
            // and the message is empty.
            dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
            error = failure(dbus_message_get_error_name(reply.get()), text ? text : "", step);
            return MessagePtr();
        }
        return reply;
    }

    // Writes out what was sent (authenticating first, on a new connection), within the deadline;
    // answers are left for await().
    void push()
    {
        while (dbus_connection_get_is_connected(m_connection) && dbus_connection_has_messages_to_send(m_connection)) {
            const qint64 left = m_deadline.remainingTime();
            // A deadline without end gives -1, which libdbus takes as waiting without limit.
            // Failing here reports nothing: the next await() meets the same condition and sets the
            // error.
            if (left == 0 || !dbus_connection_read_write(m_connection, int(std::min<qint64>(left, INT_MAX))))
                return;
        }
    }

    KeyStore::Result failure(const char* name, const char* message, const char* step,
                             secretwire::ErrorSource source = secretwire::ErrorSource::answer) const
    {
        KeyStore::Result r;
        r.message = QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromUtf8(message ? message : ""));
        // A time-out outranks the error's name, so await() sets the flag before it calls this.
        // Without a name, as for a local shortage of memory, the status is Failed.
        if (m_timedOut)
            r.status = KeyStore::Status::TimedOut;
        else if (name && secretwire::isUnavailable(source, name, message ? message : ""))
            r.status = KeyStore::Status::Unavailable;
        else
            r.status = KeyStore::Status::Failed;
        qCDebug(lcKeyring) << r.message << (m_timedOut ? "(timed out)" : "") << (name ? name : "");
        return r;
    }

    // Sends a last call that wants no answer (closing the transfer session) before the
    // connection closes.
    void sendAndForget(DBusMessage* message)
    {
        if (!message || !m_connection)
            return;
        dbus_message_set_no_reply(message, true);
        dbus_connection_send(m_connection, message, nullptr);
        // Closing would discard what is still queued, so the message is written out first.
        dbus_connection_flush(m_connection);
    }

private:
    DBusConnection* m_connection = nullptr;
    // Set from open() until the first await(). m_pending holds the reference; this is only a
    // second pointer to the same call.
    DBusPendingCall* m_hello = nullptr;
    // Calls sent and not yet taken by await(), with one reference owned for each.
    std::vector<DBusPendingCall*> m_pending;
    QDeadlineTimer m_deadline;
    // Never reset: after one time-out, later failures on this connection are reported as time-outs
    // too.
    bool m_timedOut = false;
};

MessagePtr serviceCall(const char* method)
{
    return MessagePtr(dbus_message_new_method_call(secretsName, servicePath, serviceInterface, method));
}

// The arguments are the algorithm's name and a variant holding our public value as bytes. If a
// step fails, the half-built message is dropped and null returned; send() passes that on as a null
// call, and await() reports it as out of memory.
MessagePtr openSessionCall(const QByteArray& publicValue)
{
    MessagePtr call = serviceCall("OpenSession");
    if (!call)
        return call;
    DBusMessageIter args;
    dbus_message_iter_init_append(call.get(), &args);
    const char* algorithm = secretwire::algorithm;
    DBusMessageIter variant;
    DBusMessageIter bytes;
    const auto* data = reinterpret_cast<const unsigned char*>(publicValue.constData());
    const bool ok = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &algorithm)
                    && dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "ay", &variant)
                    && dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes)
                    && dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, int(publicValue.size()))
                    && dbus_message_iter_close_container(&variant, &bytes)
                    && dbus_message_iter_close_container(&args, &variant);
    return ok ? std::move(call) : MessagePtr();
}

MessagePtr searchCall(const QByteArray& service, const QByteArray& account)
{
    MessagePtr call = serviceCall("SearchItems");
    if (!call)
        return call;
    DBusMessageIter args;
    DBusMessageIter dict;
    dbus_message_iter_init_append(call.get(), &args);
    // The attributes form one array of string pairs. `ok` carries the first failure through the
    // loop, so no iterator is used that was not opened.
    bool ok = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{ss}", &dict);
    const std::pair<const char*, const char*> attributes[] = {{"service", service.constData()},
                                                              {"account", account.constData()}};
    for (const auto& [name, value] : attributes) {
        DBusMessageIter entry;
        ok = ok && dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry)
             && dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name)
             && dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &value)
             && dbus_message_iter_close_container(&dict, &entry);
    }
    ok = ok && dbus_message_iter_close_container(&args, &dict);
    return ok ? std::move(call) : MessagePtr();
}

// A call on one object path, with `path` checked first: the service's answers are outside bytes.
MessagePtr objectCall(const QByteArray& path, const char* interface, const char* method)
{
    if (!dbus_validate_path(path.constData(), nullptr))
        return MessagePtr();
    return MessagePtr(dbus_message_new_method_call(secretsName, path.constData(), interface, method));
}

bool appendPath(DBusMessage* call, const QByteArray& path)
{
    const char* value = path.constData();
    // Accepts a null call, so the result of objectCall() can be passed on unchecked; false then
    // covers a bad object path as well as a bad argument.
    return call && dbus_validate_path(value, nullptr)
           && dbus_message_append_args(call, DBUS_TYPE_OBJECT_PATH, &value, DBUS_TYPE_INVALID);
}

// For failures that are not an error answer from the bus: a reply that cannot be used, or a step
// that failed on this side. They all count as Failed.
KeyStore::Result malformed(const char* step, const QString& why)
{
    KeyStore::Result r{KeyStore::Status::Failed, {}, QStringLiteral("%1: %2").arg(QLatin1String(step), why)};
    qCDebug(lcKeyring) << r.message;
    return r;
}

KeyStore::Status statusOf(SecretsModule::Outcome outcome)
{
    // Without a default case the compiler can warn when an outcome is added and not mapped here;
    // the return below covers values outside the enumeration.
    switch (outcome) {
    case SecretsModule::Outcome::stored: return KeyStore::Status::Stored;
    case SecretsModule::Outcome::locked: return KeyStore::Status::Locked;
    case SecretsModule::Outcome::notFound: return KeyStore::Status::NotFound;
    case SecretsModule::Outcome::unavailable: return KeyStore::Status::Unavailable;
    case SecretsModule::Outcome::timedOut: return KeyStore::Status::TimedOut;
    case SecretsModule::Outcome::failed: return KeyStore::Status::Failed;
    }
    return KeyStore::Status::Failed;
}

// An answer of the module (libsecret) as the key store's result.
KeyStore::Result fromModule(const SecretsModule::Answer& answer)
{
    if (!answer.message.isEmpty())
        qCDebug(lcKeyring) << answer.message;
    // The secret's field stays empty, since saving and locking have no bytes to give back.
    return {statusOf(answer.outcome), {}, answer.message};
}

// Null means that `error` is filled and has to be returned by the caller; otherwise `error` is
// left alone.
SecretsModule* secretsModule(KeyStore::Result& error)
{
    SecretsModule* module = Modules::secrets();
    if (!module) {
        error = {KeyStore::Status::Failed,
                 {},
                 Modules::problem(Modules::secretsModule(), QStringLiteral("Saving to the Secret Service"))};
        qCWarning(lcKeyring) << error.message;
    }
    return module;
}

} // namespace

SecretServiceKeyStore::SecretServiceKeyStore(Duration timeLimit) : m_timeLimit(timeLimit) { }

QString SecretServiceKeyStore::name() const
{
    return QStringLiteral("Secret Service");
}

KeyStore::Result SecretServiceKeyStore::lookup(const QString& svc, const QString& account)
{
    namespace wire = secretwire;
    // Two ways to report trouble run side by side: the bus functions fill `result`, the parsing
    // and key functions fill `why`, which malformed() turns into a result.
    Result result;
    QString why;
    // Made before connecting, so a failure here costs no bus traffic. Each look-up has a pair of
    // its own.
    auto keys = wire::TransferKeys::generate(&why);
    if (!keys)
        return malformed("opening a transfer session", why);

    BusSession bus(m_timeLimit);
    if (!bus.open(result))
        return result;
    // The transfer session and the search at once: neither needs the other's answer.
    MessagePtr openCall = openSessionCall(keys->publicValue());
    MessagePtr search = searchCall(svc.toUtf8(), account.toUtf8());
    // A message that could not be built needs no test here: it becomes a null call and is reported
    // when awaited.
    DBusPendingCall* opening = bus.send(openCall.get());
    DBusPendingCall* searching = bus.send(search.get());
    // While the service computes its half of the session, ours of what follows is made ready.
    bus.push();
    wire::warmUp();

    constexpr char sessionStep[] = "connecting to the Secret Service";
    MessagePtr opened = bus.await(opening, sessionStep, result);
    if (!opened)
        return result;
    auto session = wire::readOpenSession(opened.get(), &why);
    if (!session)
        return malformed(sessionStep, why);
    auto key = keys->agree(session->peerPublic, &why);
    if (!key)
        return malformed(sessionStep, why);
    // Clears the transfer key on every return below. It holds a reference, so it must stay
    // declared after `key`: it is then destroyed first, while the bytes still exist.
    struct Wipe {
        QByteArray& bytes;
        ~Wipe() { OPENSSL_cleanse(bytes.data(), size_t(bytes.size())); }
    } wipeKey{*key};
    // Closes the transfer session on every return below. Declared after `bus`, it is destroyed
    // before it, so the connection is still open when the call goes out.
    struct CloseSession {
        BusSession& bus;
        QByteArray path;
        ~CloseSession()
        {
            MessagePtr close = objectCall(path, sessionInterface, "Close");
            bus.sendAndForget(close.get());
        }
    } closeSession{bus, session->session};

    constexpr char searchStep[] = "searching the Secret Service";
    MessagePtr searched = bus.await(searching, searchStep, result);
    if (!searched)
        return result;
    auto found = wire::readSearch(searched.get(), &why);
    if (!found)
        return malformed(searchStep, why);

    // One unlocked match is enough, even if locked ones were found too; further matches are not
    // read.
    if (!found->unlocked.isEmpty()) {
        // Items are read as they are; a locked one is never unlocked (that could prompt).
        constexpr char readStep[] = "reading the storage key";
        MessagePtr call = objectCall(found->unlocked.first(), itemInterface, "GetSecret");
        // The service encrypts the secret for the session named here, the one whose key was agreed
        // above.
        if (!appendPath(call.get(), session->session))
            return malformed(readStep, QStringLiteral("the item's or the session's path is not valid"));
        MessagePtr answer = bus.await(bus.send(call.get()), readStep, result);
        if (!answer)
            return result;
        auto secret = wire::readSecret(answer.get(), &why);
        if (!secret)
            return malformed(readStep, why);
        auto plain = wire::openSecret(*key, secret->parameters, secret->value, &why);
        if (!plain)
            return malformed(readStep, why);
        return {Status::Found, *plain, QString()};
    }
    // The item exists and only its content is out of reach, so this must not look like NotFound.
    if (!found->locked.isEmpty())
        return {Status::Locked, {}, QStringLiteral("the item that holds the storage key is locked")};

    // No item. A locked default collection may still hold one that a search cannot see; treat it as
    // locked rather than as empty.
    constexpr char aliasStep[] = "reading the default keyring";
    MessagePtr aliasCall = serviceCall("ReadAlias");
    const char* alias = "default";
    if (!aliasCall || !dbus_message_append_args(aliasCall.get(), DBUS_TYPE_STRING, &alias, DBUS_TYPE_INVALID))
        return malformed(aliasStep, QStringLiteral("out of memory"));
    MessagePtr aliasAnswer = bus.await(bus.send(aliasCall.get()), aliasStep, result);
    if (!aliasAnswer)
        return result;
    auto collection = wire::readObjectPath(aliasAnswer.get(), &why);
    if (!collection)
        return malformed(aliasStep, why);
    // The service answers "/" when no collection has the alias. Nothing can be hidden in a locked
    // default keyring then, so the empty search stands.
    if (*collection == "/")
        return {Status::NotFound, {}, QString()};
    // Locked is a property of the collection, so it is read through the standard properties
    // interface, which takes the owning interface and the property's name.
    MessagePtr lockedCall = objectCall(*collection, DBUS_INTERFACE_PROPERTIES, "Get");
    const char* interface = collectionInterface;
    const char* property = "Locked";
    // A null call here usually means that the path in the service's answer was refused by
    // objectCall().
    if (!lockedCall
        || !dbus_message_append_args(lockedCall.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                     DBUS_TYPE_INVALID))
        return malformed(aliasStep, QStringLiteral("the collection's path is not valid"));
    MessagePtr lockedAnswer = bus.await(bus.send(lockedCall.get()), aliasStep, result);
    if (!lockedAnswer)
        return result;
    auto locked = wire::readBooleanProperty(lockedAnswer.get(), &why);
    if (!locked)
        return malformed(aliasStep, why);
    if (*locked)
        return {Status::Locked, {}, QStringLiteral("the default keyring is locked")};
    // The default keyring is open, so the search could see its items and the secret is missing
    // from it.
    return {Status::NotFound, {}, QString()};
}

KeyStore::Result SecretServiceKeyStore::store(const QString& svc, const QString& account, const QString& label,
                                              const QByteArray& secret)
{
    Result error;
    SecretsModule* module = secretsModule(error);
    if (!module)
        return error;
    // The module gets the full time limit for each operation; nothing is carried over from an
    // earlier call.
    return fromModule(module->store(svc, account, label, secret, m_timeLimit.count()));
}

KeyStore::Result SecretServiceKeyStore::lockDefaultCollection()
{
    Result error;
    SecretsModule* module = secretsModule(error);
    if (!module)
        return error;
    return fromModule(module->lockDefaultCollection(m_timeLimit.count()));
}

} // namespace larkspan
