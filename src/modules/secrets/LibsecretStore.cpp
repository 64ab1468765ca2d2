// Saving to the Secret Service and locking its default collection through libsecret, in
// liblarkspan-secrets.so.
//
// libsecret (GLib) first: its headers use the word "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "modules/ModuleEntry.h"
#include "modules/SecretsModule.h"

#include <QDeadlineTimer>

#include <memory>
#include <vector>

namespace larkspan {

namespace {

// The attribute names and types must agree with what attributesFor fills in, since libsecret
// checks the attributes against the schema when storing. The entry with a null name ends the list.
const SecretSchema* storageKeySchema()
{
    // Items are found by the attributes alone; the schema only names them for keyring browsers.
    static const SecretSchema schema = {
        "com.maplestridedigital.larkspan.StorageKey",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// Takes over one reference and drops it at the end. Copying is disabled because two holders of the
// same reference would both release it.
template <typename T> struct GObjectPtr {
    T* p = nullptr;
    GObjectPtr() = default;
    explicit GObjectPtr(T* ptr) : p(ptr) { }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr()
    {
        if (p)
            g_object_unref(p);
    }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Holds the error of a single call. GLib expects the pointer behind out() to be null when a call
// starts, so each call that can fail gets a fresh ErrorPtr.
struct ErrorPtr {
    GError* e = nullptr;
    ~ErrorPtr()
    {
        if (e)
            g_error_free(e);
    }
    GError** out() { return &e; }
};

// One asynchronous libsecret call driven on a private main context until it answers or the
// deadline passes; past the deadline the call is cancelled.
struct Pending {
    // Our own reference, taken in done(); null until the call has answered.
    GAsyncResult* result = nullptr;
    bool abandoned = false;

    // Runs from the context's iteration. Normally run() is still waiting and picks up the result.
    // If run() has given up, nobody else knows this object any more, so it deletes itself and
    // leaves the result alone.
    static void done(GObject*, GAsyncResult* res, gpointer data)
    {
        auto* self = static_cast<Pending*>(data);
        if (self->abandoned) {
            delete self;
            return;
        }
        // The caller of the callback holds the result only while the callback runs, so a reference
        // is needed to finish the call later.
        self->result = G_ASYNC_RESULT(g_object_ref(res));
    }
};

// Makes asynchronous calls look synchronous. All calls of one Session share the context, the
// cancellable and a single deadline, which starts with the constructor. It must be created, used
// and destroyed on the same thread, as the context is pushed as that thread's default.
class Session {
public:
    explicit Session(qint64 limitMs)
        : m_context(g_main_context_new()), m_cancellable(g_cancellable_new()), m_deadline(limitMs)
    {
        // Asynchronous GLib calls deliver their callbacks to the context that was the thread's
        // default when they started. Without this push they would go to a context that run() does
        // not iterate.
        g_main_context_push_thread_default(m_context);
    }
    ~Session()
    {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
        g_object_unref(m_cancellable);
    }

    GCancellable* cancellable() const { return m_cancellable; }
    // Stays true once set, and the cancellable stays cancelled, so a later run() on the same
    // Session does not get fresh time.
    bool timedOut() const { return m_timedOut; }

    // Starts a call with `start(cancellable, callback, data)` and waits for its result (owned by the
    // caller), or nullptr when the call had to be given up.
    template <typename Start> GAsyncResult* run(Start&& start)
    {
        // On the heap because the callback may come after run() has returned.
        auto* pending = new Pending;
        start(m_cancellable, &Pending::done, pending);
        // What earlier calls have used is gone: with a limit of 5000 ms and 1800 ms spent on
        // connecting, the search gets 3200 ms.
        const qint64 left = std::max<qint64>(0, m_deadline.remainingTime());
        GSource* timer = g_timeout_source_new(guint(left));
        g_source_set_callback(
            timer,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Session*>(data);
                self->m_timedOut = true;
                g_cancellable_cancel(self->m_cancellable);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        // Attached to the private context, the one iterated below. The callback holds `this`, so
        // the source is destroyed before run() returns.
        g_source_attach(timer, m_context);
        // After a cancel the call still answers (with "cancelled"); allow it a moment to do so.
        QDeadlineTimer hardStop(QDeadlineTimer::Forever);
        while (!pending->result) {
            // Starts the extra second once, when the timeout is first seen. Without the
            // isForever() test each round would push the end back and the loop might not finish.
            if (m_timedOut && hardStop.isForever())
                hardStop.setRemainingTime(1000);
            if (!hardStop.isForever() && hardStop.hasExpired())
                break;
            // Before the timeout this may block, since the timer is sure to wake it. Afterwards
            // the timer is gone and a call that does not answer would block for good, so the
            // context is only polled, with a 1 ms sleep between rounds.
            g_main_context_iteration(m_context, !m_timedOut);
            if (m_timedOut && !pending->result)
                g_usleep(1000);
        }
        // Destroying detaches the timer from the context; the unref gives up the reference from
        // its creation. Both are needed.
        g_source_destroy(timer);
        g_source_unref(timer);
        GAsyncResult* result = pending->result;
        // Exactly one side frees `pending`: run() when the answer has come, otherwise the late
        // callback.
        if (!result)
            pending->abandoned = true; // freed by its callback, should it ever come
        else
            delete pending;
        return result;
    }

private:
    GMainContext* m_context;
    GCancellable* m_cancellable;
    QDeadlineTimer m_deadline;
    bool m_timedOut = false;
};

// Separates "there is no Secret Service to talk to" from a service that answered with an error.
// Without an error it says false, so a missing answer is not taken for a missing service.
bool isUnavailable(const GError* error)
{
    if (!error)
        return false;
    if (error->domain == G_DBUS_ERROR) {
        // Either nobody owns the bus name, or D-Bus tried to start the service and could not.
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_FILE_NOT_FOUND: return true;
        default: return false;
        }
    }
    if (error->domain == G_IO_ERROR) {
        // No session bus: none configured ("Cannot autolaunch D-Bus without X11 $DISPLAY"), or the
        // address leads nowhere.
        switch (error->code) {
        case G_IO_ERROR_NOT_FOUND:
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_NOT_SUPPORTED: return true;
        // This code is GLib's catch-all, so only the message can tell a missing bus from other
        // failures.
        case G_IO_ERROR_FAILED:
            return QString::fromUtf8(error->message).contains(QLatin1String("autolaunch"), Qt::CaseInsensitive)
                   || QString::fromUtf8(error->message).contains(QLatin1String("DBUS_SESSION_BUS_ADDRESS"));
        default: return false;
        }
    }
    return false;
}

using Answer = SecretsModule::Answer;
using Outcome = SecretsModule::Outcome;

// The timeout is tested first: a call cancelled at the deadline usually ends with a "cancelled"
// error, which would otherwise be reported as failed. With no error at all the message reads, for
// instance, "searching the Secret Service: no answer".
Answer failure(const Session& session, const GError* error, const char* step)
{
    Answer r;
    const QString what = error ? QString::fromUtf8(error->message) : QStringLiteral("no answer");
    r.message = QStringLiteral("%1: %2").arg(QLatin1String(step), what);
    if (session.timedOut())
        r.outcome = Outcome::timedOut;
    else if (isUnavailable(error))
        r.outcome = Outcome::unavailable;
    else
        r.outcome = Outcome::failed;
    return r;
}

// The table frees its keys and values with g_free, so even the literals are duplicated; the UTF-8
// arrays last only until the end of their statement. The caller releases the table with
// g_hash_table_unref.
GHashTable* attributesFor(const QString& service, const QString& account)
{
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return attributes;
}

// Opens a connection of our own to the Secret Service with an open transfer session.
std::unique_ptr<GObjectPtr<SecretService>> openService(Session& session, Answer& error)
{
    GAsyncResult* res = session.run([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, c, cb, data);
    });
    ErrorPtr err;
    // If run() gave up there is no result to finish; both pointers stay null and failure() decides
    // from the session.
    SecretService* service = res ? secret_service_open_finish(res, err.out()) : nullptr;
    if (res)
        g_object_unref(res);
    if (!service) {
        error = failure(session, err.e, "connecting to the Secret Service");
        return nullptr;
    }
    // GObjectPtr can be neither copied nor moved, so it is returned behind a unique_ptr, whose
    // null also stands for failure.
    return std::make_unique<GObjectPtr<SecretService>>(service);
}

// Frees the list and drops the reference on each item; an empty list is a null pointer, which is
// fine here.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Every item under the attributes, locked ones included (never unlocks, never prompts).
bool searchItems(Session& session, SecretService* service, const QString& svc, const QString& account, ItemList& out,
                 Answer& error)
{
    GHashTable* attributes = attributesFor(svc, account);
    GAsyncResult* res = session.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_service_search(service, nullptr, attributes, SECRET_SEARCH_ALL, c, cb, data);
    });
    g_hash_table_unref(attributes);
    ErrorPtr err;
    if (res) {
        out.items = secret_service_search_finish(service, res, err.out());
        g_object_unref(res);
    }
    // A null list is also the proper answer when nothing matches, so success is judged by the
    // result and the error, not by the items.
    if (!res || err.e) {
        error = failure(session, err.e, "searching the Secret Service");
        return false;
    }
    return true;
}

// The collection behind the "default" alias; nullptr without error when there is none.
SecretCollection* defaultCollection(Session& session, SecretService* service, GError** error)
{
    GAsyncResult* res = session.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, cb, data);
    });
    // Giving up leaves `error` unset and so looks like "there is none"; the caller has to ask
    // session.timedOut() to tell them apart.
    if (!res)
        return nullptr;
    SecretCollection* collection = secret_collection_for_alias_finish(res, error);
    g_object_unref(res);
    return collection;
}

// A connection and every item under the attributes; nullptr (with `error` set) on failure.
std::unique_ptr<GObjectPtr<SecretService>> openAndSearch(Session& session, const QString& svc, const QString& account,
                                                         ItemList& found, Answer& error)
{
    // The search runs only on an open connection. If it fails, the connection is released on
    // return and `error` holds the reason from the step that failed.
    auto service = openService(session, error);
    if (!service || !searchItems(session, service->get(), svc, account, found, error))
        return nullptr;
    return service;
}

class LibsecretStore final : public SecretsModule {
public:
    Answer store(const QString& svc, const QString& account, const QString& label, const QByteArray& secret,
                 qint64 timeLimitMs) override
    {
        // Declared first so that it is destroyed last: the items and the service are released
        // while the context is still in place.
        Session session(timeLimitMs);
        Answer result;
        ItemList found;
        auto service = openAndSearch(session, svc, account, found, result);
        if (!service)
            return result;
        // libsecret's store updates an item with matching attributes, which would replace the
        // existing key. Hence the search first, which also lists locked items.
        if (found.items)
            return {Outcome::failed, QStringLiteral("an item for the storage key already exists")};

        // The length is given explicitly, so a secret containing zero bytes is kept whole.
        SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
        GHashTable* attributes = attributesFor(svc, account);
        const QByteArray labelBytes = label.toUtf8();
        GAsyncResult* res = session.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_service_store(service->get(), storageKeySchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                 labelBytes.constData(), value, c, cb, data);
        });
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        ErrorPtr err;
        // Without a result `stored` is false and the error null, which failure() reports as a
        // timeout or as "no answer".
        const bool stored = res && secret_service_store_finish(service->get(), res, err.out());
        if (res)
            g_object_unref(res);
        if (!stored)
            return failure(session, err.e, "saving the storage key");
        return {Outcome::stored, QString()};
    }

    Answer lockDefaultCollection(qint64 timeLimitMs) override
    {
        Session session(timeLimitMs);
        Answer result;
        auto service = openService(session, result);
        if (!service)
            return result;
        ErrorPtr err;
        SecretCollection* collection = defaultCollection(session, service->get(), err.out());
        // Null has two meanings here: with an error or a timeout the lookup failed, otherwise
        // there is no default collection and the answer is notFound.
        if (!collection)
            return err.e || session.timedOut() ? failure(session, err.e, "finding the default keyring")
                                               : Answer{Outcome::notFound, {}};
        // Owns the collection from here on. The list below only points to it, so g_list_free
        // releases the list's nodes and nothing more.
        GObjectPtr<SecretCollection> keep(collection);
        GList* objects = g_list_append(nullptr, collection);
        GAsyncResult* res = session.run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_service_lock(service->get(), objects, c, cb, data);
        });
        g_list_free(objects);
        ErrorPtr lockErr;
        // A missing result is turned into -1, so the test below catches it along with a reported
        // failure.
        const gint count = res ? secret_service_lock_finish(service->get(), res, nullptr, lockErr.out()) : -1;
        if (res)
            g_object_unref(res);
        if (count < 0 || lockErr.e)
            return failure(session, lockErr.e, "locking the keyring");
        return {Outcome::locked, QString()};
    }
};

} // namespace

} // namespace larkspan

// A version mismatch gives nullptr. The single object is made on the first call and keeps no state
// between calls, as each operation builds its own Session.
LARKSPAN_MODULE_EXPORT void* larkspan_secrets_module(int version)
{
    static larkspan::LibsecretStore module;
    return version == LARKSPAN_MODULE_VERSION ? static_cast<larkspan::SecretsModule*>(&module) : nullptr;
}
