// Which installed or built files the program uses: the client for AI apps, the notices and the
// program an autostart entry names.
#include "app/InstallPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace larkspan::test {
namespace {

class InstallPathsTest : public ::testing::Test {
protected:
    InstallPathsTest()
    {
        paths.binDir = root(QStringLiteral("prefix/bin"));
        paths.dataDir = root(QStringLiteral("prefix/share"));
        paths.buildDir = root(QStringLiteral("build"));
    }
    QString root(const QString& path) const { return dir.path() + u'/' + path; }
    void make(const QString& path, bool executable = true) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }

    QTemporaryDir dir;
    InstallPaths paths;
};

TEST_F(InstallPathsTest, TheClientIsBesideTheProgramThenInstalledThenBuilt)
{
    const QString buildProgramDir = root(QStringLiteral("build/src"));
    // Nothing exists: the path the install step will use.
    EXPECT_EQ(paths.cliPath(buildProgramDir), paths.binDir + "/larkspan-cli");
    make(root(QStringLiteral("build/src/cli/larkspan-cli")));
    EXPECT_EQ(paths.cliPath(buildProgramDir), root(QStringLiteral("build/src/cli/larkspan-cli")));
    // A program outside the build folder never names the build folder's client.
    EXPECT_EQ(paths.cliPath(root(QStringLiteral("elsewhere"))), paths.binDir + "/larkspan-cli");
    make(paths.binDir + "/larkspan-cli");
    EXPECT_EQ(paths.cliPath(buildProgramDir), paths.binDir + "/larkspan-cli");
    make(root(QStringLiteral("opt/larkspan-cli")));
    EXPECT_EQ(paths.cliPath(root(QStringLiteral("opt"))), root(QStringLiteral("opt/larkspan-cli")));
    // A file that cannot run is no client.
    make(root(QStringLiteral("plain/larkspan-cli")), false);
    EXPECT_EQ(paths.cliPath(root(QStringLiteral("plain"))), paths.binDir + "/larkspan-cli");
}

TEST_F(InstallPathsTest, NoticesComeFromBesideTheProgramThenTheConfiguredDataFolder)
{
    const QString buildProgramDir = root(QStringLiteral("build/src"));
    EXPECT_EQ(paths.noticesFile(buildProgramDir), QString());
    make(paths.dataDir + "/larkspan/ThirdPartyNotices.txt", false);
    EXPECT_EQ(paths.noticesFile(buildProgramDir), paths.dataDir + "/larkspan/ThirdPartyNotices.txt");
    make(root(QStringLiteral("build/share/larkspan/ThirdPartyNotices.txt")), false);
    EXPECT_EQ(paths.noticesFile(buildProgramDir), root(QStringLiteral("build/share/larkspan/ThirdPartyNotices.txt")));
    make(root(QStringLiteral("relocated/share/larkspan/ThirdPartyNotices.txt")), false);
    EXPECT_EQ(paths.noticesFile(root(QStringLiteral("relocated/bin"))),
              root(QStringLiteral("relocated/share/larkspan/ThirdPartyNotices.txt")));
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The build tree and the install each put the notices where the program looks from its own folder,
// with nothing else to find them by (no configured data folder).
TEST(InstallPathsLayout, TheBuildTreeAndTheInstallBothHoldTheNoticesBesideTheProgram)
{
    const QByteArray source = contents(QStringLiteral(LARKSPAN_NOTICES_SOURCE));
    ASSERT_FALSE(source.isEmpty());
    InstallPaths nowhere;
    nowhere.dataDir = QStringLiteral("/nonexistent/share");
    nowhere.binDir = QStringLiteral("/nonexistent/bin");
    nowhere.buildDir = QStringLiteral(LARKSPAN_BINARY_DIR);

    const QString built = nowhere.noticesFile(QFileInfo(QStringLiteral(LARKSPAN_PROGRAM)).absolutePath());
    ASSERT_FALSE(built.isEmpty());
    EXPECT_TRUE(built.startsWith(QStringLiteral(LARKSPAN_BINARY_DIR) + u'/')) << built.toStdString();
    EXPECT_EQ(contents(built), source);

#ifndef LARKSPAN_INSTALLABLE
    GTEST_SKIP() << "a unit-only tree builds only part of what the install lays out";
#endif
    ASSERT_TRUE(QFileInfo(QStringLiteral(LARKSPAN_PROGRAM)).isExecutable());
    QTemporaryDir prefix;
    QProcess install;
    install.start(QStringLiteral(LARKSPAN_CMAKE), {QStringLiteral("--install"), QStringLiteral(LARKSPAN_BINARY_DIR),
                                                   QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    const QString bin = prefix.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QFileInfo(bin + QStringLiteral("/larkspan")).isExecutable());
    const QString installed = nowhere.noticesFile(bin);
    EXPECT_EQ(installed, prefix.path() + QStringLiteral("/share/larkspan/ThirdPartyNotices.txt"));
    EXPECT_EQ(contents(installed), source);
    // The reader process lies with the modules it opens.
    QDirIterator found(prefix.path(), {QStringLiteral("larkspan-reader")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(found.hasNext()) << "larkspan-reader is not installed";
    const QFileInfo reader(found.next());
    EXPECT_TRUE(reader.isExecutable());
    EXPECT_EQ(reader.dir().dirName(), QStringLiteral("larkspan"));
    EXPECT_TRUE(QFileInfo::exists(reader.absolutePath() + QStringLiteral("/liblarkspan-ocr.so")));
}

TEST_F(InstallPathsTest, LoginStartsTheInstalledProgramNeverTheBuildFolders)
{
    const QString built = root(QStringLiteral("build/src/larkspan"));
    make(built);
    EXPECT_EQ(paths.loginProgram(built), std::nullopt);
    EXPECT_EQ(paths.loginProgram(QStringLiteral("/usr/bin/larkspan")), QStringLiteral("/usr/bin/larkspan"));
    make(paths.binDir + "/larkspan");
    EXPECT_EQ(paths.loginProgram(built), paths.binDir + "/larkspan");
    EXPECT_EQ(paths.loginProgram(QStringLiteral("/usr/bin/larkspan")), paths.binDir + "/larkspan");
}

// A start hands over to a Larkspan holding the application's name: the running program, the
// installed one or the one built in the build folder, each once.
TEST_F(InstallPathsTest, TheLarkspanProgramsAreTheRunningTheInstalledAndTheBuiltOne)
{
    const QString built = paths.buildDir + QStringLiteral("/src/larkspan");
    EXPECT_EQ(
        paths.programs(QStringLiteral("/opt/larkspan/larkspan")),
        (QStringList{QStringLiteral("/opt/larkspan/larkspan"), paths.binDir + QStringLiteral("/larkspan"), built}));
    EXPECT_EQ(paths.programs(built), (QStringList{built, paths.binDir + QStringLiteral("/larkspan")}));
    // This build's program is where the list says.
    EXPECT_TRUE(
        InstallPaths::standard().programs({}).contains(QFileInfo(QStringLiteral(LARKSPAN_PROGRAM)).absoluteFilePath()));
}

} // namespace
} // namespace larkspan::test
