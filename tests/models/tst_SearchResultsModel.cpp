/*
 * Checks a result list that keeps its own order of ids while its entries live in the store.
 * SetUp() fills the store before the model, tester and log are built, so the log begins empty. The
 * tests hand an order to setOrder(), change the store and compare the rows and events; log->take()
 * also empties the log, which separates one step's events from the next.
 */
#include "ModelLog.h"
#include "models/HistoryModel.h"
#include "models/SearchResultsModel.h"
#include "store/StoreFixture.h"

#include <QAbstractItemModelTester>

using namespace larkspan;
using namespace larkspan::test;

namespace {

class SearchResultsModelTest : public StoreTest {
protected:
    void SetUp() override
    {
        makeStore();
        // The ages run from 100 for "e" down to 96 for "a", so the history reads a, b, c, d, e.
        for (const char* text : {"e", "d", "c", "b", "a"})
            insertText(QString::fromLatin1(text), 100 - int(store->count()));
        results = std::make_unique<SearchResultsModel>(*store);
        tester = std::make_unique<QAbstractItemModelTester>(results.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        log = std::make_unique<ModelLog>(*results);
    }
    // Gives a null id when no entry has the text.
    QUuid id(const char* text) const
    {
        for (const ClipItem& item : store->items())
            if (item.text == QLatin1String(text))
                return item.id;
        return QUuid();
    }
    QStringList rows() const
    {
        QStringList out;
        for (int row = 0; row < results->rowCount(); ++row)
            out << results->index(row).data(HistoryModel::TextRole).toString();
        return out;
    }

    std::unique_ptr<SearchResultsModel> results;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<ModelLog> log;
};

} // namespace

TEST_F(SearchResultsModelTest, RowsFollowTheGivenOrderWithoutStrangersOrRepeats)
{
    // The unknown id is dropped and the second "c" ignored, so five ids give three rows.
    results->setOrder({id("c"), QUuid::createUuid(), id("a"), id("c"), id("e")});
    EXPECT_EQ(rows(), (QStringList{"c", "a", "e"}));
    EXPECT_EQ(results->count(), 3);
    EXPECT_EQ(results->order(), (QList<QUuid>{id("c"), id("a"), id("e")}));
    EXPECT_EQ(log->take(), QStringList{"reset"});
    results->setOrder({id("c"), id("a"), id("e")});
    EXPECT_TRUE(log->take().isEmpty()); // the same order: nothing to tell
    EXPECT_EQ(results->roleNames(), HistoryModel::entryRoleNames());
}

TEST_F(SearchResultsModelTest, FollowsTheStore)
{
    results->setOrder({id("d"), id("b"), id("a"), id("e")});
    log->take();

    // Entries that leave the history leave the results; others do not show up.
    store->deleteItem(*store->item(id("b")));
    EXPECT_EQ(rows(), (QStringList{"d", "a", "e"}));
    EXPECT_EQ(log->take(), QStringList{"removed 1 1"});
    insertText("new");
    store->deleteItem(*store->item(id("c")));
    EXPECT_EQ(rows(), (QStringList{"d", "a", "e"}));
    EXPECT_TRUE(log->take().isEmpty());

    // A change reaches its row, wherever the entry moved in the history.
    store->setNote(*store->item(id("e")), QStringLiteral("n"));
    EXPECT_EQ(log->take(), QStringList{"changed 2 2"});
    // Copying brings "e" to the top of the history, but its result row stays 2 and is only
    // reported as changed.
    store->copy(*store->item(id("e")));
    EXPECT_EQ(rows(), (QStringList{"d", "a", "e"}));
    EXPECT_EQ(log->take(), QStringList{"changed 2 2"});

    // Clearing keeps the pinned entries.
    store->togglePin(*store->item(id("a")));
    log->take();
    store->clear();
    EXPECT_EQ(rows(), QStringList{"a"});
    // From d, a, e the rows go bottom up: removing row 2 first leaves the number of row 0 valid.
    EXPECT_EQ(log->take(), (QStringList{"removed 2 2", "removed 0 0"}));
    EXPECT_EQ(results->count(), 1);
}
