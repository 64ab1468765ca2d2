#pragma once

#include "store/ClipItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace larkspan {

class ClipboardStore;
struct ImportSummary;
struct MaccyEntry;

// Entries that join the history from a backup or from another clipboard manager. They do not pass
// through insertion: no merging, copy rules or expiry on the way in; texts the history holds
// already are passed over.
namespace HistoryImport {

// Adds a backup's plain-text entries whose text the history does not hold yet, with new ids and
// no rich-text file; then sorts by date, applies the history limit and saves. Gives the number
// added (before the limit removed any).
int backupEntries(ClipboardStore& store, const QList<ClipItem>& items);

// Adds texts read from another clipboard manager, oldest first: secrets and texts already in
// the history are counted and passed over. `appName` names the application of a bundle id.
ImportSummary maccyEntries(ClipboardStore& store, const QList<MaccyEntry>& entries,
                           const std::function<std::optional<QString>(const QString&)>& appName);

} // namespace HistoryImport

} // namespace larkspan
