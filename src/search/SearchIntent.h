#pragma once

#include "search/DateInterval.h"
#include "search/ItemFilter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <unicode/calendar.h>

#include <optional>

namespace larkspan {

struct ClipItem;

// What a plain-language query asks for: the filters it understood and the words left for ranking.
// "links from Safari yesterday" → kind links, app "Safari", the interval of yesterday, no words.
struct SearchIntent {
    QString text;
    std::optional<ItemFilter::Kind> kind;
    std::optional<QString> app;
    std::optional<QString> collection;
    bool pinnedOnly = false;
    bool screenshotsOnly = false;
    std::optional<DateInterval> interval;
    std::optional<QString> timeLabel;

    bool operator==(const SearchIntent&) const = default;

    // `apps` and `collections` are the names found in the history; a matched name is returned as
    // spelled there. Never fails: a query it cannot read comes back as plain words.
    static SearchIntent parse(const QString& query, const QStringList& apps, const QStringList& collections,
                              const QDateTime& now, const icu::Calendar& calendar);

    bool isActive() const { return kind || app || collection || pinnedOnly || interval; }

    // "pinned · links · from Safari · yesterday"
    QString summary() const;

    // Whether `item` passes the understood filters (the words in `text` are searched separately).
    bool matches(const ClipItem& item) const;

    // Lower-cased and stripped of punctuation at both ends: how query words are compared.
    static QString key(const QString& word);
};

} // namespace larkspan
