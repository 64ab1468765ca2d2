#include "search/FilterPipeline.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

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

} // namespace
} // namespace larkspan::test
