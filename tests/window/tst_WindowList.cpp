#include "../models/ModelLog.h"
#include "WindowFixture.h"

#include "models/FilteredHistoryModel.h"
#include "search/ItemFilter.h"
#include "search/SearchCoordinator.h"
#include "store/HistoryGroup.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace larkspan::test {
namespace {

class WindowListTest : public WindowTest {
protected:
    FilteredHistoryModel& model() const { return *list().model(); }
    QStringList column(int role) const
    {
        QStringList out;
        for (int row = 0; row < model().rowCount(); ++row)
            out << model().index(row, 0).data(role).toString();
        return out;
    }
    QStringList texts() const { return column(HistoryModel::TextRole); }
    ClipRowData rowData(int position) const { return list().rowData(position).value<ClipRowData>(); }
};

TEST_F(WindowListTest, RowsCarryNumbersAndDayHeadings)
{
    add(QStringLiteral("older"), 2 * 86400);
    for (int i = 0; i < 10; ++i)
        add(QStringLiteral("t%1").arg(i), 100 - i);
    add(QStringLiteral("pinned today"), 5, [](ClipItem& i) { i.pinned = true; });
    makeView();
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model().rowCount(), 12);

    // A pinned entry copied today is listed under "Pinned"; the view puts a heading where the
    // group changes.
    const QStringList sections = column(FilteredHistoryModel::SectionRole);
    EXPECT_EQ(sections.first(), QStringLiteral("Pinned"));
    EXPECT_EQ(sections.mid(1, 10), QStringList(10, QStringLiteral("Today")));
    EXPECT_EQ(sections.last(), QStringLiteral("Previous 7 days"));
    // Badges 1 to 9, headings do not shift them.
    EXPECT_EQ(rowData(0).badge, QStringLiteral("Ctrl+1"));
    EXPECT_EQ(rowData(8).badge, QStringLiteral("Ctrl+9"));
    EXPECT_TRUE(rowData(9).badge.isEmpty());
    EXPECT_EQ(list().selectedRow(), 0);
    EXPECT_EQ(rowData(1).accessibleLabel, QStringLiteral("t9, 1 minute ago"));

    // Any query turns the headings off.
    query().setQuery(QStringLiteral("t1"));
    EXPECT_EQ(column(FilteredHistoryModel::SectionRole), QStringList{QString()});
}

TEST_F(WindowListTest, DayHeadingsFollowTheCalendarAcrossMidnightAndDaylightSaving)
{
    qputenv("TZ", "Europe/Berlin");
    const QTimeZone berlin("Europe/Berlin");
    // 00:30 on 2026-03-30, the day after the clocks went forward.
    clock.setNow(QDateTime(QDate(2026, 3, 30), QTime(0, 30), berlin));
    rowClock.refresh();
    add(QStringLiteral("after midnight"), 20 * 60);  // 00:10 today
    add(QStringLiteral("before midnight"), 40 * 60); // 23:50 yesterday
    // 29 March had 23 hours: 21 h 40 min back is 01:50 that day, 23 h 40 min back the day before.
    add(QStringLiteral("early yesterday"), 21 * 3600 + 40 * 60);
    add(QStringLiteral("two days back"), 23 * 3600 + 40 * 60);
    add(QStringLiteral("eight days back"), 8 * 86400);
    makeView();
    EXPECT_EQ(column(FilteredHistoryModel::SectionRole),
              (QStringList{"Today", "Yesterday", "Yesterday", "Previous 7 days", "Earlier"}));

    // A day later every entry moved on, at the rows' next tick.
    clock.setNow(clock.now().addSecs(86400));
    rowClock.refresh();
    EXPECT_EQ(column(FilteredHistoryModel::SectionRole),
              (QStringList{"Yesterday", "Previous 7 days", "Previous 7 days", "Previous 7 days", "Earlier"}));
    qputenv("TZ", "UTC");
}

// The list on screen is the history model through the pipeline's answer: a copy while the window
// shows is one inserted row, a keystroke removes and inserts rows, a selection move touches no
// row; the model is never reset for any of them.
TEST_F(WindowListTest, CopiesKeystrokesAndMovesChangeRowsNeverTheWholeModel)
{
    add(QStringLiteral("apple"), 30);
    add(QStringLiteral("banana"), 20);
    add(QStringLiteral("cherry"), 10);
    makeView();
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ModelLog log(model());
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);

    insertText(QStringLiteral("date"));
    EXPECT_EQ(texts(), (QStringList{"date", "cherry", "banana", "apple"}));
    EXPECT_EQ(log.take(), QStringList{"inserted 0 0"});

    // The selection stayed on its entry, now one row down.
    EXPECT_EQ(list().selectedRow(), 1);
    list().moveSelection(1);
    list().moveSelection(1);
    EXPECT_EQ(list().selectedItem()->text, QStringLiteral("apple"));
    EXPECT_TRUE(log.take().isEmpty()) << "a selection move rebuilds no row";

    query().setQuery(QStringLiteral("a"));
    query().setQuery(QStringLiteral("an"));
    EXPECT_EQ(texts(), QStringList{"banana"});
    query().setQuery(QString());
    EXPECT_EQ(texts(), (QStringList{"date", "cherry", "banana", "apple"}));
    EXPECT_EQ(resets.count(), 0);

    // With a query the new copy is tested alone: it joins only when it matches.
    query().setQuery(QStringLiteral("err"));
    log.take();
    insertText(QStringLiteral("berry"));
    EXPECT_EQ(texts(), (QStringList{"berry", "cherry"}));
    EXPECT_EQ(log.take(), QStringList{"inserted 0 0"});
    insertText(QStringLiteral("fig"));
    EXPECT_EQ(texts(), (QStringList{"berry", "cherry"}));
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(list().filtered().size(), 2);
}

// In a long history a keystroke lists the term's first matches at once and the search goes on
// while the program is idle: the rest join below them, never moving the rows shown or the
// selection, and the count told is the final one.
TEST_F(WindowListTest, AKeystrokeListsTheFirstMatchesAndTheRestJoinBelowThem)
{
    settings.setHistoryLimit(5000);
    QList<ClipItem> items;
    for (int i = 0; i < 1200; ++i)
        items.append(textEntry((i % 3 ? QStringLiteral("entry %1") : QStringLiteral("item %1")).arg(i),
                               clock.now().addSecs(-60 * i)));
    store->addImported(items, ClipboardStore::ImportOrder::arranged);
    makeView();
    view->announcer().setScreenReaderActive(true);
    QSignalSpy spoken(&view->announcer(), &Announcer::announced);
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ModelLog log(model());

    for (const QString& term : {QStringLiteral("e"), QStringLiteral("en"), QStringLiteral("ent")}) {
        SCOPED_TRACE(term.toStdString());
        query().setQuery(term);
        ASSERT_TRUE(query().searching());
        const int first = model().rowCount();
        EXPECT_GE(first, 256);
        EXPECT_EQ(list().selectedRow(), 0);
        const QUuid selected = *list().selection();
        const QStringList shown = texts();
        log.take();
        ASSERT_TRUE(waitUntil([&] { return !query().searching(); }));
        // Only insertions after the rows shown.
        int end = first;
        for (const QString& event : log.take()) {
            EXPECT_EQ(event, QStringLiteral("inserted %1 %2").arg(end).arg(event.section(QLatin1Char(' '), 2).toInt()));
            end = event.section(QLatin1Char(' '), 2).toInt() + 1;
        }
        EXPECT_EQ(texts().first(first), shown);
        EXPECT_EQ(list().selection(), selected);
        EXPECT_EQ(list().selectedRow(), 0);
        int matches = 0;
        for (const ClipItem& item : store->items())
            matches += item.text.toString().contains(term);
        EXPECT_EQ(model().rowCount(), matches);
        EXPECT_EQ(list().count(), matches);
    }

    // Asked for the count before the search is through, the window searches it through first.
    const qsizetype before = spoken.size();
    query().setQuery(QStringLiteral("item"));
    ASSERT_TRUE(query().searching());
    EXPECT_EQ(list().filtered().size(), 400);
    EXPECT_FALSE(query().searching());
    EXPECT_EQ(model().rowCount(), 400);
    clock.advance(Clock::Duration(SearchCoordinator::defaultDebounce));
    ASSERT_TRUE(waitUntil([&] { return spoken.size() > before; }));
    EXPECT_EQ(spoken.last().at(0).toString(), QStringLiteral("400 results."));
}

// A term whose first matches lie beyond the first slice of a long history lists nothing at once;
// its matches join as the search goes on, and the first of them is selected as it arrives (the list
// never shows rows with none selected). The same when the keystroke comes before the history's
// search fields are folded, and for a term that narrows such a list.
TEST_F(WindowListTest, MatchesJoiningAfterAnEmptyFirstSliceAreSelected)
{
    settings.setHistoryLimit(10000);
    QList<ClipItem> items;
    for (int i = 0; i < 6000; ++i)
        items.append(
            textEntry((i >= 5000 && i % 7 == 0 ? QStringLiteral("rare %1") : QStringLiteral("entry %1")).arg(i),
                      clock.now().addSecs(-60 * i)));
    store->addImported(items, ClipboardStore::ImportOrder::arranged);
    makeView();
    for (const bool folded : {true, false}) {
        SCOPED_TRACE(folded ? "folded" : "being folded");
        if (!folded)
            store->insert(textEntry(QStringLiteral("new copy"), clock.now())); // the fields are folded again
        else
            query().pipeline().prepare();
        query().pipeline().forgetSearches();
        for (const QString& term : {QStringLiteral("a"), QStringLiteral("ar")}) {
            SCOPED_TRACE(term.toStdString());
            query().setQuery(term);
            ASSERT_TRUE(waitUntil([&] { return !query().searching() && list().count() > 0; }));
            ASSERT_TRUE(list().selection().has_value());
            EXPECT_EQ(list().selectedRow(), 0);
            EXPECT_EQ(list().selection(), list().filteredAt(0)->id);
            EXPECT_TRUE(list().selectedItem()->text.toString().startsWith(QStringLiteral("rare")));
        }
        query().clearQuery();
    }
}

// The model takes a new list in one run of rows at a time, and a row is built again at each
// change of its position: what it is built from must be the model's entry at that position, not
// the entry the new list puts there (which has other content, and another height in the view).
TEST_F(WindowListTest, RowsAreBuiltFromTheModelsEntryWhileItTakesANewListIn)
{
    int age = 100;
    for (const char* text : {"alpha one", "beta two", "gamma three", "delta four", "beta five", "alpha six"})
        add(QString::fromLatin1(text), age -= 10);
    makeView();
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList wrong;
    const auto check = [&] {
        for (int position = 0; position < model().rowCount(); ++position) {
            const QString held = model().index(position, 0).data(HistoryModel::TextRole).toString();
            const QString built = rowData(position).title;
            if (built != held)
                wrong << QStringLiteral("\"%1\" built as \"%2\" at %3 (query \"%4\")")
                             .arg(held, built)
                             .arg(position)
                             .arg(query().query());
        }
    };
    QObject::connect(&model(), &QAbstractItemModel::rowsRemoved, &model(), check);
    QObject::connect(&model(), &QAbstractItemModel::rowsInserted, &model(), check);
    ModelLog log(model());
    query().setQuery(QStringLiteral("beta"));
    EXPECT_EQ(texts(), (QStringList{"beta five", "beta two"}));
    EXPECT_EQ(log.take().filter(QStringLiteral("removed")), (QStringList{"removed 5 5", "removed 2 3", "removed 0 0"}));
    for (const char* typed : {"", "a", "alpha", "e", "ta", "t", ""})
        query().setQuery(QString::fromLatin1(typed));
    check();
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// A position from the view is the model's: a row's click, menu, number key and drag act on the
// entry the row shows, also when the filters' answer has moved on before the model took it in
// (here an age filter's cutoff passing a pinned entry at the top as the clock moves).
TEST_F(WindowListTest, ARowsActionsTakeTheEntryTheRowShows)
{
    constexpr int week = 7 * 86400;
    add(QStringLiteral("pinned, a week old in a moment"), week - 20, [](ClipItem& i) { i.pinned = true; });
    add(QStringLiteral("recent"), 60);
    add(QStringLiteral("older"), 120);
    makeView();
    query().setFilterAge(int(ItemFilter::Age::week));
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList shown{"pinned, a week old in a moment", "recent", "older"};
    ASSERT_EQ(texts(), shown);
    clock.advance(std::chrono::seconds(30));
    rowClock.refresh();
    // The answer lost the pinned entry; the model has not taken that in yet.
    ASSERT_EQ(list().filteredAt(0)->text.toString(), QStringLiteral("recent"));
    ASSERT_EQ(texts(), shown);

    struct Action {
        const char* name;
        std::function<void(int position)> run;
        std::function<QString()> actedOn;
    };
    const Action actions[] = {
        {"a click", [&](int p) { list().chooseRow(p); },
         [&] { return chosen.isEmpty() ? QString() : chosen.last().text.toString(); }},
        {"the number key",
         [&](int p) {
             const int digit = Qt::Key_1 + p;
             view->handleKey(key(digit, Qt::ControlModifier, QString::number(p + 1), quint32(10 + p)));
         },
         [&] { return chosen.isEmpty() ? QString() : chosen.last().text.toString(); }},
        {"Type out", [&](int p) { list().typeOutRow(p); },
         [&] { return typedOut.isEmpty() ? QString() : typedOut.last().text.toString(); }},
        {"the row menu's preview", [&](int p) { list().previewRow(p); },
         [&] {
             const auto selected = list().selection() ? store->item(*list().selection()) : std::nullopt;
             return selected ? selected->text.toString() : QString();
         }},
    };
    for (int position = 0; position < int(shown.size()); ++position) {
        SCOPED_TRACE(position);
        EXPECT_EQ(rowData(position).title, shown.at(position));
        EXPECT_TRUE(list().buildContextMenu(position));
        for (const Action& action : actions) {
            SCOPED_TRACE(action.name);
            action.run(position);
            EXPECT_EQ(action.actedOn(), shown.at(position));
        }
    }
    // Past the model's rows nothing is acted on.
    EXPECT_FALSE(list().buildContextMenu(int(shown.size())));
    EXPECT_FALSE(list().rowData(int(shown.size())).isValid());
}

TEST_F(WindowListTest, TheCopiedMarkAndTheTicksAreTheWindowsOneValue)
{
    add(QStringLiteral("apple"), 10);
    add(QStringLiteral("applet"));
    makeView();
    list().chooseRow(1);
    EXPECT_EQ(list().copiedID(), store->at(1).id);
    EXPECT_EQ(list().copiedLabel(), QStringLiteral("Copied"));
    clock.advance(Clock::Duration(WindowList::copiedLabelMs));
    EXPECT_FALSE(list().copiedID());
    list().toggleBasketRow(0);
    EXPECT_TRUE(basket().contains(store->at(0).id));
}

// The history is filtered for the rows when the window first shows, not when the window's state
// is made at start: changes before that signal nothing on the model, and the rows then given are
// the current ones.
TEST_F(WindowListTest, RowsAreTakenWhenTheWindowFirstShows)
{
    add(QStringLiteral("apple"), 10);
    add(QStringLiteral("banana"), 5);
    makeView(false);
    FilteredHistoryModel* rows = list().model();
    ModelLog log(*rows);
    insertText(QStringLiteral("cherry"));
    query().setQuery(QStringLiteral("an"));
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_EQ(list().count(), 1); // the pipeline answers whenever asked

    view->windowShown();
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(texts(), QStringList{"banana"});
    query().setQuery(QString());
    EXPECT_EQ(texts(), (QStringList{"cherry", "banana", "apple"}));
}

} // namespace
} // namespace larkspan::test
