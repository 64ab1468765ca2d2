/*
 * Checks which libraries are chosen for loading early in an X11 session, and how many of a given
 * list really load. The fixture fills a temporary plugin folder with empty files, and choice()
 * combines that folder with a case's variables and arguments into the input of wanted(). The
 * expected lists are therefore built from the same paths that SetUp() created. Only loadAhead() is
 * asked to load anything, and its result is a count.
 */
#include "platform/linux/QtPlatformLibraries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace larkspan;

namespace {

// A plugin folder holding the xcb plugin and the input contexts "compose" and "ibus".
class QtPlatformLibrariesTest : public testing::Test {
protected:
    QTemporaryDir folder;
    QString xcb, compose, ibus;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QDir(folder.path()).mkpath(QStringLiteral("platforms"));
        QDir(folder.path()).mkpath(QStringLiteral("platforminputcontexts"));
        xcb = folder.filePath(QStringLiteral("platforms/libqxcb.so"));
        compose = folder.filePath(QStringLiteral("platforminputcontexts/libcomposeplatforminputcontextplugin.so"));
        ibus = folder.filePath(QStringLiteral("platforminputcontexts/libibusplatforminputcontextplugin.so"));
        // Empty files are enough for the choice, which is compared by path. The same emptiness is
        // why xcb does not count as loaded in CountsWhatLoaded.
        for (const QString& file : {xcb, compose, ibus}) {
            QFile touched(file);
            ASSERT_TRUE(touched.open(QIODevice::WriteOnly));
        }
    }

    // Holds just the variables a case lists, so one that is not listed is absent, not empty. The
    // folder must already be filled by SetUp().
    QtPlatformLibraries::Choice choice(std::initializer_list<std::pair<const char*, const char*>> variables,
                                       QStringList arguments = {}) const
    {
        QtPlatformLibraries::Choice made;
        for (const auto& [name, value] : variables)
            made.environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        made.pluginFolder = folder.path();
        made.arguments = std::move(arguments);
        return made;
    }
};

TEST_F(QtPlatformLibrariesTest, LoadsWhatAnX11SessionWouldLoad)
{
    // A bare library name, not a path in the plugin folder, so it is expected although the fixture
    // creates no such file.
    const QString cursor = QStringLiteral("libXcursor.so.1");
    struct Case {
        const char* what;
        QtPlatformLibraries::Choice choice;
        QStringList expected;
    };
    // The order within each expected list counts: platform plugin, cursor library, then input
    // context. Naming an input method that is not in the folder drops the input context and does
    // not fall back to compose. A platform given on the command line empties the list even when it
    // is xcb.
    const std::vector<Case> cases{
        {"X11, no input method named", choice({{"DISPLAY", ":1"}}), {xcb, cursor, compose}},
        {"X11, ibus", choice({{"DISPLAY", ":1"}, {"QT_IM_MODULE", "ibus"}}), {xcb, cursor, ibus}},
        {"X11, an input method not installed", choice({{"DISPLAY", ":1"}, {"QT_IM_MODULE", "fcitx5"}}), {xcb, cursor}},
        {"input method names a path", choice({{"DISPLAY", ":1"}, {"QT_IM_MODULE", "../../evil"}}), {xcb, cursor}},
        {"xcb asked for", choice({{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "xcb"}}), {xcb, cursor, compose}},
        {"xcb first of two",
         choice({{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "xcb:nograb;wayland"}}),
         {xcb, cursor, compose}},
        {"another platform", choice({{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "offscreen"}}), {}},
        {"wayland first of two", choice({{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "wayland;xcb"}}), {}},
        {"Wayland session", choice({{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}}), {}},
        {"Wayland display", choice({{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}}), {}},
        {"no display", choice({}), {}},
        {"plugins from elsewhere", choice({{"DISPLAY", ":1"}, {"QT_PLUGIN_PATH", "/opt/qt"}}), {}},
        {"platform plugins from elsewhere", choice({{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM_PLUGIN_PATH", "/opt"}}), {}},
        {"platform on the command line",
         choice({{"DISPLAY", ":1"}}, {QStringLiteral("-platform"), QStringLiteral("xcb")}),
         {}},
        {"platform option with two dashes", choice({{"DISPLAY", ":1"}}, {QStringLiteral("--platform=offscreen")}), {}},
        {"unrelated arguments", choice({{"DISPLAY", ":1"}}, {QStringLiteral("--quiet")}), {xcb, cursor, compose}},
    };
    for (const Case& one : cases)
        EXPECT_EQ(QtPlatformLibraries::wanted(one.choice), one.expected) << one.what;

    // Without the platform plugin in the folder, nothing is loaded.
    QFile::remove(xcb);
    // The cursor library and compose plugin are left out too, although compose is still in the
    // folder. This has to come after the loop, whose cases need the xcb file.
    EXPECT_TRUE(QtPlatformLibraries::wanted(choice({{"DISPLAY", ":1"}})).isEmpty());
}

TEST_F(QtPlatformLibrariesTest, CountsWhatLoaded)
{
    // A real module loads; an empty file (the folder's stand-in plugin) and a missing one do not.
    EXPECT_EQ(QtPlatformLibraries::loadAhead(
                  {QStringLiteral(PAM_TEST_MODULE), xcb, folder.filePath(QStringLiteral("none.so"))}),
              1);
    // An empty list is valid input and counts as zero.
    EXPECT_EQ(QtPlatformLibraries::loadAhead({}), 0);
}

} // namespace
