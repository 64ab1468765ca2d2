#pragma once

#include "snippets/Snippet.h"
#include "store/ClipItem.h"
#include "base/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace larkspan {

// A backup: the plain-text entries of the history and every snippet, in one JSON file that the
// user writes and reads back from the settings. Pictures, files and secrets never enter it.
struct Backup {
    int version = 1;
    QDateTime exportedAt;
    QList<ClipItem> history;
    QList<Snippet> snippets;

    bool operator==(const Backup&) const = default;

    // The name offered when saving a backup.
    static QString suggestedFileName() { return QStringLiteral("Larkspan Backup.json"); }

    // The bytes of a backup of `history` (entries with a secret, a picture or files are left out)
    // and `snippets`, made at `now`: pretty-printed JSON, keys sorted, ISO 8601 dates in UTC with
    // whole seconds, each held within the years 1970 to 9999 (writableDate).
    static QByteArray encoded(const QList<ClipItem>& history, const QList<Snippet>& snippets,
                              const QDateTime& now = QDateTime::currentDateTimeUtc());

    // Reads a backup strictly: the four keys are required, every entry and snippet must decode and
    // every date must be an internet date-time with whole seconds; otherwise throws
    // Backup::ReadError and nothing may be imported. "version" may be any integer.
    static Backup decode(const QByteArray& data);

    // Writes the backup's bytes to `path` atomically, readable by the owner only (0600).
    // Throws Backup::WriteError with a sentence for the user.
    static void write(const QByteArray& bytes, const QString& path);
    // Reads a backup file; throws Backup::ReadError (unreadable, too large or not a backup).
    static Backup read(const QString& path);

    // `date` held within 1970-01-01T00:00:00Z and 9999-12-31T23:59:59Z, the dates a backup can
    // write and read back; imported dates are held there too.
    static QDateTime writableDate(const QDateTime& date);

    // Larger files are refused unread.
    static constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;

    class ReadError : public Error {
    public:
        using Error::Error;
    };
    class WriteError : public Error {
    public:
        using Error::Error;
    };
};

} // namespace larkspan
