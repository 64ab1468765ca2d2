/*
 * Chooses which copy of the program's files a run uses by testing candidate paths in a fixed
 * order. The disk is looked at on each call and nothing is remembered, so an install made while
 * the program runs is noticed.
 */
#include "app/InstallPaths.h"

#include <QDir>
#include <QFileInfo>

namespace larkspan {

namespace {

bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The added slash keeps /a/build from matching /a/build2/larkspan. Paths are compared as cleaned
// text without resolving symbolic links, and the folder does not count as inside itself.
bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return file.startsWith(dir + u'/');
}

} // namespace

InstallPaths InstallPaths::standard()
{
    return {QStringLiteral(LARKSPAN_INSTALLED_BINDIR), QStringLiteral(LARKSPAN_INSTALLED_DATADIR),
            QStringLiteral(LARKSPAN_BUILD_DIR)};
}

QString InstallPaths::cliPath(const QString& programDir) const
{
    const QString beside = programDir + QStringLiteral("/larkspan-cli");
    const QString installed = binDir + QStringLiteral("/larkspan-cli");
    if (isProgram(beside))
        return QFileInfo(beside).absoluteFilePath();
    if (isProgram(installed))
        return installed;
    const QString built = buildDir + QStringLiteral("/src/cli/larkspan-cli");
    // The program's name is appended so that a programDir equal to the build folder still counts
    // as inside it.
    if (isInside(programDir + QStringLiteral("/larkspan"), buildDir) && isProgram(built))
        return built;
    return installed;
}

QString InstallPaths::noticesFile(const QString& programDir) const
{
    const QString name = QStringLiteral("/larkspan/ThirdPartyNotices.txt");
    // A program in /opt/x/bin looks first for /opt/x/share/larkspan/ThirdPartyNotices.txt.
    for (const QString& candidate :
         {QDir::cleanPath(programDir + QStringLiteral("/../share") + name), dataDir + name}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

std::optional<QString> InstallPaths::loginProgram(const QString& runningProgram) const
{
    const QString installed = binDir + QStringLiteral("/larkspan");
    if (isProgram(installed))
        return installed;
    if (!runningProgram.isEmpty() && !isInside(runningProgram, buildDir))
        return runningProgram;
    return std::nullopt;
}

QStringList InstallPaths::programs(const QString& runningProgram) const
{
    QStringList found{runningProgram, binDir + QStringLiteral("/larkspan"), buildDir + QStringLiteral("/src/larkspan")};
    found.removeAll(QString());
    // Run from the installed path, the first two entries are the same text and merge into one.
    found.removeDuplicates();
    return found;
}

QString InstallPaths::notInstalledReason()
{
    return QStringLiteral("Larkspan runs from its build folder, which may move. Install it first (cmake --install "
                          "build), then turn this on.");
}

} // namespace larkspan
