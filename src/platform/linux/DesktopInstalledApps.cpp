/*
 * Looks applications up in a DesktopEntries member and copies what it finds into the records of
 * the InstalledApps interface.
 */
#include "platform/linux/DesktopInstalledApps.h"

namespace larkspan {

DesktopInstalledApps::DesktopInstalledApps(QStringList folders) : m_entries(std::move(folders)) { }

std::optional<InstalledApps::App> DesktopInstalledApps::locate(const QString& identity) const
{
    if (identity.isEmpty())
        return std::nullopt;
    std::optional<DesktopEntries::Entry> entry = m_entries.find(identity, {}, {});
    // The same string is tried as a window class only after it fails as an id, so an id match
    // wins.
    if (!entry)
        entry = m_entries.find({}, identity, {});
    if (!entry)
        return std::nullopt;
    return App{entry->id, entry->name};
}

QList<InstalledApps::Listed> DesktopInstalledApps::all() const
{
    QList<Listed> apps;
    for (const DesktopEntries::Entry& entry : m_entries.all())
        apps.append(Listed{entry.id, entry.name, entry.icon});
    return apps;
}

} // namespace larkspan
