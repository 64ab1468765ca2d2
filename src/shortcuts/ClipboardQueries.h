#pragma once

#include "store/ClipItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// The lookups the automation intents make over the history, as pure functions over entries in
// history order. Only usable text entries (no secret, no picture, no files) ever come out: they
// are the only ones that may be handed to another program as plain text.
namespace ClipboardQueries {

constexpr int kMaxSearchResults = 50;

bool isUsableText(const ClipItem& item);
QList<ClipItem> usableText(const QList<ClipItem>& items);
// The text of the newest usable entry by date (equal dates: the earlier in history order), or
// none. A pinned entry at the top is not the latest unless it is also the newest.
std::optional<QString> latest(const QList<ClipItem>& items);
// The entry at `number` (1 is the first) of the whole list, when it is usable text; none
// otherwise. Pictures, files and secrets take up positions too, and a later entry is never taken
// in their place.
std::optional<ClipItem> nth(const QList<ClipItem>& items, qint64 number);
// The texts of usable entries containing the trimmed query, ignoring letter case by the user's
// locale, in history order; at most `limit` clamped to 1...50. An empty query finds nothing.
QStringList search(const QList<ClipItem>& items, const QString& query, qint64 limit);

} // namespace ClipboardQueries

} // namespace larkspan
