/*
 * Exercises the autostart entry that starts the program at login, using the real file system below
 * a ScopedHome so that each test has a configuration folder of its own. The tests switch
 * AutostartLoginItem on and off and compare its answers with the entry file, or write that file
 * themselves to imitate changes from outside. setEnabled() gives nullopt on success and otherwise
 * the text of the reason.
 */
#include "common/TestEnv.h"
#include "platform/linux/AutostartLoginItem.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {
QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}
void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}
} // namespace

TEST(AutostartLoginItemTest, WritesAndRemovesTheAutostartEntry)
{
    ScopedHome home;
    const QString path = home.configHome() + "/autostart/larkspan.desktop";
    EXPECT_EQ(AutostartLoginItem::entryPath(), path);

    AutostartLoginItem item(QStringLiteral("/usr/bin/larkspan"));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_TRUE(item.isEnabled());
    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=/usr/bin/larkspan\n"));

    EXPECT_EQ(item.setEnabled(false), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.setEnabled(false), std::nullopt); // already off
}

// Without an installed program the entry is refused with the reason, and nothing is written.
TEST(AutostartLoginItemTest, RefusesWithItsReasonWhenThereIsNoProgram)
{
    ScopedHome home;
    AutostartLoginItem item(QString(), QStringLiteral("Install it first."));
    EXPECT_EQ(item.setEnabled(true), QStringLiteral("Install it first."));
    EXPECT_FALSE(QFile::exists(AutostartLoginItem::entryPath()));
    EXPECT_FALSE(item.isEnabled());
}

TEST(AutostartLoginItemTest, QuotesAProgramPathWithSpecialCharacters)
{
    EXPECT_TRUE(AutostartLoginItem::entryText("/opt/My Apps/larkspan").contains("\nExec=\"/opt/My Apps/larkspan\"\n"));
    // Two escapings stack up here. Inside the quotes the dollar sign needs a backslash, and the
    // entry file's own string rules double that backslash. A percent sign is doubled because a
    // single one would begin a field code in Exec.
    EXPECT_TRUE(
        AutostartLoginItem::entryText("/opt/a$b/100%/larkspan").contains("\nExec=\"/opt/a\\\\$b/100%%/larkspan\"\n"));
    // A line break in the path cannot start a key of its own.
    const QByteArray broken = AutostartLoginItem::entryText("/tmp/x\nHidden=true");
    // The break is written as a backslash and the letter n, so the path stays within the one Exec
    // line.
    EXPECT_TRUE(broken.contains("\nExec=\"/tmp/x\\nHidden=true\"\n")) << broken.constData();
    EXPECT_FALSE(broken.contains("\nHidden=true"));
}

TEST(AutostartLoginItemTest, AnEntrySwitchedOffByTheDesktopIsNotEnabled)
{
    ScopedHome home;
    QDir().mkpath(home.configHome() + "/autostart");
    AutostartLoginItem item(QStringLiteral("/usr/bin/larkspan"));
    // The file exists in both cases below, so its presence alone must not count as enabled; the
    // Hidden key and the GNOME key are each enough to switch it off.
    writeFile(AutostartLoginItem::entryPath(), "[Desktop Entry]\nType=Application\nExec=larkspan\nHidden=true\n");
    EXPECT_FALSE(item.isEnabled());
    writeFile(AutostartLoginItem::entryPath(),
              "[Desktop Entry]\nType=Application\nExec=larkspan\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(item.isEnabled());
    // Turning it on writes a fresh entry.
    EXPECT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_TRUE(item.isEnabled());
}

TEST(AutostartLoginItemTest, AFailureIsReported)
{
    ScopedHome home;
    // A plain file takes the place of the autostart folder, so the folder cannot be made and the
    // entry cannot be written.
    writeFile(home.configHome() + "/autostart", "not a folder");
    AutostartLoginItem item(QStringLiteral("/usr/bin/larkspan"));
    const auto error = item.setEnabled(true);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains("autostart"));
    EXPECT_FALSE(item.isEnabled());
}
