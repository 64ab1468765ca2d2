#include "platform/KeyStoreAhead.h"

namespace larkspan {

KeyStoreAhead::KeyStoreAhead(KeyStore& store, const QString& service, const QString& account)
    : m_store(store), m_service(service), m_account(account),
      m_early(std::async(std::launch::async, [&store, service, account] { return store.lookup(service, account); }))
{ }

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
