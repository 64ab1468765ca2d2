/*
 * Checks the path from snippets and pinned entries to the desktop search. SpotlightIndex::entries
 * drops what must not be indexed, and replace deletes the old items from an index before it adds
 * the new ones. SpotlightFeed makes a replacement only after its list has changed and then stayed
 * quiet for two seconds. A recording index shows the calls in order, while SearchableItemStore is
 * filled through the same replace and then searched.
 */
#include "search/SearchableItemStore.h"
#include "search/SpotlightFeed.h"
#include "search/SpotlightIndex.h"
#include "support/EventLog.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

using namespace larkspan;
using namespace std::chrono_literals;
using Kind = SpotlightIndex::Entry::Kind;

namespace {

const QString secret = "-----BEGIN " + QString("PRIVATE KEY-----\nMIIEvQIBADANBg\n-----END PRIVATE KEY-----");

ClipItem pinned(const QString& text)
{
    ClipItem item;
    item.text = text;
    item.pinned = true;
    return item;
}

// Records the calls the index receives; can fail indexing.
class RecordingIndex final : public SearchableIndex {
public:
    QStringList calls;
    QList<SearchableItem> indexed;
    std::optional<QString> failIndexing;

    // Reports an error each time, so an index call after it shows that replace goes on regardless.
    void deleteItems(const QStringList& domains, Completion done) override
    {
        calls << "delete " + domains.join(',');
        done(QStringLiteral("deletion errors are not examined"));
    }
    void indexItems(const QList<SearchableItem>& items, Completion done) override
    {
        calls << QStringLiteral("index %1").arg(items.size());
        indexed = items;
        done(failIndexing);
    }
    void queryTitles(TitlesCompletion done) override { done({}, std::nullopt); }
};

} // namespace

TEST(SpotlightIndex, EntriesOfSnippetsAndPinnedEntries)
{
    const Snippet sig{QUuid::createUuid(), ";sig", "\n\nBest regards,\nMe", QStringLiteral("Mail")};
    const Snippet empty{QUuid::createUuid(), ";e", "", {}};
    const Snippet noKeyword{QUuid::createUuid(), "", "hello", {}};
    const Snippet secretSnippet{QUuid::createUuid(), ";k", secret, {}};
    ClipItem withNote = pinned("Meeting room 4B");
    withNote.setCollection("Work");
    withNote.setNote("door code");
    ClipItem secretNote = pinned("Server address");
    secretNote.setNote(secret);
    // Differs from withNote only in its id and the pinned flag, so the flag is what keeps it out.
    ClipItem unpinned = withNote;
    unpinned.id = QUuid::createUuid();
    unpinned.pinned = false;
    ClipItem secretEntry = pinned("hunter2");
    secretEntry.setSensitiveReason("Password");
    ClipItem picture = pinned("Screenshot");
    picture.setImageHash("h");
    ClipItem file = pinned("a.txt");
    file.setFileURLs(QStringList{"/tmp/a.txt"});
    const QList<SpotlightIndex::Entry> entries =
        SpotlightIndex::entries({sig, empty, noKeyword, secretSnippet}, {withNote, secretNote, unpinned, secretEntry,
                                                                         picture, file, pinned(""), pinned(secret)});
    // Twelve inputs give four entries, snippets first: sig, noKeyword, withNote and secretNote.
    // Left out are the snippet without text and the one with a secret, and the clip items that are
    // unpinned, marked sensitive, a picture, a file, blank or a secret.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(
        entries[0],
        (SpotlightIndex::Entry{
            Kind::snippet, sig.id, QString::fromUtf8(";sig · Best regards,"), sig.text, {";sig", "Mail", "snippet"}}));
    // An empty keyword is accepted and leaves the separator at the start of the title.
    EXPECT_EQ(entries[1].title, QString::fromUtf8(" · hello"));
    EXPECT_EQ(entries[2],
              (SpotlightIndex::Entry{
                  Kind::pin, withNote.id, "Meeting room 4B", withNote.text, {"Work", "door code", "pinned"}}));
    EXPECT_EQ(entries[3].keywords, QStringList({"pinned"})) << "a secret note is left out, the entry stays";
}

TEST(SpotlightIndex, SecretTestReadsTheFirst20000Characters)
{
    const QString padding = QString("x").repeated(19990);
    EXPECT_TRUE(SpotlightIndex::looksSecret(QString("a").repeated(100) + secret));
    // Ten thousand pairs of two characters fill the limit exactly, so the key starts just after
    // the part that is read.
    EXPECT_FALSE(SpotlightIndex::looksSecret(QString("a ").repeated(10000) + secret)) << "after the 20,000th";
    EXPECT_TRUE(SpotlightIndex::looksSecret("4111 1111 1111 1111"));
    EXPECT_FALSE(SpotlightIndex::looksSecret(padding));
}

TEST(SpotlightIndex, FirstLine)
{
    EXPECT_EQ(SpotlightIndex::firstLine("\n\n  first\r\nsecond"), "first");
    EXPECT_EQ(SpotlightIndex::firstLine(QString::fromUtf8("one\u2028two")), "one");
    EXPECT_EQ(SpotlightIndex::firstLine(" \n "), "");
    const QString eighty = QString("é").repeated(80);
    EXPECT_EQ(SpotlightIndex::firstLine(eighty + "\nmore"), eighty);
    // The ellipsis takes the place of the 81st character. It marks a cut line only: in the check
    // above, a second line does not cause one.
    EXPECT_EQ(SpotlightIndex::firstLine(eighty + "z"), eighty + QString::fromUtf8("…"));
}

TEST(SpotlightIndex, IdentifiersRoundTripAndStrangersAreRefused)
{
    const QUuid id = QUuid::createUuid();
    const QString upper = id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(SpotlightIndex::identifier(Kind::pin, id), "pin:" + upper);
    EXPECT_EQ(SpotlightIndex::parse("pin:" + upper), std::make_pair(Kind::pin, id));
    EXPECT_EQ(SpotlightIndex::parse("snippet:" + upper.toLower()), std::make_pair(Kind::snippet, id));
    // The prefix must match in case, although the UUID may be in either. QUuid itself can read
    // braces, so parse has to refuse them on its own.
    for (const QString& bad : {"Pin:" + upper, QString("pin:"), "note:" + upper, QString("pin:not-a-uuid"),
                               "pin:{" + upper + "}", ":" + upper, "pin:" + upper + ":x", QString()})
        EXPECT_FALSE(SpotlightIndex::parse(bad)) << bad.toStdString();
}

TEST(SpotlightIndex, ReplaceDeletesThenIndexesAndRecordsFailures)
{
    RecordingIndex index;
    EventLog log(std::nullopt);
    // An empty list still deletes, which is how old entries leave the index, but makes no index
    // call.
    SpotlightIndex::replace({}, index, &log);
    EXPECT_EQ(index.calls, QStringList({"delete com.maplestridedigital.larkspan.spotlight"}));

    // Ten characters repeated fifty times make 500, enough to show the description being cut to
    // 300.
    const auto entries = SpotlightIndex::entries({}, {pinned(QString("long text ").repeated(50))});
    index.failIndexing = "disk full";
    SpotlightIndex::replace(entries, index, &log);
    EXPECT_EQ(index.calls.last(), "index 1");
    ASSERT_EQ(index.indexed.size(), 1);
    const SearchableItem& item = index.indexed.first();
    EXPECT_EQ(item.identifier, SpotlightIndex::identifier(Kind::pin, entries[0].id));
    EXPECT_EQ(item.domain, "com.maplestridedigital.larkspan.spotlight");
    EXPECT_EQ(item.contentDescription.size(), 300);
    EXPECT_EQ(item.displayName, item.title);
    // The line may reach the log later, hence the wait. It ends with the fixed message, so the
    // index's own error text is not appended.
    EXPECT_TRUE(test::waitUntil([&] { return !log.recent(1).isEmpty(); }));
    EXPECT_TRUE(log.recent(1).first().endsWith("Desktop search could not add Larkspan's entries"));
}

TEST(SpotlightIndex, DemoReport)
{
    EXPECT_EQ(SpotlightIndex::demoReport(2, std::nullopt, QStringLiteral("no index"), {"a", "b"}),
              QByteArray("indexed 2, index error: none, query error: no index\nfound: [\"a\", \"b\"]\n"));
}

TEST(SpotlightFeed, DropsEqualListsAndWaitsForQuiet)
{
    RecordingIndex index;
    ManualClock clock;
    SpotlightFeed feed(index, clock);
    const QList<ClipItem> items = {pinned("one")};
    feed.update({}, items, true, false);
    clock.advance(1500ms);
    feed.update({}, items, true, false); // equal: dropped, the timer keeps running
    // This is 2000 ms after the first update. Had the equal list restarted the timer, the
    // replacement would come only at 3500 ms.
    clock.advance(500ms);
    EXPECT_EQ(feed.replacements(), 1);
    EXPECT_EQ(index.calls.last(), "index 1");
    feed.update({}, items, true, false);
    clock.advance(5s);
    EXPECT_EQ(feed.replacements(), 1) << "two equal lists, one replacement";

    for (const auto& [enabled, unlock] : {std::pair{false, false}, std::pair{true, true}})
        EXPECT_TRUE(SpotlightFeed::entriesFor({}, items, enabled, unlock).isEmpty());
    // The unlock flag empties the list, which is a change and starts the timer. The next update
    // comes a second later and takes its place, so the empty list is never written and the count
    // goes only from 1 to 2.
    feed.update({}, items, true, true);
    clock.advance(1s);
    feed.update({}, items + QList<ClipItem>{pinned("two")}, true, false);
    clock.advance(1999ms);
    EXPECT_EQ(feed.replacements(), 1) << "each change restarts the quiet period";
    clock.advance(1ms);
    EXPECT_EQ(feed.replacements(), 2);
    EXPECT_EQ(index.calls.last(), "index 2");
}

TEST(SearchableItemStore, MatchesEveryTermTitleFirst)
{
    SearchableItemStore store;
    SpotlightIndex::replace(SpotlightIndex::entries({Snippet{QUuid::createUuid(), ";addr", "1 Main Street", {}}},
                                                    {pinned("Invoice address"), pinned("Straße und Hausnummer")}),
                            store);
    EXPECT_EQ(store.items().size(), 3);
    auto titles = [](const QList<SearchableItemStore::Match>& matches) {
        QStringList out;
        for (const auto& m : matches)
            out << m.item.title;
        return out;
    };
    EXPECT_EQ(titles(store.search({"ADDR"})),
              QStringList({QString::fromUtf8(";addr · 1 Main Street"), "Invoice address"}));
    // The terms may match in different fields: pinned is a keyword of the entry, while invoice is
    // in its title.
    EXPECT_EQ(titles(store.search({"pinned", "invoice"})), QStringList({"Invoice address"}));
    // Needs full case folding, which turns ß into ss; lower-casing both sides would not make them
    // equal.
    EXPECT_EQ(titles(store.search({"STRASSE"})), QStringList({QString::fromUtf8("Straße und Hausnummer")}));
    EXPECT_TRUE(store.search({}).isEmpty());
    EXPECT_TRUE(store.search({"invoice", "nowhere"}).isEmpty());
    // Lists two of the three ids, in reverse of the store's order. The result keeps the order
    // given here and skips the unknown id; the snippet's title has an s too, but its id is not
    // listed.
    const QStringList all = {store.items()[2].identifier, store.items()[1].identifier};
    EXPECT_EQ(titles(store.searchWithin(all + QStringList{"pin:unknown"}, {"s"})),
              QStringList({QString::fromUtf8("Straße und Hausnummer"), "Invoice address"}));
    SpotlightIndex::replace({}, store);
    EXPECT_TRUE(store.items().isEmpty());
}
