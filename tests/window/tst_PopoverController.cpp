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

class PopoverControllerTest : public ::testing::Test {
protected:
    PopoverControllerTest()
        : defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")), settings(defaults, {}),
          lock(settings, clock, nullptr), popover(lock, &apps, tray)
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
    EXPECT_TRUE(lock.openWindowInsteadIfLocked(false));
    EXPECT_EQ(window.opens, QList<bool>{true}); // already shown
    EXPECT_EQ(window.closes, 0);
}

TEST_F(PopoverControllerTest, WithoutAWindowOpeningDoesTheBookkeepingOnly)
{
    PopoverController bare(lock, &apps, tray);
    apps.front = RunningApp{4242, 77, QStringLiteral("firefox"), QStringLiteral("Firefox")};
    bare.toggle(false);
    EXPECT_FALSE(bare.isShown());
    EXPECT_EQ(bare.previousApp()->bundleID, QStringLiteral("firefox"));
    bare.close();
}

} // namespace
} // namespace larkspan::test
