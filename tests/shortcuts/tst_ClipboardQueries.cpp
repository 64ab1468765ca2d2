/*
 * Checks the lookups behind the intents on plain lists, without a store, a clipboard or a lock.
 * The first part asks which history entries may be handed out as text and how latest, numbered and
 * searched entries are chosen; pictures, files and secrets must not come out of any of them. The
 * second part does the same for snippets, by id and by typed text. The last test pins the list of
 * ready-made shortcuts and their phrases.
 */
#include "shortcuts/ClipboardQueries.h"
#include "shortcuts/LarkspanShortcuts.h"
#include "shortcuts/SnippetQuery.h"

#include <gtest/gtest.h>

namespace larkspan::test {
namespace {

// A fixed time keeps the ages exact, so two entries can be given equal dates on purpose.
const QDateTime kNow(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

ClipItem text(const QString& value, int secondsAgo = 0, bool pinned = false)
{
    ClipItem item = ClipItem::create(value, kNow.addSecs(-secondsAgo));
    item.pinned = pinned;
    return item;
}
ClipItem picture()
{
    ClipItem item = text(QString());
    item.setImageHash(QStringLiteral("hash"));
    return item;
}
// Has a text as well as file paths, so it must be left out because of the paths and not for want
// of text.
ClipItem files()
{
    ClipItem item = text(QStringLiteral("/tmp/a"));
    item.setFileURLs(QStringList{QStringLiteral("/tmp/a")});
    return item;
}
// The reason marks it as sensitive; the text alone would be usable.
ClipItem secret()
{
    ClipItem item = text(QStringLiteral("hunter2"));
    item.setSensitiveReason(QStringLiteral("password"));
    return item;
}

TEST(ClipboardQueriesTest, OnlyPicturesFilesAndSecretsGiveNothing)
{
    const QList<ClipItem> items{picture(), files(), secret()};
    EXPECT_TRUE(ClipboardQueries::usableText(items).isEmpty());
    EXPECT_EQ(ClipboardQueries::latest(items), std::nullopt);
    // "a" occurs in the file entry's text and "hunter" in the secret's, so both searches would
    // find something if these entries weren't left out first.
    EXPECT_TRUE(ClipboardQueries::search(items, QStringLiteral("a"), 10).isEmpty());
    EXPECT_TRUE(ClipboardQueries::search(items, QStringLiteral("hunter"), 10).isEmpty());
    // Tries the number before the first row, the three rows and the one after the last.
    for (int n = 0; n <= 4; ++n)
        EXPECT_EQ(ClipboardQueries::nth(items, n), std::nullopt) << n;
}

TEST(ClipboardQueriesTest, LatestIsTheNewestByDateNotTheFirstRow)
{
    // A pinned entry from last week heads the history; today's copy is the latest.
    EXPECT_EQ(
        ClipboardQueries::latest({text(QStringLiteral("pinned"), 7 * 86400, true), text(QStringLiteral("today"), 60)}),
        QStringLiteral("today"));
    // Equal dates: the earlier in history order.
    EXPECT_EQ(ClipboardQueries::latest({text(QStringLiteral("first"), 5), text(QStringLiteral("second"), 5)}),
              QStringLiteral("first"));
    // A newer secret does not count.
    EXPECT_EQ(ClipboardQueries::latest({secret(), text(QStringLiteral("older"), 100)}), QStringLiteral("older"));
}

TEST(ClipboardQueriesTest, NthCountsEveryEntryAndNeverMovesOn)
{
    // Rows are numbered from 1, with the picture as 1 and the secret as 3. Asking for 3 gives
    // nothing and doesn't slide on to "fourth", so a number means the same row that the user sees.
    const QList<ClipItem> items{picture(), text(QStringLiteral("second")), secret(), text(QStringLiteral("fourth"))};
    struct Case {
        qint64 number;
        std::optional<QString> expected;
    };
    const Case cases[] = {{0, std::nullopt}, {-3, std::nullopt},
                          {1, std::nullopt}, {2, QStringLiteral("second")},
                          {3, std::nullopt}, {4, QStringLiteral("fourth")},
                          {5, std::nullopt}};
    for (const Case& c : cases) {
        const auto found = ClipboardQueries::nth(items, c.number);
        // Reduces the found entry to its text, so that a missing entry and a wrong one both show
        // up in the comparison.
        EXPECT_EQ(found ? std::optional<QString>(found->text) : std::nullopt, c.expected) << c.number;
    }
}

TEST(ClipboardQueriesTest, SearchTrimsIgnoresCaseAndClampsTheLimit)
{
    QList<ClipItem> items{text(QStringLiteral("Invoice 12")), secret(), text(QStringLiteral("no match")),
                          text(QStringLiteral("the INVOICE of May"))};
    // Spaces and line breaks around the query are dropped, and the matches keep the order of the
    // list.
    EXPECT_EQ(ClipboardQueries::search(items, QStringLiteral("  invoice \n"), 5),
              (QStringList{QStringLiteral("Invoice 12"), QStringLiteral("the INVOICE of May")}));
    // A limit of 0 is raised to 1, so the first of the two matches comes back.
    EXPECT_EQ(ClipboardQueries::search(items, QStringLiteral("invoice"), 0), QStringList{QStringLiteral("Invoice 12")});
    // A query that is blank after trimming finds nothing, where matching it as it stands would
    // find every entry.
    EXPECT_TRUE(ClipboardQueries::search(items, QStringLiteral(" \t\n"), 5).isEmpty());
    EXPECT_TRUE(ClipboardQueries::search(items, QStringLiteral("hunter"), 5).isEmpty());

    items.clear();
    // 80 matches are more than the upper bound, so the cut at 50 can be seen: 500 becomes 50, -7
    // becomes 1, and 7 stays.
    for (int i = 0; i < 80; ++i)
        items.append(text(QStringLiteral("entry %1").arg(i)));
    EXPECT_EQ(ClipboardQueries::search(items, QStringLiteral("entry"), 500).size(), 50);
    EXPECT_EQ(ClipboardQueries::search(items, QStringLiteral("entry"), -7).size(), 1);
    EXPECT_EQ(ClipboardQueries::search(items, QStringLiteral("entry"), 7).size(), 7);
}

class SnippetQueryTest : public ::testing::Test {
protected:
    Snippet sig{QUuid::createUuid(), QStringLiteral(";sig"), QStringLiteral("Best regards"), std::nullopt};
    Snippet addr{QUuid::createUuid(), QStringLiteral(";addr"), QStringLiteral("1 Main St"), QStringLiteral("Work")};
    // The folder ends in a line break and differs in case from "Work", which lets the matching
    // test tell the two apart.
    Snippet mail{QUuid::createUuid(), QStringLiteral(";mail"), QStringLiteral("a@b.c"), QStringLiteral("work\n")};
    QList<Snippet> all{sig, addr, mail};
};

TEST_F(SnippetQueryTest, EntitiesForFollowStoredOrderOnceEach)
{
    // The ids are given as mail, sig, mail. The result follows the stored list and names mail
    // once.
    EXPECT_EQ(SnippetQuery::entitiesFor(all, {mail.id, sig.id, mail.id}),
              (QList<SnippetEntity>{SnippetEntity::of(sig), SnippetEntity::of(mail)}));
    EXPECT_TRUE(SnippetQuery::entitiesFor(all, {QUuid::createUuid()}).isEmpty());
    const SnippetEntity entity = SnippetEntity::of(addr);
    EXPECT_EQ(entity.keyword, QStringLiteral(";addr"));
    EXPECT_EQ(entity.folder, QStringLiteral("Work"));
}

TEST_F(SnippetQueryTest, MatchingTrimsSpacesAndTabsOnly)
{
    struct Case {
        QString text;
        QList<Snippet> expected;
    };
    // Blank text gives the whole list, unlike the search in the history. "\tWORK " is trimmed to
    // "WORK" and matches both folders without regard to case, while "work\n" keeps its line break
    // and so matches just the folder that has one.
    const QList<Case> cases{
        {QStringLiteral("   "), all},    {QStringLiteral(""), all},          {QStringLiteral("\tWORK "), {addr, mail}},
        {QStringLiteral("sig"), {sig}},  {QStringLiteral("work\n"), {mail}}, // a line break is searched for too
        {QStringLiteral("nothing"), {}},
    };
    for (const Case& c : cases) {
        QList<SnippetEntity> expected;
        for (const Snippet& s : c.expected)
            expected.append(SnippetEntity::of(s));
        EXPECT_EQ(SnippetQuery::entitiesMatching(all, c.text), expected) << c.text.toStdString();
    }
    EXPECT_EQ(SnippetQuery::suggestedEntities(all).size(), 3);
}

TEST(LarkspanShortcutsTest, SixShortcutsInOrderEachPhraseEndingWithTheName)
{
    const auto list = LarkspanShortcuts::appShortcuts();
    const QList<Intent> order{Intent::copySnippet,    Intent::latestCopy,      Intent::search,
                              Intent::pauseRecording, Intent::resumeRecording, Intent::clearClipboard};
    // Stops the test if the lengths differ, as the loop below reads both lists by the same index.
    ASSERT_EQ(list.size(), order.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].intent, order[i]);
        EXPECT_FALSE(list[i].phrases.isEmpty());
        // The space before the name is part of the check, so the name has to stand as a word of
        // its own.
        for (const QString& phrase : list[i].phrases)
            EXPECT_TRUE(phrase.endsWith(QLatin1String(" Larkspan"))) << phrase.toStdString();
    }
    EXPECT_EQ(list[0].phrases, (QStringList{QStringLiteral("Copy {snippet} with Larkspan"),
                                            QStringLiteral("Copy a snippet with Larkspan")}));
    EXPECT_EQ(list[2].shortTitle, QStringLiteral("Search history"));
}

} // namespace
} // namespace larkspan::test
