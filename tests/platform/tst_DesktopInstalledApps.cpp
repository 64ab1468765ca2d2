// Installed applications from desktop entries in a private applications folder: found by
// desktop-entry id or by the window class an entry names, and nothing for the rest.
#include "platform/linux/DesktopInstalledApps.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace larkspan::test {
namespace {

void writeEntry(const QString& folder, const QString& id, const QByteArray& body)
{
    QFile file(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\n" + body);
}

TEST(DesktopInstalledAppsTest, LocatesByIdOrWindowClass)
{
    QTemporaryDir folder;
    writeEntry(folder.path(), QStringLiteral("org.gnome.Terminal"), "Name=Terminal\nExec=gnome-terminal\n");
    writeEntry(folder.path(), QStringLiteral("kitty"), "Name=kitty\nExec=kitty\nStartupWMClass=kitty\n");
    writeEntry(folder.path(), QStringLiteral("debian-xterm"), "Name=XTerm\nExec=xterm\nStartupWMClass=xterm\n");
    const DesktopInstalledApps apps({folder.path()});
    struct Row {
        const char* identity;
        std::optional<InstalledApps::App> app;
    };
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

} // namespace
} // namespace larkspan::test
