/*
 * Checks how recent clips are picked and titled for a menu: newest first, with sensitive, picture,
 * file and blank clips left out, up to a limit and with each title cut to a width. The helpers
 * build clips dated back from one fixed moment and reduce results to their titles, so selection
 * and order are compared as plain string lists. The first three tests pin the general pick down
 * with fixed examples. The last one then uses that pick as the reference for the variant that
 * takes an already arranged history.
 */
#include "app/MenuRecent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace larkspan;

namespace {

// A larger minutesAgo is older: 30 gives 11:30 UTC on the fixed day. Equal values give exactly
// equal dates, which the tie cases need, and each clip gets its own id even when texts repeat.
ClipItem entry(const QString& text, int minutesAgo)
{
    ClipItem item;
    item.id = QUuid::createUuid();
    item.text = text;
    item.date = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).addSecs(-60 * minutesAgo);
    return item;
}

QStringList titles(const QList<MenuRecent::Entry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e.title;
    return out;
}

} // namespace

TEST(MenuRecentTest, OrdersByDateWithStableTiesAndSkipsSecretsPicturesFilesAndBlanks)
{
    // First in the list but oldest by date, so it would lead the result if pinning or list
    // position counted. It is expected last.
    ClipItem pinnedOld = entry(QStringLiteral("old pinned"), 30);
    pinnedOld.pinned = true;
    ClipItem secret = entry(QStringLiteral("hunter2"), 1);
    secret.setSensitiveReason(QStringLiteral("Password"));
    ClipItem picture = entry(QString(), 2);
    picture.setImageHash(QStringLiteral("abc"));
    // This clip has a text, so blankness cannot be why it is left out.
    ClipItem file = entry(QStringLiteral("/tmp/a"), 3);
    file.setFileURLs(QStringList{QStringLiteral("/tmp/a")});
    const ClipItem tieA = entry(QStringLiteral("tie A"), 5);
    const ClipItem tieB = entry(QStringLiteral("tie B"), 5);
    const QList<ClipItem> items = {pinnedOld,
                                   secret,
                                   picture,
                                   file,
                                   entry(QStringLiteral("   "), 4),
                                   tieA,
                                   tieB,
                                   entry(QStringLiteral("newest"), 0)};
    // Four of the eight clips qualify, which is below the limit of 5, so a missing title here
    // comes from the filter and not from the cut.
    EXPECT_EQ(titles(MenuRecent::entries(items, 5, 44)),
              (QStringList{QStringLiteral("newest"), QStringLiteral("tie A"), QStringLiteral("tie B"),
                           QStringLiteral("old pinned")}));
    EXPECT_EQ(MenuRecent::entries(items, 5, 44).first().id, items.last().id);
}

TEST(MenuRecentTest, LimitsResultsAndBlankEntriesGiveTheirPlaceToTheNext)
{
    QList<ClipItem> items;
    // The index is also the age in minutes. Clip 1 is blank, so the five places go to 0, 2, 3, 4
    // and 5, and the limit drops 6.
    for (int i = 0; i < 7; ++i)
        items << entry(i == 1 ? QStringLiteral(" \t ") : QStringLiteral("text %1").arg(i), i);
    EXPECT_EQ(titles(MenuRecent::entries(items, 5, 44)),
              (QStringList{QStringLiteral("text 0"), QStringLiteral("text 2"), QStringLiteral("text 3"),
                           QStringLiteral("text 4"), QStringLiteral("text 5")}));
    // Many blank entries on top: the next ones with text still fill the list, in date order.
    QList<ClipItem> blanks;
    // All 25 blanks are newer than both texts. Taking the five newest first and filtering
    // afterwards would return nothing.
    for (int i = 0; i < 25; ++i)
        blanks << entry(QStringLiteral("\n \n"), 0);
    blanks << entry(QStringLiteral("b"), 2) << entry(QStringLiteral("a"), 1);
    EXPECT_EQ(titles(MenuRecent::entries(blanks, 5, 44)), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    ClipItem secret = entry(QStringLiteral("x"), 0);
    secret.setSensitiveReason(QStringLiteral("API key"));
    EXPECT_TRUE(MenuRecent::entries({secret}, 5, 44).isEmpty());
}

TEST(MenuRecentTest, TitlesAreTheFirstNonBlankLineCutToTheWidth)
{
    struct Case {
        QString text;
        int width;
        QString title;
    };
    // The ellipsis counts towards the width: 100 letters at width 44 become 43 letters and the
    // ellipsis, while exactly 44 letters stay whole.
    const QString hundred(100, QLatin1Char('a'));
    const QString fortyFour(44, QLatin1Char('b'));
    const QList<Case> cases = {
        {QStringLiteral("\n\n  Hello  \nworld"), 44, QStringLiteral("Hello")},
        {QStringLiteral("\r\n\u2028\t first\u2029second"), 44, QStringLiteral("first")},
        {QStringLiteral("\u3000wide space\u00a0"), 44, QStringLiteral("wide space")},
        {hundred, 44, QString(43, QLatin1Char('a')) + QStringLiteral("…")},
        {fortyFour, 44, fortyFour},
        // user-perceived characters: a family emoji counts once
        {QStringLiteral("👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧"), 2,
         QStringLiteral("👨‍👩‍👧…")},
    };
    for (const Case& c : cases) {
        const auto result = MenuRecent::entries({entry(c.text, 0)}, 5, c.width);
        // An assertion that stops the test, because first() must not be called on an empty list.
        ASSERT_EQ(result.size(), 1) << c.text.toStdString();
        EXPECT_EQ(result.first().title, c.title) << c.text.toStdString();
    }
}

// The arranged history's shortcut (pinned entries, then the rest newest first) picks what the
// general pick does over the same list: pinned entries among the others by date, equal dates in
// list order, entries left out or blank skipped on either side, at every limit.
TEST(MenuRecentTest, AnArrangedHistoryGivesWhatTheGeneralPickGives)
{
    // The fixed seed makes a failing round repeatable with the same build.
    std::mt19937 random(7);
    const auto chance = [&random](int percent) { return int(random() % 100) < percent; };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        QList<ClipItem> pinned, others;
        // Gives 0 to 5 pinned and 0 to 39 other clips, so either part may be empty.
        const int pinnedCount = int(random() % 6);
        const int otherCount = int(random() % 40);
        for (int i = 0; i < pinnedCount + otherCount; ++i) {
            // Few distinct dates, so that pinned and other entries often share one.
            ClipItem item =
                entry(chance(15) ? QStringLiteral("  ") : QStringLiteral("entry %1").arg(i), int(random() % 12));
            // At most one of these marks is set per clip, but a marked clip may also be blank.
            if (chance(10))
                item.setSensitiveReason(QStringLiteral("Password"));
            else if (chance(5))
                item.setImageHash(QStringLiteral("abc"));
            else if (chance(5))
                item.setFileURLs(QStringList{QStringLiteral("/tmp/a")});
            // Pinned clips keep the order they were made in, whatever their dates, so the arranged
            // pick cannot count on them being sorted.
            item.pinned = i < pinnedCount;
            (item.pinned ? pinned : others) << item;
        }
        // Only the others are sorted, newest first, as the arranged pick expects. The stable sort
        // leaves equal dates in the order they were made.
        std::stable_sort(others.begin(), others.end(),
                         [](const ClipItem& a, const ClipItem& b) { return a.date > b.date; });
        const QList<ClipItem> list = pinned + others;
        const HistorySequence items(list);
        // A limit of 0 asks for nothing, and 100 exceeds the largest possible list of 44 clips, so
        // there the limit cuts nothing.
        for (const int limit : {0, 1, 3, 10, 100})
            EXPECT_EQ(MenuRecent::entriesArranged(items, pinnedCount, limit, 44), MenuRecent::entries(items, limit, 44))
                << "limit " << limit;
    }
}
