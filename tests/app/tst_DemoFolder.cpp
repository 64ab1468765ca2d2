#include "app/DemoFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace larkspan;

namespace {

QString made(const QString& parent, const char* name, mode_t mode)
{
    const QString path = parent + QLatin1Char('/') + QLatin1String(name);
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

} // namespace

TEST(DemoFolderTest, PrivateRuntimeFolderOrAFreshPrivateTemporaryOne)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString temp = made(root.path(), "tmp", 01777);
    const QString runtime = made(root.path(), "run", 0700);
    const QString shared = made(root.path(), "shared-run", 0755);
    const QString trap = made(root.path(), "trap", 0700);
    const QString withLink = made(root.path(), "run-with-link", 0700);
    ASSERT_TRUE(QFile::link(trap, withLink + QStringLiteral("/larkspan-demo")));

    struct Case {
        QString runtime;
        bool inRuntime;
    };
    const QList<Case> cases = {
        {runtime, true},
        {shared, false},    // a runtime folder others can read is not used
        {withLink, false},  // a link planted under the demo name is not followed
        {QString(), false}, // no runtime folder
    };
    QStringList fallbacks;
    for (const Case& c : cases) {
        const QString folder = makeDemoDirectory(c.runtime, temp);
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_TRUE(isPrivateFolder(folder)) << folder.toStdString();
        if (c.inRuntime) {
            EXPECT_EQ(folder, runtime + QStringLiteral("/larkspan-demo"));
        } else {
            EXPECT_TRUE(folder.startsWith(temp + QStringLiteral("/larkspan-demo-"))) << folder.toStdString();
            EXPECT_FALSE(fallbacks.contains(folder)); // a fresh name every time, never a fixed one
            fallbacks << folder;
        }
    }
    EXPECT_TRUE(QDir(trap).isEmpty());
}
