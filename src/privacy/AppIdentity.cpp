/*
 * Reduces the names an application goes by to one comparable string and keeps sets of such
 * strings. Building a set and querying it share one normalisation, so an entry and a query match
 * whether or not either carries the suffix.
 */
#include "privacy/AppIdentity.h"

namespace larkspan {

namespace AppIdentity {

QString normalized(QStringView identity)
{
    QStringView trimmed = identity.trimmed();
    // The size test leaves a bare ".desktop" whole instead of emptying it.
    if (trimmed.endsWith(u".desktop") && trimmed.size() > 8)
        trimmed.chop(8);
    return trimmed.toString();
}

QString of(QStringView desktopEntryId, QStringView wmClass)
{
    const QString desktop = normalized(desktopEntryId);
    if (!desktop.isEmpty())
        return desktop;
    // Only this fallback is lower-cased, so table entries for window classes must be in lower
    // case.
    return wmClass.trimmed().toString().toLower();
}

} // namespace AppIdentity

AppIdentitySet::AppIdentitySet(std::initializer_list<QStringView> identities)
{
    for (QStringView identity : identities)
        m_identities.insert(AppIdentity::normalized(identity));
}

AppIdentitySet::AppIdentitySet(const QStringList& identities)
{
    for (const QString& identity : identities)
        m_identities.insert(AppIdentity::normalized(identity));
}

bool AppIdentitySet::contains(QStringView identity) const
{
    if (identity.isEmpty())
        return false;
    return m_identities.contains(AppIdentity::normalized(identity));
}

AppIdentitySet AppIdentitySet::united(const AppIdentitySet& other) const
{
    AppIdentitySet result = *this;
    result.m_identities.unite(other.m_identities);
    return result;
}

} // namespace larkspan
