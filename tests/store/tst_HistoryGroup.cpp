#include "store/HistoryGroup.h"

#include <gtest/gtest.h>

using namespace larkspan;

namespace {

ClipItem at(const QDateTime& date, bool pinned = false)
{
    ClipItem item;
    item.text = "x";
    item.date = date;
    item.pinned = pinned;
    return item;
}

} // namespace

TEST(HistoryGroupTest, GroupsByCalendarDay)
{
    const QTimeZone zone("Europe/Berlin");
    ASSERT_TRUE(zone.isValid());
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 1), zone);
    struct Case {
        QDateTime date;
        bool pinned;
        HistoryGroup::Value expected;
    } cases[] = {
        {now.addYears(-1), true, HistoryGroup::pinned},
        {now.addSecs(-1), false, HistoryGroup::today},
        {QDateTime(QDate(2026, 3, 10), QTime(0, 0), zone), false, HistoryGroup::today},
        {QDateTime(QDate(2026, 3, 9), QTime(23, 59), zone), false, HistoryGroup::yesterday},
        {QDateTime(QDate(2026, 3, 3), QTime(0, 0), zone), false, HistoryGroup::previousSevenDays},
        {QDateTime(QDate(2026, 3, 3), QTime(0, 0), zone).addSecs(-1), false, HistoryGroup::earlier},
        {now.addDays(3), false, HistoryGroup::previousSevenDays}, // clock was set back
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryGroup::group(at(c.date.toUTC(), c.pinned), now.toUTC(), zone), c.expected)
            << c.date.toString(Qt::ISODate).toStdString();
}

TEST(HistoryGroupTest, DayBoundariesFollowDaylightSaving)
{
    // Clocks went forward in Berlin on 2026-03-29: that day had 23 hours.
    const QTimeZone zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 3, 30), QTime(0, 30), zone);
    // 24 hours before now is still on the 29th... but 00:10 on the 29th is yesterday, and
    // 23:50 on the 28th is not, although fewer than 48 hours have passed.
    EXPECT_EQ(HistoryGroup::group(at(QDateTime(QDate(2026, 3, 29), QTime(0, 10), zone)), now, zone),
              HistoryGroup::yesterday);
    EXPECT_EQ(HistoryGroup::group(at(QDateTime(QDate(2026, 3, 28), QTime(23, 50), zone)), now, zone),
              HistoryGroup::previousSevenDays);
    // The seventh day back starts at local midnight, not at now minus 7 × 24 h.
    EXPECT_EQ(HistoryGroup::group(at(QDateTime(QDate(2026, 3, 23), QTime(0, 0), zone)), now, zone),
              HistoryGroup::previousSevenDays);
    EXPECT_EQ(HistoryGroup::group(at(QDateTime(QDate(2026, 3, 22), QTime(23, 59, 59), zone)), now, zone),
              HistoryGroup::earlier);
}

TEST(HistoryGroupTest, Titles)
{
    QStringList titles;
    for (const HistoryGroup& g : HistoryGroup::allCases())
        titles << g.title();
    EXPECT_EQ(titles, (QStringList{"Pinned", "Today", "Yesterday", "Previous 7 days", "Earlier"}));
}
