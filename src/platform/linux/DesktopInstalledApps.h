#pragma once

#include "platform/InstalledApps.h"
#include "platform/linux/DesktopEntries.h"

namespace larkspan {

// Installed applications from the desktop entries in the XDG application folders: an identity is
// a desktop-entry id, else a window class that an entry's StartupWMClass or id names.
class DesktopInstalledApps : public InstalledApps {
public:
    explicit DesktopInstalledApps(QStringList folders = DesktopEntries::defaultFolders());
    std::optional<App> locate(const QString& identity) const override;
    QList<Listed> all() const override;

private:
    DesktopEntries m_entries;
};

} // namespace larkspan
