/*
 * Checks where the program keeps its files, by asking AppPaths for its paths under a scratch home
 * and comparing them with the folders expected there. The first test plants an older folder,
 * because asking for the standard paths also moves that folder on disk. The second sets the
 * standard paths beside those of demonstration mode, which start from one folder given by the
 * caller.
 */
#include "support/AppPaths.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace larkspan;
using namespace larkspan::test;

TEST(AppPathsTest, TheEarlierFolderMovesToTheNewName)
{
    ScopedHome home;
    const QString earlier = home.dataHome() + QStringLiteral("/Fennwick");
    ASSERT_TRUE(QDir().mkpath(earlier));
    QFile file(earlier + QStringLiteral("/history.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[]");
    file.close();
    // The move happens inside this call, so the old folder and its closed file must be on disk
    // before it.
    const AppPaths paths = AppPaths::standard();
    EXPECT_EQ(paths.application, home.dataHome() + QStringLiteral("/Larkspan"));
    EXPECT_TRUE(QFile::exists(home.dataHome() + QStringLiteral("/Larkspan/history.json")));
    EXPECT_FALSE(QFile::exists(earlier));
    EXPECT_FALSE(paths.demo);
}

// Every file of the program has one folder; demonstration mode keeps everything it writes in its
// private folder, never in a fixed folder of the shared temporary folder.
TEST(AppPathsTest, EachFileHasOneFolder)
{
    ScopedHome home;
    const AppPaths standard = AppPaths::standard();
    EXPECT_EQ(standard.config, home.configHome() + QStringLiteral("/Larkspan"));
    EXPECT_EQ(standard.eventLogFile(), home.dataHome() + QStringLiteral("/Larkspan/events.log"));
    EXPECT_EQ(standard.apiLogFile(), home.dataHome() + QStringLiteral("/Larkspan/api-log.json"));
    EXPECT_EQ(standard.socketPath(), home.dataHome() + QStringLiteral("/Larkspan/api.sock"));
    EXPECT_EQ(standard.keyLocationMarker(), home.configHome() + QStringLiteral("/Larkspan/storage-key.location"));
    EXPECT_EQ(standard.updateStateFile(), home.configHome() + QStringLiteral("/Larkspan/updates.ini"));

    const QString privateFolder = home.path() + QStringLiteral("/run/larkspan-demo");
    const AppPaths demo = AppPaths::demonstration(privateFolder);
    EXPECT_TRUE(demo.demo);
    EXPECT_EQ(demo.application, privateFolder);
    // An empty path means that demonstration mode has no event log file, while its API log still
    // gets one.
    EXPECT_TRUE(demo.eventLogFile().isEmpty());
    EXPECT_EQ(demo.apiLogFile(), privateFolder + QStringLiteral("/api-log.json"));
    EXPECT_EQ(demo.socketPath(), privateFolder + QStringLiteral("/api/api.sock"));
}
