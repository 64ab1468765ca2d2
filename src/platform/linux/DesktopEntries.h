#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace larkspan {

// The applications the desktop knows from their desktop entries (*.desktop files under the XDG data
// folders' "applications" directories), used to name the application behind a window. Any thread:
// the files are read again on a thread that asks while the others go on with what was read before.
class DesktopEntries {
public:
    struct Entry {
        QString id;             // "org.keepassxc.KeePassXC" for .../applications/org.keepassxc.KeePassXC.desktop
        QString name;           // the entry's Name in the user's language (else the plain Name)
        QString wmClass;        // its StartupWMClass, if any
        QString icon;           // its Icon
        bool noDisplay = false; // NoDisplay=true: an application that menus leave out
        // Its Name or GenericName (untranslated) says it takes screenshots.
        bool takesScreenshots = false;
        bool operator==(const Entry&) const = default;
    };

    // Whether an entry's untranslated Name or GenericName names a screenshot tool ("Screenshot",
    // "Screenshot tool", "Screen Capture Utility"); a program that can also take screenshots among
    // other things (an image editor) does not say so there.
    static bool namesScreenshotTool(const QString& name);
    // Screenshot tools that copy without a desktop entry of their own, by their program file's name.
    static bool isScreenshotCommand(const QString& command);

    // Over the given "applications" folders, earlier ones winning; by default the XDG ones.
    explicit DesktopEntries(QStringList folders = defaultFolders());

    // The entry of a window: the desktop-entry id the window names, else the entry whose
    // StartupWMClass equals its WM_CLASS class (or instance), else the entry whose id, or the last
    // dot-separated part of it, equals the class ignoring case.
    std::optional<Entry> find(const QString& desktopEntryId, const QString& wmClass, const QString& wmInstance) const;

    // Every application entry a menu would list (not hidden, not NoDisplay), sorted by id.
    QList<Entry> all() const;

    static QStringList defaultFolders();
    // Reads one desktop file; nothing when it is no application entry. The name is the Name
    // localised for `locale` ("de_AT"; a "@modifier" is honoured): Name[de_AT], then Name[de],
    // else the plain Name.
    static std::optional<Entry> read(const QString& path, const QString& id, const QString& locale = currentLocale());
    // The user's language for messages (LC_ALL, LC_MESSAGES, LANG), without its encoding.
    static QString currentLocale();

private:
    using Table = QHash<QString, Entry>;
    // The entries by id, read again once they are a minute old.
    std::shared_ptr<const Table> table() const;
    Table load() const;

    QStringList m_folders;
    mutable std::mutex m_mutex; // guards the two below
    mutable std::shared_ptr<const Table> m_table;
    mutable QDateTime m_loadedAt;
    mutable std::mutex m_loading; // one thread reads the files at a time
};

} // namespace larkspan
