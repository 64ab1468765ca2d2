#include "snippets/SnippetPlaceholders.h"

#include "snippets/Graphemes.h"
#include "snippets/Snippet.h"

#include <QUuid>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace larkspan {

namespace {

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

std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone& zone)
{
    const QByteArray id = zone.isValid() ? zone.id() : QByteArray("UTC");
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(id))));
}

QString format(const SnippetClock& clock, const QDateTime& moment, const char* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(clock.locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return moment.toTimeZone(clock.zone).toString(Qt::ISODate);
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status))
        return moment.toTimeZone(clock.zone).toString(Qt::ISODate);
    formatter.adoptTimeZone(icuZone(clock.zone).release());
    icu::UnicodeString out;
    formatter.format(UDate(moment.toMSecsSinceEpoch()), out);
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

QRegularExpression fieldPattern()
{
    return QRegularExpression(QStringLiteral("\\{ask:([^{}\\n]{1,40})\\}"));
}

} // namespace

QString SnippetClock::dateText(const QDateTime& moment) const
{
    return format(*this, moment, "yMMMd");
}

QString SnippetClock::timeText(const QDateTime& moment) const
{
    return format(*this, moment, "jm");
}

std::optional<QDateTime> SnippetClock::shifted(const QDateTime& moment, int field, int amount) const
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icuZone(zone).release(), icuLocale(locale), status));
    if (U_FAILURE(status))
        return std::nullopt;
    calendar->setTime(UDate(moment.toMSecsSinceEpoch()), status);
    calendar->add(UCalendarDateFields(field), amount, status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(result), Qt::UTC);
}

QString SnippetText::expandedKeepingCursor(const Snippet& snippet, const std::optional<QString>& clipboard,
                                           const QDateTime& now, const SnippetClock& clock)
{
    const QString date = clock.dateText(now);
    const QString time = clock.timeText(now);
    QString text = SnippetVariables::applyDateMath(snippet.text, now, clock);
    text.replace(QStringLiteral("{datetime}"), date + QStringLiteral(", ") + time);
    text.replace(QStringLiteral("{date}"), date);
    text.replace(QStringLiteral("{time}"), time);
    text.replace(QStringLiteral("{clipboard}"), clipboard.value_or(QString()));
    const QString uuid = QStringLiteral("{uuid}");
    for (qsizetype at = text.indexOf(uuid); at >= 0; at = text.indexOf(uuid, at))
        text.replace(at, uuid.size(), QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
    return text;
}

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
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        bool ok = false;
        const int amount = match->captured(2).toInt(&ok);
        if (!ok)
            continue;
        const QString unit = match->captured(3);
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
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

QString SnippetFields::fill(const QString& text, const QHash<QString, QString>& values)
{
    if (!text.contains(u'{'))
        return text;
    QList<QRegularExpressionMatch> matches;
    for (auto it = fieldPattern().globalMatch(text); it.hasNext();)
        matches << it.next();
    QString out = text;
    for (auto match = matches.crbegin(); match != matches.crend(); ++match)
        out.replace(match->capturedStart(0), match->capturedLength(0),
                    values.value(trimmedOfBlanks(match->capturedView(1))));
    return out;
}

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
