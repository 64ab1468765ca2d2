/*
 * Drives a PopoverController against a fake window, tray icon and front-application source,
 * together with a LockManager over settings kept in a scoped home. A toggle ends in show() or
 * close() on the fake window, the opening signal lands in openedOver, and the lock can open the
 * same window by itself. The fake window raises no events, so the tests call windowDeactivated()
 * and windowDidClose() themselves. The outside-click rule and the placement arithmetic are static
 * functions, tested through tables without the fixture.
 */
#include "base/Clock.h"
#include "common/TestEnv.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeStatusItem.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "window/PopoverController.h"
#include "window/PopoverWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace larkspan::test {
namespace {

class FakePopoverWindow : public PopoverWindow {
public:
    bool isShown() const override { return shown; }
    void show(bool nearCursor) override
    {
        shown = true;
        // Appended at each call, so a second show() on a window already shown would leave an extra
        // entry.
        opens.append(nearCursor);
    }
    void close() override
    {
        shown = false;
        ++closes;
    }
    bool shown = false;
    QList<bool> opens; // where each opening was asked for (true: near the pointer)
    int closes = 0;
};

// Members are built in the order they are declared, and that order matters: defaults needs the
// path from home, settings needs defaults, lock needs settings and clock, and popover takes lock,
// apps, tray and clock. Destruction runs backwards, so popover goes before the window it points
// to.
class PopoverControllerTest : public ::testing::Test {
protected:
    PopoverControllerTest()
        : defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")), settings(defaults, {}),
          lock(settings, clock, nullptr), popover(lock, &apps, tray, clock)
    {
        tray.setVisible(true);
        popover.setWindow(&window);
        QObject::connect(&popover, &PopoverController::opening, &popover,
                         [this](const std::optional<RunningApp>& app) { openedOver.append(app); });
    }

    ScopedHome home;
    ManualClock clock;
    DefaultsStore defaults;
    AppSettings settings;
    LockManager lock;
    FakeAppActivation apps;
    FakeStatusItem tray;
    FakePopoverWindow window;
    PopoverController popover;
    QList<std::optional<RunningApp>> openedOver;
};

TEST_F(PopoverControllerTest, ToggleOpensOverTheFrontApplicationAndClosesAgain)
{
    apps.front = RunningApp{4242, 77, QStringLiteral("org.kde.kate"), QStringLiteral("Kate")};
    popover.toggle(false);
    EXPECT_TRUE(popover.isShown());
    ASSERT_EQ(openedOver.size(), 1);
    ASSERT_TRUE(openedOver.first().has_value());
    EXPECT_EQ(openedOver.first()->bundleID, QStringLiteral("org.kde.kate"));
    EXPECT_EQ(popover.previousApp()->pid, 4242);
    popover.toggle(false);
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(openedOver.size(), 1); // closing reports nothing

    // This program in front is no application to paste into.
    apps.front =
        RunningApp{QCoreApplication::applicationPid(), 1, QStringLiteral("larkspan"), QStringLiteral("Larkspan")};
    popover.toggle(false);
    EXPECT_FALSE(popover.previousApp().has_value());
}

TEST_F(PopoverControllerTest, OpensNearThePointerWhenAskedOrWithoutATrayIcon)
{
    popover.toggle(false);
    popover.close();
    popover.toggle(true);
    popover.close();
    tray.setVisible(false);
    popover.toggle(false);
    // The third opening asked for false, yet true is recorded because the tray icon is hidden.
    EXPECT_EQ(window.opens, (QList<bool>{false, true, true}));
}

// A locked history answers quick paste, the stack key, the tray's recent list and desktop search
// results by opening the window, unless it is open already.
TEST_F(PopoverControllerTest, LockedHistoryOpensTheWindowInsteadOnce)
{
    EXPECT_FALSE(lock.openWindowInsteadIfLocked(false));
    EXPECT_TRUE(window.opens.isEmpty());

    settings.setRequireUnlock(true);
    lock.lockNow();
    EXPECT_TRUE(lock.openWindowInsteadIfLocked(true));
    EXPECT_EQ(window.opens, QList<bool>{true});
    // Still true though nothing opens: the result says that the history is locked, not that a
    // window was opened. A second show() would make opens {true, false}.
    EXPECT_TRUE(lock.openWindowInsteadIfLocked(false));
    EXPECT_EQ(window.opens, QList<bool>{true}); // already shown
    EXPECT_EQ(window.closes, 0);
}

// A click outside closes the popover exactly when the welcome was seen, no unlock prompt is open,
// the settings screen is closed and this is no demonstration.
TEST(PopoverOutsideClick, TransientExactlyWhenAllFourHold)
{
    struct Case {
        bool seenWelcome, authenticating, settingsOpen, demo, transient;
    };
    // The first row is the transient one, the next four each break a single condition, and the
    // last three break several at once.
    const Case cases[] = {
        {true, false, false, false, true},  {false, false, false, false, false}, {true, true, false, false, false},
        {true, false, true, false, false},  {true, false, false, true, false},   {false, true, true, true, false},
        {false, false, true, false, false}, {true, true, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopoverController::transientWhen(c.seenWelcome, c.authenticating, c.settingsOpen, c.demo),
                  c.transient)
            << c.seenWelcome << c.authenticating << c.settingsOpen << c.demo;
}

TEST_F(PopoverControllerTest, OutsideClickFollowsTheWelcomeAndTheSettingsScreen)
{
    QList<bool> changes;
    QObject::connect(&popover, &PopoverController::transientChanged, &popover,
                     [&](bool transient) { changes.append(transient); });
    // Before the rule is followed a click outside closes.
    EXPECT_TRUE(popover.isTransient());
    popover.followOutsideClickRule(settings, false);
    EXPECT_FALSE(popover.isTransient()); // the welcome is not seen yet
    popover.toggle(false);
    popover.windowDeactivated();
    EXPECT_TRUE(popover.isShown());

    settings.setHasSeenWelcome(true);
    EXPECT_TRUE(popover.isTransient());
    popover.pin().setSettingsOpen(true);
    EXPECT_FALSE(popover.isTransient());
    popover.windowDeactivated();
    EXPECT_TRUE(popover.isShown()); // pinned by the settings screen

    popover.pin().setSettingsOpen(false);
    popover.windowDeactivated();
    EXPECT_FALSE(popover.isShown());
    // One entry per change: rule followed, welcome seen, settings opened, settings closed. The
    // first is caught because the connection was made before followOutsideClickRule().
    EXPECT_EQ(changes, (QList<bool>{false, true, false, true}));
}

TEST_F(PopoverControllerTest, ADemonstrationKeepsThePopoverOpen)
{
    settings.setHasSeenWelcome(true);
    popover.followOutsideClickRule(settings, true);
    EXPECT_FALSE(popover.isTransient());
    popover.toggle(false);
    popover.windowDeactivated();
    EXPECT_TRUE(popover.isShown());
}

// Closing dates the last look at the history for the lock's idle time, unless it is locked.
TEST_F(PopoverControllerTest, ClosingMarksTheLastUseUnlessLocked)
{
    // Time moves first, so that a stamp left from setup cannot be mistaken for the one
    // windowDidClose() sets.
    clock.advance(std::chrono::minutes(3));
    popover.windowDidClose();
    EXPECT_EQ(lock.lastActive(), clock.now());

    settings.setRequireUnlock(true);
    lock.lockNow();
    const QDateTime before = lock.lastActive();
    // Without this step a wrongly renewed stamp would equal the old one and go unnoticed.
    clock.advance(std::chrono::minutes(3));
    popover.windowDidClose();
    EXPECT_EQ(lock.lastActive(), before);
}

TEST(PopoverPlacement, UnderTheAnchorInsideTheScreen)
{
    const QRect area(0, 0, 1920, 1040); // a panel takes the bottom 40
    const QSize size(360, 500);
    struct Case {
        const char* what;
        QRect anchor;
        QPoint expected;
    };
    // The popover is centred on the anchor, 4 pixels below it: 1000 + 12 - 180 = 832 and 0 + 24 +
    // 4 = 28. Near the right edge 1900 + 12 - 180 = 1732 is pulled back to 1920 - 360 = 1560.
    // Under the bottom icon it would start at 1044, past the area's 1040, so it goes above: 1016 -
    // 4 - 500 = 512.
    const Case cases[] = {
        {"tray icon at the top, centred under it", QRect(1000, 0, 24, 24), QPoint(832, 28)},
        {"pointer in the middle", QRect(960, 300, 0, 0), QPoint(780, 304)},
        {"near the right edge: pulled in", QRect(1900, 0, 24, 24), QPoint(1560, 28)},
        {"near the left edge: pulled in", QRect(5, 100, 0, 0), QPoint(0, 104)},
        {"tray icon at the bottom: above it", QRect(1800, 1016, 24, 24), QPoint(1560, 512)},
        {"pointer low on the screen: above it", QRect(400, 900, 0, 0), QPoint(220, 396)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopoverController::placement(c.anchor, size, area), c.expected) << c.what;

    // A second screen to the right, and an area smaller than the popover.
    EXPECT_EQ(PopoverController::placement(QRect(2000, 50, 0, 0), size, QRect(1920, 0, 1280, 1024)), QPoint(1920, 54));
    // It fits neither below nor above: x would be 100 - 180 = -80 and y 100 - 4 - 500 = -404, so
    // both are held at the area's top left corner.
    EXPECT_EQ(PopoverController::placement(QRect(100, 100, 0, 0), size, QRect(0, 0, 300, 400)), QPoint(0, 0));
}

TEST_F(PopoverControllerTest, WithoutAWindowOpeningDoesTheBookkeepingOnly)
{
    // Has no setWindow() call: toggle() still records the front application, isShown() stays
    // false, and close() must cope without a window.
    PopoverController bare(lock, &apps, tray, clock);
    apps.front = RunningApp{4242, 77, QStringLiteral("firefox"), QStringLiteral("Firefox")};
    bare.toggle(false);
    EXPECT_FALSE(bare.isShown());
    EXPECT_EQ(bare.previousApp()->bundleID, QStringLiteral("firefox"));
    bare.close();
}

} // namespace
} // namespace larkspan::test
