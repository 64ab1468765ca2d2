#pragma once

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace larkspan {

struct Snippet;

// The moment's texts in a locale: the date (CLDR skeleton yMMMd, "Dec 13, 2026" in US English) and
// the time (skeleton jm, "4:57 AM"), in the locale's own calendar and the given time zone.
struct SnippetClock {
    QLocale locale = QLocale::system();
    QTimeZone zone = QTimeZone::systemTimeZone();

    QString dateText(const QDateTime& moment) const;
    QString timeText(const QDateTime& moment) const;
    // `moment` moved by `amount` of an ICU calendar field (UCalendarDateFields) in the locale's
    // calendar, carrying into larger units; nullopt when the calendar gives no date.
    std::optional<QDateTime> shifted(const QDateTime& moment, int field, int amount) const;
};

// Fills a snippet's text when it is used.
namespace SnippetText {

// The text with "{date}", "{time}", "{datetime}", date arithmetic, "{clipboard}" (removed when
// `clipboard` is none) and "{uuid}" (a new lower-case UUID each) filled; "{cursor}" and the
// "{ask:Name}" fields stay as written.
QString expandedKeepingCursor(const Snippet& snippet, const std::optional<QString>& clipboard, const QDateTime& now,
                              const SnippetClock& clock = {});

} // namespace SnippetText

// Date arithmetic: "{date+7d}", "{time-30min}", "{datetime+1y}"…
namespace SnippetVariables {

// {(date|time|datetime)([+-]\d{1,4})(min|h|d|w|m|y)}, compiled once.
const QRegularExpression& pattern();
// The text with every date-arithmetic placeholder replaced by the shifted moment's text.
QString applyDateMath(const QString& text, const QDateTime& now, const SnippetClock& clock = {});

} // namespace SnippetVariables

// Fields the user fills in: "{ask:Name}" (1 to 40 characters without braces or line feeds).
namespace SnippetFields {

// The field names (trimmed of blanks, empty ones dropped) in order of first appearance, each once.
QStringList fields(const QString& text);
// The text with every field replaced by its value, or removed when `values` has none for it.
QString fill(const QString& text, const QHash<QString, QString>& values);

} // namespace SnippetFields

// The one rule by which every user of an expanded text removes the cursor marker.
namespace SnippetCursor {

struct Split {
    QString text;     // the text without "{cursor}"
    qsizetype offset; // user-perceived characters after the caret position
    bool hadMarker;   // the text held "{cursor}"
    bool operator==(const Split&) const = default;
};

// The caret goes where the first "{cursor}" was; later markers are removed.
Split split(const QString& text);

} // namespace SnippetCursor

} // namespace larkspan
