#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <unicode/calendar.h>

#include <optional>

namespace larkspan {

struct ClipItem;

// The window's filter menu: kind of entry, source application and age, each optional.
struct ItemFilter {
    enum class Kind { text, link, code, image, file };
    enum class Age { today, week, month };

    std::optional<Kind> kind;
    std::optional<QString> app;
    std::optional<Age> age;

    bool operator==(const ItemFilter&) const = default;

    // "Links · Safari · Last 7 days"; empty when nothing is chosen.
    QString summary() const;

    // Whether `item` passes: a secret entry passes no kind; the application compares exactly; the age
    // is measured against `now` ("today" by the start of today in `calendar`).
    bool matches(const ClipItem& item, const QDateTime& now, const icu::Calendar& calendar) const;

    // Whether an entry of the history kind passes the kind filter `kind`.
    static bool kindMatches(Kind kind, const ClipItem& item);
};

// Raw values are the titles shown in the menu; a raw value that is no title makes no case.
QString toString(ItemFilter::Kind kind);
QString toString(ItemFilter::Age age);
std::optional<ItemFilter::Kind> itemFilterKindFromString(const QString& raw);
std::optional<ItemFilter::Age> itemFilterAgeFromString(const QString& raw);
QList<ItemFilter::Kind> allItemFilterKinds();
QList<ItemFilter::Age> allItemFilterAges();

inline size_t qHash(ItemFilter::Kind kind, size_t seed = 0)
{
    return ::qHash(int(kind), seed);
}
inline size_t qHash(ItemFilter::Age age, size_t seed = 0)
{
    return ::qHash(int(age), seed);
}

} // namespace larkspan
