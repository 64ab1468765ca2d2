#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// The applications the desktop knows from their desktop entries (*.desktop files under the XDG data
// folders' "applications" directories), used to name the application behind a window.
class DesktopEntries {
public:
    struct Entry {
        QString id;      // "org.keepassxc.KeePassXC" for .../applications/org.keepassxc.KeePassXC.desktop
        QString name;    // the entry's Name
        QString wmClass; // its StartupWMClass, if any
        bool operator==(const Entry&) const = default;
    };

    // Over the given "applications" folders, earlier ones winning; by default the XDG ones.
    explicit DesktopEntries(QStringList folders = defaultFolders());

    // The entry of a window: the desktop-entry id the window names, else the entry whose
    // StartupWMClass equals its WM_CLASS class (or instance), else the entry whose id, or the last
    // dot-separated part of it, equals the class ignoring case.
    std::optional<Entry> find(const QString& desktopEntryId, const QString& wmClass, const QString& wmInstance) const;

    static QStringList defaultFolders();
    // Reads one desktop file; nothing when it is no application entry.
    static std::optional<Entry> read(const QString& path, const QString& id);

private:
    void loadIfStale() const;

    QStringList m_folders;
    mutable QHash<QString, Entry> m_byId;
    mutable QDateTime m_loadedAt;
};

} // namespace larkspan
