/*
 * Places an entry in a history section, the pin deciding before the date and nearer days before
 * farther ones, and names the sections.
 */
#include "store/HistoryGroup.h"

namespace larkspan {

QString HistoryGroup::title() const
{
    switch (m_value) {
    case pinned: return QStringLiteral("Pinned");
    case today: return QStringLiteral("Today");
    case yesterday: return QStringLiteral("Yesterday");
    case previousSevenDays: return QStringLiteral("Previous 7 days");
    case earlier: return QStringLiteral("Earlier");
    }
    return {};
}

QList<HistoryGroup> HistoryGroup::allCases()
{
    return {pinned, today, yesterday, previousSevenDays, earlier};
}

HistoryGroup HistoryGroup::group(const ClipItem& item, const QDateTime& now, const QTimeZone& zone)
{
    if (item.pinned)
        return pinned;
    const QDate nowDay = now.toTimeZone(zone).date();
    const QDate itemDay = item.date.toTimeZone(zone).date();
    if (itemDay == nowDay)
        return today;
    // Invalid dates compare equal, so an undated entry would match a day before QDate's range.
    const QDate yesterdayDay = nowDay.addDays(-1);
    if (yesterdayDay.isValid() && itemDay == yesterdayDay)
        return yesterday;
    // Counted from midnight in the zone: on 10 May, 3 May 00:00 still falls within the seven days,
    // 2 May 23:59 is earlier.
    const QDateTime weekStart = nowDay.addDays(-7).startOfDay(zone);
    if (!weekStart.isValid())
        return earlier;
    if (item.date >= weekStart)
        return previousSevenDays;
    return earlier;
}

} // namespace larkspan
