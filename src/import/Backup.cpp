/*
 * Turns the clipboard history and the snippets into a JSON backup and back again. Going out,
 * encoded leaves out entries that are marked sensitive or hold pictures or files and brings dates
 * into a writable range, and write replaces the target through a temporary file. Coming in, read
 * limits the size and passes the bytes to decode, which stops with an exception at the first wrong
 * part, so a caller gets a complete Backup or none. Both directions depend on one date form: whole
 * seconds with a zone.
 */
#include "import/Backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

using namespace Qt::StringLiterals;

namespace larkspan {

namespace {

// Does not return, so the code after a check in decode can rely on what was tested.
[[noreturn]] void fail(const QString& why)
{
    throw Backup::ReadError(QStringLiteral("That file is not a Larkspan backup Larkspan can read (%1).").arg(why));
}

// An internet date-time with whole seconds: "2026-05-04T09:15:02Z" or with a "+hh:mm" offset.
bool isWholeSecondDate(const QJsonValue& value)
{
    // The pattern is needed beside the parser, since Qt's ISO form also takes a date without a
    // zone or with fractions of a second. The parser in turn refuses what merely looks right, such
    // as 2026-02-30T10:00:00Z.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!value.isString())
        return false;
    const QString text = value.toString();
    return form.match(text).hasMatch() && QDateTime::fromString(text, Qt::ISODate).isValid();
}

// UTC gives the trailing Z and Qt::ISODate drops the milliseconds, so the text passes
// isWholeSecondDate when it is read back.
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

} // namespace

// Clamps to the range: an invalid date or one from 1969 becomes 1970-01-01T00:00:00Z, one in the
// year 10000 becomes the last second of 9999.
QDateTime Backup::writableDate(const QDateTime& date)
{
    // Outside these years an ISO 8601 date has no four-digit year: it would be written empty or
    // signed, and the backup could not be read back.
    static const QDateTime first(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    static const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    if (!date.isValid() || date < first)
        return first;
    return date > last ? last : date;
}

QByteArray Backup::encoded(const QList<ClipItem>& history, const QList<Snippet>& snippets, const QDateTime& now)
{
    QJsonArray entries;
    // The loop takes a copy, so the dates are clamped in the backup and not in the caller's
    // history.
    for (ClipItem item : history) {
        if (item.sensitiveReason() || item.imageHash() || item.fileURLs())
            continue;
        item.date = writableDate(item.date);
        if (item.expiresAt())
            item.setExpiresAt(writableDate(*item.expiresAt()));
        entries.append(item.toJson(ClipItem::DateForm::iso8601));
    }
    QJsonArray snippetArray;
    for (const Snippet& snippet : snippets)
        snippetArray.append(snippet.toJson());
    // QJsonObject keeps its keys sorted, which is the order the file wants.
    const QJsonObject root{{u"version"_s, 1},
                           {u"exportedAt"_s, dateText(writableDate(now))},
                           {u"history"_s, entries},
                           {u"snippets"_s, snippetArray}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Backup Backup::decode(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        fail(QStringLiteral("it is not a JSON object"));
    const QJsonObject root = document.object();

    Backup backup;
    const QJsonValue version = root.value(QLatin1String("version"));
    // JSON numbers arrive as doubles: 1.0 counts as 1, 1.5 is refused. The size limit comes before
    // the conversion below, because a double beyond the int range has no defined int value.
    if (!version.isDouble() || std::floor(version.toDouble()) != version.toDouble()
        || std::abs(version.toDouble()) > 2147483647.0)
        fail(QStringLiteral("\"version\" is missing or not a whole number"));
    backup.version = int(version.toDouble());

    const QJsonValue exportedAt = root.value(QLatin1String("exportedAt"));
    if (!isWholeSecondDate(exportedAt))
        fail(QStringLiteral("\"exportedAt\" is missing or not a date"));
    backup.exportedAt = QDateTime::fromString(exportedAt.toString(), Qt::ISODate).toUTC();

    const QJsonValue history = root.value(QLatin1String("history"));
    if (!history.isArray())
        fail(QStringLiteral("\"history\" is missing or not a list"));
    const QJsonValue snippets = root.value(QLatin1String("snippets"));
    if (!snippets.isArray())
        fail(QStringLiteral("\"snippets\" is missing or not a list"));

    for (const QJsonValue& value : history.toArray()) {
        if (!value.isObject())
            fail(QStringLiteral("an entry is not an object"));
        const QJsonObject object = value.toObject();
        for (const char* key : {"date", "expiresAt"}) {
            const QJsonValue date = object.value(QLatin1String(key));
            const bool optional = qstrcmp(key, "expiresAt") == 0;
            // Only expiresAt may be missing or null; a missing "date" is undefined, hence not a
            // string, and fails the check below.
            if (optional && (date.isUndefined() || date.isNull()))
                continue;
            if (!isWholeSecondDate(date))
                fail(QStringLiteral("an entry's \"%1\" is missing or not a date with whole seconds")
                         .arg(QLatin1String(key)));
        }
        try {
            backup.history << ClipItem::fromJson(object, ClipItem::DateForm::iso8601);
        } catch (const ClipItem::DecodingError& error) {
            // Turned into a ReadError, so that callers meet the same kind of exception as for the
            // other content errors.
            fail(error.errorDescription());
        }
    }
    for (const QJsonValue& value : snippets.toArray()) {
        if (!value.isObject())
            fail(QStringLiteral("a snippet is not an object"));
        try {
            backup.snippets << Snippet::fromJson(value.toObject());
        } catch (const Snippet::DecodingError& error) {
            fail(error.errorDescription());
        }
    }
    return backup;
}

void Backup::write(const QByteArray& bytes, const QString& path)
{
    // QSaveFile writes a temporary file beside the target and renames it; the permissions are set
    // on the temporary file before any content is written.
    QSaveFile file(path);
    // The chain stops at the first failure, a short write included, so commit is reached only with
    // the full content written, and a file already at path stays as it was until then.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        file.cancelWriting();
        throw WriteError(QStringLiteral("Larkspan couldn't write the backup: %1.").arg(file.errorString()));
    }
}

Backup Backup::read(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw ReadError(QStringLiteral("Larkspan couldn't open that file."));
    if (info.size() > kMaxFileBytes)
        fail(QStringLiteral("it is too large"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("Larkspan couldn't open that file."));
    // One byte more than allowed is requested: the file may have grown since its size was checked,
    // and a result of kMaxFileBytes + 1 bytes shows that without reading the rest.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // A failed read can still return bytes cut short, which decode would otherwise report as bad
    // JSON.
    if (file.error() != QFileDevice::NoError)
        throw ReadError(QStringLiteral("Larkspan couldn't open that file."));
    if (bytes.size() > kMaxFileBytes)
        fail(QStringLiteral("it is too large"));
    return decode(bytes);
}

} // namespace larkspan
