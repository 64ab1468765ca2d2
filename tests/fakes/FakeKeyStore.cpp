/*
 * Answers look-ups and stores from a map keyed by service and account; both count the call first,
 * then let a forced status win over the map.
 */
#include "fakes/FakeKeyStore.h"

namespace larkspan::test {

KeyStore::Result FakeKeyStore::lookup(const QString& service, const QString& account)
{
    ++lookups;
    if (forcedLookup)
        return {*forcedLookup, {}, QStringLiteral("forced: %1").arg(toString(*forcedLookup))};
    const auto it = items.constFind({service, account});
    if (it == items.cend())
        return {Status::NotFound, {}, QString()};
    return {Status::Found, *it, QString()};
}

KeyStore::Result FakeKeyStore::store(const QString& service, const QString& account, const QString&,
                                     const QByteArray& secret)
{
    ++stores;
    // Returns before the insert, so a forced status leaves the items untouched.
    if (forcedStore)
        return {*forcedStore, {}, QStringLiteral("forced: %1").arg(toString(*forcedStore))};
    // A second store under the same pair fails and keeps the first secret.
    if (items.contains({service, account}))
        return {Status::Failed, {}, QStringLiteral("an item already exists")};
    items.insert({service, account}, secret);
    return {Status::Stored, {}, QString()};
}

} // namespace larkspan::test
