/*
 * Checks how the tray's menu and icon follow from plain state, without a tray or a running
 * application. A test fills a state, passes it to a StatusMenu function and compares the rows,
 * hint or icon that comes back. Within a test the same state is mostly changed step by step, so
 * later expectations also rest on fields set earlier. Rows are compared through two helpers, one
 * that reduces them to their ids and one that picks a row out by its id.
 */
#include "app/StatusMenu.h"

#include <gtest/gtest.h>

using namespace larkspan;
using Row = StatusItem::Row;

namespace {

// Separators become "-", so one comparison covers order and grouping. Children are not listed: a
// submenu shows only as its parent's id.
QStringList ids(const QList<Row>& rows)
{
    QStringList out;
    for (const Row& row : rows)
        out << (row.kind == Row::Kind::separator ? QStringLiteral("-") : row.id);
    return out;
}

// Looks at the top level only and gives null when no row has the id. The pointer leads into the
// list passed in, so keep that list in a variable for as long as the row is used.
const Row* find(const QList<Row>& rows, const QString& id)
{
    for (const Row& row : rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Holds one recent entry so that the Recent row appears. Its id is new on each call, so compare
// payloads with the state's own id.
StatusMenu::State baseState()
{
    StatusMenu::State state;
    state.screenTextShortcut = standardShortcut(ShortcutAction::screenshot);
    state.pasteStackShortcut = standardShortcut(ShortcutAction::pasteStack);
    state.recent = {{QUuid::createUuid(), QStringLiteral("hello")}};
    return state;
}

} // namespace

TEST(StatusMenuTest, RowsInOrderWithTheirConditions)
{
    StatusMenu::State state = baseState();
    EXPECT_EQ(ids(StatusMenu::rows(state)),
              QStringList({"open", "screenText", "toggleStack", "recent", "-", "pause", "clearClipboard",
                           "clearHistory", "-", "toggleLogin", "checkUpdates", "help", "settings", "-", "quit"}));

    // Locked history or nothing to list: no Recent row. Paused: Resume instead of the pause submenu.
    state.needsUnlock = true;
    // The recent entry is still there, so it is the lock alone that removes the Recent row here;
    // further down it is the empty list alone.
    state.paused = true;
    state.undoTitle = QStringLiteral("Deleted 2 entries");
    const auto rows = StatusMenu::rows(state);
    EXPECT_EQ(ids(rows),
              QStringList({"open", "screenText", "toggleStack", "-", "resume", "undo", "clearClipboard", "clearHistory",
                           "-", "toggleLogin", "checkUpdates", "help", "settings", "-", "quit"}));
    EXPECT_EQ(find(rows, "undo")->title, QStringLiteral("Undo: Deleted 2 entries"));
    EXPECT_EQ(find(rows, "resume")->title, QStringLiteral("Resume Recording"));
    state.needsUnlock = false;
    state.recent.clear();
    EXPECT_EQ(find(StatusMenu::rows(state), "recent"), nullptr);
}

TEST(StatusMenuTest, ItemsShowTheirStateAndPayloads)
{
    StatusMenu::State state = baseState();
    state.stackActive = true;
    state.stackCount = 3;
    state.launchAtLogin = true;
    state.updatesAvailable = false;
    state.paused = true;
    state.pausedUntil = QDateTime(QDate(2026, 3, 1), QTime(14, 5), Qt::LocalTime);
    // The locale is fixed because the pause's end is written in its time format; this one gives
    // 14:05 on any machine.
    const auto rows = StatusMenu::rows(state, QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(find(rows, "toggleStack")->title, QStringLiteral("Stop Paste Stack (3 queued)"));
    EXPECT_TRUE(find(rows, "toggleLogin")->checked);
    EXPECT_FALSE(find(rows, "checkUpdates")->enabled);
    EXPECT_EQ(find(rows, "resume")->title, QStringLiteral("Resume Recording (until 14:05)"));
    EXPECT_EQ(find(rows, "recent")->children.first().value.toUuid(), state.recent.first().id);
    EXPECT_EQ(find(rows, "recent")->children.first().title, QStringLiteral("hello"));

    // The end time stays set, yet the pause submenu is back: paused alone decides between the two
    // rows.
    state.paused = false;
    const auto unpaused = StatusMenu::rows(state);
    const Row* pause = find(unpaused, "pause");
    ASSERT_NE(pause, nullptr);
    ASSERT_EQ(pause->children.size(), 4);
    EXPECT_EQ(pause->children[0].title, QStringLiteral("For 5 Minutes"));
    // The payload is the pause in seconds: 5 minutes are 300, and the 3600 below are an hour. A
    // pause without an end carries an invalid value instead.
    EXPECT_EQ(pause->children[0].value.toDouble(), 300);
    EXPECT_EQ(pause->children[2].value.toDouble(), 3600);
    EXPECT_EQ(pause->children[3].title, QStringLiteral("Until I Resume"));
    EXPECT_FALSE(pause->children[3].value.isValid());
}

TEST(StatusMenuTest, KeyHintsOnlyForOneCharacterKeyNames)
{
    struct Case {
        Shortcut shortcut;
        QString hint;
    };
    // Each shortcut is a key code and a mask of modifiers. From the rows, 0x1000 is Ctrl, 0x0800
    // Alt, 0x0200 Shift and 0x0100 Meta, so 0x1B00 is all four. Return still gets a hint, while
    // Space, F1 and an unnamed key give an empty one.
    const QList<Case> cases = {
        {{17, 0x1800}, QStringLiteral("Ctrl+Alt+T")},
        {{11, 0x1B00}, QStringLiteral("Ctrl+Alt+Shift+Meta+B")},
        {{18, 0x0100}, QStringLiteral("Meta+1")},
        {{36, 0x1000}, QStringLiteral("Ctrl+Return")},
        {{49, 0x1800}, QString()},  // "Space"
        {{122, 0x1800}, QString()}, // "F1"
        {{105, 0x1800}, QString()}, // "Key 105"
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusMenu::keyHint(c.shortcut), c.hint) << c.shortcut.keyCode;
}

TEST(StatusMenuTest, IconSymbolAndTitle)
{
    StatusMenu::IconState state;
    state.menuBarSymbol = QStringLiteral("doc.on.clipboard");
    state.historyCount = 12;
    // The history holds 12 entries, but the title stays empty until showCount is on.
    EXPECT_EQ(StatusMenu::icon(state), (StatusMenu::Icon{true, QStringLiteral("doc.on.clipboard"), QString()}));
    state.showCount = true;
    EXPECT_EQ(StatusMenu::icon(state).title, QStringLiteral(" 12"));
    EXPECT_EQ(StatusMenu::icon(state).countKind, StatusItem::CountKind::history);
    state.stackActive = true; // the stack's count wins, even when empty, and is drawn as the stack's
    EXPECT_EQ(StatusMenu::icon(state).title, QStringLiteral(" 0"));
    EXPECT_EQ(StatusMenu::icon(state).countKind, StatusItem::CountKind::stack);
    // Pausing changes the symbol and hiding clears the icon's first field; neither touches the
    // stack's count in the title.
    state.paused = true;
    state.hideIcon = true;
    EXPECT_EQ(StatusMenu::icon(state), (StatusMenu::Icon{false, QStringLiteral("pause.circle"), QStringLiteral(" 0"),
                                                         StatusItem::CountKind::stack}));
    // Reading wins over the pause symbol and over the stack's count, although both are still set.
    // The slow state below changes only the words.
    state.reading = true;
    EXPECT_EQ(StatusMenu::icon(state).symbol, QStringLiteral("text.viewfinder"));
    EXPECT_EQ(StatusMenu::icon(state).title, QStringLiteral(" Reading…"));
    EXPECT_EQ(StatusMenu::icon(state).countKind, StatusItem::CountKind::none);
    state.readingSlow = true;
    EXPECT_EQ(StatusMenu::icon(state).title, QStringLiteral(" Still reading…"));
}
