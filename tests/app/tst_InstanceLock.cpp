// The one-instance lock: one holder at a time, let go with its holder, in the runtime folder.
#include "app/InstanceLock.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

using namespace larkspan;

TEST(InstanceLockTest, OneHolderAtATimeAndLetGoWithIt)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/larkspan.lock";
    std::optional<InstanceLock> first(std::in_place, path);
    EXPECT_TRUE(first->isHeld());
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const InstanceLock second(path);
    EXPECT_FALSE(second.isHeld());
    EXPECT_TRUE(second.isHeldElsewhere());
    first.reset();
    const InstanceLock third(path);
    EXPECT_TRUE(third.isHeld());

    // A missing folder is made, private.
    EXPECT_TRUE(InstanceLock(dir.path() + "/missing/larkspan.lock").isHeld());
    EXPECT_EQ(QFileInfo(dir.path() + "/missing").permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
    // A place that cannot hold the file: nobody holds the lock, and nobody else is said to.
    const InstanceLock impossible(path + "/below-a-file.lock");
    EXPECT_FALSE(impossible.isHeld());
    EXPECT_FALSE(impossible.isHeldElsewhere());
}

TEST(InstanceLockTest, LivesInTheRuntimeFolderElseTheFallback)
{
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(InstanceLock::path("/fallback", false), runtime.path() + "/larkspan.lock");
    EXPECT_EQ(InstanceLock::path("/fallback", true), runtime.path() + "/larkspan-demo.lock");
    qputenv("XDG_RUNTIME_DIR", QByteArray(runtime.path().toUtf8() + "/gone"));
    EXPECT_EQ(InstanceLock::path("/fallback", false), "/fallback/larkspan.lock");
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(InstanceLock::path("/fallback", false), "/fallback/larkspan.lock");
    qputenv("XDG_RUNTIME_DIR", saved);
}
