#pragma once

#include "platform/SearchableIndex.h"
#include "snippets/Snippet.h"
#include "store/ClipItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>

namespace larkspan {

class EventLog;

// Places the user's snippets and pinned text entries in the desktop's search, replacing the
// application's items as a whole. Holds no state of its own.
namespace SpotlightIndex {

inline constexpr char domainIdentifier[] = "com.maplestridedigital.larkspan.spotlight";
inline constexpr qsizetype secretProbeCharacters = 20000;
inline constexpr qsizetype titleCharacters = 80;
inline constexpr qsizetype descriptionCharacters = 300;

struct Entry {
    enum class Kind { snippet, pin };

    Kind kind = Kind::snippet;
    QUuid id;
    QString title;
    QString text;
    QStringList keywords;

    bool operator==(const Entry&) const = default;
};

QString toString(Entry::Kind kind); // "snippet", "pin"

// One entry per eligible snippet (in order), then one per eligible history entry (in order).
QList<Entry> entries(const QList<Snippet>& snippets, const QList<ClipItem>& items);

// Whether the first 20,000 characters of a text match a secret pattern or form a card number.
bool looksSecret(const QString& text);

// "pin:0F8FAD5B-D9CB-469F-A165-70867728950E"
QString identifier(Entry::Kind kind, const QUuid& id);
// The kind and id of an identifier made by identifier(); absent for anything else.
std::optional<std::pair<Entry::Kind, QUuid>> parse(const QString& identifier);

// The first non-empty line, trimmed, cut to 80 characters plus "…".
QString firstLine(const QString& text);

// The item an entry becomes in the index.
SearchableItem searchableItem(const Entry& entry);

// Deletes the application's items, then (for a non-empty list) adds one item per entry. An indexing
// error is recorded in `log` on the main thread. With `demoCheckFolder` (the demonstration's
// private folder) the demonstration check runs afterwards and writes its report there.
void replace(const QList<Entry>& entries, SearchableIndex& index, EventLog* log = nullptr,
             const std::optional<QString>& demoCheckFolder = std::nullopt);

// The demonstration's check: five seconds later, asks the index for every title and writes a
// report to "spotlight-check.txt" in `folder`.
void demoCheck(int indexed, const std::optional<QString>& error, SearchableIndex& index, const QString& folder);

// The report the demonstration check writes.
QByteArray demoReport(int indexed, const std::optional<QString>& indexError, const std::optional<QString>& queryError,
                      const QStringList& titles);

} // namespace SpotlightIndex
} // namespace larkspan
