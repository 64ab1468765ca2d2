/*
 * Checks on real folders where demo data is placed and which leftovers are removed. Each test
 * builds its own tree under a temporary root, with exact modes and symbolic links, then calls the
 * demo folder functions on it and looks at what is on disk afterwards. Fallback names carry a
 * process id, which ties creation, removal of stale folders and the ownership check together.
 */
#include "app/DemoFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace larkspan;

namespace {

// The mode is set by a separate chmod because mkpath creates folders under the umask, which could
// strip bits such as the group and other access that the shared cases rely on.
QString made(const QString& parent, const QByteArray& name, mode_t mode)
{
    const QString path = parent + QLatin1Char('/') + QString::fromLatin1(name);
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

} // namespace

TEST(DemoFolderTest, PrivateRuntimeFolderOrAFreshPrivateTemporaryOne)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Mode 01777 is that of a usual system temporary folder: anyone may create entries, and the
    // sticky bit limits who may remove them.
    const QString temp = made(root.path(), "tmp", 01777);
    const QString runtime = made(root.path(), "run", 0700);
    const QString shared = made(root.path(), "shared-run", 0755);
    const QString trap = made(root.path(), "trap", 0700);
    const QString withLink = made(root.path(), "run-with-link", 0700);
    // The link leads to a folder that is itself 0700, so checking the mode of what it points to
    // would not be enough to turn it down.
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
    // Nothing was created through the link either.
    EXPECT_TRUE(QDir(trap).isEmpty());
}

TEST(DemoFolderTest, FallbackFoldersOfEndedRunsAreRemovedOthersStay)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString temp = made(root.path(), "tmp", 01777);

    // The id of a process that has ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit so that it runs no destructors: its copy of root would otherwise
    // delete the parent's tree. The parent then reaps it, since an unreaped child still holds its
    // process id.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const QByteArray dead = "larkspan-demo-" + QByteArray::number(child);
    const QByteArray mine = "larkspan-demo-" + QByteArray::number(::getpid());

    const QString stale = made(temp, dead + "-a1b2c3", 0700);
    const QString sharedStale = made(temp, dead + "-d4e5f6", 0755); // not ours to judge: left
    // Process 1 runs as long as the system does, so this name belongs to a live process.
    const QString running = made(temp, "larkspan-demo-1-g7h8i9", 0700);
    const QString ours = made(temp, mine + "-j0k1l2", 0700);
    // No process id stands between the prefix and the suffix, so the name cannot tell whether its
    // run has ended.
    const QString oldForm = made(temp, "larkspan-demo-m3n4o5", 0700);
    const QString target = made(root.path(), "target", 0700);
    const QString link = temp + QLatin1Char('/') + QString::fromLatin1(dead + "-p6q7r8");
    ASSERT_TRUE(QFile::link(target, link));
    QFile marker(target + QStringLiteral("/keep"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    // Only stale meets every condition: a dead process id, mode 0700 and a real folder.
    EXPECT_EQ(removeStaleDemoDirectories(temp), 1);
    EXPECT_FALSE(QFileInfo::exists(stale));
    for (const QString& kept : {sharedStale, running, ours, oldForm})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/keep")));
}

TEST(DemoFolderTest, OnlyThisRunsFallbackFolderIsItsOwnToRemove)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString temp = made(root.path(), "tmp", 01777);
    const QString runtime = made(root.path(), "run", 0700);
    EXPECT_TRUE(isFallbackDemoDirectory(makeDemoDirectory(QString(), temp)));
    EXPECT_FALSE(isFallbackDemoDirectory(makeDemoDirectory(runtime, temp)));
    // The form is right and the folder private, but the id is 1, not this process's.
    EXPECT_FALSE(isFallbackDemoDirectory(made(temp, "larkspan-demo-1-abcdef", 0700)));
}
