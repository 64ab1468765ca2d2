#include "platform/KeyStoreAhead.h"

#include <QThread>

namespace larkspan {

KeyStoreAhead::KeyStoreAhead(KeyStore& store, const QString& service, const QString& account,
                             std::function<void(const Result&)> whenLookedUp)
    : m_store(store), m_service(service), m_account(account)
{
    // The look-up may start before the application object exists. Qt takes the first thread that
    // uses it (that makes an object, as a store's look-up may) for the main thread, on which the
    // application object must then be made: the thread that starts the look-up claims it first.
    QThread::currentThread();
    m_early = std::async(std::launch::async, [&store, service, account, whenLookedUp = std::move(whenLookedUp)] {
        Result found = store.lookup(service, account);
        if (whenLookedUp)
            whenLookedUp(found);
        return found;
    });
}

KeyStoreAhead::~KeyStoreAhead()
{
    settle();
}

QString KeyStoreAhead::name() const
{
    return m_store.name();
}

void KeyStoreAhead::settle()
{
    if (m_early.valid())
        m_early.wait();
}

KeyStore::Result KeyStoreAhead::lookup(const QString& service, const QString& account)
{
    if (!m_taken && service == m_service && account == m_account) {
        m_taken = true;
        return m_early.get();
    }
    settle();
    return m_store.lookup(service, account);
}

KeyStore::Result KeyStoreAhead::store(const QString& service, const QString& account, const QString& label,
                                      const QByteArray& secret)
{
    settle();
    return m_store.store(service, account, label, secret);
}

} // namespace larkspan
