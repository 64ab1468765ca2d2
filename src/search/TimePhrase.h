#pragma once

#include "search/DateInterval.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <unicode/calendar.h>

#include <memory>
#include <optional>

namespace larkspan {

// Reads the small English grammar of relative dates used in search queries ("yesterday",
// "last week", "past 3 days", "on monday", "in march") into a date interval. A pure function of
// the words, the moment and the calendar; the calendar decides time zone, daylight-saving rules
// and the first day of the week.
namespace TimePhrase {

struct Result {
    DateInterval interval;
    QString label;
    int wordsUsed = 0;
    bool operator==(const Result&) const = default;
};

// Word tables (lower case).
const QStringList& weekdays();                      // "sunday" … "saturday": position p is calendar weekday p + 1
const QStringList& months();                        // "january" … "december"
std::optional<int> monthShort(const QString& word); // "jan" → 0 … "nov" → 10; none for mar, may, dec

// `word`, `next` and `afterNext` are keys: lower-cased and stripped of punctuation; an empty string
// stands for a word past the end of the query.
std::optional<Result> read(const QString& word, const QString& next, const QString& afterNext, bool previousIsLink,
                           const QDateTime& now, const icu::Calendar& calendar);

// The calendar of the user: the system locale's calendar (and first weekday) in the local time zone.
std::unique_ptr<icu::Calendar> currentCalendar();

// A Gregorian calendar for a locale name such as "en_US" and an IANA time-zone id.
std::unique_ptr<icu::Calendar> calendar(const char* locale, const QString& timeZoneId);

} // namespace TimePhrase
} // namespace larkspan
