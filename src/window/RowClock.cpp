#include "window/RowClock.h"

#include "base/SystemZone.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace larkspan {

namespace {

// The units in the order they are tried: the first of which a whole one fits between the two
// dates is used. Each has its English names, and the named forms for one back and one ahead
// where the language has them.
enum class Unit { year, month, week, day, hour, minute, second };

struct UnitNames {
    Unit unit;
    const char* one;
    const char* many;
    const char* last; // one back, or null
    const char* next; // one ahead, or null
};

constexpr UnitNames kUnits[] = {
    {Unit::year, "year", "years", "last year", "next year"},
    {Unit::month, "month", "months", "last month", "next month"},
    {Unit::week, "week", "weeks", "last week", "next week"},
    {Unit::day, "day", "days", "yesterday", "tomorrow"},
    {Unit::hour, "hour", "hours", nullptr, nullptr},
    {Unit::minute, "minute", "minutes", nullptr, nullptr},
    {Unit::second, "second", "seconds", nullptr, nullptr},
};

// `from` moved by `count` calendar units in its time zone, keeping the time of day: a month on
// from the 31st is the next month's last day. Where the clocks change on the day reached, a time
// of day they skip is read with the offset before the change (as far past it), and one they pass
// twice is the first occurrence a day or week on, the second a month or year on (as the common
// calendar libraries count).
QDateTime moved(const QDateTime& from, Unit unit, qint64 count)
{
    const QDate day = unit == Unit::year    ? from.date().addYears(int(count))
                      : unit == Unit::month ? from.date().addMonths(int(count))
                      : unit == Unit::week  ? from.date().addDays(7 * count)
                                            : from.date().addDays(count);
    if (!day.isValid())
        return {};
    const QTimeZone zone = from.timeZone();
    const qint64 wall = QDateTime(day, from.time(), Qt::UTC).toMSecsSinceEpoch();
    const auto offsetAt = [&zone](qint64 ms) {
        return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))) * 1000;
    };
    // The zone's offsets a day either side: no zone changes its clocks twice within two days.
    const qint64 before = offsetAt(wall - 86400000);
    const qint64 after = offsetAt(wall + 86400000);
    qint64 instant = wall - before;
    if (before != after) {
        const bool asBefore = offsetAt(wall - before) == before;
        const bool asAfter = offsetAt(wall - after) == after;
        if (asBefore && asAfter)
            instant = unit == Unit::year || unit == Unit::month ? std::max(wall - before, wall - after)
                                                                : std::min(wall - before, wall - after);
        else if (asAfter)
            instant = wall - after;
    }
    return QDateTime::fromMSecsSinceEpoch(instant, zone);
}

// How many whole units lie from `from` towards `to` without passing it (negative when `to` is
// earlier).
qint64 wholeUnits(const QDateTime& from, const QDateTime& to, Unit unit)
{
    const qint64 start = from.toMSecsSinceEpoch();
    const qint64 target = to.toMSecsSinceEpoch();
    if (start == target)
        return 0;
    const qint64 sign = target > start ? 1 : -1;
    // Hours and shorter are elapsed time, whatever the clocks do.
    const qint64 unitMs = unit == Unit::hour ? 3600000 : unit == Unit::minute ? 60000 : unit == Unit::second ? 1000 : 0;
    if (unitMs != 0)
        return (target - start) / unitMs; // towards zero: whole units only
    const auto passes = [&](qint64 count) {
        const QDateTime at = moved(from, unit, sign * count);
        if (!at.isValid())
            return true;
        const qint64 ms = at.toMSecsSinceEpoch();
        return sign > 0 ? ms > target : ms < target;
    };
    // Doubling to a count that passes, then halving the range between.
    constexpr qint64 most = std::numeric_limits<int>::max();
    qint64 fits = 0;
    qint64 over = 1;
    while (!passes(over)) {
        fits = over;
        if (over == most)
            return sign * most;
        over = std::min(most, over * 2);
    }
    while (over - fits > 1) {
        const qint64 middle = fits + (over - fits) / 2;
        (passes(middle) ? over : fits) = middle;
    }
    return sign * fits;
}

QString spoken(qint64 count, const UnitNames& names)
{
    if (count == -1 && names.last)
        return QString::fromLatin1(names.last);
    if (count == 1 && names.next)
        return QString::fromLatin1(names.next);
    const qint64 size = count < 0 ? -count : count;
    const QString amount = QLocale(QLocale::English, QLocale::UnitedStates).toString(size) + u' '
                           + QString::fromLatin1(size == 1 ? names.one : names.many);
    return count < 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

} // namespace

RowClock::RowClock(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock), m_now(clock.now())
{
    schedule();
}

RowClock::~RowClock()
{
    m_timer.cancel();
}

void RowClock::schedule()
{
    m_timer = m_clock.singleShot(Clock::Duration(tickMs), this, [this] {
        refresh();
        schedule();
    });
}

void RowClock::setTicking(bool on)
{
    if (on == m_ticking)
        return;
    m_ticking = on;
    if (!on) {
        m_timer.cancel();
        return;
    }
    refresh();
    schedule();
}

void RowClock::refresh()
{
    const QDateTime now = m_clock.now();
    if (now == m_now)
        return;
    m_now = now;
    Q_EMIT nowChanged();
}

QString RowClock::relative(const QDateTime& date, const QDateTime& reference)
{
    // Counted on the calendar of the user's time zone (an unknown zone counts as UTC).
    QTimeZone zone = SystemZone::zone();
    if (!zone.isValid())
        zone = QTimeZone::utc();
    const QDateTime from = reference.toTimeZone(zone);
    const QDateTime to = date.toTimeZone(zone);
    if (!from.isValid() || !to.isValid())
        return {};
    for (const UnitNames& names : kUnits) {
        const qint64 count = wholeUnits(from, to, names.unit);
        if (count != 0)
            return spoken(count, names);
    }
    return QStringLiteral("now");
}

QString RowClock::copied(const QDateTime& date, const QDateTime& reference)
{
    return relative(date > reference ? reference : date, reference);
}

} // namespace larkspan
