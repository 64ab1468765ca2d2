#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace larkspan::FileExport {

// Asks the user where to save: takes the proposed file name and a name filter ("Text files
// (*.txt)"), gives the chosen path or nothing when the user cancels. The window passes the
// desktop's save dialog; tests pass a path.
using SavePanel = std::function<std::optional<QString>(const QString& proposedName, const QString& nameFilter)>;

// Where a save dialog starts for a file named `proposedName`: in the user's documents folder
// (the desktop's own, XDG_DOCUMENTS_DIR) when it exists, else in the home folder; never in the
// folder the program happened to be started from.
QString suggestedPath(const QString& proposedName);

// Writes `bytes` to `path` atomically, the file readable by its owner only (0600). Gives nothing
// on success, else the sentence to show.
std::optional<QString> write(const QString& path, const QByteArray& bytes);

// Asks through `panel` and writes: nothing when written or cancelled, else the sentence to show.
std::optional<QString> save(const SavePanel& panel, const QString& proposedName, const QString& nameFilter,
                            const QByteArray& bytes);

} // namespace larkspan::FileExport
