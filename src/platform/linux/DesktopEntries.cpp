/*
 * Reads the .desktop files of the application folders into a table keyed by id, and from it lists
 * applications or finds the one a window belongs to. all() and find() both take their data from
 * table(), which reuses the last table for a minute and otherwise has load() walk the folders and
 * read() parse each file. The table is shared and const, so a caller goes on with the one it got
 * while another thread puts a newer one in place. An entry with an empty name only marks its id as
 * taken, so lookups pass over it.
 */
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/Logging.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

namespace larkspan {

namespace {

constexpr qint64 kReloadAfterMs = 60'000; // applications installed meanwhile are found a minute later
constexpr qint64 kLargestDesktopFile = 1'000'000;

// Both characters of an escape are consumed together, so an escaped backslash never starts another
// escape: a\sb gives "a b", while a\\sb gives a\sb. An unknown escape keeps its second character
// (\; gives ;), and a lone backslash at the end stays.
QString unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out.append(u' '); break;
        case 'n': out.append(u'\n'); break;
        case 't': out.append(u'\t'); break;
        case 'r': out.append(u'\r'); break;
        default: out.append(next); break;
        }
    }
    return out;
}

} // namespace

DesktopEntries::DesktopEntries(QStringList folders) : m_folders(std::move(folders)) { }

// The order is the precedence: load() lets the first folder with an id win, so the user's own
// folder comes before the system ones.
QStringList DesktopEntries::defaultFolders()
{
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    folders << home + QStringLiteral("/applications");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    // An empty part, as in "/a::/b", would otherwise add the folder "/applications".
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

QString DesktopEntries::currentLocale()
{
    // The first variable that is set and not empty decides alone: LC_ALL=C gives no locale even
    // when LANG is de_DE.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = qEnvironmentVariable(name);
        if (value.isEmpty())
            continue;
        // "de_AT.UTF-8@euro" -> "de_AT@euro"
        const qsizetype dot = value.indexOf(u'.');
        if (dot >= 0) {
            const qsizetype at = value.indexOf(u'@', dot);
            value = value.left(dot) + (at >= 0 ? value.mid(at) : QString());
        }
        // The encoding is already cut off here, so "C.UTF-8" counts as "C" too.
        return value == QLatin1String("C") || value == QLatin1String("POSIX") ? QString() : value;
    }
    return {};
}

namespace {

// The Name keys to try for a locale, best first: lang_COUNTRY@MODIFIER, lang_COUNTRY,
// lang@MODIFIER, lang.
QStringList localisedNameKeys(const QString& locale)
{
    if (locale.isEmpty())
        return {};
    const qsizetype at = locale.indexOf(u'@');
    // The modifier keeps its '@', so it can be appended as it is. "de_AT@euro" gives the keys for
    // de_AT@euro, de_AT, de@euro and de, in that order.
    const QString modifier = at >= 0 ? locale.mid(at) : QString();
    const QString base = at >= 0 ? locale.left(at) : locale;
    const qsizetype underscore = base.indexOf(u'_');
    const QString lang = underscore >= 0 ? base.left(underscore) : base;
    QStringList keys;
    const auto add = [&keys](const QString& key) {
        const QString full = QStringLiteral("Name[") + key + u']';
        if (!keys.contains(full))
            keys.append(full);
    };
    if (!modifier.isEmpty() && underscore >= 0)
        add(base + modifier);
    if (underscore >= 0)
        add(base);
    if (!modifier.isEmpty())
        add(lang + modifier);
    add(lang);
    return keys;
}

} // namespace

bool DesktopEntries::namesScreenshotTool(const QString& name)
{
    // There is no word boundary at the end, so "Screenshots" and "Screen Capture Tool" match too,
    // while "Screencast" does not.
    static const QRegularExpression says(QStringLiteral("\\bscreen ?(shot|capture|grab)"),
                                         QRegularExpression::CaseInsensitiveOption);
    return says.match(name).hasMatch();
}

bool DesktopEntries::isScreenshotCommand(const QString& command)
{
    // The whole string is compared, case included: "scrot" matches, but "/usr/bin/scrot" or "scrot
    // -s" does not.
    static const QSet<QString> tools = {QStringLiteral("gnome-screenshot"),
                                        QStringLiteral("spectacle"),
                                        QStringLiteral("flameshot"),
                                        QStringLiteral("xfce4-screenshooter"),
                                        QStringLiteral("ksnip"),
                                        QStringLiteral("shutter"),
                                        QStringLiteral("scrot"),
                                        QStringLiteral("maim"),
                                        QStringLiteral("deepin-screenshot"),
                                        QStringLiteral("mate-screenshot"),
                                        QStringLiteral("lximage-qt-screenshot")};
    return tools.contains(command);
}

// Gives nothing for a file that can't be opened, is too large, is not an application, is hidden or
// has no plain Name. A NoDisplay entry is returned with its flag set, since find() may still need
// it.
std::optional<DesktopEntries::Entry> DesktopEntries::read(const QString& path, const QString& id, const QString& locale)
{
    const QStringList nameKeys = localisedNameKeys(locale);
    // Translations may stand in the file in any order, so they are collected first and chosen by
    // the order of nameKeys after the loop.
    QHash<QString, QString> localisedNames;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestDesktopFile) {
        qCDebug(lcPlatform) << "skipping the desktop file" << path << (file.isOpen() ? "(too large)" : "(unreadable)");
        return std::nullopt;
    }
    Entry entry;
    entry.id = id;
    bool inMain = false, isApplication = false, hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Other groups, such as desktop actions, have Name and Icon keys of their own, which
            // would overwrite the application's.
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without '=' and lines with nothing before it. Only the first '=' splits, so
        // a value may contain more.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Trimming comes before unescaping, so a space written as \s at either end of the value
        // survives.
        const QString value = unescape(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Type"))
            isApplication = value == QLatin1String("Application");
        else if (key == QLatin1String("Name")) {
            entry.name = value;
            // Once set the flag stays set, because Name and GenericName can come in either order
            // and one match is enough. Translated names are not tested.
            entry.takesScreenshots = entry.takesScreenshots || namesScreenshotTool(value);
        } else if (key == QLatin1String("GenericName"))
            entry.takesScreenshots = entry.takesScreenshots || namesScreenshotTool(value);
        else if (key.startsWith(QLatin1String("Name[")) && nameKeys.contains(key))
            localisedNames.insert(key, value);
        else if (key == QLatin1String("StartupWMClass"))
            entry.wmClass = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("NoDisplay"))
            entry.noDisplay = value == QLatin1String("true");
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
    }
    if (!isApplication || hidden || entry.name.isEmpty())
        return std::nullopt;
    for (const QString& key : nameKeys) {
        const QString localised = localisedNames.value(key);
        // An empty or absent translation falls through to the next key, and in the end to the
        // plain Name.
        if (!localised.isEmpty()) {
            entry.name = localised;
            break;
        }
    }
    return entry;
}

std::shared_ptr<const DesktopEntries::Table> DesktopEntries::table() const
{
    // Reads m_table and m_loadedAt, so m_mutex must be held when it is called.
    const auto fresh = [this] {
        return m_table && m_loadedAt.msecsTo(QDateTime::currentDateTimeUtc()) < kReloadAfterMs;
    };
    // m_loading admits one reader of the folders at a time, while m_mutex guards just the table
    // and its time and is held briefly.
    std::unique_lock loading(m_loading, std::defer_lock);
    {
        const std::lock_guard lock(m_mutex);
        if (fresh())
            return m_table;
        // Read before: another thread reading them again meanwhile leaves this one what it has.
        if (m_table && !loading.try_lock())
            return m_table;
    }
    // Reached without the lock only when there is no table yet, so the caller has to wait. The
    // wait happens after m_mutex is released: the loading thread needs m_mutex to store its table,
    // and both would hang otherwise.
    if (!loading.owns_lock())
        loading.lock();
    {
        const std::lock_guard lock(m_mutex);
        if (fresh())
            return m_table; // read by another thread meanwhile
    }
    // Runs without m_mutex, so other threads can still get the old table during the slow file
    // reads.
    auto table = std::make_shared<const Table>(load());
    const std::lock_guard lock(m_mutex);
    m_table = table;
    m_loadedAt = QDateTime::currentDateTimeUtc();
    return table;
}

DesktopEntries::Table DesktopEntries::load() const
{
    Table byId;
    for (const QString& folder : m_folders) {
        const QString base = QDir(folder).absolutePath() + u'/';
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id is the path under the folder with '/' as '-', without ".desktop".
            QString id = path.mid(base.size());
            // ".desktop" is 8 characters long: "kde/viewer.desktop" becomes "kde/viewer", then
            // "kde-viewer".
            id.chop(8);
            id.replace(u'/', u'-');
            if (byId.contains(id))
                continue; // an earlier folder's entry of the same id wins, even a hidden one
            // A file that read() turns down still takes its id, with an empty name. This is how a
            // user's copy with Hidden=true removes the system's entry from view.
            if (auto entry = read(path, id))
                byId.insert(id, *entry);
            else
                byId.insert(id, Entry{id, {}, {}, {}, false});
        }
    }
    return byId;
}

QList<DesktopEntries::Entry> DesktopEntries::all() const
{
    const std::shared_ptr<const Table> byId = table();
    QList<Entry> out;
    for (const Entry& e : *byId) {
        if (!e.name.isEmpty() && !e.noDisplay)
            out.append(e);
    }
    // The table has no order of its own; sorting by id gives callers the same list each time.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return out;
}

// Unlike all(), this also finds NoDisplay entries.
std::optional<DesktopEntries::Entry> DesktopEntries::find(const QString& desktopEntryId, const QString& wmClass,
                                                          const QString& wmInstance) const
{
    const std::shared_ptr<const Table> entries = table();
    auto usable = [](const Entry& e) { return !e.name.isEmpty(); };
    if (!desktopEntryId.isEmpty()) {
        QString id = desktopEntryId;
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        const auto it = entries->constFind(id);
        if (it != entries->constEnd() && usable(*it))
            return *it;
        // A given id is decisive: when it is unknown, the window class is not tried instead.
        return std::nullopt;
    }
    if (wmClass.isEmpty() && wmInstance.isEmpty())
        return std::nullopt;
    std::optional<Entry> byWmClass, byInstance, byId;
    for (const Entry& e : *entries) {
        if (!usable(e))
            continue;
        // Several entries may match: the smallest id decides, so the answer never depends on hashing.
        auto better = [&](const std::optional<Entry>& current) { return !current || e.id < current->id; };
        // Entries without StartupWMClass are excluded first, or an empty wmClass or wmInstance
        // would match them.
        if (!e.wmClass.isEmpty() && e.wmClass == wmClass && better(byWmClass))
            byWmClass = e;
        else if (!e.wmClass.isEmpty() && e.wmClass == wmInstance && better(byInstance))
            byInstance = e;
        // The last part of a reverse-DNS id: "org.example.Viewer" gives "Viewer", which matches
        // the class "viewer". An id without dots is compared whole.
        const QString last = e.id.section(u'.', -1);
        if ((e.id.compare(wmClass, Qt::CaseInsensitive) == 0 || last.compare(wmClass, Qt::CaseInsensitive) == 0)
            && !wmClass.isEmpty() && better(byId))
            byId = e;
    }
    // An explicit StartupWMClass outranks a resemblance to the id, and the window's class outranks
    // its instance, whatever order the entries were visited in.
    if (byWmClass)
        return byWmClass;
    if (byInstance)
        return byInstance;
    return byId;
}

} // namespace larkspan
