#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace larkspan {

class Vault;

// Writes files atomically with owner-only permissions, prepares folders, and moves unusable files
// aside. Stateless; callable from any thread (callers never write one file from two threads).
namespace SecureFile {

// What read() found at a path.
enum class ReadOutcome {
    Missing,          // no file there
    Plain,            // read; the file was not sealed
    Opened,           // read and opened with the vault
    SealedWithoutKey, // sealed, and no vault was given: leave the file as it is
    Damaged,          // sealed, but the vault cannot open it (another key, altered, cut short)
    ReadError,        // the file is there but could not be opened or read
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::Missing;
    QByteArray bytes; // the plain content when ok(), else empty

    bool ok() const { return outcome == ReadOutcome::Plain || outcome == ReadOutcome::Opened; }
};

// Reads the file at `path`, opening it with `vault` when it is sealed. Without a vault a sealed
// file costs only its first four bytes of reading. Each caller decides what a failure means for
// its file (set it aside, keep it, start empty).
ReadResult read(const QString& path, const Vault* vault);

// Writes `data` to `path`, sealed when `vault` is given. Without a vault a sealed file already at
// `path` is never replaced by plain content (false). The bytes go to a temporary file in the same
// folder, created 0600, which is then renamed over the destination. True when the file was written.
bool write(const QByteArray& data, const QString& path, const Vault* vault);

// Removes the temporary files that write() leaves in `folder` when the process is killed between
// creating and renaming them (".<name>.tmp-XXXXXX", regular files only), only those of the file
// `of` when it is given. Only while no other writer of those files is alive: at start-up, with
// the single-instance guard held. The number removed.
int removeStaleTemporaries(const QString& folder, const QString& of = {});

// Creates the folder with its parents and gives it (also when it already existed) permissions 0700.
// New parent folders are created 0700 too. Failures are silent.
void prepareDirectory(const QString& path);

// Moves a file that cannot be used to "<name>.<reason>-<YYYY-MM-DDTHH-MM-SSZ>" in its own folder
// and returns the new path; nullopt when the move fails (the file stays where it was).
std::optional<QString> setAside(const QString& path, const QString& reason,
                                const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace SecureFile

} // namespace larkspan
