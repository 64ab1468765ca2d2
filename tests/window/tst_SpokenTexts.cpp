/*
 * Checks the words shown and spoken for an entry: the age text of RowClock, the summaries and
 * counts of Announce, and the Announcer that emits them. The text functions get a fixed reference
 * date and are compared with whole strings, so one changed comma fails. RowClock and Announcer
 * keep state and are driven step by step, one by a hand-moved clock and one by its on/off switch,
 * with signal spies counting what they emit.
 */
#include "store/StoreFixture.h"
#include "window/Announce.h"
#include "window/RowClock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace larkspan::test {
namespace {

const QDateTime kNow(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);

// Builds an entry copied the given number of seconds before kNow. The default of 120 is why so
// many expected sentences end in "2 minutes ago"; a negative value puts the copy date after kNow,
// so -60 means one minute in the future.
ClipItem spokenEntry(const QString& text, qint64 secondsAgo = 120)
{
    return ClipItem::create(text, kNow.addSecs(-secondsAgo));
}

TEST(RelativeDateTest, EnglishNamedFormsWithTheLargestUnit)
{
    qputenv("TZ", "UTC");
    struct Case {
        QDateTime date;
        const char* text;
    };
    // A row takes the largest unit that fits whole: 21 days are 3 weeks, but a month back from
    // kNow is 31 days and reads "last month", not 4 weeks.
    const QList<Case> cases{
        {kNow, "now"},
        {kNow.addSecs(-30), "30 seconds ago"},
        {kNow.addSecs(-120), "2 minutes ago"},
        {kNow.addSecs(-3 * 3600), "3 hours ago"},
        {kNow.addSecs(3 * 3600), "in 3 hours"},
        {kNow.addDays(-1), "yesterday"},
        {kNow.addDays(2), "in 2 days"},
        {kNow.addDays(-7), "last week"},
        {kNow.addDays(-21), "3 weeks ago"},
        {kNow.addMonths(-1), "last month"},
        {kNow.addYears(-2), "2 years ago"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowClock::relative(c.date, kNow), QString::fromUtf8(c.text)) << c.text;
    // A copy date is never in the future; a countdown keeps its true date.
    EXPECT_EQ(RowClock::copied(kNow.addSecs(90), kNow), QStringLiteral("now"));
    EXPECT_EQ(RowClock::relative(kNow.addSecs(300), kNow), QStringLiteral("in 5 minutes"));
}

TEST(RelativeDateTest, CalendarDaysCountAcrossMidnightAndDaylightSaving)
{
    // TZ is shared by the whole process, so the last line of this test puts UTC back for the tests
    // that follow.
    qputenv("TZ", "Europe/Berlin");
    // The clocks go forward on 2026-03-29 (02:00 → 03:00): that calendar day has 23 hours.
    const QDateTime reference(QDate(2026, 3, 29), QTime(4, 0), QTimeZone("Europe/Berlin"));
    // 04:00 summer time is 02:00 UTC and 04:00 the day before is 03:00 UTC, so only 23 hours lie
    // between them. Dividing by 24 hours would give "23 hours ago" here.
    EXPECT_EQ(RowClock::relative(reference.addDays(-1), reference), QStringLiteral("yesterday"));
    // This is 22:00 on the 28th, the calendar day before, yet no whole day has passed, so hours
    // are kept.
    EXPECT_EQ(RowClock::relative(reference.addSecs(-5 * 3600), reference), QStringLiteral("5 hours ago"));
    // The same instant as in the first check, reached by seconds instead of days.
    EXPECT_EQ(RowClock::relative(reference.addSecs(-23 * 3600), reference), QStringLiteral("yesterday"));
    qputenv("TZ", "UTC");
}

TEST(RelativeDateTest, WholeUnitsThatDoNotPassTheDateAtMonthEndsLeapDaysAndLargeCounts)
{
    qputenv("TZ", "UTC");
    const auto at = [](int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    };
    // Each row brings its own reference, because month ends and leap days depend on both dates.
    // For example, 2026-03-01 to 2026-03-31 is 30 days, but a month back from the 31st is 28
    // February, which is earlier than the date; 30 / 7 then leaves 4 weeks.
    struct Case {
        QDateTime date;
        QDateTime reference;
        const char* text;
    };
    const QList<Case> cases{
        // The named forms in both directions, and the plain forms next to them.
        {kNow.addYears(1), kNow, "next year"},
        {kNow.addYears(-1), kNow, "last year"},
        {kNow.addYears(3), kNow, "in 3 years"},
        {kNow.addMonths(1), kNow, "next month"},
        {kNow.addMonths(-5), kNow, "5 months ago"},
        {kNow.addDays(7), kNow, "next week"},
        {kNow.addDays(14), kNow, "in 2 weeks"},
        {kNow.addDays(1), kNow, "tomorrow"},
        {kNow.addDays(-2), kNow, "2 days ago"},
        {kNow.addSecs(-3600), kNow, "1 hour ago"},
        {kNow.addSecs(3600), kNow, "in 1 hour"},
        {kNow.addSecs(-60), kNow, "1 minute ago"},
        {kNow.addSecs(61), kNow, "in 1 minute"},
        {kNow.addSecs(-1), kNow, "1 second ago"},
        {kNow.addSecs(1), kNow, "in 1 second"},
        {kNow.addMSecs(-999), kNow, "now"},
        // A unit counts only when a whole one fits: a day less a second is hours.
        {kNow.addSecs(-(24 * 3600 - 1)), kNow, "23 hours ago"},
        {kNow.addDays(-6).addSecs(-3600), kNow, "6 days ago"},
        {kNow.addDays(-7).addSecs(1), kNow, "6 days ago"},
        {kNow.addMonths(-1).addSecs(1), kNow, "4 weeks ago"},
        {kNow.addYears(-1).addSecs(1), kNow, "11 months ago"},
        // A month back from the 31st is the month's last day.
        {at(2026, 2, 28), at(2026, 3, 31), "last month"},
        {at(2026, 3, 1), at(2026, 3, 31), "4 weeks ago"},
        {at(2026, 1, 31), at(2026, 2, 28), "4 weeks ago"},
        // A year back from a leap day is the 28th of February.
        {at(2027, 2, 28), at(2028, 2, 29), "last year"},
        {at(2027, 3, 1), at(2028, 2, 29), "11 months ago"},
        // Across the turn of a year: elapsed units, not calendar ones.
        {at(2025, 12, 31, 23, 59, 59), at(2026, 1, 1, 0, 0, 0), "1 second ago"},
        {at(2025, 12, 31, 12), at(2026, 1, 1, 11), "23 hours ago"},
        // Counts of a thousand and more are grouped.
        {at(826, 1, 15), kNow, "1,200 years ago"},
        {at(3226, 1, 15), kNow, "in 1,200 years"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowClock::relative(c.date, c.reference), QString::fromUtf8(c.text))
            << c.text << " " << qPrintable(c.date.toString(Qt::ISODate));
}

TEST(RowClockTest, TicksEveryFiveSecondsAndRefreshesWhenAsked)
{
    ManualClock clock;
    RowClock rowClock(clock);
    QSignalSpy ticks(&rowClock, &RowClock::nowChanged);
    const QDateTime start = rowClock.now();
    clock.advance(Clock::Duration(4999));
    EXPECT_EQ(rowClock.now(), start);
    clock.advance(Clock::Duration(1));
    EXPECT_EQ(rowClock.now(), start.addSecs(5));
    clock.advance(Clock::Duration(2000));
    // A refresh takes the clock's time at once, 5 + 2 seconds after the start, and emits like a
    // tick, which makes the two signals counted below.
    rowClock.refresh();
    EXPECT_EQ(rowClock.now(), start.addSecs(7));
    EXPECT_EQ(ticks.size(), 2);
}

TEST(AnnounceTest, SummariesSpeakEachPartInOrder)
{
    qputenv("TZ", "UTC");
    // Carries every optional part at once, so its expected sentence fixes the order: kind, text,
    // pinned, collection, note, source app, other device, age.
    ClipItem full = spokenEntry(QStringLiteral("https://example.com"));
    full.pinned = true;
    full.setCollection(QStringLiteral("Work"));
    full.setNote(QStringLiteral("line one\nline two"));
    full.setSourceApp(QStringLiteral("Browser"));
    full.fromOtherDevice = true;

    ClipItem secret = spokenEntry(QStringLiteral("hunter2"));
    secret.setSensitiveReason(QStringLiteral("Password"));
    ClipItem unnamedSecret = spokenEntry(QStringLiteral("hunter2"));
    // The reason is a null string, yet the entry counts as sensitive; the sentence falls back to
    // the word "sensitive".
    unnamedSecret.setSensitiveReason(QString());
    // The image hash turns the entry into a picture, whose 200 characters are spoken in full,
    // where plain text is cut at 140.
    ClipItem picture = spokenEntry(QString(200, QLatin1Char('p')));
    picture.setImageHash(QStringLiteral("ab"));

    // The two sides of the cut: 140 characters are spoken whole, 141 lose the last one and get an
    // ellipsis.
    const QString long141 = QString(141, QLatin1Char('a'));
    const QString long140 = QString(140, QLatin1Char('a'));
    struct Case {
        ClipItem item;
        QString spoken;
    };
    const QList<Case> cases{
        {full, QStringLiteral("Link, https://example.com, pinned, in collection Work, note: line one\nline two, from "
                              "Browser, from another device, 2 minutes ago")},
        {spokenEntry(QStringLiteral("first\nsecond")), QStringLiteral("first second, 2 minutes ago")},
        {spokenEntry(long141), long140 + QStringLiteral("…, 2 minutes ago")},
        {spokenEntry(long140), long140 + QStringLiteral(", 2 minutes ago")},
        {spokenEntry(QStringLiteral("me@example.org")), QStringLiteral("Email address, me@example.org, 2 minutes ago")},
        {spokenEntry(QStringLiteral("call(x);")), QStringLiteral("Code, call(x);, 2 minutes ago")},
        {secret, QStringLiteral("Hidden secret, Password, 2 minutes ago")},
        {unnamedSecret, QStringLiteral("Hidden secret, sensitive, 2 minutes ago")},
        {picture, QStringLiteral("Picture, ") + QString(200, QLatin1Char('p')) + QStringLiteral(", 2 minutes ago")},
        {spokenEntry(QStringLiteral("future"), -60), QStringLiteral("future, now")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Announce::accessibilitySummary(c.item, kNow), c.spoken);
}

TEST(AnnounceTest, CountsAndTheirPlurals)
{
    EXPECT_EQ(Announce::similar(0), QStringLiteral("Nothing similar found."));
    EXPECT_EQ(Announce::similar(1), QStringLiteral("1 similar entry found."));
    EXPECT_EQ(Announce::similar(2), QStringLiteral("2 similar entries found."));
    EXPECT_EQ(Announce::results(0), QStringLiteral("No results."));
    EXPECT_EQ(Announce::results(1), QStringLiteral("1 result."));
    // Spoken counts are not grouped, unlike the "1,200 years" of the relative dates.
    EXPECT_EQ(Announce::results(12345), QStringLiteral("12345 results."));
}

TEST(AnnounceTest, PostsOnlyWhileAScreenReaderRuns)
{
    Announcer announcer;
    QSignalSpy spoken(&announcer, &Announcer::announced);
    announcer.post(QStringLiteral("off"));
    announcer.setScreenReaderActive(true);
    announcer.post(QString());
    announcer.post(QStringLiteral("on"));
    // Three posts, one signal: the first came while the reader was off and the second was empty.
    // The size is asserted because the next line indexes the list.
    ASSERT_EQ(spoken.size(), 1);
    EXPECT_EQ(spoken[0][0].toString(), QStringLiteral("on"));
}

} // namespace
} // namespace larkspan::test
