/*
 * Checks how a typed query is split into filters and leftover search text, and how those filters
 * are summed up and applied to entries. A fixed moment, time zone and calendar give phrases such
 * as yesterday the same meaning on each run. The case table compares the result of
 * SearchIntent::parse field by field; the other two tests take intents, built by hand or parsed,
 * and check summary and matches.
 */
#include "search/SearchIntent.h"
#include "search/TimePhrase.h"
#include "store/ClipItem.h"

#include <gtest/gtest.h>

#include <QTimeZone>

// The case table leaves trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace larkspan;

namespace {

const QTimeZone zone("Europe/Berlin");
const QDateTime now(QDate(2026, 3, 18), QTime(15, 0), zone); // a Wednesday
QDateTime day(int m, int d)
{
    return QDateTime(QDate(2026, m, d), QTime(0, 0), zone);
}

// The first three fields are the input and the others are what parse should give. Rows are filled
// by position, so an inactive row has to write out the flags and the time label before it reaches
// its final false.
struct IntentCase {
    QString query;
    QStringList apps;
    QStringList collections;
    // expected
    QString text;
    std::optional<ItemFilter::Kind> kind;
    std::optional<QString> app;
    std::optional<QString> collection;
    bool pinned = false;
    bool screenshots = false;
    std::optional<QString> timeLabel;
    bool active = true;
};

// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as
// IntentCase. Without it a failed case would be shown as raw bytes.
void PrintTo(const IntentCase& c, std::ostream* os)
{
    *os << '"' << c.query.toStdString() << '"';
}

class IntentTable : public ::testing::TestWithParam<IntentCase> { };

using K = ItemFilter::Kind;
// "sa" is both a whole name and the start of Safari, so it shows that an exact name beats a
// prefix, while "saf" can only mean Safari.
const QStringList apps = {"Safari", "Visual Studio Code", "Mail", "sa"};

} // namespace

TEST_P(IntentTable, Parses)
{
    const IntentCase& c = GetParam();
    auto cal = TimePhrase::calendar("en_US", "Europe/Berlin");
    const SearchIntent intent = SearchIntent::parse(c.query, c.apps, c.collections, now, *cal);
    EXPECT_EQ(intent.text, c.text);
    EXPECT_EQ(intent.kind, c.kind);
    EXPECT_EQ(intent.app, c.app);
    EXPECT_EQ(intent.collection, c.collection);
    EXPECT_EQ(intent.pinnedOnly, c.pinned);
    EXPECT_EQ(intent.screenshotsOnly, c.screenshots);
    EXPECT_EQ(intent.timeLabel, c.timeLabel);
    // An interval is only required to exist when a label does; MatchesEntries checks where one
    // ends.
    EXPECT_EQ(intent.interval.has_value(), c.timeLabel.has_value());
    EXPECT_EQ(intent.isActive(), c.active);
}

// Rows with the same query show the order of choice. In "from last week" the word last is first
// tried as an app and finds Lastpass, which leaves week as text; without such an app the phrase is
// a time. A prefix that fits two names, like ma for Mail and Maps, picks neither and stays in the
// text. One collection starting with March wins over the month, two do not. Of two kinds or two
// times the first is taken, and links or screenshots alone stays plain text.
INSTANTIATE_TEST_SUITE_P(
    Queries, IntentTable,
    ::testing::Values(
        IntentCase{"links yesterday", apps, {}, "", K::link, {}, {}, false, false, "yesterday"},
        IntentCase{"links", apps, {}, "links", {}, {}, {}, false, false, {}, false},
        IntentCase{"  screenshots ", apps, {}, "screenshots", {}, {}, {}, false, false, {}, false},
        IntentCase{"pinned", apps, {}, "", {}, {}, {}, true},
        IntentCase{"show me all my pinned links", apps, {}, "", K::link, {}, {}, true},
        IntentCase{"from visual studio code", apps, {}, "", {}, "Visual Studio Code"},
        IntentCase{"error from visual studio", apps, {}, "error studio", {}, "Visual Studio Code"},
        IntentCase{"invoice from saf", apps, {}, "invoice", {}, "Safari"},
        IntentCase{"invoice from sa", apps, {}, "invoice", {}, "sa"},
        IntentCase{"x from ma", {"Mail", "Maps"}, {}, "x from ma", {}, {}, {}, false, false, {}, false},
        IntentCase{"x from mai", {"Mail", "Maps"}, {}, "x", {}, "Mail"},
        IntentCase{"x from map", {"Maps", "Mapper"}, {}, "x from map", {}, {}, {}, false, false, {}, false},
        IntentCase{"from last week", {"Lastpass"}, {}, "week", {}, "Lastpass"},
        IntentCase{"from last week", apps, {}, "", {}, {}, {}, false, false, "last week"},
        IntentCase{"#Work report", apps, {"work"}, "report", {}, {}, "work"},
        IntentCase{"#misc report yesterday", apps, {"work"}, "#misc report", {}, {}, {}, false, false, "yesterday"},
        IntentCase{"notes in march", apps, {}, "notes", {}, {}, {}, false, false, "March"},
        IntentCase{"notes in march", apps, {"March reports"}, "notes", {}, {}, "March reports"},
        IntentCase{
            "notes in march", apps, {"March reports", "march madness"}, "notes", {}, {}, {}, false, false, "March"},
        IntentCase{"collection travel plans", apps, {"Travel Plans"}, "", {}, {}, "Travel Plans"},
        IntentCase{"Invoice, Yesterday.", apps, {}, "Invoice,", {}, {}, {}, false, false, "yesterday"},
        IntentCase{"screenshots last week", apps, {}, "", K::image, {}, {}, false, true, "last week"},
        IntentCase{"code images pinned", apps, {}, "images", K::code, {}, {}, true},
        IntentCase{"monday notes", apps, {}, "monday notes", {}, {}, {}, false, false, {}, false},
        IntentCase{"notes since monday", apps, {}, "notes", {}, {}, {}, false, false, "Monday"},
        IntentCase{"   \n\t ", apps, {}, "", {}, {}, {}, false, false, {}, false},
        IntentCase{"today yesterday", apps, {}, "yesterday", {}, {}, {}, false, false, "today"}));

TEST(SearchIntent, SummaryListsUnderstoodFilters)
{
    SearchIntent intent;
    intent.pinnedOnly = true;
    intent.kind = K::link;
    intent.app = "Safari";
    intent.timeLabel = "yesterday";
    EXPECT_EQ(intent.summary(), QString::fromUtf8("pinned · links · from Safari · yesterday"));
    // The screenshots part takes the place of the one for the image kind, and the parts keep their
    // order whatever order the fields are set in.
    intent.screenshotsOnly = true;
    intent.kind = K::image;
    intent.collection = "Work";
    EXPECT_EQ(intent.summary(), QString::fromUtf8("pinned · screenshots · from Safari · in Work · yesterday"));
    EXPECT_EQ(SearchIntent().summary(), QString());
}

TEST(SearchIntent, MatchesEntries)
{
    auto cal = TimePhrase::calendar("en_US", "Europe/Berlin");
    const SearchIntent intent = SearchIntent::parse("screenshots from safari yesterday", apps, {}, now, *cal);
    ClipItem picture;
    picture.setImageHash("abc");
    picture.setSourceApp("SAFARI");
    picture.date = day(3, 17).addSecs(3600);
    EXPECT_TRUE(intent.matches(picture)) << "no labels yet passes";
    picture.setImageLabels(QStringList{"document", "screenshot"});
    EXPECT_TRUE(intent.matches(picture));
    picture.setImageLabels(QStringList{});
    EXPECT_FALSE(intent.matches(picture)) << "an empty label list does not pass";
    // Back to no labels, which pass, so the next two checks depend on the date alone.
    picture.setImageLabels(std::nullopt);
    picture.date = day(3, 18);
    EXPECT_TRUE(intent.matches(picture)) << "the interval's end is included";
    picture.date = day(3, 18).addMSecs(1);
    EXPECT_FALSE(intent.matches(picture));
    // The date is yesterday again, so what fails now is the app: an entry without a source app
    // does not pass an app filter.
    picture.date = day(3, 17);
    picture.setSourceApp(std::nullopt);
    EXPECT_FALSE(intent.matches(picture));

    SearchIntent text;
    text.kind = K::text;
    text.collection = "work";
    ClipItem mail;
    mail.text = "someone@example.com";
    mail.setCollection("Work");
    EXPECT_TRUE(text.matches(mail));
    mail.setSensitiveReason("Password");
    EXPECT_FALSE(text.matches(mail)) << "no secret passes a kind";
    SearchIntent pinned;
    pinned.pinnedOnly = true;
    EXPECT_FALSE(pinned.matches(ClipItem()));
}
