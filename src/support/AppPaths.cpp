/*
 * Works out the folders for normal and demonstration mode and builds file paths from them.
 * standard() and demonstration() fill in an AppPaths, and the remaining methods join fixed file
 * names to its folders without touching the disk. Only standard() changes anything there, by
 * moving an earlier data folder.
 */
#include "support/AppPaths.h"

#include "api/Wire.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace larkspan {

namespace {

QString dataBase()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base;
}

} // namespace

QString AppPaths::standardApplicationFolder()
{
    return dataBase() + QStringLiteral("/Larkspan");
}

QString AppPaths::standardConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Larkspan");
}

AppPaths AppPaths::standard()
{
    AppPaths paths;
    paths.application = standardApplicationFolder();
    const QString earlier = dataBase() + QStringLiteral("/Fennwick");
    // Once the new folder exists the earlier one is ignored, so the two are never merged.
    if (!QFileInfo::exists(paths.application) && QFileInfo(earlier).isDir())
        QDir().rename(earlier, paths.application); // a failed move leaves the earlier folder alone
    paths.config = standardConfigFolder();
    paths.api = APIPaths::directory();
    return paths;
}

AppPaths AppPaths::demonstration(const QString& folder)
{
    AppPaths paths;
    paths.demo = true;
    paths.application = folder;
    paths.config = standardConfigFolder();
    paths.api = folder + QStringLiteral("/api");
    return paths;
}

QString AppPaths::eventLogFile() const
{
    // Without the empty test, an AppPaths with no folder set would name a file at the root of the
    // file system.
    return demo || application.isEmpty() ? QString() : application + QStringLiteral("/events.log");
}

QString AppPaths::apiLogFile() const
{
    // Unlike the event log, this one keeps its path in demonstration mode, inside the private
    // folder.
    return application.isEmpty() ? QString() : application + QStringLiteral("/api-log.json");
}

QString AppPaths::socketPath() const
{
    return api + QStringLiteral("/api.sock");
}

QString AppPaths::keyLocationMarker() const
{
    return config.isEmpty() ? QString() : config + QStringLiteral("/storage-key.location");
}

QString AppPaths::updateStateFile() const
{
    return config + QStringLiteral("/updates.ini");
}

} // namespace larkspan
