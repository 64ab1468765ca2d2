/*
 * Tests how dates, street addresses, phone numbers and parcel numbers are found in a short text
 * and turned into actions a user can run. The recognizers are tested first, on the ranges they
 * return. SmartActions::findings then filters, orders and limits the results, and
 * SmartActions::actions wraps them in entries whose run() opens a link or a calendar file through
 * the launcher. Nearly all tests pass in a fixed time, and the action tests use a fake launcher
 * and temporary folders, so nothing real is opened.
 */
#include "tools/AddressRecognizer.h"
#include "tools/DateRecognizer.h"
#include "tools/SmartActions.h"

#include "common/TestEnv.h"
#include "fakes/FakeLauncher.h"
#include "base/Clock.h"
#include "common/Utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using namespace larkspan;
using Kind = SmartActions::Finding::Kind;

namespace {
// Builds expected times in the machine's own time zone, so that the tables hold wall-clock times
// and match wherever the tests run.
QDateTime local(int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}
// Monday 14 December 2026, 09:00 local time.
const QDateTime kNow = local(2026, 12, 14, 9);
} // namespace

TEST(DateRecognizerTest, Phrases)
{
    struct Case {
        const char* text;
        const char* matched; // nullptr: no date
        QDateTime date;
        double duration;
    };
    // A day without a time means noon, "tonight" means 20:00, and "midnight" is the coming one,
    // already 15 December. In "from 3 to 5pm" the start takes over the pm, giving 15:00 and 2 *
    // 3600 = 7200 s. In "11-1pm" it can't, since 23:00 would lie after 13:00, so the range starts
    // at 11:00 and also lasts two hours. "next Monday" is 21 December because kNow is itself a
    // Monday.
    const Case cases[] = {
        {"Lunch tomorrow at 1pm?", "tomorrow at 1pm", local(2026, 12, 15, 13), 0},
        {"call at 3:30 p.m. today", "at 3:30 p.m. today", local(2026, 12, 14, 15, 30), 0},
        {"standup 10:00-10:15", "10:00-10:15", local(2026, 12, 14, 10), 900},
        {"Meeting from 3 to 5pm", "from 3 to 5pm", local(2026, 12, 14, 15), 7200},
        {"party 11-1pm", "11-1pm", local(2026, 12, 14, 11), 7200},
        {"Dinner December 18th, 2026 at 7:30 pm", "December 18th, 2026 at 7:30 pm", local(2026, 12, 18, 19, 30), 0},
        {"due Dec. 20", "Dec. 20", local(2026, 12, 20, 12), 0},
        {"on the 21st of December", "on the 21st of December", local(2026, 12, 21, 12), 0},
        {"Deadline 2026-12-31 17:00", "2026-12-31 17:00", local(2026, 12, 31, 17), 0},
        {"born 12/24/2026", "12/24/2026", local(2026, 12, 24, 12), 0},
        {"am 24.12.2026 um", "24.12.2026", local(2026, 12, 24, 12), 0},
        {"next Monday at noon", "next Monday at noon", local(2026, 12, 21, 12), 0},
        {"Friday 9am", "Friday 9am", local(2026, 12, 18, 9), 0},
        {"last Friday", "last Friday", local(2026, 12, 11, 12), 0},
        {"tonight at 9", "tonight", local(2026, 12, 14, 20), 0}, // a bare hour is no time
        {"tonight at 9pm", "tonight at 9pm", local(2026, 12, 14, 21), 0},
        {"tonight", "tonight", local(2026, 12, 14, 20), 0},
        {"midnight", "midnight", local(2026, 12, 15, 0), 0},
        {"in 2 hours", "in 2 hours", kNow.addSecs(7200), 0},
        {"30 minutes ago", "30 minutes ago", kNow.addSecs(-1800), 0},
        {"an hour ago", "an hour ago", kNow.addSecs(-3600), 0},
        {"yesterday", "yesterday", local(2026, 12, 13, 12), 0},
        {"version 1.2.3", nullptr, {}, 0},
        {"call 555-1234", nullptr, {}, 0},
        {"2+2 = 4", nullptr, {}, 0},
        {"February 30", nullptr, {}, 0},
        {"at 25:00", nullptr, {}, 0},
        {"13pm", nullptr, {}, 0},
        {"Mon, Dec 21 10:00-11:30 design", "Mon, Dec 21 10:00-11:30", local(2026, 12, 21, 10), 5400},
        {"Monday, December 28 at 10am", "Monday, December 28 at 10am", local(2026, 12, 28, 10), 0},
        {"see you at 10:00", "at 10:00", local(2026, 12, 14, 10), 0},
        {"page 12/14", nullptr, {}, 0},
        {"score 3-4", nullptr, {}, 0},
        {"I may go", nullptr, {}, 0},
        {"we sat in the sun on 5 mar", nullptr, {}, 0},
        {"friday at 9am", "friday at 9am", local(2026, 12, 18, 9), 0},
        {"Sat 10am", "Sat 10am", local(2026, 12, 19, 10), 0},
    };
    for (const Case& c : cases) {
        const QString text = q(c.text);
        const auto found = DateRecognizer::find(text, kNow);
        // The message below may index found[0] because gtest evaluates streamed values only when
        // the check fails, and here that means found is not empty.
        if (!c.matched) {
            EXPECT_TRUE(found.empty()) << c.text << " -> "
                                       << text.mid(found[0].start, found[0].end - found[0].start).toStdString();
            continue;
        }
        // Has to be an assertion, as the lines after it index the first element. A failure ends
        // the test and skips the remaining rows.
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(text.mid(found[0].start, found[0].end - found[0].start).toStdString(), c.matched) << c.text;
        EXPECT_EQ(found[0].date, c.date) << c.text << ": " << found[0].date.toString().toStdString();
        EXPECT_EQ(found[0].duration, c.duration) << c.text;
    }
}

TEST(DateRecognizerTest, NumericDatesFollowTheLocalesOrder)
{
    // The locales are passed in explicitly, so the results do not depend on the settings of the
    // machine.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    struct Case {
        const char* text;
        QLocale locale;
        const char* matched; // nullptr: no date
        QDateTime date;
    };
    // 11/12 is 12 November in the US and 11 December in the UK. If only one order gives a real
    // date, that one is used whatever the locale: 12/21 can't be day 12 of month 21. A bare pair
    // of numbers also needs fitting surroundings. "12/20" alone, after "on" or at the start of a
    // line is a date, but "page 12/14" is not, although 14 December exists.
    const Case cases[] = {
        {"12/20", us, "12/20", local(2026, 12, 20, 12)},
        {"20/12", uk, "20/12", local(2026, 12, 20, 12)},
        {"on 12/20 at noon", us, "on 12/20 at noon", local(2026, 12, 20, 12)},
        {"lunch on 11/12 at 1pm", us, "on 11/12 at 1pm", local(2026, 11, 12, 13)},
        {"lunch on 11/12 at 1pm", uk, "on 11/12 at 1pm", local(2026, 12, 11, 13)},
        {"at 3pm on 12/18", us, "at 3pm on 12/18", local(2026, 12, 18, 15)},
        {"due by 12/21", uk, "12/21", local(2026, 12, 21, 12)}, // only one reading is a date
        {"Party\n12/19", us, "12/19", local(2026, 12, 19, 12)},
        {"Date:12/19 (lunch)", us, "12/19", local(2026, 12, 19, 12)},
        {"Friday 12/18 9am", us, "Friday 12/18 9am", local(2026, 12, 18, 9)},
        {"11/12/2026", us, "11/12/2026", local(2026, 11, 12, 12)},
        {"11/12/2026", uk, "11/12/2026", local(2026, 12, 11, 12)},
        {"born 12/24/2026", uk, "12/24/2026", local(2026, 12, 24, 12)},
        {"page 12/14", us, nullptr, {}},
        {"1/2/3", us, nullptr, {}},
        {"ratio 3/4", us, nullptr, {}},
        {"12/40", us, nullptr, {}},
    };
    for (const Case& c : cases) {
        const QString text = q(c.text);
        const std::string where = std::string(c.text) + " in " + c.locale.name().toStdString();
        const auto found = DateRecognizer::find(text, kNow, c.locale);
        if (!c.matched) {
            EXPECT_TRUE(found.empty()) << where;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << where;
        EXPECT_EQ(text.mid(found[0].start, found[0].end - found[0].start).toStdString(), c.matched) << where;
        EXPECT_EQ(found[0].date, c.date) << where << ": " << found[0].date.toString().toStdString();
    }
}

TEST(AddressRecognizerTest, Addresses)
{
    // A match may run over a line break and take in a suite, state and ZIP code, but it ends
    // before text that does not belong to it: a city without a state is left off, as in "742
    // Evergreen Terrace, Springfield". A number and a name are not enough without a street word,
    // so "3 Main" is refused.
    const std::pair<const char*, const char*> cases[] = {
        {"Meet at 350 Fifth Avenue, New York, NY 10118 at noon", "350 Fifth Avenue, New York, NY 10118"},
        {"1 Main St.", "1 Main St."},
        {"Ship to 221B Baker Street, Suite 4, Springfield, IL 62701-1234 please",
         "221B Baker Street, Suite 4, Springfield, IL 62701-1234"},
        {"500 W 5th Ave\nAnchorage, AK 99501", "500 W 5th Ave\nAnchorage, AK 99501"},
        {"12 Elm Road, Apt 3B", "12 Elm Road, Apt 3B"},
        {"742 Evergreen Terrace, Springfield", "742 Evergreen Terrace"},
        {"I walked 5 blocks down the street", nullptr},
        {"3 Main", nullptr},
        {"room 12 street", nullptr},
    };
    for (const auto& [in, expected] : cases) {
        const QString text = q(in);
        const auto found = AddressRecognizer::find(text);
        if (!expected) {
            EXPECT_TRUE(found.empty()) << in;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << in;
        EXPECT_EQ(text.mid(found[0].start, found[0].end - found[0].start).toStdString(), expected) << in;
    }
}

TEST(SmartActionsTest, TrackingNumbers)
{
    // The two numbers differ only in the check digit. After 1Z, with A counted as 2, the
    // characters in odd places add up to 40 and those in even places to 28; 40 + 2 * 28 = 96, and
    // 4 is missing to the next ten. The number ending in 4 is therefore valid and the one ending
    // in 5 is not.
    const QString ups1 = q("1Z999AA10123456784");
    const QString ups2 = q("1Z999AA10123456785");
    const QString usps = q("9400100000000000000000");
    auto f = SmartActions::findings(q("Your parcels: ") + ups1 + q(" and ") + ups2, kNow);
    ASSERT_EQ(f.size(), 1);
    EXPECT_EQ(f[0].kind, Kind::tracking);
    EXPECT_EQ(f[0].carrier, q("UPS"));
    EXPECT_EQ(f[0].text, ups1);
    EXPECT_EQ(f[0].link, QUrl(q("https://www.ups.com/track?tracknum=") + ups1));

    f = SmartActions::findings(usps + q(" then ") + ups1, kNow);
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].carrier, q("USPS")); // in text order
    EXPECT_EQ(f[0].link.toString(), q("https://tools.usps.com/go/TrackConfirmAction?tLabels=") + usps);
    EXPECT_EQ(f[1].carrier, q("UPS"));

    EXPECT_TRUE(SmartActions::findings(q("x1Z999AA10123456784"), kNow).isEmpty()); // word boundary
}

TEST(SmartActionsTest, LengthLimitAfterTrimming)
{
    const QString ups = q("1Z999AA10123456784");
    // 18 characters of parcel number, one blank and 581 fillers make exactly 600, the longest text
    // still examined. Blanks and line breaks around it are not counted, but one more x inside
    // gives 601 and no findings at all.
    const QString fill = QString(600 - ups.size() - 1, u'x');
    const QString exactly600 = ups + u' ' + fill;
    ASSERT_EQ(exactly600.size(), 600);
    EXPECT_EQ(SmartActions::findings(q("\n\n  ") + exactly600 + q("  \n\n"), kNow).size(), 1);
    EXPECT_TRUE(SmartActions::findings(exactly600 + u'x', kNow).isEmpty());
    EXPECT_TRUE(SmartActions::findings(q(" \n "), kNow).isEmpty());
}

TEST(SmartActionsTest, DatesRelativeToNow)
{
    EXPECT_TRUE(SmartActions::findings(q("that was yesterday"), kNow).isEmpty());
    EXPECT_TRUE(SmartActions::findings(q("sent 1 hour ago"), kNow).isEmpty()); // exactly an hour old
    // Dates less than an hour old are kept, so something that has just begun can still be offered.
    // The phrase gives no length, and the finding falls back to 3600 s, where the recognizer
    // itself reports 0.
    const auto recent = SmartActions::findings(q("sent 30 minutes ago"), kNow);
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent[0].kind, Kind::date);
    EXPECT_EQ(recent[0].start, kNow.addSecs(-1800));
    EXPECT_EQ(recent[0].duration, 3600);

    // Both ends of "2-3:30pm" are in the afternoon, so the event runs from 14:00 to 15:30, which
    // is 5400 s. The title ends at the line break and leaves out the room.
    const auto meeting = SmartActions::findings(q("Review meeting tomorrow 2-3:30pm\nroom 4, bring notes"), kNow);
    ASSERT_EQ(meeting.size(), 1);
    EXPECT_EQ(meeting[0].start, local(2026, 12, 15, 14));
    EXPECT_EQ(meeting[0].duration, 5400);
    EXPECT_EQ(meeting[0].title, q("Review meeting tomorrow 2-3:30pm"));

    // The title is cut at 80 characters. Here that drops the date phrase altogether, but the date
    // is still found, as the cut affects only the title.
    const QString longLine = QString(100, u'a') + q(" tomorrow at 5pm");
    const auto cut = SmartActions::findings(longLine, kNow);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0].title, QString(80, u'a'));
}

TEST(SmartActionsTest, DateFindingsKeepTheirDayWhenATimeIsAdded)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char* text;
        std::optional<QDateTime> start; // none: no date finding
    };
    // The first row guards against reading only part of a phrase. "at 5pm" alone would mean today
    // at 17:00, still ahead of kNow, and would wrongly be offered; together with "yesterday" it is
    // 13 December and falls away. In the other rows the time must likewise join the day that is
    // named before or after it.
    const Case cases[] = {
        {"call me yesterday at 5pm", std::nullopt}, // in the past, so no finding
        {"Party tomorrow at 5pm", local(2026, 12, 15, 17)},  {"12/20", local(2026, 12, 20, 12)},
        {"on 12/20 at noon", local(2026, 12, 20, 12)},       {"Lunch on 12/21 at 1:30pm", local(2026, 12, 21, 13, 30)},
        {"Dinner at 7pm on 12/22", local(2026, 12, 22, 19)},
    };
    for (const Case& c : cases) {
        const auto found = SmartActions::findings(q(c.text), kNow, us);
        if (!c.start) {
            EXPECT_TRUE(found.isEmpty()) << c.text << ": " << found.value(0).start.toString().toStdString();
            continue;
        }
        ASSERT_EQ(found.size(), 1) << c.text;
        EXPECT_EQ(found[0].kind, Kind::date) << c.text;
        EXPECT_EQ(found[0].start, *c.start) << c.text << ": " << found[0].start.toString().toStdString();
    }
}

TEST(SmartActionsTest, PhonesAddressesOrderAndLimit)
{
    // Numbers carry their country code: national forms depend on the user's region.
    const auto twice = SmartActions::findings(q("Call +1 (415) 555-0132 or +1 (415) 555-0132"), kNow);
    // The same number written twice gives a single finding, so the user is not offered the same
    // call two times.
    ASSERT_EQ(twice.size(), 1);
    EXPECT_EQ(twice[0].kind, Kind::phone);
    EXPECT_EQ(twice[0].text, q("+1 (415) 555-0132"));

    const auto four = SmartActions::findings(
        q("Tomorrow at 3pm at 350 Fifth Avenue, New York, NY 10118, call +1 212-736-3100, parcel 1Z999AA10123456784"),
        kNow);
    // The text holds four things, but at most three findings are returned. They follow the order
    // of the text, so the parcel number at the end is the one left out.
    ASSERT_EQ(four.size(), 3);
    EXPECT_EQ(four[0].kind, Kind::date);
    EXPECT_EQ(four[1].kind, Kind::address);
    EXPECT_EQ(four[1].text, q("350 Fifth Avenue, New York, NY 10118"));
    EXPECT_EQ(four[2].kind, Kind::phone);
    EXPECT_EQ(four[2].text, q("+1 212-736-3100"));
}

TEST(SmartActionsTest, Links)
{
    // A tel link keeps the digits and a leading plus and drops blanks, brackets and other
    // separators, as well as words such as "ext". Without a single digit there is no link.
    EXPECT_EQ(SmartActions::phoneURL(q("+1 (415) 555-0132")), QUrl(q("tel:+14155550132")));
    EXPECT_EQ(SmartActions::phoneURL(q("030 / 12.34-56 ext")), QUrl(q("tel:030123456")));
    EXPECT_EQ(SmartActions::phoneURL(q("call me")), std::nullopt);
    const auto maps = SmartActions::mapsURL(q("1 Main St, Springfield & Co"));
    ASSERT_TRUE(maps);
    EXPECT_EQ(maps->scheme(), q("https"));
    EXPECT_EQ(maps->path(), q("/"));
    // The ampersand must be written as %26, or it would end the q parameter and cut the address to
    // "1 Main St, Springfield ". FullyEncoded is needed for the check, since query() by default
    // returns some characters, such as blanks, decoded.
    EXPECT_EQ(maps->query(QUrl::FullyEncoded), q("q=1%20Main%20St%2C%20Springfield%20%26%20Co"));
}

TEST(SmartActionsTest, CalendarText)
{
    const QDateTime start = local(2026, 12, 15, 14);
    // The stamp is given in UTC and can be compared as fixed text. The start is local time, so its
    // expected lines are converted with toUTC() and hold in any time zone.
    const QDateTime now(QDate(2026, 12, 13), QTime(6, 41, 19), Qt::UTC);
    // Commas, semicolons and backslashes have a meaning of their own in calendar text and need a
    // backslash before them. The line feed becomes a blank, which keeps the summary on one line.
    const QString text = SmartActions::ics(q("Plan, review; a\\b\nnext\rline"), start, 3600, now);
    EXPECT_TRUE(text.endsWith(q("END:VCALENDAR\r\n")));
    const QStringList lines = text.split(q("\r\n"));
    // Eleven lines, each ended by CR LF, split into twelve parts, the last one empty. The count is
    // asserted first because the checks below index the list.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], q("BEGIN:VCALENDAR"));
    EXPECT_EQ(lines[1], q("VERSION:2.0"));
    EXPECT_EQ(lines[2], q("PRODID:-//Larkspan//EN"));
    EXPECT_EQ(lines[3], q("BEGIN:VEVENT"));
    EXPECT_TRUE(lines[4].startsWith(q("UID:")) && lines[4].endsWith(q("@larkspan")));
    // Skips the four characters of "UID:" and takes 36, the length of a UUID without braces.
    // QUuid::fromString gives a null UUID for malformed text, so the next check covers the form.
    const QString uid = lines[4].mid(4, 36);
    EXPECT_FALSE(QUuid::fromString(uid).isNull());
    EXPECT_EQ(uid, uid.toUpper());
    EXPECT_EQ(lines[5], q("DTSTAMP:20261213T064119Z"));
    EXPECT_EQ(lines[6], q("DTSTART:") + start.toUTC().toString(q("yyyyMMdd'T'HHmmss")) + u'Z');
    EXPECT_EQ(lines[7], q("DTEND:") + start.addSecs(3600).toUTC().toString(q("yyyyMMdd'T'HHmmss")) + u'Z');
    EXPECT_EQ(lines[8], q("SUMMARY:Plan\\, review\\; a\\\\b next\rline"));
    EXPECT_EQ(lines[9], q("END:VEVENT"));
    EXPECT_EQ(lines[10], q("END:VCALENDAR"));
    EXPECT_EQ(lines[11], QString());
}

TEST(SmartActionsTest, RefinedDate)
{
    // A day that none of the phrases below name. If it comes back, the detected date was kept; any
    // other result was read from the text. "on Friday", for example, would give 18 December if
    // "on" were dropped.
    const QDateTime detected = local(2026, 12, 20, 12);
    // Leading words that cannot begin a date are dropped and the rest read again.
    EXPECT_EQ(SmartActions::refinedDate(q("Party tomorrow"), detected, kNow), local(2026, 12, 15, 12));
    EXPECT_EQ(SmartActions::refinedDate(q("on Friday"), detected, kNow), detected);  // a lead word stops
    EXPECT_EQ(SmartActions::refinedDate(q("5 December"), detected, kNow), detected); // a number stops
    EXPECT_EQ(SmartActions::refinedDate(q("tomorrow"), detected, kNow), detected);   // one word: nothing to drop
    // A word that begins a date by itself stays, so the day it names is kept.
    EXPECT_EQ(SmartActions::refinedDate(q("yesterday at 5pm"), local(2026, 12, 13, 17), kNow), local(2026, 12, 13, 17));
    EXPECT_EQ(SmartActions::refinedDate(q("an hour ago"), kNow.addSecs(-3600), kNow), kNow.addSecs(-3600));
}

TEST(SmartActionsTest, ActionsOpenThroughTheLauncher)
{
    test::ScopedHome home;
    FakeLauncher launcher;
    // The same instant as kNow, 09:00 local time, handed over in UTC. Actions take the current
    // time from this clock, so "Tomorrow" is 15 December on whatever day the test runs.
    ManualClock clock(QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::LocalTime).toUTC());
    QStringList reports;
    QTemporaryDir dir;
    // The folder does not exist yet. Running the event action has to create it, and its
    // permissions are checked further down.
    const QString folder = dir.path() + q("/events");
    // The context is given the addresses of the launcher and the clock and a callback that refers
    // to reports, so these locals have to outlive the last run().
    SmartActions::Context context{&launcher, &clock, folder, [&](const QString& m) { reports.append(m); }};

    const auto list = SmartActions::actions(
        q("Tomorrow at 3pm: 350 Fifth Avenue, New York, NY 10118 — call +1 212-736-3100"), context);
    ASSERT_EQ(list.size(), 3);
    EXPECT_TRUE(list[0].title.startsWith(q("Add to Calendar: "))) << list[0].title.toStdString();
    EXPECT_EQ(list[0].symbol, q("calendar.badge.plus"));
    EXPECT_EQ(list[1].title, q("Open in Maps"));
    EXPECT_EQ(list[1].symbol, q("map"));
    EXPECT_EQ(list[2].title, q("Call +1 212-736-3100"));
    EXPECT_EQ(list[2].symbol, q("phone"));
    EXPECT_NE(list[0].id, list[1].id);
    EXPECT_TRUE(launcher.opened.isEmpty()); // building opens nothing

    // Run in reverse on purpose of telling the entries apart: the order of launcher.opened then
    // follows the calls and not the list.
    list[2].run();
    list[1].run();
    ASSERT_EQ(launcher.opened.size(), 2);
    EXPECT_EQ(launcher.opened[0], QUrl(q("tel:+12127363100")));
    EXPECT_EQ(launcher.opened[1].host(), q("maps.google.com"));

    list[0].run();
    ASSERT_EQ(launcher.opened.size(), 3);
    const QString path = launcher.opened[2].toLocalFile();
    EXPECT_TRUE(path.startsWith(folder + u'/'));
    // Only the start of the name is fixed, because it changes from one event to the next, as the
    // second run below shows.
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(q("Larkspan Event")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString contents = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(contents.contains(
        q("SUMMARY:Tomorrow at 3pm: 350 Fifth Avenue\\, New York\\, NY 10118 — call +1 212-736-3100\r\n")));
    // The stamp comes from the injected clock and not from the system, which is why it can be
    // compared to the second.
    EXPECT_TRUE(contents.contains(q("DTSTAMP:") + clock.now().toUTC().toString(q("yyyyMMdd'T'HHmmss'Z'\r\n"))));
    struct stat st;
    // The mask 0777 leaves only the permission bits of st_mode, without the file type. The event
    // may hold private text, so the file is open to its owner alone with 0600 and the folder with
    // 0700.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second event replaces the first file.
    list[0].run();
    // Running the same entry again writes a file with a new name and removes the old one, so the
    // folder holds one event at most and does not fill up.
    ASSERT_EQ(launcher.opened.size(), 4);
    EXPECT_NE(launcher.opened[3], launcher.opened[2]);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(reports.isEmpty());

    // A launcher that refuses leads to one message through the report callback. The list was empty
    // just before, so the entry counted here comes from this run.
    launcher.succeeds = false;
    list[2].run();
    ASSERT_EQ(reports.size(), 1);
}

TEST(SmartActionsTest, EventFileIsNotWrittenThroughALink)
{
    FakeLauncher launcher;
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString link = dir.path() + q("/events");
    // QFile::link takes the target first and the link's name second, so the event folder is now a
    // link into elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));
    QStringList reports;
    // There is no clock here. The phrase suits that, since "tomorrow at 3pm" lies ahead whatever
    // the current time is.
    SmartActions::Context context{&launcher, nullptr, link, [&](const QString& m) { reports.append(m); }};
    const auto list = SmartActions::actions(q("tomorrow at 3pm"), context);
    ASSERT_EQ(list.size(), 1);
    list[0].run();
    EXPECT_TRUE(launcher.opened.isEmpty()); // nothing is opened when the file was not written
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], q("Couldn't create the calendar event."));
    // The report alone would not prove it: the target folder must also have stayed empty, so
    // nothing was written before the refusal.
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());

    // A folder that others may read is refused too.
    const QString open = dir.path() + q("/open");
    // The mode is set by an explicit chmod, since the one mkdir gives depends on the umask. The
    // call on a folder that does not exist yet succeeds afterwards, which shows that the refusal
    // is due to the folder and not to the text.
    ASSERT_TRUE(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    EXPECT_EQ(SmartActions::writeEventFile(q("x"), open), std::nullopt);
    EXPECT_TRUE(SmartActions::writeEventFile(q("x"), dir.path() + q("/fresh")).has_value());
}
