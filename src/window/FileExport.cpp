#include "window/FileExport.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace larkspan::FileExport {

QString suggestedPath(const QString& proposedName)
{
    // The documents folder is named even where it was never made (a fresh or minimal home), and a
    // dialog given a folder that is missing opens in the working folder instead.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
    return QDir(folder).filePath(proposedName);
}

std::optional<QString> write(const QString& path, const QByteArray& bytes)
{
    const QString name = QFileInfo(path).fileName();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QObject::tr("Could not save “%1”: %2").arg(name, file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return QObject::tr("Could not save “%1”: %2").arg(name, why);
    }
    if (!file.commit())
        return QObject::tr("Could not save “%1”: %2").arg(name, file.errorString());
    return std::nullopt;
}

std::optional<QString> save(const SavePanel& panel, const QString& proposedName, const QString& nameFilter,
                            const QByteArray& bytes)
{
    if (!panel)
        return std::nullopt;
    const std::optional<QString> path = panel(proposedName, nameFilter);
    if (!path || path->isEmpty())
        return std::nullopt;
    return write(*path, bytes);
}

} // namespace larkspan::FileExport
