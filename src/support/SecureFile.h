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

// Writes `data` to `path`, sealed when `vault` is given. Without a vault a sealed file already at
// `path` is never replaced by plain content (false). The bytes go to a temporary file in the same
// folder, created 0600, which is then renamed over the destination. True when the file was written.
bool write(const QByteArray& data, const QString& path, const Vault* vault);

// Creates the folder with its parents and gives it (also when it already existed) permissions 0700.
// New parent folders are created 0700 too. Failures are silent.
void prepareDirectory(const QString& path);

// Moves a file that cannot be used to "<name>.<reason>-<YYYY-MM-DDTHH-MM-SSZ>" in its own folder
// and returns the new path; nullopt when the move fails (the file stays where it was).
std::optional<QString> setAside(const QString& path, const QString& reason,
                                const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace SecureFile

} // namespace larkspan
