#include "search/FilterPipeline.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <functional>

namespace larkspan::test {
namespace {

// A pipeline that follows a store, checked against one made afresh over the same history after
// every change: a result brought up to date in place must equal the one filtered from scratch.
class FilterPipelineFollowTest : public StoreTest {
protected:
    FilterPipelineFollowTest()
    {
        makeStore();
        insertText(QStringLiteral("banana split"), 500);
        insertText(QStringLiteral("apple pie"), 400);
        insertText(QStringLiteral("cherry tart"), 300);
        insertText(QStringLiteral("banana bread"), 200);
        insertText(QStringLiteral("plain water"), 100);
        store->assign(*itemWith(QStringLiteral("apple pie")), QStringLiteral("Work"));
    }

    std::optional<ClipItem> itemWith(const QString& text) const
    {
        for (const ClipItem& item : store->items()) {
            if (item.text.toString() == text)
                return item;
        }
        return std::nullopt;
    }

    static QStringList texts(const ClipboardStore& store, const FilterPipeline::Result& result)
    {
        QStringList out;
        for (const qsizetype row : result.rows)
            out << store.at(int(row)).text.toString();
        return out;
    }
};

TEST_F(FilterPipelineFollowTest, ACopyOrAnEditUpdatesTheResultAsFilteringAfreshWould)
{
    struct Scope {
        const char* name;
        std::function<void(FilterPipeline::Inputs&)> set;
        bool inPlace; // changes are applied to the kept result, not filtered again
    };
    const QList<Scope> scopes{
        {"everything", [](FilterPipeline::Inputs&) {}, true},
        {"a collection", [](FilterPipeline::Inputs& in) { in.collectionFilter = QStringLiteral("Work"); }, true},
        {"texts of today",
         [](FilterPipeline::Inputs& in) {
             in.itemFilter.kind = ItemFilter::Kind::text;
             in.itemFilter.age = ItemFilter::Age::today;
         },
         true},
        {"a literal term",
         [](FilterPipeline::Inputs& in) {
             in.query = QStringLiteral("an");
             in.literalSearch = true;
         },
         true},
        {"a query read for filters", [](FilterPipeline::Inputs& in) { in.query = QStringLiteral("banana"); }, false},
    };
    struct Change {
        const char* name;
        std::function<void()> run;
    };
    const QList<Change> changes{
        {"a new copy that matches", [&] { insertText(QStringLiteral("banana shake")); }},
        {"a new copy that does not", [&] { insertText(QStringLiteral("tea")); }},
        {"an older entry in the middle", [&] { insertText(QStringLiteral("old banana"), 250); }},
        {"a merge with an entry there", [&] { insertText(QStringLiteral("cherry tart")); }},
        {"a copy back", [&] { store->copy(*itemWith(QStringLiteral("banana split"))); }},
        {"a pin", [&] { store->togglePin(*itemWith(QStringLiteral("plain water"))); }},
        {"into a collection",
         [&] { store->assign(*itemWith(QStringLiteral("banana bread")), QStringLiteral("Work")); }},
        {"an edit that stops matching",
         [&] { store->updateText(*itemWith(QStringLiteral("banana bread")), QStringLiteral("rye bread")); }},
        {"a deletion", [&] { store->deleteItem(*itemWith(QStringLiteral("apple pie"))); }},
        {"its undo", [&] { store->undo(); }},
    };
    for (const Scope& scope : scopes) {
        SCOPED_TRACE(scope.name);
        FilterPipeline following(*store);
        FilterPipeline::Inputs inputs;
        inputs.now = clock.now();
        scope.set(inputs);
        following.evaluate(inputs);
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name);
            change.run();
            const FilterPipeline::Result kept = following.evaluate(inputs);
            EXPECT_EQ(following.lastWasIncremental(), scope.inPlace);
            FilterPipeline fresh(*store);
            const FilterPipeline::Result made = fresh.evaluate(inputs);
            EXPECT_EQ(texts(*store, kept), texts(*store, made));
            EXPECT_EQ(kept.exactCount, made.exactCount);
        }
    }
}

TEST_F(FilterPipelineFollowTest, SimilarAndRelatedRowsFollowTheirEntries)
{
    FilterPipeline following(*store);
    FilterPipeline::Inputs similar;
    similar.now = clock.now();
    similar.similarTo = itemWith(QStringLiteral("apple pie"))->id;
    similar.similarOrder = {itemWith(QStringLiteral("cherry tart"))->id, itemWith(QStringLiteral("banana split"))->id};
    EXPECT_EQ(texts(*store, following.evaluate(similar)), (QStringList{"cherry tart", "banana split"}));
    insertText(QStringLiteral("something new"));
    store->deleteItem(*itemWith(QStringLiteral("cherry tart")));
    EXPECT_EQ(texts(*store, following.evaluate(similar)), QStringList{"banana split"});
    EXPECT_TRUE(following.lastWasIncremental());

    FilterPipeline::Inputs related;
    related.now = clock.now();
    related.query = QStringLiteral("pie");
    related.literalSearch = true;
    related.relatedOrder = {itemWith(QStringLiteral("banana split"))->id, itemWith(QStringLiteral("apple pie"))->id};
    EXPECT_EQ(texts(*store, following.evaluate(related)), (QStringList{"apple pie", "banana split"}));
    insertText(QStringLiteral("pie chart"));
    const FilterPipeline::Result kept = following.evaluate(related);
    EXPECT_TRUE(following.lastWasIncremental());
    // Entries in a collection stand with the pinned ones, first.
    EXPECT_EQ(texts(*store, kept), (QStringList{"apple pie", "pie chart", "banana split"}));
    EXPECT_EQ(kept.exactCount, 2);
    EXPECT_EQ(texts(*store, kept), texts(*store, FilterPipeline(*store).evaluate(related)));
}

TEST_F(FilterPipelineFollowTest, ManyChangesOrAResetAreFilteredAfresh)
{
    FilterPipeline following(*store);
    FilterPipeline::Inputs inputs;
    inputs.now = clock.now();
    following.evaluate(inputs);
    for (int i = 0; i < 100; ++i)
        insertText(QStringLiteral("copy %1").arg(i));
    EXPECT_EQ(following.evaluate(inputs).rows.size(), store->count());
    EXPECT_FALSE(following.lastWasIncremental());

    store->addImported({textEntry(QStringLiteral("imported"), clock.now().addDays(-2))},
                       ClipboardStore::ImportOrder::byDate);
    EXPECT_EQ(following.evaluate(inputs).rows.size(), store->count());
    EXPECT_FALSE(following.lastWasIncremental());
    insertText(QStringLiteral("after the import"));
    EXPECT_EQ(following.evaluate(inputs).rows.size(), store->count());
    EXPECT_TRUE(following.lastWasIncremental());
}

// The fields are folded off the main thread once the program is idle, after the pipeline is made
// and after every change; a term searched in fields folded that way finds what a pipeline that
// folds them when the term comes finds, whatever changed in between.
TEST_F(FilterPipelineFollowTest, FieldsFoldedAheadFindWhatFoldingAtTheTermFinds)
{
    const auto idle = [] {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    };
    FilterPipeline ahead(*store);
    EXPECT_FALSE(ahead.isPrepared());
    idle();
    EXPECT_TRUE(ahead.isPrepared());

    FilterPipeline::Inputs inputs;
    inputs.now = clock.now();
    inputs.literalSearch = true;
    const QStringList terms{"an", "BANANA", "work", "tart", "ea", "zzz"};
    const QList<std::pair<const char*, std::function<void()>>> changes{
        {"nothing", [] {}},
        {"a new copy", [&] { insertText(QStringLiteral("Banana shake")); }},
        {"an edit", [&] { store->updateText(*itemWith(QStringLiteral("cherry tart")), QStringLiteral("cherry pie")); }},
        {"a note", [&] { store->setNote(*itemWith(QStringLiteral("plain water")), QStringLiteral("TEA time")); }},
        {"a deletion", [&] { store->deleteItem(*itemWith(QStringLiteral("apple pie"))); }},
        {"a copy back", [&] { store->copy(*itemWith(QStringLiteral("banana split"))); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        EXPECT_FALSE(ahead.isPrepared() && std::string(name) != "nothing");
        idle();
        EXPECT_TRUE(ahead.isPrepared());
        for (const QString& term : terms) {
            SCOPED_TRACE(term.toStdString());
            inputs.query = term;
            ahead.forgetSearches();
            FilterPipeline atTheTerm(*store);
            EXPECT_EQ(texts(*store, ahead.evaluate(inputs)), texts(*store, atTheTerm.evaluate(inputs)));
        }
    }
    // A term that comes before the fold is done is searched in fields folded for it there and then.
    insertText(QStringLiteral("banana cake"));
    inputs.query = QStringLiteral("cake");
    EXPECT_EQ(texts(*store, ahead.evaluate(inputs)), QStringList{"banana cake"});
    EXPECT_TRUE(ahead.isPrepared());
}

// The names of applications and collections are counted as the history changes.
TEST_F(FilterPipelineFollowTest, NamesAreKeptCounted)
{
    FilterPipeline pipeline(*store);
    EXPECT_EQ(pipeline.collections(), QStringList{"Work"});
    ClipItem fromEditor = textEntry(QStringLiteral("from the editor"), clock.now());
    fromEditor.setSourceApp(QStringLiteral("editor"));
    store->insert(fromEditor);
    ClipItem fromBrowser = textEntry(QStringLiteral("from the browser"), clock.now());
    fromBrowser.setSourceApp(QStringLiteral("Browser"));
    store->insert(fromBrowser);
    store->assign(*itemWith(QStringLiteral("plain water")), QStringLiteral("home"));
    EXPECT_EQ(pipeline.sourceApps(), (QStringList{"Browser", "editor"}));
    EXPECT_EQ(pipeline.collections(), (QStringList{"home", "Work"}));
    store->deleteItem(*itemWith(QStringLiteral("apple pie")));
    store->deleteItem(*itemWith(QStringLiteral("from the browser")));
    EXPECT_EQ(pipeline.sourceApps(), QStringList{"editor"});
    EXPECT_EQ(pipeline.collections(), QStringList{"home"});
}

// A progressive search (the window's) shows a term's first matches and searches on in slices:
// whatever was typed, however far each search got, and whatever the history did meanwhile, the
// rows shown are always the first rows of what a search in one go finds, and the same rows once
// the search is through.
class ProgressiveSearchTest : public StoreTest {
protected:
    ProgressiveSearchTest()
    {
        settings.setHistoryLimit(5000);
        makeStore();
        const QStringList words{"apple pie",    "banana split", "cherry tart", "Zürich Straße",
                                "banana bread", "plain water",  "TARTINE",     "Ünïcode"};
        QList<ClipItem> items;
        for (int i = 0; i < 1500; ++i) {
            ClipItem item = textEntry(words.at(i % words.size()) + QLatin1Char(' ') + words.at((i * 3) % 5)
                                          + QLatin1Char(' ') + QString::number(i),
                                      clock.now().addSecs(-60 * i));
            if (i % 7 == 0)
                item.setSourceApp(QStringLiteral("Banjo"));
            if (i % 13 == 0)
                item.setNote(QStringLiteral("tea %1").arg(i));
            items.append(item);
        }
        store->addImported(items, ClipboardStore::ImportOrder::arranged);
        idle();
    }

    static void idle()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }

    // Lets the program be idle until the pipeline's search is through (a slice at a time).
    // The search goes on a moment after a new term's first matches: each round waits a millisecond.
    static void idleUntilThrough(FilterPipeline& pipeline, const FilterPipeline::Inputs& inputs)
    {
        for (int round = 0; round < 10000 && !pipeline.evaluate(inputs).complete; ++round) {
            idle();
            QEventLoop wait;
            QTimer::singleShot(1, &wait, &QEventLoop::quit);
            wait.exec();
        }
    }

    // How far a search goes before the next step: this many slices, or through at once (finish),
    // or while the program is idle.
    static constexpr int finish = -1;
    static constexpr int whileIdle = -2;

    struct Step {
        QString query;
        int slices = 0;
        std::function<void()> change = {}; // done after the slices
    };

    // The result as a search in one go finds it.
    FilterPipeline::Result inOneGo(const FilterPipeline::Inputs& inputs) const
    {
        FilterPipeline fresh(*store);
        return fresh.evaluate(inputs);
    }

    // The rows shown are the first rows of those found in one go, all of them once through.
    void expectPartOfOneGo(const FilterPipeline::Result& shown, const FilterPipeline::Inputs& inputs) const
    {
        const FilterPipeline::Result whole = inOneGo(inputs);
        if (shown.complete) {
            EXPECT_EQ(shown.rows, whole.rows);
            EXPECT_EQ(shown.exactCount, whole.exactCount);
        } else {
            EXPECT_EQ(shown.exactCount, shown.rows.size());
            EXPECT_LE(shown.rows.size(), whole.exactCount);
            EXPECT_EQ(shown.rows, whole.rows.first(std::min(shown.rows.size(), whole.rows.size())));
        }
    }
};

TEST_F(ProgressiveSearchTest, FirstMatchesAtOnceThenTheSameRowsAsOneSearch)
{
    const auto deleteRow = [this](int row) { store->deleteItem(store->at(row)); };
    const QList<std::pair<const char*, QList<Step>>> sequences{
        {"typing on", {{"b"}, {"ba"}, {"ban", 1}, {"bana"}, {"banan", finish}, {"banana"}}},
        {"backspace", {{"banana s", 1}, {"banana "}, {"banana", 2}, {"banan"}, {"ba", finish}, {"b"}}},
        {"nothing found, then found again",
         {{"tar"}, {"tart", 1}, {"tartx"}, {"tartxy", finish}, {"tart"}, {"ta", 1}, {"t", whileIdle}}},
        {"a long query pasted", {{"p", 1}, {"zürich strasse 1234"}, {"z"}, {"", 1}, {"plain water banana split 77"}}},
        {"case and folding", {{"STR"}, {"straSS", 1}, {"Straße"}, {"ünï", 2}, {"ÜNÏCODE"}}},
        {"digits", {{"1"}, {"12", 1}, {"123"}, {"1234"}, {"12", 2}, {"1", whileIdle}}},
        {"an application and a note", {{"banj"}, {"tea 1", 1}, {"tea 13"}}},
        {"copies and deletions while a search goes on",
         {{"an", 1, [&] { insertText(QStringLiteral("a new banana")); }},
          {"an", 1, [&] { deleteRow(2); }},
          {"ana", 0, [&] { store->copy(store->at(1200)); }},
          {"ana", 1, [&] { store->updateText(store->at(40), QStringLiteral("no longer")); }},
          {"b", 0, [&] { store->togglePin(store->at(1300)); }},
          {"ba", 0, [&] { store->deleteItem(store->at(0)); }},
          {"ban", whileIdle}}},
    };
    for (const bool literal : {false, true}) {
        for (const auto& [name, steps] : sequences) {
            SCOPED_TRACE(std::string(name) + (literal ? ", literal" : ""));
            FilterPipeline pipeline(*store);
            pipeline.setProgressive(true, {8, 64, 300});
            FilterPipeline::Inputs inputs;
            inputs.literalSearch = literal;
            inputs.now = clock.now();
            pipeline.evaluate(inputs);
            for (const Step& step : steps) {
                SCOPED_TRACE(step.query.toStdString());
                inputs.query = step.query;
                expectPartOfOneGo(pipeline.evaluate(inputs), inputs);
                if (step.slices == finish) {
                    pipeline.finishSearch();
                } else if (step.slices == whileIdle) {
                    idleUntilThrough(pipeline, inputs);
                    EXPECT_TRUE(pipeline.evaluate(inputs).complete);
                } else {
                    for (int slice = 0; slice < step.slices; ++slice)
                        pipeline.searchOn();
                }
                expectPartOfOneGo(pipeline.evaluate(inputs), inputs);
                if (step.change) {
                    step.change();
                    idle(); // the fields are folded again
                    // Brought up to date with the history, the result is whole (it never shrinks
                    // back to its first rows).
                    const FilterPipeline::Result& result = pipeline.evaluate(inputs);
                    EXPECT_TRUE(result.complete);
                    expectPartOfOneGo(result, inputs);
                }
            }
            while (pipeline.searchOn()) {
            }
            const FilterPipeline::Result& result = pipeline.evaluate(inputs);
            EXPECT_TRUE(result.complete);
            expectPartOfOneGo(result, inputs);
        }
    }
}

// A term that matches many entries is answered after testing a few of them, wherever the history
// is long; each slice after it adds rows after those shown and says so.
TEST_F(ProgressiveSearchTest, TheFirstAnswerTestsAFewEntriesAndSlicesAddRowsAfterThem)
{
    FilterPipeline pipeline(*store);
    pipeline.setProgressive(true, {8, 64, 300});
    QSignalSpy grown(&pipeline, &FilterPipeline::grown);
    FilterPipeline::Inputs inputs;
    inputs.literalSearch = true;
    inputs.now = clock.now();
    inputs.query = QStringLiteral("a");
    QList<qsizetype> shown = pipeline.evaluate(inputs).rows;
    EXPECT_FALSE(pipeline.evaluate(inputs).complete);
    EXPECT_GE(shown.size(), 8);
    EXPECT_LT(pipeline.lastSearched(), store->count() / 2);
    int slices = 0;
    while (pipeline.searchOn()) {
        ++slices;
        const QList<qsizetype>& rows = pipeline.evaluate(inputs).rows;
        EXPECT_EQ(rows.first(shown.size()), shown);
        shown = rows;
    }
    EXPECT_GE(slices, 3);
    EXPECT_EQ(grown.count(), slices);
    EXPECT_TRUE(pipeline.evaluate(inputs).complete);
    EXPECT_EQ(shown, inOneGo(inputs).rows);

    // Rows found by meaning follow once the search is through.
    inputs.query = QStringLiteral("tea");
    QList<QUuid> withoutNote;
    for (const ClipItem& item : store->items()) {
        if (!item.note())
            withoutNote.append(item.id);
    }
    inputs.relatedOrder = {withoutNote.last(), withoutNote.at(3)};
    EXPECT_FALSE(pipeline.evaluate(inputs).complete);
    pipeline.finishSearch();
    EXPECT_EQ(pipeline.evaluate(inputs).rows, inOneGo(inputs).rows);
    EXPECT_GT(pipeline.evaluate(inputs).rows.size(), pipeline.evaluate(inputs).exactCount);

    // Another listing while a search goes on ends it.
    inputs.query = QStringLiteral("p");
    inputs.relatedOrder.clear();
    EXPECT_FALSE(pipeline.evaluate(inputs).complete);
    FilterPipeline::Inputs similar;
    similar.now = clock.now();
    similar.similarTo = store->at(0).id;
    similar.similarOrder = {store->at(7).id, store->at(2).id};
    EXPECT_EQ(pipeline.evaluate(similar).rows, (QList<qsizetype>{7, 2}));
    EXPECT_FALSE(pipeline.searchOn());
    idle();
    EXPECT_EQ(pipeline.evaluate(similar).rows, (QList<qsizetype>{7, 2}));
}

// A new term's first matches are shown (a window draws them a few milliseconds after the change)
// before the search goes on: what is waiting to run when the term is answered runs before any
// slice, however long the history; the slices follow a moment later and go through. (The moment
// is long here, so that a loaded machine's pauses stay inside it.)
TEST_F(ProgressiveSearchTest, TheSearchGoesOnOnlyAfterTheFirstMatchesCouldBeDrawn)
{
    FilterPipeline pipeline(*store);
    FilterPipeline::Slices slices{8, 64, 300};
    slices.firstSliceDelayMs = 1500;
    pipeline.setProgressive(true, slices);
    QSignalSpy grown(&pipeline, &FilterPipeline::grown);
    FilterPipeline::Inputs inputs;
    inputs.now = clock.now();
    for (const QString& term : {QStringLiteral("a"), QStringLiteral("an")}) {
        SCOPED_TRACE(term.toStdString());
        inputs.query = term;
        const QList<qsizetype> first = pipeline.evaluate(inputs).rows;
        ASSERT_FALSE(pipeline.evaluate(inputs).complete);
        grown.clear();
        idle();
        EXPECT_EQ(grown.count(), 0);
        EXPECT_EQ(pipeline.evaluate(inputs).rows, first);
        idleUntilThrough(pipeline, inputs);
        EXPECT_TRUE(pipeline.evaluate(inputs).complete);
        EXPECT_GT(grown.count(), 0);
        expectPartOfOneGo(pipeline.evaluate(inputs), inputs);
    }
}

// While the history's fields are being folded (just after start, or right after a copy), a term
// is answered from the history itself without waiting for them; the search goes on once they are made.
TEST_F(ProgressiveSearchTest, ATermWhileTheFieldsAreFoldedIsAnsweredWithoutWaitingForThem)
{
    FilterPipeline pipeline(*store);
    pipeline.setProgressive(true, {8, 64, 300});
    FilterPipeline::Inputs inputs;
    inputs.literalSearch = true;
    inputs.now = clock.now();
    pipeline.evaluate(inputs);
    insertText(QStringLiteral("banana fresh"));
    ASSERT_FALSE(pipeline.isPrepared());
    inputs.query = QStringLiteral("fresh");
    const FilterPipeline::Result first = pipeline.evaluate(inputs);
    EXPECT_FALSE(first.complete);
    EXPECT_FALSE(first.rows.isEmpty());
    idleUntilThrough(pipeline, inputs);
    EXPECT_TRUE(pipeline.evaluate(inputs).complete);
    expectPartOfOneGo(pipeline.evaluate(inputs), inputs);
}

} // namespace
} // namespace larkspan::test
