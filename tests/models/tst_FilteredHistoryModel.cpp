#include "ModelLog.h"
#include "models/FilteredHistoryModel.h"
#include "models/HistoryModel.h"
#include "store/HistoryGroup.h"
#include "store/StoreFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// A history of ten texts "t0" (newest) to "t9", a filtered list over it under the model tester in
// fatal mode, and the list's change signals written down.
class FilteredHistoryModelTest : public StoreTest {
protected:
    FilteredHistoryModelTest()
    {
        makeStore();
        for (int i = 9; i >= 0; --i)
            insertText(QStringLiteral("t%1").arg(i), 100 * i + 100);
        history = std::make_unique<HistoryModel>(*store);
        list = std::make_unique<FilteredHistoryModel>();
        list->setHistory(history.get());
        tester = std::make_unique<QAbstractItemModelTester>(list.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        log = std::make_unique<ModelLog>(*list);
    }

    QStringList shown() const
    {
        QStringList out;
        for (int row = 0; row < list->rowCount(); ++row)
            out << list->index(row, 0).data(HistoryModel::TextRole).toString();
        return out;
    }
    // The history rows of the texts given.
    QList<qsizetype> rowsOf(const QStringList& texts) const
    {
        QList<qsizetype> rows;
        for (const QString& text : texts) {
            for (int row = 0; row < store->count(); ++row) {
                if (store->at(row).text.toString() == text)
                    rows << row;
            }
        }
        return rows;
    }
    void show(const QStringList& texts, qsizetype exact = -1)
    {
        list->setRows(rowsOf(texts), exact < 0 ? texts.size() : exact);
    }

    std::unique_ptr<HistoryModel> history;
    std::unique_ptr<FilteredHistoryModel> list;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<ModelLog> log;
};

} // namespace

// A new list of rows is reported as the rows that left and arrived, in runs, never as a reset.
TEST_F(FilteredHistoryModelTest, NewRowsArriveAndLeaveRowByRow)
{
    show({"t0", "t1", "t2", "t3", "t4", "t5"});
    log->take();
    struct Case {
        const char* name;
        QStringList rows;
        qsizetype exact;
        QStringList events;
    };
    const QList<Case> cases{
        {"the same rows", {"t0", "t1", "t2", "t3", "t4", "t5"}, 6, {}},
        {"one more in the middle", {"t0", "t1", "t2", "t3", "t4", "t5", "t6"}, 7, {"inserted 6 6"}},
        {"one gone", {"t0", "t1", "t3", "t4", "t5", "t6"}, 6, {"removed 2 2"}},
        {"narrowed in two runs", {"t0", "t4", "t5"}, 3, {"removed 5 5", "removed 1 2"}},
        {"widened in two runs", {"t0", "t1", "t4", "t5", "t7", "t8"}, 6, {"inserted 1 1", "inserted 4 5"}},
        {"related rows after the exact ones", {"t0", "t1", "t4", "t5", "t7", "t8", "t9", "t2"}, 6, {"inserted 6 7"}},
        {"everything gone", {}, 0, {"removed 0 7"}},
        {"everything back", {"t0", "t1", "t2"}, 3, {"inserted 0 2"}},
        {"more joining after them", {"t0", "t1", "t2", "t4", "t6"}, 5, {"inserted 3 4"}},
        {"only the first rows staying", {"t0", "t1"}, 2, {"removed 2 4"}},
    };
    for (const Case& c : cases) {
        show(c.rows, c.exact);
        EXPECT_EQ(shown(), c.rows) << c.name;
        EXPECT_EQ(list->exactCount(), c.exact) << c.name;
        EXPECT_EQ(log->take(), c.events) << c.name;
    }
}

// A change in far more runs than a view should be told one by one is the rows after those both
// lists begin with leaving and the new ones arriving: the first rows (those on screen, as a rule)
// keep their items.
TEST_F(FilteredHistoryModelTest, AChangeInManyRunsOrAnotherOrderIsTheRowsAfterTheFirstSharedOnesLeavingAndArriving)
{
    settings.setHistoryLimit(1000);
    for (int i = 0; i < 4 * FilteredHistoryModel::kMaxRuns; ++i)
        insertText(QStringLiteral("x%1").arg(i));
    // Every row, then the first five and every other row after them, and the other way.
    QList<qsizetype> all;
    QList<qsizetype> thinned;
    for (int row = 0; row < store->count(); ++row) {
        all << row;
        if (row < 5 || row % 2 == 0)
            thinned << row;
    }
    list->setRows(all, all.size());
    log->take();
    list->setRows(thinned, thinned.size());
    EXPECT_EQ(log->take(), (QStringList{QStringLiteral("removed 5 %1").arg(all.size() - 1),
                                        QStringLiteral("inserted 5 %1").arg(thinned.size() - 1)}));
    EXPECT_EQ(list->rows(), thinned);
    list->setRows(all, all.size());
    EXPECT_EQ(log->take(), (QStringList{QStringLiteral("removed 5 %1").arg(thinned.size() - 1),
                                        QStringLiteral("inserted 5 %1").arg(all.size() - 1)}));
    EXPECT_EQ(list->rows(), all);

    // The similar listing: the same rows in another order, none of them first in both.
    show({"t3", "t1", "t2"}, 3);
    log->take();
    show({"t2", "t3", "t1"}, 3);
    EXPECT_EQ(log->take(), (QStringList{"removed 0 2", "inserted 0 2"}));
    EXPECT_EQ(shown(), (QStringList{"t2", "t3", "t1"}));
}

// A search's matches replace the whole history and the whole history comes back: the first rows
// stay, rows join after them, and a change in many runs is the rows after the first shared ones
// leaving and arriving.
TEST_F(FilteredHistoryModelTest, FromTheWholeHistoryToASearchsRowsAndBack)
{
    list->setWholeHistory();
    log->take();
    show({"t0", "t2", "t3"});
    EXPECT_EQ(log->take(), (QStringList{"removed 4 9", "removed 1 1"}));
    list->setWholeHistory();
    EXPECT_EQ(log->take(), (QStringList{"inserted 1 1", "inserted 4 9"}));
    show({"t0", "t1", "t2"});
    EXPECT_EQ(log->take(), QStringList{"removed 3 9"});
    show({"t0", "t1", "t2", "t5", "t7"});
    EXPECT_EQ(log->take(), QStringList{"inserted 3 4"});
    list->setWholeHistory();
    EXPECT_EQ(log->take(), (QStringList{"inserted 3 4", "inserted 6 6", "inserted 8 9"}));
    EXPECT_EQ(shown().size(), 10);

    for (int i = 0; i < 2 * FilteredHistoryModel::kMaxRuns; ++i)
        insertText(QStringLiteral("x%1").arg(i));
    log->take();
    QList<qsizetype> everyOther;
    for (int row = 0; row < store->count(); row += 2)
        everyOther << row;
    list->setRows(everyOther, everyOther.size());
    // The history's first row is the search's first row: it stays.
    EXPECT_EQ(log->take(), (QStringList{QStringLiteral("removed 1 %1").arg(store->count() - 1),
                                        QStringLiteral("inserted 1 %1").arg(everyOther.size() - 1)}));
    EXPECT_EQ(list->rows(), everyOther);
    list->setWholeHistory();
    EXPECT_EQ(log->take(), (QStringList{QStringLiteral("removed 1 %1").arg(everyOther.size() - 1),
                                        QStringLiteral("inserted 1 %1").arg(store->count() - 1)}));
    EXPECT_EQ(list->rowCount(), store->count());
}

// Between a change of the history and the next list, the rows follow the history: they name the
// entries they named, and a listed entry that leaves the history leaves the list first.
TEST_F(FilteredHistoryModelTest, FollowsTheHistoryUntilTheNextList)
{
    show({"t1", "t3", "t5", "t9", "t0"}, 4);
    log->take();

    insertText(QStringLiteral("new"));
    EXPECT_EQ(shown(), (QStringList{"t1", "t3", "t5", "t9", "t0"}));
    EXPECT_TRUE(log->take().isEmpty());

    store->deleteItem(*store->item(store->at(int(rowsOf({"t3"}).first())).id));
    EXPECT_EQ(shown(), (QStringList{"t1", "t5", "t9", "t0"}));
    EXPECT_EQ(log->take(), QStringList{"removed 1 1"});
    EXPECT_EQ(list->exactCount(), 3);

    // A copy back moves "t9" to the top of the history: it moves to the top of the exact rows.
    store->copy(store->at(int(rowsOf({"t9"}).first())));
    EXPECT_EQ(shown(), (QStringList{"t9", "t1", "t5", "t0"}));
    EXPECT_EQ(log->take(), (QStringList{"moved 2 2 0", "changed 0 0"}));
    EXPECT_EQ(list->position(rowsOf({"t9"}).first()), 0);
    EXPECT_EQ(list->position(rowsOf({"t0"}).first()), 3);
    EXPECT_EQ(list->position(rowsOf({"t2"}).first()), -1);

    // A note on an unlisted entry says nothing; on a listed one, its row changed.
    store->setNote(store->at(int(rowsOf({"t2"}).first())), QStringLiteral("n"));
    EXPECT_TRUE(log->take().isEmpty());
    store->setNote(store->at(int(rowsOf({"t5"}).first())), QStringLiteral("n"));
    EXPECT_EQ(log->take(), QStringList{"changed 2 2"});
}

// With nothing filtered the list is the history itself: its row signals pass through as they come,
// and a list given later is reached row by row from it, and back.
TEST_F(FilteredHistoryModelTest, TheWholeHistoryPassesItsRowSignalsOn)
{
    show({"t1", "t3"});
    log->take();
    list->setWholeHistory();
    EXPECT_TRUE(list->listsWholeHistory());
    EXPECT_EQ(log->take(), (QStringList{"inserted 0 0", "inserted 2 2", "inserted 4 9"}));
    EXPECT_EQ(list->count(), 10);
    EXPECT_EQ(list->exactCount(), 10);

    insertText(QStringLiteral("new"));
    EXPECT_EQ(log->take(), QStringList{"inserted 0 0"});
    store->copy(store->at(5));
    EXPECT_EQ(log->take(), (QStringList{"moved 5 5 0", "changed 0 0"}));
    const int seven = int(rowsOf({"t7"}).first());
    store->deleteItem(store->at(seven));
    EXPECT_EQ(log->take(), QStringList{QStringLiteral("removed %1 %1").arg(seven)});
    EXPECT_EQ(shown().first(), store->at(0).text.toString());
    EXPECT_EQ(list->position(4), 4);
    EXPECT_EQ(list->rows().size(), store->count());

    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    show({"t1", "t3"});
    EXPECT_FALSE(list->listsWholeHistory());
    EXPECT_EQ(shown(), (QStringList{"t1", "t3"}));
    EXPECT_EQ(resets.count(), 0);
}

// From nothing listed (a new list, a search that found nothing) the whole history arrives in one
// range, and from then on passes its row signals on and goes back to a list row by row.
TEST_F(FilteredHistoryModelTest, TheWholeHistoryArrivesAtOnceWhereNothingWasListed)
{
    for (bool searched : {false, true}) {
        SCOPED_TRACE(searched);
        log.reset();
        tester.reset();
        list = std::make_unique<FilteredHistoryModel>();
        list->setHistory(history.get());
        tester = std::make_unique<QAbstractItemModelTester>(list.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        log = std::make_unique<ModelLog>(*list);
        if (searched) {
            show({"t2"});
            show({});
            log->take();
        }
        QSignalSpy counts(list.get(), &FilteredHistoryModel::countChanged);
        list->setWholeHistory();
        EXPECT_TRUE(list->listsWholeHistory());
        EXPECT_EQ(log->take(), QStringList{QStringLiteral("inserted 0 %1").arg(store->count() - 1)});
        EXPECT_EQ(counts.count(), 1);
        EXPECT_EQ(list->count(), store->count());
        EXPECT_EQ(list->exactCount(), store->count());
        EXPECT_EQ(shown().first(), store->at(0).text.toString());

        insertText(QStringLiteral("new %1").arg(searched));
        EXPECT_EQ(log->take(), QStringList{"inserted 0 0"});
        EXPECT_EQ(list->count(), store->count());
        show({"t1", "t3"});
        EXPECT_FALSE(list->listsWholeHistory());
        EXPECT_EQ(shown(), (QStringList{"t1", "t3"}));
    }
}

TEST_F(FilteredHistoryModelTest, SectionsAreDayHeadingsThatChangeWithTheDay)
{
    store->togglePin(store->at(int(rowsOf({"t9"}).first())));
    show({"t9", "t0", "t1"});
    list->setNow(clock.now());
    log->take();
    const auto section = [&](int row) {
        return list->index(row, 0).data(FilteredHistoryModel::SectionRole).toString();
    };
    EXPECT_EQ(section(0), HistoryGroup(HistoryGroup::pinned).title());
    EXPECT_EQ(section(1), HistoryGroup(HistoryGroup::today).title());

    // A tick within the day changes no heading; the next day does.
    list->setNow(clock.now().addSecs(5));
    EXPECT_TRUE(log->take().isEmpty());
    list->setNow(clock.now().addDays(1));
    EXPECT_EQ(log->take(), QStringList{"changed 0 2"});
    EXPECT_EQ(section(1), HistoryGroup(HistoryGroup::yesterday).title());

    list->setSections(false);
    EXPECT_EQ(log->take(), QStringList{"changed 0 2"});
    EXPECT_TRUE(section(0).isEmpty());
    EXPECT_EQ(list->index(1, 0).data(FilteredHistoryModel::EntryIdRole).toString(),
              store->at(int(rowsOf({"t0"}).first())).id.toString(QUuid::WithoutBraces));
}

TEST_F(FilteredHistoryModelTest, RowsOutsideTheHistoryAreLeftOutAndAResetIsFollowed)
{
    list->setRows({0, 1, 99, -1}, 4);
    EXPECT_EQ(shown(), (QStringList{"t0", "t1"}));
    EXPECT_EQ(list->exactCount(), 2);
    // An exact part out of the history's order cannot be searched by halves: it counts as related.
    list->setRows({2, 1}, 2);
    EXPECT_EQ(list->exactCount(), 0);
    EXPECT_EQ(list->position(1), 1);
    log->take();

    // An import puts the history in order anew: the list is reset with it, and holds nothing until
    // it is given rows again.
    store->addImported({textEntry(QStringLiteral("imported"), clock.now().addDays(-3))},
                       ClipboardStore::ImportOrder::byDate);
    EXPECT_EQ(log->take(), QStringList{"reset"});
    EXPECT_EQ(list->rowCount(), 0);
}
