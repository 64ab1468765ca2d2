#include "window/RowClock.h"

#include "base/SystemZone.h"

#include <QTimeZone>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <mutex>

namespace larkspan {

namespace {

// The one relative-date formatter of the window, English, with the named forms ("yesterday",
// "last week", "now") where the language has them, and a calendar in the user's time zone to count
// calendar units with.
struct Formatter {
    std::mutex lock;
    std::unique_ptr<icu::RelativeDateTimeFormatter> format;
    std::unique_ptr<icu::Calendar> calendar;
    QByteArray zoneId;
};

Formatter& formatter()
{
    static Formatter f;
    return f;
}

struct UnitField {
    UCalendarDateFields field;
    URelativeDateTimeUnit unit;
};

// The units in the order they are tried: the first that is not zero is used.
constexpr UnitField kUnits[] = {
    {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
    {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
    {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
    {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
};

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
    Formatter& f = formatter();
    std::lock_guard guard(f.lock);
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray zoneId = SystemZone::id();
    if (!f.format) {
        f.format = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale::getEnglish(), nullptr, UDAT_STYLE_LONG,
                                                                    UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) {
            f.format.reset();
            return {};
        }
    }
    if (!f.calendar || f.zoneId != zoneId) {
        status = U_ZERO_ERROR;
        icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.toStdString()));
        f.calendar.reset(icu::Calendar::createInstance(zone, icu::Locale::getEnglish(), status));
        if (U_FAILURE(status)) {
            f.calendar.reset();
            return {};
        }
        f.zoneId = zoneId;
    }

    status = U_ZERO_ERROR;
    f.calendar->setTime(UDate(reference.toMSecsSinceEpoch()), status);
    const UDate target = UDate(date.toMSecsSinceEpoch());
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const UnitField& u : kUnits) {
        const int32_t difference = f.calendar->fieldDifference(target, u.field, status);
        if (U_FAILURE(status))
            return {};
        if (difference != 0) {
            offset = difference;
            unit = u.unit;
            break;
        }
    }
    icu::UnicodeString text;
    f.format->format(offset, unit, text, status);
    if (U_FAILURE(status))
        return {};
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

QString RowClock::copied(const QDateTime& date, const QDateTime& reference)
{
    return relative(date > reference ? reference : date, reference);
}

} // namespace larkspan
