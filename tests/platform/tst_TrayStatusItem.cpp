#include "platform/linux/TrayStatusItem.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QStandardPaths>
#include <QUuid>

#include <optional>

using namespace larkspan;

namespace {

bool haveDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

} // namespace

// The tray menu is built from the rows as they are: texts with "&", check marks, disabled rows,
// submenus and key hints; choosing an action hands its row back.
TEST(TrayStatusItemTest, MenuFollowsTheRows)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    TrayStatusItem tray;
    StatusItem::Row tips;
    tips.id = QStringLiteral("help");
    tips.title = QStringLiteral("Shortcuts & Tips…");
    tips.keyHint = QStringLiteral("Ctrl+Alt+T");
    StatusItem::Row updates;
    updates.id = QStringLiteral("checkUpdates");
    updates.title = QStringLiteral("Check for Updates…");
    updates.enabled = false;
    StatusItem::Row login;
    login.id = QStringLiteral("toggleLogin");
    login.title = QStringLiteral("Launch at Login");
    login.checkable = true;
    login.checked = true;
    StatusItem::Row entry;
    entry.id = QStringLiteral("copyRecent");
    entry.title = QStringLiteral("R&D notes");
    entry.value = QUuid::createUuid();
    StatusItem::Row recent;
    recent.kind = StatusItem::Row::Kind::submenu;
    recent.id = QStringLiteral("recent");
    recent.title = QStringLiteral("Recent");
    recent.children = {entry};
    StatusItem::Row separator;
    separator.kind = StatusItem::Row::Kind::separator;
    tray.setMenu({tips, separator, updates, login, recent});

    const QList<QAction*> actions = tray.menu().actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Shortcuts && Tips…"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+T")));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[3]->isChecked());
    ASSERT_NE(actions[4]->menu(), nullptr);
    QAction* chosenAction = actions[4]->menu()->actions().value(0);
    ASSERT_NE(chosenAction, nullptr);

    std::optional<StatusItem::Row> chosen;
    QObject::connect(&tray, &StatusItem::rowChosen, [&chosen](const StatusItem::Row& row) { chosen = row; });
    chosenAction->trigger();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->value.toUuid(), entry.value.toUuid());

    // The count goes into the tooltip (trays have no title text).
    tray.setTitle(QStringLiteral(" 12"));
    EXPECT_EQ(tray.tray().toolTip(), QStringLiteral("Larkspan — 12"));
}

// Clicking a check-mark item does not change its mark by itself: the mark follows the rows. When
// the change fails (launching at login cannot be turned on) and the rows stay as they were, the
// item still shows the real state.
TEST(TrayStatusItemTest, CheckMarkFollowsTheRowsNotTheClick)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    TrayStatusItem tray;
    StatusItem::Row login;
    login.id = QStringLiteral("toggleLogin");
    login.title = QStringLiteral("Launch at Login");
    login.checkable = true;
    login.checked = false;
    tray.setMenu({login});
    QAction* action = tray.menu().actions().value(0);
    ASSERT_NE(action, nullptr);

    int chosen = 0;
    QObject::connect(&tray, &StatusItem::rowChosen, [&](const StatusItem::Row& row) {
        ++chosen;
        EXPECT_FALSE(row.checked);
        tray.setMenu({login}); // the change failed: the rows are unchanged
    });
    action->trigger();
    EXPECT_EQ(chosen, 1);
    ASSERT_EQ(tray.menu().actions().size(), 1);
    EXPECT_FALSE(tray.menu().actions().value(0)->isChecked());

    // When it succeeds the new rows show the mark.
    login.checked = true;
    tray.setMenu({login});
    EXPECT_TRUE(tray.menu().actions().value(0)->isChecked());
}
