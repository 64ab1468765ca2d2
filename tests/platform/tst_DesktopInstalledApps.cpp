// Installed applications from desktop entries in a private applications folder: found by
// desktop-entry id or by the window class an entry names, and nothing for the rest.
#include "platform/linux/DesktopInstalledApps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace larkspan::test {
namespace {

// Writes folder/id.desktop with the group header and type in front, so body needs to hold just
// further keys, each ending in a newline. The folder must exist already. A failed open marks the
// test as failed but returns only from this helper, not from the calling test.
void writeEntry(const QString& folder, const QString& id, const QByteArray& body)
{
    QFile file(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\n" + body);
}

// Looks up identities in one folder and expects either the entry's id and name or nothing.
TEST(DesktopInstalledAppsTest, LocatesByIdOrWindowClass)
{
    QTemporaryDir folder;
    writeEntry(folder.path(), QStringLiteral("org.gnome.Terminal"), "Name=Terminal\nExec=gnome-terminal\n");
    writeEntry(folder.path(), QStringLiteral("kitty"), "Name=kitty\nExec=kitty\nStartupWMClass=kitty\n");
    // Here the id and the window class differ, so finding "xterm" proves the lookup by
    // StartupWMClass, and the result must still carry the id debian-xterm.
    writeEntry(folder.path(), QStringLiteral("debian-xterm"), "Name=XTerm\nExec=xterm\nStartupWMClass=xterm\n");
    const DesktopInstalledApps apps({folder.path()});
    struct Row {
        const char* identity;
        std::optional<InstalledApps::App> app;
    };
    // An id may come with its .desktop ending, which the result drops. An empty identity must
    // match nothing, although org.gnome.Terminal has no window class to compare it with.
    const Row rows[] = {
        {"org.gnome.Terminal", InstalledApps::App{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")}},
        {"org.gnome.Terminal.desktop",
         InstalledApps::App{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")}},
        {"kitty", InstalledApps::App{QStringLiteral("kitty"), QStringLiteral("kitty")}},
        {"xterm", InstalledApps::App{QStringLiteral("debian-xterm"), QStringLiteral("XTerm")}},
        {"com.apple.Terminal", std::nullopt}, // another system's identifier names nothing here
        {"alacritty", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(apps.locate(QString::fromLatin1(row.identity)), row.app) << row.identity;
}

// The application picker's list: every menu application, named in the user's language, with its
// icon; hidden and NoDisplay entries, other types and subfolder ids handled as the desktop does.
TEST(DesktopInstalledAppsTest, ListsMenuApplicationsInTheUsersLanguage)
{
    // The order in which the two folders are passed below matters: home comes first and takes
    // precedence over system.
    QTemporaryDir home, system;
    // writeEntry does not create folders, so the subfolder has to be made first.
    QDir(home.path()).mkpath(QStringLiteral("kde"));
    writeEntry(system.path(), QStringLiteral("org.gnome.Terminal"),
               "Name=Terminal\nName[de]=Terminal (de)\nName[de_AT]=Terminal (AT)\nIcon=utilities-terminal\n");
    writeEntry(system.path(), QStringLiteral("firefox"), "Name=Firefox\nName[fr]=Firefox (fr)\nIcon=firefox\n");
    writeEntry(system.path(), QStringLiteral("helper"), "Name=Helper\nNoDisplay=true\n");
    writeEntry(system.path(), QStringLiteral("gone"), "Name=Gone\n");
    // The same id exists in both folders. The entry in home wins, and as it is hidden, the visible
    // one in system must not be listed either.
    writeEntry(home.path(), QStringLiteral("gone"), "Name=Gone\nHidden=true\n"); // the user removed it
    writeEntry(home.path() + QStringLiteral("/kde"), QStringLiteral("konsole"), "Name=Konsole\n");
    // Written by hand because writeEntry puts Type=Application into whatever it writes.
    QFile link(system.path() + QStringLiteral("/web.desktop"));
    ASSERT_TRUE(link.open(QIODevice::WriteOnly));
    link.write("[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.org\n");
    // Closing flushes the buffered bytes, so the entry is complete on disk when the folder is
    // read.
    link.close();

    // LC_ALL outranks the other locale variables, so the outcome does not depend on the language
    // of the machine running the test.
    qputenv("LC_ALL", "de_AT.UTF-8");
    const QList<InstalledApps::Listed> apps = DesktopInstalledApps({home.path(), system.path()}).all();
    qunsetenv("LC_ALL");
    // Name[de_AT] beats Name[de] for the terminal, while Firefox has just a French translation and
    // keeps its plain name. A path below the folder turns into an id with a dash,
    // kde/konsole.desktop giving kde-konsole, and a missing Icon gives an empty string. The
    // comparison covers the order of the list as well.
    const QList<InstalledApps::Listed> expected{
        {QStringLiteral("firefox"), QStringLiteral("Firefox"), QStringLiteral("firefox")},
        {QStringLiteral("kde-konsole"), QStringLiteral("Konsole"), QString()},
        {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal (AT)"), QStringLiteral("utilities-terminal")},
    };
    EXPECT_EQ(apps, expected);
}

// The closest translation present wins: for sr_RS@latin the file has neither that key nor sr_RS,
// so sr@latin is taken ahead of sr.
TEST(DesktopEntriesTest, LocaleKeysFollowTheSpecificationsOrder)
{
    QTemporaryDir folder;
    writeEntry(folder.path(), QStringLiteral("a"), "Name=Plain\nName[sr]=sr\nName[sr@latin]=sr@latin\n");
    const QString path = folder.path() + QStringLiteral("/a.desktop");
    EXPECT_EQ(DesktopEntries::read(path, QStringLiteral("a"), QStringLiteral("sr_RS@latin"))->name, "sr@latin");
    // Without a modifier in the locale the sr@latin key must be passed over, although its language
    // fits.
    EXPECT_EQ(DesktopEntries::read(path, QStringLiteral("a"), QStringLiteral("sr_RS"))->name, "sr");
    EXPECT_EQ(DesktopEntries::read(path, QStringLiteral("a"), QString())->name, "Plain");
    EXPECT_EQ(DesktopEntries::read(path, QStringLiteral("a"), QStringLiteral("en_GB"))->name, "Plain");
}

// A screenshot tool says so in its Name or GenericName; a program that can also take screenshots
// (an image editor, a screen recorder) does not.
TEST(DesktopEntriesTest, ScreenshotToolsAreToldByTheirNames)
{
    QTemporaryDir folder;
    // The near misses matter most: gimp has "screenshot" among its keywords, and "Screensaver"
    // shares its first letters, yet neither may count as a tool.
    const struct {
        const char* id;
        const char* keys;
        bool tool;
    } entries[] = {
        {"org.gnome.Screenshot", "Name=Screenshot\nName[de]=Bildschirmfoto\nKeywords=snapshot;capture;print;\n", true},
        {"org.kde.spectacle", "Name=Spectacle\nGenericName=Screenshot Capture Utility\n", true},
        {"org.flameshot.Flameshot", "Name=Flameshot\nGenericName=Screenshot tool\n", true},
        {"xfce4-screenshooter", "Name=Screen Capture\n", true},
        {"gimp", "Name=GNU Image Manipulation Program\nGenericName=Image Editor\nKeywords=screenshot;\n", false},
        {"peek", "Name=Peek\nGenericName=Animated GIF recorder\nKeywords=screencast;\n", false},
        {"org.gnome.Screensaver", "Name=Screensaver\n", false},
    };
    for (const auto& entry : entries) {
        writeEntry(folder.path(), QString::fromLatin1(entry.id), entry.keys);
        // Read with a German locale, the first entry is called Bildschirmfoto, and it must still
        // be recognised as a screenshot tool.
        const auto read = DesktopEntries::read(folder.path() + u'/' + QString::fromLatin1(entry.id) + ".desktop",
                                               QString::fromLatin1(entry.id), QStringLiteral("de_DE"));
        // Stops the test before an entry that could not be read is dereferenced.
        ASSERT_TRUE(read) << entry.id;
        EXPECT_EQ(read->takesScreenshots, entry.tool) << entry.id;
    }
    // These are bare command names, judged without any desktop entry.
    EXPECT_TRUE(DesktopEntries::isScreenshotCommand(QStringLiteral("maim")));
    EXPECT_TRUE(DesktopEntries::isScreenshotCommand(QStringLiteral("scrot")));
    EXPECT_FALSE(DesktopEntries::isScreenshotCommand(QStringLiteral("xclip")));
    EXPECT_FALSE(DesktopEntries::isScreenshotCommand(QStringLiteral("gimp")));
}

} // namespace
} // namespace larkspan::test
