#include "app/DemoFolder.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace larkspan {

bool isPrivateFolder(const QString& path)
{
    struct stat info { };
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
           && (info.st_mode & 077) == 0;
}

QString makeDemoDirectory(const QString& runtime, const QString& tempDir)
{
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) {
        const QString path = runtime + QStringLiteral("/larkspan-demo");
        const QByteArray native = QFile::encodeName(path);
        ::mkdir(native.constData(), 0700);
        if (isPrivateFolder(path))
            return path;
    }
    QByteArray pattern = QFile::encodeName(tempDir + QStringLiteral("/larkspan-demo-XXXXXX"));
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
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    }
    return folder;
}

} // namespace larkspan
