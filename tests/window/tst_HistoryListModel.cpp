#include "WindowFixture.h"

#include "window/HistoryListModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace larkspan::test {
namespace {

using Role = HistoryListModel::Role;

class HistoryListModelTest : public WindowTest {
protected:
    QVariant at(int row, Role role) const { return view->historyModel()->index(row).data(role); }
    QStringList column(Role role) const
    {
        QStringList out;
        for (int row = 0; row < view->historyModel()->rowCount(); ++row)
            out << at(row, role).toString();
        return out;
    }
};

TEST_F(HistoryListModelTest, RowsCarryNumbersHeadingsAndMarks)
{
    add(QStringLiteral("older"), 2 * 86400);
    for (int i = 0; i < 10; ++i)
        add(QStringLiteral("t%1").arg(i), 100 - i);
    add(QStringLiteral("pinned today"), 5, [](ClipItem& i) { i.pinned = true; });
    makeView();
    QAbstractItemModelTester tester(view->historyModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    HistoryListModel& model = *view->historyModel();
    ASSERT_EQ(model.rowCount(), 12);

    // A pinned entry copied today is listed under "Pinned"; headings come where the group changes.
    EXPECT_EQ(at(0, Role::HeadingRole).toString(), QStringLiteral("Pinned"));
    EXPECT_EQ(at(1, Role::HeadingRole).toString(), QStringLiteral("Today"));
    EXPECT_EQ(at(2, Role::HeadingRole).toString(), QString());
    EXPECT_EQ(at(11, Role::HeadingRole).toString(), QStringLiteral("Previous 7 days"));
    // Badges 1 to 9, headings do not shift them.
    EXPECT_EQ(at(0, Role::NumberRole).toInt(), 1);
    EXPECT_EQ(at(8, Role::NumberRole).toInt(), 9);
    EXPECT_EQ(at(9, Role::NumberRole).toInt(), 0);
    EXPECT_TRUE(at(0, Role::SelectedRole).toBool());
    EXPECT_EQ(at(1, Role::SummaryRole).toString(), QStringLiteral("t9, 1 minute ago"));
    EXPECT_EQ(at(1, Role::DateTextRole).toString(), QStringLiteral("1 minute ago"));
    EXPECT_EQ(at(1, Role::KindRole).toString(), QStringLiteral("text"));

    // Any query turns the headings off; without exact matches nothing is marked related here.
    view->setQuery(QStringLiteral("t1"));
    EXPECT_EQ(column(Role::HeadingRole), QStringList{QString()});
    EXPECT_FALSE(at(0, Role::RelatedRole).toBool());
}

TEST_F(HistoryListModelTest, OneEntryHasOneHeading)
{
    add(QStringLiteral("only"));
    makeView();
    EXPECT_EQ(column(Role::HeadingRole), QStringList{QStringLiteral("Today")});
}

TEST_F(HistoryListModelTest, DayHeadingsFollowTheCalendarAcrossMidnightAndDaylightSaving)
{
    qputenv("TZ", "Europe/Berlin");
    const QTimeZone berlin("Europe/Berlin");
    // 00:30 on 2026-03-30, the day after the clocks went forward.
    clock.setNow(QDateTime(QDate(2026, 3, 30), QTime(0, 30), berlin));
    add(QStringLiteral("after midnight"), 20 * 60);  // 00:10 today
    add(QStringLiteral("before midnight"), 40 * 60); // 23:50 yesterday
    // 29 March had 23 hours: 21 h 40 min back is 01:50 that day, 23 h 40 min back the day before.
    add(QStringLiteral("early yesterday"), 21 * 3600 + 40 * 60);
    add(QStringLiteral("two days back"), 23 * 3600 + 40 * 60);
    add(QStringLiteral("eight days back"), 8 * 86400);
    makeView();
    EXPECT_EQ(column(Role::HeadingRole), (QStringList{"Today", "Yesterday", "", "Previous 7 days", "Earlier"}));

    // A day later every entry moved on.
    clock.setNow(clock.now().addSecs(86400));
    view->historyModel()->timeChanged();
    EXPECT_EQ(column(Role::HeadingRole), (QStringList{"Yesterday", "Previous 7 days", "", "", "Earlier"}));
    qputenv("TZ", "UTC");
}

TEST_F(HistoryListModelTest, RowTextIsBoundedAndOnOneLine)
{
    const QString huge = QStringLiteral("line one\nline two ") + QString(100'000, QLatin1Char('z'));
    const QString shown = HistoryListModel::rowText(huge);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("line one line two zzz")));
    EXPECT_EQ(shown.size(), HistoryListModel::textPrefix + 1);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
    EXPECT_EQ(HistoryListModel::rowText(QStringLiteral("short")), QStringLiteral("short"));
}

TEST_F(HistoryListModelTest, TheModelFollowsThePipelineAndTheStore)
{
    add(QStringLiteral("apple"), 10);
    add(QStringLiteral("banana"));
    makeView();
    QAbstractItemModelTester tester(view->historyModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    view->setQuery(QStringLiteral("app"));
    EXPECT_EQ(column(Role::TextRole), QStringList{"apple"});
    add(QStringLiteral("applet"));
    EXPECT_EQ(column(Role::TextRole), (QStringList{"applet", "apple"}));
    view->chooseRow(1);
    EXPECT_TRUE(at(1, Role::CopiedRole).toBool());
    EXPECT_EQ(at(1, Role::CopiedLabelRole).toString(), QStringLiteral("Copied"));
    view->toggleBasketRow(0);
    EXPECT_TRUE(at(0, Role::InBasketRole).toBool());
}

// The history is filtered for the rows when something first asks for them (the window opening), not
// when the window's state is made at start: changes before that signal nothing, and the rows then
// given are the current ones; from then on the model follows as above.
TEST_F(HistoryListModelTest, RowsAreTakenWhenFirstAskedFor)
{
    add(QStringLiteral("apple"), 10);
    add(QStringLiteral("banana"), 5);
    makeView();
    HistoryListModel* model = view->historyModel();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy counts(model, &HistoryListModel::countChanged);
    add(QStringLiteral("cherry"));
    view->setQuery(QStringLiteral("an"));
    EXPECT_EQ(resets.count() + inserts.count() + counts.count(), 0);

    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(column(Role::TextRole), QStringList{"banana"});
    view->setQuery(QString());
    EXPECT_EQ(column(Role::TextRole), (QStringList{"cherry", "banana", "apple"}));
    EXPECT_GE(resets.count() + inserts.count(), 1);
    EXPECT_GE(counts.count(), 1);
}

} // namespace
} // namespace larkspan::test
