/*
 * Checks which history rows the window lists, and in what order, once scope filters, a typed
 * query, filters understood from that query and related rows have all had their say. The fixture
 * fills the store with ten entries of different sorts and builds a view over it. Most tests then
 * change the view's query object and read the rows back from its list. Others run a pipeline of
 * their own over the same store, to see how many entries a search looked at or how related rows
 * are merged. Entries are addressed by position, newest first, so the expected results depend on
 * the order and ages the fixture sets up.
 */
#include "WindowFixture.h"

#include "search/Retriever.h"
#include "search/SearchCoordinator.h"
#include "search/FilterPipeline.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace larkspan::test {
namespace {

// A history with one entry of each sort the pipeline tells apart (newest first as listed by
// history()), and the window over it.
class FilterPipelineTest : public WindowTest {
protected:
    FilterPipelineTest()
    {
        // The clock stands at 2026-01-15 12:00 UTC; the first entry was copied one second before
        // midnight, the second exactly at midnight.
        add(QStringLiteral("ancient gamma"), 3 * 86400);
        add(QStringLiteral("late night"), 12 * 3600 + 1);
        add(QStringLiteral("midnight sharp"), 12 * 3600);
        add(QStringLiteral("call(x);"), 600);
        add(QStringLiteral("x@y.io"), 500);
        add(QStringLiteral("https://example.com"), 400, [](ClipItem& i) { i.setSourceApp(QStringLiteral("Browser")); });
        // The text holds "alpha" so that a search for that word would list this entry if a
        // secret's text were searched. Its application gives a query another way to reach it.
        add(QStringLiteral("hunter2 alpha"), 300, [](ClipItem& i) {
            i.setSensitiveReason(QStringLiteral("Password"));
            i.setSourceApp(QStringLiteral("Vault"));
        });
        // The text is empty, so a query can reach this entry only through its picture text or
        // labels.
        add(QString(), 200, [](ClipItem& i) {
            i.setImageHash(QStringLiteral("ab12"));
            i.setImageText(QStringLiteral("Invoice total 42\nsecond line"));
            i.setImageLabels(QStringList{QStringLiteral("document"), QStringLiteral("screenshot")});
        });
        // The note has letters outside ASCII, so that ignoring case is tested beyond A to Z.
        add(QStringLiteral("alpha note"), 100, [](ClipItem& i) {
            i.setSourceApp(QStringLiteral("Editor"));
            i.setNote(QStringLiteral("Remember Ünïcode"));
        });
        add(QStringLiteral("pinned beta"), 50, [](ClipItem& i) {
            i.pinned = true;
            i.setCollection(QStringLiteral("Work"));
        });
        makeView();
    }

    static QString picture() { return QStringLiteral("<picture>"); }
    QStringList shown() const
    {
        QStringList out;
        // Takes the rows in the order the list has them, so comparisons check order as well as
        // content. A picture has no text and would otherwise appear as an empty string.
        for (const ClipItem& item : view->list()->filtered())
            out << (item.imageHash() ? picture() : item.text.toString());
        return out;
    }
};

TEST_F(FilterPipelineTest, ScopeIntentAndExactMatchesNarrowTheHistory)
{
    struct Case {
        const char* name;
        std::function<void(ContentView&)> set;
        QStringList rows;
        bool headings;
    };
    // The last case shows how plainly a blank is matched: it lists just the entries with a space
    // in a searched field. "call(x);", the address and the link have none, and "hunter2 alpha" is
    // missing because its space is in a secret's text. In the "pinned alpha" case the pinned
    // filter leaves only "pinned beta", which lacks "alpha", and no entry holds the whole phrase
    // either, so nothing is listed.
    const QList<Case> cases{
        {"an empty query lists the whole scope",
         [](ContentView&) {},
         {"pinned beta", "alpha note", picture(), "hunter2 alpha", "https://example.com", "x@y.io", "call(x);",
          "midnight sharp", "late night", "ancient gamma"},
         true},
        {"the text kind admits e-mail, never a secret",
         [](ContentView& v) { v.query()->setFilterKind(int(ItemFilter::Kind::text)); },
         {"pinned beta", "alpha note", "x@y.io", "midnight sharp", "late night", "ancient gamma"},
         true},
        {"the menu's application compares exactly",
         [](ContentView& v) { v.query()->setFilterApp(QStringLiteral("Editor")); },
         {"alpha note"},
         true},
        {"an application differing in case is another",
         [](ContentView& v) { v.query()->setFilterApp(QStringLiteral("editor")); },
         {},
         true},
        {"the collection chip",
         [](ContentView& v) { v.query()->setCollectionFilter(QStringLiteral("Work")); },
         {"pinned beta"},
         true},
        {"today starts at midnight, not a second before",
         [](ContentView& v) { v.query()->setFilterAge(int(ItemFilter::Age::today)); },
         {"pinned beta", "alpha note", picture(), "hunter2 alpha", "https://example.com", "x@y.io", "call(x);",
          "midnight sharp"},
         true},
        {"a secret's text is never searched",
         [](ContentView& v) { v.query()->setQuery(QStringLiteral("alpha")); },
         {"alpha note"},
         false},
        {"a secret is found by its application",
         [](ContentView& v) { v.query()->setQuery(QStringLiteral("VAULT")); },
         {"hunter2 alpha"},
         false},
        {"the note counts, ignoring case",
         [](ContentView& v) { v.query()->setQuery(QStringLiteral("ÜNÏCODE")); },
         {"alpha note"},
         false},
        {"picture text", [](ContentView& v) { v.query()->setQuery(QStringLiteral("invoice")); }, {picture()}, false},
        {"a kind word alone is searched as a word (here a label)",
         [](ContentView& v) { v.query()->setQuery(QStringLiteral("screenshot")); },
         {picture()},
         false},
        {"an understood query filters and searches its remaining words",
         [](ContentView& v) { v.query()->setQuery(QStringLiteral("pinned beta")); },
         {"pinned beta"},
         false},
        {"understood filters that find nothing fall back to the query as typed",
         [](ContentView& v) { v.query()->setQuery(QStringLiteral("pinned alpha")); },
         {},
         false},
        {"an application named in the query",
         [](ContentView& v) { v.query()->setQuery(QStringLiteral("from browser")); },
         {"https://example.com"},
         false},
        {"literal search reads no filters",
         [](ContentView& v) {
             v.query()->setQuery(QStringLiteral("from browser"));
             // Must come after setQuery, because a new query switches literal search off again.
             v.query()->setLiteralSearch(true);
         },
         {},
         false},
        {"a blank is a query: headings go",
         [](ContentView& v) { v.query()->setQuery(QStringLiteral(" ")); },
         {"pinned beta", "alpha note", picture(), "midnight sharp", "late night", "ancient gamma"},
         false},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh view, since none undoes what it set. The text kind left over
        // from the second case, for example, would hide "hunter2 alpha" from the search for
        // "VAULT".
        makeView();
        c.set(*view);
        EXPECT_EQ(shown(), c.rows) << c.name;
        EXPECT_EQ(view->list()->showsHeadings(), c.headings) << c.name;
    }
}

TEST_F(FilterPipelineTest, IntentIsReadOnlyWhenItFindsSomething)
{
    view->query()->setQuery(QStringLiteral("pinned beta"));
    ASSERT_TRUE(view->query()->intent());
    EXPECT_TRUE(view->query()->intent()->pinnedOnly);
    // "pinned" has become a filter, so only the remaining word is searched for.
    EXPECT_EQ(view->query()->searchTerm(), QStringLiteral("beta"));

    view->query()->setQuery(QStringLiteral("pinned alpha"));
    EXPECT_FALSE(view->query()->intent());
    // With the filters dropped, "pinned" is an ordinary word again and the term is the whole
    // query.
    EXPECT_EQ(view->query()->searchTerm(), QStringLiteral("pinned alpha"));

    view->query()->setQuery(QStringLiteral("pinned beta"));
    // The same query gave an intent above, so it is literal search alone that removes it here.
    view->query()->setLiteralSearch(true);
    EXPECT_FALSE(view->query()->intent());
}

TEST_F(FilterPipelineTest, ANewTermThatExtendsTheLastSearchesOnlyItsMatches)
{
    // A pipeline of its own starts with no kept matches, so the first search has to look at the
    // whole store.
    FilterPipeline pipeline(*store);
    FilterPipeline::Inputs inputs;
    inputs.now = clock.now();
    inputs.query = QStringLiteral("a");
    const qsizetype everyEntry = store->count();
    // The rows are copied out, so they can still be compared after later evaluate calls.
    const QList<qsizetype> a = pipeline.evaluate(inputs).rows;
    EXPECT_EQ(pipeline.lastSearched(), everyEntry);

    inputs.query = QStringLiteral("al");
    const QList<qsizetype> al = pipeline.evaluate(inputs).rows;
    // Narrowing loses nothing, because an entry that contains "al" also contains "a". Here "al" is
    // in "call(x);", in the picture's "total" and in "alpha note", which leaves three entries to
    // look at for "alp".
    EXPECT_EQ(pipeline.lastSearched(), a.size());
    inputs.query = QStringLiteral("alp");
    pipeline.evaluate(inputs);
    EXPECT_EQ(pipeline.lastSearched(), al.size());

    // Back to a term searched before: answered from what was kept.
    inputs.query = QStringLiteral("al");
    EXPECT_EQ(pipeline.evaluate(inputs).rows, al);
    EXPECT_EQ(pipeline.lastSearched(), 0);

    // A changed history is searched afresh, and finds the new entry.
    add(QStringLiteral("almond"));
    const auto& again = pipeline.evaluate(inputs);
    // The count is read again because it is now 11; everyEntry still holds the 10 from before the
    // addition.
    EXPECT_EQ(pipeline.lastSearched(), store->count());
    EXPECT_EQ(again.rows.size(), al.size() + 1);
}

TEST_F(FilterPipelineTest, ATermNeverSpansTwoFieldsOrTwoEntries)
{
    // "alpha note" is followed by its application "Editor", and the next entry is "pinned beta".
    for (const char* term : {"noteeditor", "note editor", "betaalpha", "betawork"}) {
        // The terms try different joins: text to application without and with a space, the end of
        // "pinned beta" to the start of "alpha note", and text to collection.
        view->query()->setQuery(QString::fromUtf8(term));
        EXPECT_TRUE(listed().isEmpty()) << term;
    }
    // Noncharacters in a term are no way across either.
    view->query()->setQuery(QStringLiteral("note") + QChar(0xFFFF) + QStringLiteral("editor"));
    EXPECT_TRUE(listed().isEmpty());
    // Asks about a single entry, "alpha note", without the listing, so both ways of matching must
    // refuse the term. The next check shows that the application is searched, so the refusal comes
    // from the join.
    EXPECT_FALSE(FilterPipeline::entryMatches(store->at(1), QStringLiteral("note") + QChar(0xFFFF)));
    EXPECT_TRUE(FilterPipeline::entryMatches(store->at(1), QStringLiteral("EDITOR")));
}

TEST_F(FilterPipelineTest, RelatedRowsFollowTheExactOnesWithinTheBase)
{
    FilterPipeline pipeline(*store);
    FilterPipeline::Inputs inputs;
    inputs.now = clock.now();
    inputs.query = QStringLiteral("alpha");
    const auto idOf = [this](const QString& text) {
        for (const ClipItem& item : store->items())
            if (item.text == text)
                return item.id;
        // A text that is not found gives a null id, which matches no entry, so a misspelt text
        // would show up as a missing row.
        return QUuid();
    };
    inputs.relatedOrder = {idOf(QStringLiteral("x@y.io")), QUuid::createUuid(), // deleted meanwhile
                           idOf(QStringLiteral("alpha note")),                  // already an exact match
                           idOf(QStringLiteral("pinned beta")), idOf(QStringLiteral("x@y.io"))};
    auto texts = [&](const FilterPipeline::Result& r) {
        QStringList out;
        for (qsizetype row : r.rows)
            out << store->at(row).text;
        return out;
    };
    const auto& result = pipeline.evaluate(inputs);
    EXPECT_EQ(texts(result), (QStringList{"alpha note", "x@y.io", "pinned beta"}));
    EXPECT_EQ(result.exactCount, 1);

    // The collection chip narrows the related rows too.
    inputs.collectionFilter = QStringLiteral("Work");
    // "alpha note" is not in the collection either, so the related row stands without an exact
    // match before it.
    EXPECT_EQ(texts(pipeline.evaluate(inputs)), QStringList{"pinned beta"});

    // Without a term there are no related rows.
    inputs.collectionFilter.reset();
    inputs.query.clear();
    // relatedOrder is still set here; ten rows means that it neither adds to nor reorders into
    // duplicates the full listing.
    EXPECT_EQ(pipeline.evaluate(inputs).rows.size(), store->count());
}

TEST_F(FilterPipelineTest, TheSimilarListingIgnoresFiltersAndQuery)
{
    const ClipItem anchor = store->at(0);
    // The chip is set first because changing it later would leave the similar listing. Neither row
    // expected below is in "Work", which shows that the filter is ignored.
    view->query()->setCollectionFilter(QStringLiteral("Work"));
    view->query()->setSimilarTo(anchor);
    view->query()->setSimilarOrder({store->at(4).id, QUuid::createUuid(), store->at(1).id});
    EXPECT_EQ(shown(), (QStringList{"https://example.com", "alpha note"}));
    EXPECT_FALSE(view->list()->showsHeadings());
    EXPECT_EQ(view->list()->emptyTitle(), QStringLiteral("Nothing similar"));

    // Typing leaves the listing.
    view->query()->setQuery(QStringLiteral("gamma"));
    EXPECT_FALSE(view->query()->similarTo());
    EXPECT_TRUE(view->query()->similarOrder().isEmpty());
}

TEST_F(FilterPipelineTest, SourceAppsKeepNamesThatDifferOnlyInCase)
{
    add(QStringLiteral("one"), 10, [](ClipItem& i) { i.setSourceApp(QStringLiteral("browser")); });
    const QStringList apps = view->query()->sourceApps();
    EXPECT_EQ(apps.size(), 4);
    EXPECT_TRUE(apps.contains(QStringLiteral("Browser")) && apps.contains(QStringLiteral("browser")));
    // Both spellings of the browser sort before "Editor", so the order ignores case; by character
    // code "browser" would come last. The order of the two between themselves is left open, hence
    // the comparison from the third name on.
    EXPECT_EQ(apps.mid(2), (QStringList{"Editor", "Vault"}));
}

TEST_F(FilterPipelineTest, PictureHintsSayWhichPartMatched)
{
    const auto pictureEntry = [this](const std::optional<QString>& text, const std::optional<QStringList>& labels) {
        // The entry is never added to the store, as the hint is worked out from the item passed in
        // and the current query. Empty braces for the labels mean no value, not an empty list.
        ClipItem item = textEntry(QString(), clock.now());
        item.setImageHash(QStringLiteral("cd34"));
        item.setImageText(text);
        item.setImageLabels(labels);
        return item;
    };
    struct Case {
        const char* name;
        QString query;
        ClipItem item;
        WindowQuery::PictureHint hint;
    };
    // Picture text gives one trimmed line and labels are joined with a comma: "cat" is also found
    // inside "wildcat", but not in "dog". A query that matches nothing still gets a hint, while an
    // empty query gets none.
    const QList<Case> cases{
        {"no query, no hint", QString(), pictureEntry(QStringLiteral("Total 42"), {}), {}},
        {"a line of picture text",
         QStringLiteral("total"),
         pictureEntry(QStringLiteral("Header\nTotal 42"), {}),
         {QStringLiteral("Total 42"), std::nullopt}},
        {"matching labels",
         QStringLiteral("cat"),
         pictureEntry(std::nullopt,
                      QStringList{QStringLiteral("cat"), QStringLiteral("wildcat"), QStringLiteral("dog")}),
         {std::nullopt, QStringLiteral("cat, wildcat")}},
        {"otherwise the first line",
         QStringLiteral("zzz"),
         pictureEntry(QStringLiteral("  First\nSecond"), {}),
         {QStringLiteral("First"), std::nullopt}},
        {"otherwise the last label",
         QStringLiteral("zzz"),
         pictureEntry(std::nullopt, QStringList{QStringLiteral("a"), QStringLiteral("b")}),
         {std::nullopt, QStringLiteral("b")}},
        {"not a picture", QStringLiteral("x"), textEntry(QStringLiteral("x"), clock.now()), {}},
    };
    for (const Case& c : cases) {
        view->query()->setQuery(c.query);
        const WindowQuery::PictureHint hint = view->query()->pictureHint(c.item);
        EXPECT_EQ(hint.text, c.hint.text) << c.name;
        EXPECT_EQ(hint.labels, c.hint.labels) << c.name;
    }
}

// Related rows come from the window's own debounced runner; a delivery that removes the selected
// row moves the selection to the first row.
TEST_F(FilterPipelineTest, RelatedDeliveryRepairsTheSelection)
{
    settings.setSmartSearch(true);
    view.reset();
    WindowServices services(*store, settings, pasteStack, lock, host, host);
    // The debounce runs on the test's clock, so no related rows can arrive before the test
    // advances it.
    services.clock = &clock;
    services.rowClock = &rowClock;
    services.retriever = std::make_shared<Retriever>();
    view = std::make_unique<ContentView>(services);
    view->windowShown();
    const QUuid mail = store->at(5).id;
    // A fixed answer replaces the real ranking, so the result does not depend on any model of
    // meaning. The id is captured by value because the ranker runs later, after the debounce.
    view->query()->searcher().setRanker(
        [mail](const QString&, const QList<ClipItem>&, qsizetype, const std::optional<MeaningSnapshot>&) {
            return SearchCoordinator::Ranked{{}, {mail}};
        });
    QSignalSpy delivered(view->query(), &WindowQuery::relatedOrderChanged);
    view->query()->setQuery(QStringLiteral("gamma"));
    EXPECT_TRUE(view->query()->relatedOrder().isEmpty());
    // The exact match is listed at once, without waiting for the related rows.
    EXPECT_EQ(listed(), QStringList{"ancient gamma"});
    clock.advance(Clock::Duration(SearchCoordinator::defaultDebounce));
    // Advancing the clock only makes the search due; the event loop has to run for the delivery to
    // arrive, for at most five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->query()->relatedOrder().isEmpty(); }, 5000));
    EXPECT_EQ(listed(), (QStringList{"ancient gamma", "x@y.io"}));
    EXPECT_EQ(view->list()->exactCount(), 1);

    // The selection stays when its row is still listed.
    view->list()->moveSelection(1);
    // One step down from the first row reaches the related row, so it can be selected just like an
    // exact match.
    EXPECT_EQ(view->list()->selectedItem()->text, QStringLiteral("x@y.io"));
}

} // namespace
} // namespace larkspan::test
