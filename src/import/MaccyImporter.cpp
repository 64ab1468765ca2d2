#include "import/MaccyImporter.h"

#include "import/Backup.h"
#include "modules/ImportModule.h"
#include "store/ClipItem.h"
#include "support/OptionalModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cmath>

namespace larkspan {

MaccyImportError MaccyImportError::cannotOpen()
{
    return MaccyImportError(QStringLiteral("Larkspan couldn't open that file."));
}

MaccyImportError MaccyImportError::notAHistory()
{
    return MaccyImportError(QStringLiteral("That doesn't look like a clipboard history file Larkspan can read."));
}

MaccyImportError MaccyImportError::noHistoryTables()
{
    return MaccyImportError(QStringLiteral(
        "That doesn't look like a clipboard history file Larkspan can read (it has no history tables)."));
}

QString ImportSummary::message() const
{
    QStringList parts;
    parts << QStringLiteral("Imported %1 %2.")
                 .arg(imported)
                 .arg(imported == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
    if (duplicates > 0)
        parts << QStringLiteral("%1 already in your history.").arg(duplicates);
    if (secrets > 0)
        parts << QStringLiteral("%1 skipped because they looked like keys, passwords or card numbers.").arg(secrets);
    if (nonText > 0)
        parts << QStringLiteral("%1 pictures or files skipped (only text is imported).").arg(nonText);
    if (partial) {
        if (unread > 0)
            parts << QStringLiteral("The file could only be partly read: %1 more %2 not reached.")
                         .arg(unread)
                         .arg(unread == 1 ? QStringLiteral("entry was") : QStringLiteral("entries were"));
        else
            parts << QStringLiteral("The file could only be partly read.");
    }
    return parts.join(QLatin1Char(' '));
}

namespace MaccyImporter {

namespace {

// Removes the private folder when reading ends, however it ends.
struct FolderGuard {
    QString path;
    ~FolderGuard() { QDir(path).removeRecursively(); }
};

QDateTime storedDate(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    return Backup::writableDate(ClipJson::fromReferenceSeconds(seconds));
}

bool copyRegularFile(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (!info.isFile())
        return false;
    if (!QFile::copy(from, to))
        return false;
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace

Result read(const QString& path, const Limits& limits)
{
    // 1–2: a private folder, removed whatever happens.
    const QString folder = QDir::tempPath() + QStringLiteral("/larkspan-maccy-")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        QDir(folder).removeRecursively();
        throw Error(QStringLiteral("Larkspan couldn't create a temporary folder for the import."));
    }
    FolderGuard removeFolder{folder};

    // 3–4: copy the database and its write-ahead companions.
    const QString copy = folder + QStringLiteral("/Storage.sqlite");
    const QFileInfo chosen(path);
    if (!chosen.isFile() || chosen.size() > limits.maxFileBytes || !copyRegularFile(path, copy))
        throw MaccyImportError::cannotOpen();
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo(companion).size() <= limits.maxFileBytes)
            copyRegularFile(companion, copy + QLatin1String(suffix));
    }

    // 5–12: SQLite reads the copy, in the import module (opened on first use).
    ImportModule* importers = Modules::importers();
    if (!importers)
        throw MaccyImportError(Modules::problem(Modules::importModule(), QStringLiteral("Importing from Maccy")));
    ImportModule::MaccyLimits bounds;
    bounds.maxEntries = limits.maxEntries;
    bounds.maxTextBytes = limits.maxTextBytes;
    bounds.maxQuerySteps = limits.maxQuerySteps;
    bounds.maxCheckSteps = Limits().maxQuerySteps;
    ImportModule::MaccyRows rows = importers->readMaccy(copy, bounds);
    switch (rows.outcome) {
    case ImportModule::MaccyRows::Outcome::read: break;
    case ImportModule::MaccyRows::Outcome::notAHistory: throw MaccyImportError::notAHistory();
    case ImportModule::MaccyRows::Outcome::noHistoryTables: throw MaccyImportError::noHistoryTables();
    }

    Result result;
    result.entries.reserve(rows.rows.size());
    for (ImportModule::MaccyRow& row : rows.rows) {
        MaccyEntry entry;
        entry.text = std::move(row.text);
        if (!row.application.isEmpty())
            entry.application = std::move(row.application);
        entry.firstCopied = storedDate(row.firstCopied);
        entry.lastCopied = storedDate(row.lastCopied);
        entry.pinned = row.pinned;
        result.entries << std::move(entry);
    }
    result.nonText = rows.nonText;
    result.partial = rows.partial;
    result.unread = rows.unread;
    return result;
}

} // namespace MaccyImporter

} // namespace larkspan
