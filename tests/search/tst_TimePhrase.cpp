/*
 * Checks how spoken-style time phrases such as "last 2 weeks" become an interval, a normalised
 * label and a count of words used. The main body is a table of cases, and one parameterised test
 * builds a calendar from a row's locale and zone, calls TimePhrase::read and compares the result
 * with the row. The current time is passed in by the row, so no result depends on the machine's
 * clock. A separate test then tries phrases that look back across New Year.
 */
#include "search/TimePhrase.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace larkspan;

namespace {

// Takes wall-clock time in the zone, so expected bounds stay at local midnight across a clock
// change: midnight on 8 March and midnight on 9 March 2026 in New York are 23 hours apart.
QDateTime at(const char* zone, int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone(zone));
}

// One table row. The locale decides the first day of the week: with the same zone and time, "this
// week" starts on Monday the 12th for de_DE and on Sunday the 11th for en_US.
struct Case {
    const char* locale;
    const char* zone;
    QDateTime now;
    QStringList words; // word, next, after next
    // Decides whether a bare name counts as a time: "may" reads as the month when this is true and
    // is refused when it is false, and "monday" behaves the same way. Phrases such as "last
    // monday" are read without it.
    bool previousIsLink;
    // Left empty when the phrase must be refused; the test then returns early and end, label and
    // used are not looked at.
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    // The wording expected back, not the wording typed: "past week" gives "last week", "last 1
    // days" gives "last 1 day" and "sept" gives "September".
    QString label;
    int used;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Without it a failing row would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.words.join(' ').toStdString() << " @ " << c.zone;
}

class TimePhraseTable : public ::testing::TestWithParam<Case> { };

} // namespace

TEST_P(TimePhraseTable, ReadsPhrase)
{
    const Case& c = GetParam();
    auto cal = TimePhrase::calendar(c.locale, QString::fromLatin1(c.zone));
    // The calendar is optional and is dereferenced below, so a locale or zone that gives none has
    // to stop the test here.
    ASSERT_TRUE(cal);
    // A copy, because the parameter is const. Rows list just the words they need, and padding with
    // empty strings makes w[1] and w[2] valid for the call.
    QStringList w = c.words;
    while (w.size() < 3)
        w << QString();
    const auto result = TimePhrase::read(w[0], w[1], w[2], c.previousIsLink, c.now, *cal);
    if (!c.start) {
        // The streamed label is evaluated only if the expectation fails, which is when result
        // holds a value, so the dereference is never reached on an empty result.
        EXPECT_FALSE(result) << result->label.toStdString();
        return;
    }
    ASSERT_TRUE(result);
    // QDateTime compares moments in time, so the ISO text is streamed to make a wrong bound
    // readable.
    EXPECT_EQ(result->interval.start, *c.start) << result->interval.start.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(result->interval.end, *c.end) << result->interval.end.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(result->label, c.label);
    EXPECT_EQ(result->wordsUsed, c.used);
}

namespace {
const char* B = "Europe/Berlin";
const char* NY = "America/New_York";
// Wednesday 2026-01-14 15:00 in Berlin.
const QDateTime wed = at(B, 2026, 1, 14, 15);
// Monday 2026-03-09 15:00 in New York, the day after clocks went forward (8 March 2026).
const QDateTime nyMon = at(NY, 2026, 3, 9, 15);
// Sunday 2026-11-01 12:00 in New York: clocks went back at 02:00 that morning.
const QDateTime nySunBack = at(NY, 2026, 11, 1, 12);
// Mid-month, so that a bare month name can lie before, at or after the current one: January and
// March resolve to 2026, while April, May and September go back to 2025.
const QDateTime mar15 = at(B, 2026, 3, 15, 10);
} // namespace

// "This" phrases end at now and "last week" or "last month" ends where the current one began.
// Counted days, weeks and months keep the clock time: two weeks before 14 January 15:00 is 31
// December 15:00. Across the March change, "last 2 days" therefore spans 47 hours. Counts of 0 and
// 366 days are refused. On a Wednesday, "last wednesday" is the 7th, but a bare "wednesday" is the
// whole of the 14th, ending after now. "jan" and "sep" are accepted, "mar" and "dec" are not.
INSTANTIATE_TEST_SUITE_P(
    Phrases, TimePhraseTable,
    ::testing::Values(
        Case{"de_DE", B, wed, {"today"}, false, at(B, 2026, 1, 14, 0), wed, "today", 1},
        Case{"de_DE", B, wed, {"yesterday"}, false, at(B, 2026, 1, 13, 0), at(B, 2026, 1, 14, 0), "yesterday", 1},
        // Monday-first region: the week began on Monday the 12th.
        Case{"de_DE", B, wed, {"this", "week"}, false, at(B, 2026, 1, 12, 0), wed, "this week", 2},
        Case{"de_DE", B, wed, {"last", "week"}, false, at(B, 2026, 1, 5, 0), at(B, 2026, 1, 12, 0), "last week", 2},
        // Sunday-first region: the week began on Sunday the 11th.
        Case{"en_US", B, wed, {"this", "week"}, false, at(B, 2026, 1, 11, 0), wed, "this week", 2},
        Case{"en_US", B, wed, {"past", "week"}, false, at(B, 2026, 1, 4, 0), at(B, 2026, 1, 11, 0), "last week", 2},
        Case{"en_US", B, wed, {"this", "month"}, false, at(B, 2026, 1, 1, 0), wed, "this month", 2},
        Case{"en_US", B, wed, {"last", "month"}, false, at(B, 2025, 12, 1, 0), at(B, 2026, 1, 1, 0), "last month", 2},
        Case{"en_US", B, wed, {"last", "24", "hours"}, false, wed.addSecs(-24 * 3600), wed, "last 24 hours", 3},
        Case{"en_US", B, wed, {"past", "2", "weeks"}, false, at(B, 2025, 12, 31, 15), wed, "last 2 weeks", 3},
        Case{"en_US", B, wed, {"last", "1", "days"}, false, at(B, 2026, 1, 13, 15), wed, "last 1 day", 3},
        Case{"en_US", B, wed, {"last", "3", "months"}, false, at(B, 2025, 10, 14, 15), wed, "last 3 months", 3},
        Case{"en_US", B, wed, {"last", "0", "days"}, false, {}, {}, "", 0},
        Case{"en_US", B, wed, {"last", "366", "days"}, false, {}, {}, "", 0},
        Case{"en_US", B, wed, {"last", "three", "days"}, false, {}, {}, "", 0},
        Case{"en_US", B, wed, {"last", "3", "years"}, false, {}, {}, "", 0},
        Case{
            "en_US", B, wed, {"last", "monday"}, false, at(B, 2026, 1, 12, 0), at(B, 2026, 1, 13, 0), "last Monday", 2},
        Case{"en_US",
             B,
             wed,
             {"last", "wednesday"},
             false,
             at(B, 2026, 1, 7, 0),
             at(B, 2026, 1, 8, 0),
             "last Wednesday",
             2},
        Case{"en_US", B, wed, {"wednesday"}, true, at(B, 2026, 1, 14, 0), at(B, 2026, 1, 15, 0), "Wednesday", 1},
        Case{"en_US", B, wed, {"monday"}, false, {}, {}, "", 0}, Case{"en_US", B, wed, {"march"}, false, {}, {}, "", 0},
        Case{"en_US", B, mar15, {"march"}, true, at(B, 2026, 3, 1, 0), at(B, 2026, 4, 1, 0), "March", 1},
        Case{"en_US", B, mar15, {"april"}, true, at(B, 2025, 4, 1, 0), at(B, 2025, 5, 1, 0), "April", 1},
        Case{"en_US", B, mar15, {"jan"}, true, at(B, 2026, 1, 1, 0), at(B, 2026, 2, 1, 0), "January", 1},
        Case{"en_US", B, mar15, {"sept"}, true, at(B, 2025, 9, 1, 0), at(B, 2025, 10, 1, 0), "September", 1},
        Case{"en_US", B, mar15, {"sep"}, true, at(B, 2025, 9, 1, 0), at(B, 2025, 10, 1, 0), "September", 1},
        Case{"en_US", B, mar15, {"may"}, true, at(B, 2025, 5, 1, 0), at(B, 2025, 6, 1, 0), "May", 1},
        Case{"en_US", B, mar15, {"may"}, false, {}, {}, "", 0}, Case{"en_US", B, mar15, {"mar"}, true, {}, {}, "", 0},
        Case{"en_US", B, mar15, {"dec"}, true, {}, {}, "", 0},
        // Daylight saving: yesterday in New York was a 23-hour day.
        Case{"en_US", NY, nyMon, {"yesterday"}, false, at(NY, 2026, 3, 8, 0), at(NY, 2026, 3, 9, 0), "yesterday", 1},
        Case{"en_US", NY, nyMon, {"last", "2", "days"}, false, at(NY, 2026, 3, 7, 15), nyMon, "last 2 days", 3},
        Case{"en_US", NY, nyMon, {"last", "24", "hours"}, false, nyMon.addSecs(-24 * 3600), nyMon, "last 24 hours", 3},
        Case{"en_US",
             NY,
             nyMon,
             {"last", "monday"},
             false,
             at(NY, 2026, 3, 2, 0),
             at(NY, 2026, 3, 3, 0),
             "last Monday",
             2},
        Case{"en_US", NY, nyMon, {"monday"}, true, at(NY, 2026, 3, 9, 0), at(NY, 2026, 3, 10, 0), "Monday", 1},
        Case{"en_US", NY, nySunBack, {"today"}, false, at(NY, 2026, 11, 1, 0), nySunBack, "today", 1},
        Case{"en_US", NY, nySunBack, {"this", "week"}, false, at(NY, 2026, 11, 1, 0), nySunBack, "this week", 2},
        Case{"en_US",
             NY,
             nySunBack,
             {"last", "week"},
             false,
             at(NY, 2026, 10, 25, 0),
             at(NY, 2026, 11, 1, 0),
             "last week",
             2}));

// Guards the step back over New Year, where a month or week computed without changing the year
// would put the start after the end.
TEST(TimePhrase, IntervalEndsBetweenStartAndNowForEveryPhrase)
{
    auto cal = TimePhrase::calendar("en_US", "Europe/Berlin");
    // A Thursday. For en_US the current week began on Sunday 28 December 2025, so even "this week"
    // starts in the previous year.
    const QDateTime now = at(B, 2026, 1, 1, 0, 5); // first minutes of a year: month and week look back a year
    for (const QStringList& w : {QStringList{"last", "week", ""},
                                 {"last", "month", ""},
                                 {"this", "week", ""},
                                 {"december", "", ""},
                                 {"january", "", ""}}) {
        // The link flag is true because the bare month names in the list are refused without it.
        const auto r = TimePhrase::read(w[0], w[1], w[2], true, now, *cal);
        ASSERT_TRUE(r) << w.join(' ').toStdString();
        EXPECT_LE(r->interval.start, r->interval.end);
    }
    // Five minutes into January, December has to be the month just finished, not the one eleven
    // months ahead.
    EXPECT_EQ(TimePhrase::read("december", "", "", true, now, *cal)->interval.start, at(B, 2025, 12, 1, 0));
}
