/*
 * Replaces the markers in a snippet's text: dates and times, the clipboard, UUIDs, fields to ask
 * for and the cursor mark. SnippetText::expand comes first and cuts the text into pieces, each
 * either the snippet's own or, with asWritten set, brought in from outside. filled then puts in
 * the field values and cursorSplit comes last, since it returns plain text that no longer tells
 * the pieces apart. Both look for markers in own pieces only, so a pasted "{cursor}" stays text. A
 * result past the bounds has no pieces and tooLong set.
 */
#include "snippets/SnippetPlaceholders.h"

#include "base/TextUnits.h"
#include "snippets/Graphemes.h"
#include "snippets/Snippet.h"

#include <QUuid>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <mutex>

namespace larkspan {

namespace {

// Qt and ICU both hold UTF-16, so the units pass over without conversion.
icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QLocale& locale)
{
    return icu::Locale(locale.name().toUtf8().constData());
}

// An invalid zone counts as UTC. toolsFor applies the same rule to its cache key, and the two have
// to agree.
std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone& zone)
{
    const QByteArray id = zone.isValid() ? zone.id() : QByteArray("UTC");
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(id))));
}

// The best pattern of a CLDR skeleton in a locale. A pattern generator is costly to make (two made
// for every date of a text took seconds for thousands of them): each locale's patterns are found
// once for the process.
std::optional<icu::UnicodeString> bestPattern(const QString& localeName, const char* skeleton)
{
    // The lock is held while a generator runs, so a second thread that wants the same pattern
    // waits for it instead of making its own.
    static std::mutex lock;
    static QHash<QString, std::optional<icu::UnicodeString>> patterns;
    const QString key = localeName + u'|' + QLatin1String(skeleton);
    const std::lock_guard<std::mutex> guard(lock);
    if (const auto found = patterns.constFind(key); found != patterns.cend())
        return *found;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(localeName.toUtf8().constData()), status));
    std::optional<icu::UnicodeString> pattern;
    if (U_SUCCESS(status)) {
        icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        if (U_SUCCESS(status))
            pattern = best;
    }
    // A failure is stored too, as an empty optional, and is not tried again.
    patterns.insert(key, pattern);
    return pattern;
}

// The formatters and the calendar of one locale and time zone, kept for the thread that last used
// them (formatters are not to be shared between threads).
struct ClockTools {
    // The locale and zone are the key under which the three tools were made. Each tool may be null
    // on its own when ICU could not make it.
    QString localeName;
    QByteArray zoneId;
    std::unique_ptr<icu::SimpleDateFormat> date;
    std::unique_ptr<icu::SimpleDateFormat> time;
    std::unique_ptr<icu::Calendar> calendar;
};

// Null when there is no pattern or ICU refuses it; format then falls back to ISO text.
std::unique_ptr<icu::SimpleDateFormat> formatter(const QString& localeName, const QTimeZone& zone, const char* skeleton)
{
    const std::optional<icu::UnicodeString> pattern = bestPattern(localeName, skeleton);
    if (!pattern)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    auto out = std::make_unique<icu::SimpleDateFormat>(*pattern, icu::Locale(localeName.toUtf8().constData()), status);
    if (U_FAILURE(status))
        return nullptr;
    // The formatter takes ownership of the zone, hence the release.
    out->adoptTimeZone(icuZone(zone).release());
    return out;
}

// The reference is to the calling thread's own tools and must not be handed to another thread. A
// call with another locale or zone replaces what it refers to.
ClockTools& toolsFor(const SnippetClock& clock)
{
    thread_local ClockTools tools;
    const QString localeName = clock.locale.name();
    const QByteArray zoneId = clock.zone.isValid() ? clock.zone.id() : QByteArray("UTC");
    // The last test tries again when all three tools are missing. If only some failed, they stay
    // null until the locale or zone changes.
    if (tools.localeName != localeName || tools.zoneId != zoneId || (!tools.date && !tools.time && !tools.calendar)) {
        tools.localeName = localeName;
        tools.zoneId = zoneId;
        tools.date = formatter(localeName, clock.zone, "yMMMd");
        // In a CLDR skeleton "j" stands for the locale's preferred hour format, so this gives 12
        // or 24 hours as is customary there.
        tools.time = formatter(localeName, clock.zone, "jm");
        UErrorCode status = U_ZERO_ERROR;
        tools.calendar.reset(
            icu::Calendar::createInstance(icuZone(clock.zone).release(), icuLocale(clock.locale), status));
        if (U_FAILURE(status))
            tools.calendar.reset();
    }
    return tools;
}

QString format(const SnippetClock& clock, const QDateTime& moment, bool date)
{
    ClockTools& tools = toolsFor(clock);
    icu::SimpleDateFormat* formatter = date ? tools.date.get() : tools.time.get();
    // Without a formatter the whole ISO date and time is given, whether the date or the time was
    // asked for.
    if (!formatter)
        return moment.toTimeZone(clock.zone).toString(Qt::ISODate);
    icu::UnicodeString out;
    formatter->format(UDate(moment.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedOfBlanks(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

// A field name has 1 to 40 characters and no braces or line breaks, so an unclosed marker cannot
// run on into later text.
QRegularExpression fieldPattern()
{
    return QRegularExpression(QStringLiteral("\\{ask:([^{}\\n]{1,40})\\}"));
}

} // namespace

QString SnippetClock::dateText(const QDateTime& moment) const
{
    return format(*this, moment, true);
}

QString SnippetClock::timeText(const QDateTime& moment) const
{
    return format(*this, moment, false);
}

// Steps by calendar fields, not fixed lengths of time: a month after 31 January is the last day of
// February. The result is in UTC; the formatters apply the clock's zone.
std::optional<QDateTime> SnippetClock::shifted(const QDateTime& moment, int field, int amount) const
{
    icu::Calendar* calendar = toolsFor(*this).calendar.get();
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU calls do nothing once status holds a failure, so one test after the last call covers all
    // three.
    calendar->setTime(UDate(moment.toMSecsSinceEpoch()), status);
    calendar->add(UCalendarDateFields(field), amount, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(result), Qt::UTC);
}

SnippetExpansion SnippetText::expand(const Snippet& snippet, const std::optional<QString>& clipboard,
                                     const QDateTime& now, const SnippetClock& clock)
{
    SnippetExpansion out;
    // Drops what was built so far, so that a partial expansion is not taken for a result.
    auto giveUp = [&out] {
        out.pieces.clear();
        out.tooLong = true;
        return out;
    };
    if (snippet.text.size() > SnippetExpansion::maxCodeUnits)
        return giveUp();
    const QString date = clock.dateText(now);
    const QString time = clock.timeText(now);
    // The date math may lengthen the text; its result is first measured at the top of the loop
    // below.
    QString text = SnippetVariables::applyDateMath(snippet.text, now, clock);
    // Each of these at most triples the text; the bound is looked at after each.
    for (const auto& [marker, filled] :
         {std::pair{QStringLiteral("{datetime}"), date + QStringLiteral(", ") + time},
          std::pair{QStringLiteral("{date}"), date}, std::pair{QStringLiteral("{time}"), time}}) {
        if (text.size() > SnippetExpansion::maxCodeUnits)
            return giveUp();
        text.replace(marker, filled);
    }
    if (text.size() > SnippetExpansion::maxCodeUnits)
        return giveUp();

    // The clipboard goes in as written, between the pieces of the snippet's own text; the pieces
    // are counted before anything is copied.
    const QString marker = QStringLiteral("{clipboard}");
    // No clipboard is treated like an empty one: the marker goes and nothing takes its place.
    const QString pasted = clipboard.value_or(QString());
    const qsizetype times = text.count(marker);
    // Works out the final length from counts alone. A text of 20 units with one marker of 11 and
    // 100 pasted units comes to 109.
    if (text.size() - times * marker.size() + times * pasted.size() > SnippetExpansion::maxCodeUnits)
        return giveUp();
    // "a{clipboard}b" becomes own "a", pasted text, own "b". Own pieces may be empty when markers
    // touch or stand at an end.
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, from)) {
        out.pieces.append({text.mid(from, at - from), false});
        if (!pasted.isEmpty())
            out.pieces.append({pasted, true}); // shared, not copied
        from = at + marker.size();
    }
    out.pieces.append({text.mid(from), false});

    // A new UUID for every "{uuid}", the clipboard's included (each one grows the text by 30).
    const QString uuid = QStringLiteral("{uuid}");
    // A UUID without braces has 36 characters and its marker 6. The sum is therefore the exact
    // length after the replacements below, and the character test relies on it.
    qsizetype size = 0;
    for (const SnippetExpansion::Piece& piece : std::as_const(out.pieces))
        size += piece.text.size() + piece.text.count(uuid) * 30;
    if (size > SnippetExpansion::maxCodeUnits)
        return giveUp();
    for (SnippetExpansion::Piece& piece : out.pieces) {
        if (!piece.text.contains(uuid))
            continue;
        // Searching on from the same position is enough: a UUID holds only hexadecimal digits and
        // hyphens, so it cannot form a new marker.
        for (qsizetype at = piece.text.indexOf(uuid); at >= 0; at = piece.text.indexOf(uuid, at))
            piece.text.replace(at, uuid.size(), QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
    }
    // Within the code units; now the characters themselves.
    if (size > SnippetExpansion::maxCharacters
        && TextUnits::graphemeBoundary(out.text(), SnippetExpansion::maxCharacters) < size)
        return giveUp();
    return out;
}

// Cursor marks and ask fields stay in the text. An expansion past the bounds gives an empty
// string.
QString SnippetText::expandedKeepingCursor(const Snippet& snippet, const std::optional<QString>& clipboard,
                                           const QDateTime& now, const SnippetClock& clock)
{
    return expand(snippet, clipboard, now, clock).text();
}

QString SnippetExpansion::text() const
{
    QString out;
    qsizetype size = 0;
    for (const Piece& piece : pieces)
        size += piece.text.size();
    out.reserve(size);
    for (const Piece& piece : pieces)
        out += piece.text;
    return out;
}

// Names come once each, in order of first appearance. Clipboard pieces are passed over, so an ask
// marker in pasted text puts no question to the user.
QStringList SnippetExpansion::fields() const
{
    QStringList names;
    for (const Piece& piece : pieces) {
        if (piece.asWritten)
            continue;
        for (const QString& name : SnippetFields::fields(piece.text))
            if (!names.contains(name))
                names << name;
    }
    return names;
}

// Splits each own piece at its fields and puts the values between as written pieces, so markers
// inside an answer are not acted on later.
SnippetExpansion SnippetExpansion::filled(const QHash<QString, QString>& values) const
{
    SnippetExpansion out;
    qsizetype size = 0;
    for (const Piece& piece : pieces) {
        if (piece.asWritten) {
            out.pieces.append(piece);
            size += piece.text.size();
            continue;
        }
        // The snippet's text around its fields stays its own; each value goes in as written.
        qsizetype from = 0;
        for (auto it = fieldPattern().globalMatch(piece.text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString own = piece.text.mid(from, match.capturedStart(0) - from);
            // The name is trimmed just as fields() trims it, so "{ask: Name }" finds the value for
            // "Name". A field without a value becomes nothing.
            const QString value = values.value(trimmedOfBlanks(match.capturedView(1)));
            size += own.size() + value.size();
            // Measured before each append, so that many fields with a long value cannot build up
            // far past the bound. The text after the last field is covered by the test at the end.
            if (size > maxCodeUnits) {
                out.pieces.clear();
                out.tooLong = true;
                return out;
            }
            out.pieces.append({own, false});
            if (!value.isEmpty())
                out.pieces.append({value, true});
            from = match.capturedEnd(0);
        }
        out.pieces.append({piece.text.mid(from), false});
        size += out.pieces.last().text.size();
    }
    if (size > maxCodeUnits
        || (size > maxCharacters && TextUnits::graphemeBoundary(out.text(), maxCharacters) < size)) {
        out.pieces.clear();
        out.tooLong = true;
    }
    return out;
}

// The first mark in an own piece sets the cursor, and later own marks are removed. "Hi {cursor},
// bye" gives "Hi , bye" with 5 characters after the cursor.
SnippetCursor::Split SnippetExpansion::cursorSplit() const
{
    const QString marker = QStringLiteral("{cursor}");
    QString before, after;
    bool found = false;
    for (const Piece& piece : pieces) {
        if (piece.asWritten) {
            (found ? after : before) += piece.text;
            continue;
        }
        if (found) {
            after += QString(piece.text).remove(marker);
            continue;
        }
        const qsizetype at = piece.text.indexOf(marker);
        if (at < 0) {
            before += piece.text;
            continue;
        }
        found = true;
        before += piece.text.left(at);
        after += piece.text.mid(at + marker.size()).remove(marker);
    }
    if (!found)
        return {before, 0, false};
    return {before + after, Graphemes::count(after), true};
}

// In the units "min" is minutes and "m" is months. The sign is required, so a plain "{date}" does
// not match and is left for expand.
const QRegularExpression& SnippetVariables::pattern()
{
    static const QRegularExpression expression(
        QStringLiteral("\\{(date|time|datetime)([+-]\\d{1,4})(min|h|d|w|m|y)\\}"));
    return expression;
}

QString SnippetVariables::applyDateMath(const QString& text, const QDateTime& now, const SnippetClock& clock)
{
    if (!text.contains(u'{'))
        return text;
    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern().globalMatch(text); it.hasNext();)
        matches << it.next();
    QString out = text;
    // Replaces from the last match to the first, since each replacement shifts what follows it and
    // the positions were taken in the original text.
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        bool ok = false;
        const int amount = match->captured(2).toInt(&ok);
        if (!ok)
            continue;
        const QString unit = match->captured(3);
        // Days are the default, and weeks are counted as seven of them: "{date-2w}" moves by -14
        // days. The largest product, 9999 times 7, fits an int easily.
        int field = UCAL_DATE;
        int factor = 1;
        if (unit == u"min")
            field = UCAL_MINUTE;
        else if (unit == u"h")
            field = UCAL_HOUR_OF_DAY;
        else if (unit == u"w")
            factor = 7;
        else if (unit == u"m")
            field = UCAL_MONTH;
        else if (unit == u"y")
            field = UCAL_YEAR;
        const std::optional<QDateTime> moment = clock.shifted(now, field, amount * factor);
        // When the calendar cannot make the shift, the marker stays in the text as typed.
        if (!moment)
            continue;
        const QString kind = match->captured(1);
        QString filled;
        if (kind == u"date")
            filled = clock.dateText(*moment);
        else if (kind == u"time")
            filled = clock.timeText(*moment);
        else
            filled = clock.dateText(*moment) + QStringLiteral(", ") + clock.timeText(*moment);
        out.replace(match->capturedStart(0), match->capturedLength(0), filled);
    }
    return out;
}

QStringList SnippetFields::fields(const QString& text)
{
    QStringList names;
    if (!text.contains(u'{'))
        return names;
    for (auto it = fieldPattern().globalMatch(text); it.hasNext();) {
        const QString name = trimmedOfBlanks(it.next().capturedView(1));
        // A name of blanks only, as in "{ask: }", passes the pattern but is no field to ask for.
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

// The matches are all found before the first replacement, so a value that itself looks like a
// field is not filled again.
QString SnippetFields::fill(const QString& text, const QHash<QString, QString>& values)
{
    if (!text.contains(u'{'))
        return text;
    QList<QRegularExpressionMatch> matches;
    for (auto it = fieldPattern().globalMatch(text); it.hasNext();)
        matches << it.next();
    QString out = text;
    // Last to first, so that the earlier positions stay true.
    for (auto match = matches.crbegin(); match != matches.crend(); ++match)
        out.replace(match->capturedStart(0), match->capturedLength(0),
                    values.value(trimmedOfBlanks(match->capturedView(1))));
    return out;
}

// The rule of cursorSplit for a plain string, where each mark counts as the text's own. The rest
// is counted after its marks are removed: "a{cursor}b{cursor}c" gives "abc" with 2 characters
// after the cursor.
SnippetCursor::Split SnippetCursor::split(const QString& text)
{
    const QString marker = QStringLiteral("{cursor}");
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return {text, 0, false};
    QString after = text.mid(at + marker.size());
    after.remove(marker);
    return {text.left(at) + after, Graphemes::count(after), true};
}

} // namespace larkspan
