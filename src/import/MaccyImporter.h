#pragma once

#include "base/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// One text row of another clipboard manager's (Maccy's) history.
struct MaccyEntry {
    QString text; // as stored, not trimmed
    QDateTime firstCopied;
    QDateTime lastCopied;
    std::optional<QString> application; // bundle identifier; absent when none or empty
    bool pinned = false;

    bool operator==(const MaccyEntry&) const = default;
};

// The outcome of an import, counted; `message` is the sentence shown to the user.
struct ImportSummary {
    int imported = 0;
    int duplicates = 0;
    int secrets = 0;
    int nonText = 0;
    // The file could be read only up to a point (a damaged page, or more than the import takes):
    // `unread` texts were not reached.
    bool partial = false;
    int unread = 0;

    bool operator==(const ImportSummary&) const = default;
    QString message() const;
};

class MaccyImportError : public Error {
public:
    using Error::Error;
    bool operator==(const MaccyImportError& other) const { return errorDescription() == other.errorDescription(); }

    static MaccyImportError cannotOpen();      // "Larkspan couldn't open that file."
    static MaccyImportError notAHistory();     // "That doesn't look like a clipboard history file …"
    static MaccyImportError noHistoryTables(); // "… (it has no history tables)."
};

// Reads the text history of Maccy's "Storage.sqlite" from a private, read-only copy; the chosen
// file and its companions are never opened in place. The file is treated as untrusted: the copy is
// opened read-only in SQLite's defensive mode without trusted schema, the history tables must be
// real tables, and the work is bounded.
namespace MaccyImporter {

struct Result {
    QList<MaccyEntry> entries; // oldest first
    int nonText = 0;           // rows of the history not read as text
    bool partial = false;      // reading stopped part-way
    int unread = 0;            // texts not reached when partial

    // The store's summary of importing `entries`, completed with what reading found.
    ImportSummary completed(ImportSummary summary) const
    {
        summary.nonText = nonText;
        summary.partial = partial;
        summary.unread = unread;
        return summary;
    }
};

// Bounds of one import; reaching the entry or text bound ends the reading as partial.
struct Limits {
    int maxEntries = 1'000'000;
    qint64 maxTextBytes = 512LL * 1024 * 1024;
    qint64 maxFileBytes = 4LL * 1024 * 1024 * 1024; // larger files are not opened
    // SQLite virtual-machine steps (in units of 100) the row query may run before it is interrupted.
    qint64 maxQuerySteps = 20'000'000;
};

// Throws MaccyImportError, or larkspan::Error when the private folder cannot be made.
Result read(const QString& path, const Limits& limits = {});

} // namespace MaccyImporter

} // namespace larkspan
