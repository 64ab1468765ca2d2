/*
 * Matches up to three words of a query against fixed date phrases and computes the interval they
 * stand for with an ICU calendar. read tries its rules in order and returns at the first match:
 * fixed phrases, then counted units, then "last" with a weekday, and finally a bare weekday or
 * month, which needs a linking word before it. All calendar steps go through Work, which keeps one
 * error status for the whole computation. Boundaries are worked out in the calendar's time zone
 * and returned as UTC moments.
 */
#include "search/TimePhrase.h"

#include <QHash>
#include <QLocale>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

using namespace Qt::StringLiterals;

namespace larkspan::TimePhrase {

namespace {

// Both Qt and ICU count milliseconds from the Unix epoch, so converting needs no time zone.
UDate toUDate(const QDateTime& date)
{
    return UDate(date.toMSecsSinceEpoch());
}
QDateTime fromUDate(UDate date)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(date), Qt::UTC);
}

// A working copy of the caller's calendar; every computation starts from a time set on it.
class Work {
public:
    // Cloned because setting a time changes a calendar, and the caller's is const.
    explicit Work(const icu::Calendar& calendar) : m_cal(calendar.clone()) { }
    // ICU calls do nothing once the status holds a failure, so an error in any step persists and
    // one check at the end covers the whole chain.
    bool ok() const { return m_cal && U_SUCCESS(m_status); }

    UDate startOfDay(UDate t)
    {
        set(t);
        // Sets the clock fields and does not subtract milliseconds, so days of 23 or 25 hours also
        // start correctly.
        m_cal->set(UCAL_HOUR_OF_DAY, 0);
        m_cal->set(UCAL_MINUTE, 0);
        m_cal->set(UCAL_SECOND, 0);
        m_cal->set(UCAL_MILLISECOND, 0);
        return time();
    }
    UDate startOfMonth(UDate t)
    {
        set(t);
        m_cal->set(UCAL_DATE, 1);
        m_cal->set(UCAL_HOUR_OF_DAY, 0);
        m_cal->set(UCAL_MINUTE, 0);
        m_cal->set(UCAL_SECOND, 0);
        m_cal->set(UCAL_MILLISECOND, 0);
        return time();
    }
    UDate add(UDate t, UCalendarDateFields field, int amount)
    {
        set(t);
        // Calendar arithmetic, not fixed lengths: a month back from 31 March lands on the last day
        // of February, and a day back keeps the clock time across a daylight-saving change.
        m_cal->add(field, amount, m_status);
        return time();
    }
    int field(UDate t, UCalendarDateFields field)
    {
        set(t);
        const int value = m_cal->get(field, m_status);
        return U_SUCCESS(m_status) ? value : 0;
    }
    // The start of the calendar week (by the calendar's first weekday) that holds t.
    UDate startOfWeek(UDate t)
    {
        const int first = int(m_cal->getFirstDayOfWeek(m_status));
        UDate day = startOfDay(t);
        // Steps back a day at a time, six times at most. With Monday first, a Wednesday needs two
        // steps. Each step is trimmed to the start of its day again, since a day whose midnight is
        // skipped by a clock change would leave a later hour.
        for (int i = 0; i < 7 && ok() && field(day, UCAL_DAY_OF_WEEK) != first; ++i)
            day = startOfDay(add(day, UCAL_DATE, -1));
        return day;
    }
    UDate firstOfMonth(int year, int month)
    {
        // Clears the time left by earlier calls, as the set below does not touch the milliseconds.
        // `month` counts from 0.
        m_cal->clear();
        m_cal->set(year, month, 1, 0, 0, 0);
        return time();
    }

private:
    void set(UDate t) { m_cal->setTime(t, m_status); }
    UDate time()
    {
        const UDate t = m_cal->getTime(m_status);
        // The 0 after a failure is a placeholder, so callers must consult ok() before using a
        // result.
        return U_SUCCESS(m_status) ? t : 0;
    }

    std::unique_ptr<icu::Calendar> m_cal;
    UErrorCode m_status = U_ZERO_ERROR;
};

DateInterval span(UDate a, UDate b)
{
    // An end before the start is raised to the start, giving an empty interval and not a reversed
    // one.
    return {fromUDate(a), fromUDate(std::max(a, b))};
}

QString capitalised(const QString& word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

// Decimal digits with an optional leading sign, as the standard integer reading accepts them.
std::optional<int> wholeNumber(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty text or a lone sign is no number.
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > 1'000'000)
            value = 1'000'000; // far outside every accepted range; keeps the sum from overflowing
    }
    return int(negative ? -value : value);
}

} // namespace

const QStringList& weekdays()
{
    static const QStringList names = {u"sunday"_s,   u"monday"_s, u"tuesday"_s, u"wednesday"_s,
                                      u"thursday"_s, u"friday"_s, u"saturday"_s};
    return names;
}

const QStringList& months()
{
    static const QStringList names = {u"january"_s,   u"february"_s, u"march"_s,    u"april"_s,
                                      u"may"_s,       u"june"_s,     u"july"_s,     u"august"_s,
                                      u"september"_s, u"october"_s,  u"november"_s, u"december"_s};
    return names;
}

std::optional<int> monthShort(const QString& word)
{
    static const QHash<QString, int> table = {{u"jan"_s, 0}, {u"feb"_s, 1}, {u"apr"_s, 3}, {u"jun"_s, 5},
                                              {u"jul"_s, 6}, {u"aug"_s, 7}, {u"sep"_s, 8}, {u"sept"_s, 8},
                                              {u"oct"_s, 9}, {u"nov"_s, 10}};
    const auto it = table.constFind(word);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<Result> read(const QString& word, const QString& next, const QString& afterNext, bool previousIsLink,
                           const QDateTime& nowDate, const icu::Calendar& calendar)
{
    Work cal(calendar);
    if (!cal.ok())
        return std::nullopt;
    const UDate now = toUDate(nowDate);
    const UDate today = cal.startOfDay(now);
    // Every successful match leaves through here; the arguments are computed before the call, so
    // this check covers their calendar steps too.
    auto done = [&](DateInterval interval, QString label, int words) -> std::optional<Result> {
        if (!cal.ok())
            return std::nullopt;
        return Result{std::move(interval), std::move(label), words};
    };
    const bool lastOrPast = word == u"last" || word == u"past";

    if (word == u"today")
        return done(span(today, now), u"today"_s, 1);
    if (word == u"yesterday")
        return done(span(cal.add(today, UCAL_DATE, -1), today), u"yesterday"_s, 1);
    if (word == u"this" && next == u"week")
        return done(span(cal.startOfWeek(now), now), u"this week"_s, 2);
    // On Wednesday the 14th, with weeks starting on Monday, this gives Monday the 5th to Monday
    // the 12th, the point where "this week" begins.
    if (lastOrPast && next == u"week") {
        const UDate start = cal.startOfWeek(now);
        return done(span(cal.add(start, UCAL_WEEK_OF_YEAR, -1), start), u"last week"_s, 2);
    }
    if (word == u"this" && next == u"month")
        return done(span(cal.startOfMonth(now), now), u"this month"_s, 2);
    if (lastOrPast && next == u"month") {
        const UDate month = cal.startOfMonth(now);
        return done(span(cal.add(month, UCAL_MONTH, -1), month), u"last month"_s, 2);
    }
    if (lastOrPast) {
        const std::optional<int> n = wholeNumber(next);
        QString unit = afterNext;
        // Takes "day" and "days" alike; the label puts the "s" back by the count.
        if (unit.endsWith(u's'))
            unit.chop(1);
        static const QHash<QString, UCalendarDateFields> units = {{u"hour"_s, UCAL_HOUR_OF_DAY},
                                                                  {u"day"_s, UCAL_DATE},
                                                                  {u"week"_s, UCAL_WEEK_OF_YEAR},
                                                                  {u"month"_s, UCAL_MONTH}};
        const auto it = units.constFind(unit);
        // "last 0 days" or "last 400 days" fails here and goes on to the rules below.
        if (n && *n >= 1 && *n <= 365 && it != units.constEnd()) {
            // A separate Work keeps a failed subtraction out of `cal`, whose status the later
            // rules still need. The start is counted from the present moment, not from midnight:
            // at 15:00, "past 3 days" begins at 15:00 three days ago.
            Work fresh(calendar);
            const UDate start = fresh.add(now, *it, -*n);
            if (fresh.ok()) {
                const QString label =
                    QStringLiteral("last %1 %2%3").arg(*n).arg(unit, *n == 1 ? QString() : QStringLiteral("s"));
                return done(span(start, now), label, 3);
            }
        }
    }
    const qsizetype weekday = weekdays().indexOf(word);
    if (word == u"last" && weekdays().contains(next)) {
        const int wanted = int(weekdays().indexOf(next)) + 1;
        // Starts from yesterday, so "last monday" said on a Monday means the one seven days back.
        UDate day = cal.add(today, UCAL_DATE, -1);
        for (int i = 0; i < 7 && cal.ok() && cal.field(day, UCAL_DAY_OF_WEEK) != wanted; ++i)
            day = cal.add(day, UCAL_DATE, -1);
        return done(span(day, cal.add(day, UCAL_DATE, 1)), u"last "_s + capitalised(next), 2);
    }
    if (!previousIsLink)
        return std::nullopt;
    if (weekday >= 0) {
        // Starts from today, unlike the rule for "last": "on monday" said on a Monday is that same
        // day, up to its closing midnight.
        UDate day = today;
        for (int i = 0; i < 7 && cal.ok() && cal.field(day, UCAL_DAY_OF_WEEK) != int(weekday) + 1; ++i)
            day = cal.add(day, UCAL_DATE, -1);
        return done(span(day, cal.add(day, UCAL_DATE, 1)), capitalised(word), 1);
    }
    std::optional<int> month;
    if (const qsizetype full = months().indexOf(word); full >= 0)
        month = int(full); // "may" included: it counts here, after a linking word, like every month name
    else
        month = monthShort(word);
    if (month) {
        const int year = cal.field(now, UCAL_YEAR);
        UDate start = cal.firstOfMonth(year, *month);
        // A month that has not begun yet is taken from the year before: in March, "in april" is
        // last year's April, while "in march" is the current month up to 1 April.
        if (start > now)
            start = cal.firstOfMonth(year - 1, *month);
        // The label uses the full name, so "jan" is shown as "January".
        return done(span(start, cal.add(start, UCAL_MONTH, 1)), capitalised(months().at(*month)), 1);
    }
    return std::nullopt;
}

std::unique_ptr<icu::Calendar> currentCalendar()
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = QLocale::system().name().toUtf8();
    std::unique_ptr<icu::Calendar> cal(
        icu::Calendar::createInstance(icu::TimeZone::createDefault(), icu::Locale(locale.constData()), status));
    if (U_FAILURE(status) || !cal)
        cal.reset(new icu::GregorianCalendar(status));
    return cal;
}

std::unique_ptr<icu::Calendar> calendar(const char* locale, const QString& timeZoneId)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU answers an unknown id with a zone that behaves like GMT and reports no error, so a
    // mistyped id does not lead to the null result below.
    const icu::UnicodeString id(reinterpret_cast<const char16_t*>(timeZoneId.utf16()), int32_t(timeZoneId.size()));
    std::unique_ptr<icu::Calendar> cal(
        new icu::GregorianCalendar(icu::TimeZone::createTimeZone(id), icu::Locale(locale), status));
    if (U_FAILURE(status))
        return nullptr;
    return cal;
}

} // namespace larkspan::TimePhrase
