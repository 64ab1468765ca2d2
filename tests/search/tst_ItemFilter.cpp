/*
 * Pins down how ItemFilter judges an entry by age, kind and source application, and how its kinds
 * and ages turn into text and back. Each match is given the moment taken as now and a calendar, so
 * the age limits can be tested to the second or the millisecond. A part of the filter left empty
 * sets no condition, so a default filter takes even an entry three years old.
 */
#include "search/ItemFilter.h"
#include "search/TimePhrase.h"
#include "store/ClipItem.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace larkspan;

namespace {
ClipItem textItem(const QString& text, const QDateTime& date = {}, std::optional<QString> app = {})
{
    ClipItem item;
    item.text = text;
    item.date = date;
    item.setSourceApp(app);
    return item;
}
} // namespace

TEST(ItemFilter, AgeBoundaries)
{
    auto cal = TimePhrase::calendar("en_US", "Europe/Berlin");
    const QDateTime now(QDate(2026, 3, 18), QTime(15, 0), QTimeZone("Europe/Berlin"));
    // The limit itself is still inside: 7 × 86400 = 604800 seconds passes and 604801 fails. A
    // month follows the same rule with a fixed 30 days, whatever the calendar month.
    ItemFilter week{{}, {}, ItemFilter::Age::week};
    EXPECT_TRUE(week.matches(textItem("a", now.addSecs(-(6 * 86400 + 23 * 3600))), now, *cal));
    EXPECT_TRUE(week.matches(textItem("a", now.addSecs(-7 * 86400)), now, *cal));
    EXPECT_FALSE(week.matches(textItem("a", now.addSecs(-7 * 86400 - 1)), now, *cal));
    ItemFilter month{{}, {}, ItemFilter::Age::month};
    EXPECT_TRUE(month.matches(textItem("a", now.addSecs(-30 * 86400)), now, *cal));
    EXPECT_FALSE(month.matches(textItem("a", now.addSecs(-30 * 86400 - 1)), now, *cal));
    // Today begins at midnight in the calendar's zone, not 24 hours back, so an entry a
    // millisecond before it fails at 15:00 though barely 15 hours old.
    ItemFilter today{{}, {}, ItemFilter::Age::today};
    const QDateTime midnight(QDate(2026, 3, 18), QTime(0, 0), QTimeZone("Europe/Berlin"));
    EXPECT_TRUE(today.matches(textItem("a", midnight), now, *cal));
    EXPECT_FALSE(today.matches(textItem("a", midnight.addMSecs(-1)), now, *cal));
    EXPECT_TRUE(ItemFilter{}.matches(textItem("a", now.addYears(-3)), now, *cal));
}

TEST(ItemFilter, KindsAndApplications)
{
    auto cal = TimePhrase::calendar("en_US", "UTC");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ClipItem mail = textItem("someone@example.com", now, "Safari");
    ClipItem secretLink = textItem("https://example.com/?token=x", now);
    secretLink.setSensitiveReason("Access token");
    ClipItem link = textItem("https://example.com", now, "safari");
    ItemFilter text{ItemFilter::Kind::text, {}, {}};
    EXPECT_TRUE(text.matches(mail, now, *cal));
    ItemFilter links{ItemFilter::Kind::link, {}, {}};
    EXPECT_TRUE(links.matches(link, now, *cal));
    // The text alone would make this a link; the sensitive reason takes it out of that kind.
    EXPECT_FALSE(links.matches(secretLink, now, *cal));
    ItemFilter safari{{}, QStringLiteral("Safari"), {}};
    EXPECT_TRUE(safari.matches(mail, now, *cal));
    EXPECT_FALSE(safari.matches(link, now, *cal)) << "the menu's application filter is exact";
    EXPECT_FALSE(safari.matches(secretLink, now, *cal)) << "no source application fails";
}

TEST(ItemFilter, SummaryAndRawValues)
{
    EXPECT_EQ((ItemFilter{ItemFilter::Kind::link, QStringLiteral("Safari"), ItemFilter::Age::week}.summary()),
              QString::fromUtf8("Links · Safari · Last 7 days"));
    EXPECT_EQ((ItemFilter{{}, QStringLiteral("Safari"), {}}.summary()), QStringLiteral("Safari"));
    EXPECT_EQ(ItemFilter{}.summary(), QString());
    for (ItemFilter::Kind kind : allItemFilterKinds())
        EXPECT_EQ(itemFilterKindFromString(toString(kind)), kind);
    for (ItemFilter::Age age : allItemFilterAges())
        EXPECT_EQ(itemFilterAgeFromString(toString(age)), age);
    // Only the exact spelling toString gives is read back; "today" is not that spelling, although
    // the enumerator has this name.
    EXPECT_FALSE(itemFilterKindFromString("Link"));
    EXPECT_FALSE(itemFilterKindFromString("links"));
    EXPECT_FALSE(itemFilterAgeFromString("today"));
    EXPECT_EQ(allItemFilterKinds().size(), 5);
}
