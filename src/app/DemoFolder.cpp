/*
 * Picks the folders a run writes to and, for a demonstration, makes, empties and later deletes a
 * private one. runPaths() sweeps fallback folders of ended processes, then takes this run's folder
 * from demoDirectory(), which settles it once in a static. The process id in a fallback folder's
 * name ties together its making, the sweep and DemoDirectoryRemoval. An existing folder must pass
 * isPrivateFolder() before it is reused, emptied or deleted.
 */
#include "app/DemoFolder.h"

#include "support/SecureFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <limits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace larkspan {

namespace {

const QString fallbackPrefix = QStringLiteral("larkspan-demo-");

// The process id in a fallback folder's name, 0 when the name is not of that form.
qint64 ownerOf(const QString& name)
{
    // Must match the names makeDemoDirectory() builds: "larkspan-demo-4321-a1B2c3" gives 4321.
    static const QRegularExpression form(QStringLiteral("^larkspan-demo-([0-9]{1,10})-[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = form.match(name);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

bool isRunning(qint64 pid)
{
    // Ten digits can exceed pid_t: 4294967297 would be cut to 1. Zero and negative ids would make
    // kill() address process groups.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // Signal 0 only tests for existence; EPERM means the process exists but belongs to someone
    // else.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

bool isPrivateFolder(const QString& path)
{
    struct stat info { };
    const QByteArray native = QFile::encodeName(path);
    // lstat() does not follow a link, so a link fails S_ISDIR. Mode 0700 passes, 0750 does not.
    return ::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
           && (info.st_mode & 077) == 0;
}

QString makeDemoDirectory(const QString& runtime, const QString& tempDir)
{
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) {
        const QString path = runtime + QStringLiteral("/larkspan-demo");
        const QByteArray native = QFile::encodeName(path);
        ::mkdir(native.constData(), 0700);
        // The mkdir() result can be ignored: a folder left by an earlier run is welcome, and
        // anything else fails here and leads to the fallback.
        if (isPrivateFolder(path))
            return path;
    }
    // The process id in the name tells a later start whether the run that made it has ended.
    QByteArray pattern = QFile::encodeName(tempDir + QLatin1Char('/') + fallbackPrefix + QString::number(::getpid())
                                           + QStringLiteral("-XXXXXX"));
    // mkdtemp() creates the folder with mode 0700 and writes the final name into the buffer.
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return QFile::decodeName(pattern);
}

QString demoDirectory(bool empty)
{
    static const QString folder = makeDemoDirectory(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    if (empty && !folder.isEmpty() && isPrivateFolder(folder)) {
        QDir dir(folder);
        for (const QFileInfo& entry :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // isDir() follows links, so a link to a folder is removed as a link and its target
            // keeps its contents.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    }
    return folder;
}

int removeStaleDemoDirectories(const QString& tempDir)
{
    int removed = 0;
    const QDir dir(tempDir);
    const QStringList names = dir.entryList({fallbackPrefix + QLatin1Char('*')},
                                            QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const qint64 owner = ownerOf(name);
        const QString path = dir.filePath(name);
        if (owner == 0 || owner == ::getpid() || isRunning(owner) || !isPrivateFolder(path))
            continue;
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

bool isFallbackDemoDirectory(const QString& folder)
{
    const QFileInfo info(folder);
    // Another run's fallback folder fails the id comparison.
    return ownerOf(info.fileName()) == ::getpid() && isPrivateFolder(folder);
}

DemoDirectoryRemoval::~DemoDirectoryRemoval()
{
    if (!m_active)
        return;
    const QString folder = demoDirectory();
    if (!folder.isEmpty() && isFallbackDemoDirectory(folder))
        QDir(folder).removeRecursively();
}

AppPaths runPaths(bool demo)
{
    if (demo) {
        removeStaleDemoDirectories(QDir::tempPath());
        const AppPaths paths = AppPaths::demonstration(demoDirectory(true));
        qputenv("LARKSPAN_API_DIR", QFile::encodeName(paths.api));
        return paths;
    }
    const AppPaths paths = AppPaths::standard();
    SecureFile::prepareDirectory(paths.application);
    SecureFile::removeStaleTemporaries(paths.application);
    return paths;
}

} // namespace larkspan
