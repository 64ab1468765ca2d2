#include "platform/linux/TrayStatusItem.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QStandardPaths>
#include <QUuid>

#include <optional>

using namespace larkspan;

namespace {

bool haveDisplayAndXclip()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

} // namespace

// The tray menu is built from the rows as they are: texts with "&", check marks, disabled rows,
// submenus and key hints; choosing an action hands its row back.
TEST(TrayStatusItemTest, MenuFollowsTheRows)
{
    if (!haveDisplayAndXclip())
        GTEST_SKIP() << "needs the X11 test display";
    TrayStatusItem tray;
    // Nothing of the menu or the icon is made while the program starts: both come with the first
    // rows (or the first showing).
    EXPECT_EQ(tray.tray().contextMenu(), nullptr);
    EXPECT_TRUE(tray.tray().icon().isNull());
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

    EXPECT_NE(tray.tray().contextMenu(), nullptr);
    EXPECT_FALSE(tray.tray().icon().isNull());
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
    if (!haveDisplayAndXclip())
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

namespace {

bool isInk(QRgb pixel)
{
    return qAlpha(pixel) > 200 && qBlue(pixel) > 150 && qRed(pixel) < 120;
}

// The runs of ink along one row of the pixmap between two columns.
int inkRuns(const QImage& image, int y, int from, int to)
{
    int runs = 0;
    bool inRun = false;
    for (int x = from; x < to; ++x) {
        const bool ink = isInk(image.pixel(x, y));
        if (ink && !inRun)
            ++runs;
        inRun = ink;
    }
    return runs;
}

QRgb badgeCentre(const QIcon& icon, int size)
{
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    // The lower right quarter's centre holds the badge; sample just off the digit's middle.
    return image.pixel(size - size / 4 + 1, size - 2);
}

int colourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

} // namespace

// At the sizes trays draw (22 and 24 px) the paused icon's two bars stay two, and the history's
// count and the paste stack's count are drawn in different colours and shapes; the stack's "0" is
// drawn like any other count.
TEST(TrayStatusItemTest, TrayStatesReadApartAtTraySizes)
{
    for (const int size : {22, 24, 32}) {
        SCOPED_TRACE(size);
        const QImage paused = TrayStatusItem::drawnSymbol(QStringLiteral("pause.circle"), size).toImage();
        const int barRow = qRound(size * 18 / 32.0);
        // Inside the clipboard's sides: two bars, not one block.
        EXPECT_EQ(inkRuns(paused, barRow, qRound(size * 9 / 32.0), qRound(size * 23 / 32.0)), 2);
    }

    QIcon base;
    for (const int size : TrayStatusItem::iconSizes)
        base.addPixmap(TrayStatusItem::drawnSymbol(QStringLiteral("doc.on.clipboard"), size));
    const QIcon history = TrayStatusItem::iconWithCount(base, QStringLiteral("7"), StatusItem::CountKind::history);
    const QIcon stack = TrayStatusItem::iconWithCount(base, QStringLiteral("7"), StatusItem::CountKind::stack);
    const QIcon emptyStack = TrayStatusItem::iconWithCount(base, QStringLiteral("0"), StatusItem::CountKind::stack);
    for (const int size : {22, 24}) {
        SCOPED_TRACE(size);
        const QRgb plain = badgeCentre(base, size);
        EXPECT_GT(colourDistance(badgeCentre(history, size), plain), 60);
        EXPECT_GT(colourDistance(badgeCentre(stack, size), badgeCentre(history, size)), 120);
        EXPECT_GT(colourDistance(badgeCentre(emptyStack, size), plain), 60);
        // The stack's card behind shows above the badge's left edge; the history's pill has none.
        const QImage stackImage = stack.pixmap(QSize(size, size)).toImage();
        const QImage historyImage = history.pixmap(QSize(size, size)).toImage();
        const int behindX = size - size / 2 - 1, behindY = size - size / 2 - 1;
        EXPECT_NE(stackImage.pixel(behindX, behindY), historyImage.pixel(behindX, behindY));
    }
    // Without a count (reading, or the count switched off) the icon is the symbol alone.
    EXPECT_EQ(TrayStatusItem::iconWithCount(base, QStringLiteral("7"), StatusItem::CountKind::none).cacheKey(),
              base.cacheKey());

#ifdef LARKSPAN_BINARY_DIR
    // A sheet of the states at tray sizes, to look at.
    QImage sheet(4 * 30, 2 * 30, QImage::Format_ARGB32);
    sheet.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&sheet);
    int column = 0;
    for (const QIcon& icon : {TrayStatusItem::icon(QStringLiteral("pause.circle")), history, stack, emptyStack}) {
        painter.drawPixmap(column * 30 + 4, 4, icon.pixmap(QSize(22, 22)));
        painter.drawPixmap(column * 30 + 3, 33, icon.pixmap(QSize(24, 24)));
        ++column;
    }
    painter.end();
    sheet.scaled(sheet.size() * 4).save(QStringLiteral(LARKSPAN_BINARY_DIR "/tray-states.png"));
#endif
}
