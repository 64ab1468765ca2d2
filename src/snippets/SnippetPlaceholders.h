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
// the time (skeleton jm, "4:57 AM"), in the locale's own calendar and the given time zone. The
// locale's patterns are looked up once per process and the formatters kept per thread, so a text
// with thousands of dates costs no pattern look-up for each.
struct SnippetClock {
    QLocale locale = QLocale::system();
    QTimeZone zone = QTimeZone::systemTimeZone();

    QString dateText(const QDateTime& moment) const;
    QString timeText(const QDateTime& moment) const;
    // `moment` moved by `amount` of an ICU calendar field (UCalendarDateFields) in the locale's
    // calendar, carrying into larger units; nullopt when the calendar gives no date.
    std::optional<QDateTime> shifted(const QDateTime& moment, int field, int amount) const;
};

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

// A snippet's text with its placeholders filled, kept in pieces: the snippet's own text, and the
// texts put in as written (the clipboard's, the values typed for fields). Fields and the cursor
// marker count only where they stand in the snippet's own text: a clipboard that holds
// "{ask:…}" or "{cursor}" (which any web page's copy handler can put there) is pasted as it is.
// The whole is bounded: past maxCharacters nothing is kept and `tooLong` says so.
struct SnippetExpansion {
    struct Piece {
        QString text;
        bool asWritten = false; // from the clipboard or a field's value
        bool operator==(const Piece&) const = default;
    };

    // The longest text an expansion may give: what the history records of one copy (the sentences
    // that refuse a longer one name it).
    static constexpr qsizetype maxCharacters = 500'000;
    // ... and, counted in UTF-16 code units, four for each of those characters; a text is given up
    // as soon as its pieces pass this, before it is put together.
    static constexpr qsizetype maxCodeUnits = 4 * maxCharacters;

    QList<Piece> pieces;
    bool tooLong = false;

    // The pieces joined, markers left in; empty when too long.
    QString text() const;
    // The fields of the snippet's own pieces, in order of first appearance, each once.
    QStringList fields() const;
    // The fields of the snippet's own pieces replaced by their values (put in as written), or
    // removed when `values` has none; too long when that passes the bound.
    SnippetExpansion filled(const QHash<QString, QString>& values) const;
    // The caret goes where the first "{cursor}" of the snippet's own pieces was; its later markers
    // are removed; markers put in as written stay.
    SnippetCursor::Split cursorSplit() const;

    bool operator==(const SnippetExpansion&) const = default;
};

// Fills a snippet's text when it is used.
namespace SnippetText {

// The text with "{date}", "{time}", "{datetime}", date arithmetic, "{clipboard}" (removed when
// `clipboard` is none) and "{uuid}" (a new lower-case UUID each, in the clipboard's text too)
// filled; "{cursor}" and the "{ask:Name}" fields stay as written.
SnippetExpansion expand(const Snippet& snippet, const std::optional<QString>& clipboard, const QDateTime& now,
                        const SnippetClock& clock = {});
// The same as one text (empty when too long).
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

} // namespace larkspan
