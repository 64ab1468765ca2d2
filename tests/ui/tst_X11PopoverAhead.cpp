// The popover built ahead, hidden, as the program does after its start, on the test display: the
// build takes slices of the event loop and ends with a hidden window that then opens showing the
// history; opening while it is still under way completes it and opens the one window; a host that
// goes meanwhile stops it; and a closed window keeps no timer going once it let go of what it only
// needs on screen.
#include "PopoverFixture.h"

#include <QAbstractEventDispatcher>
#include <QSignalSpy>

namespace larkspan::test {
namespace {

class PopoverAheadTest : public PopoverTest {
protected:
    void build(int entries = 3)
    {
        if (!store)
            makeStore();
        for (int i = 0; i < entries; ++i)
            insertText(QStringLiteral("entry number %1").arg(i), 60 * (i + 1));
        buildPopover();
    }

    // Whether the window lists rows of the history.
    bool showsRows() const
    {
        QQuickItem* list = find(window(), "historyList");
        return list && list->isVisible() && list->property("count").toInt() > 0;
    }

    // The objects of the window and its host that have a timer running.
    QStringList timed() const
    {
        QStringList running;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QList<QObject*> objects{host.get(), window()};
        objects += host->findChildren<QObject*>();
        objects += window()->findChildren<QObject*>();
        for (QObject* object : std::as_const(objects))
            if (object && !dispatcher->registeredTimers(object).isEmpty())
                running.append(QString::fromLatin1(object->metaObject()->className()) + u' ' + object->objectName());
        return running;
    }
};

TEST_F(PopoverAheadTest, BuildsHiddenInSlicesThenOpensShowingTheHistory)
{
    build();
    QSignalSpy prepared(host.get(), &PopoverHost::prepared);
    host->prepareSoon();
    // Nothing is made in the call: the build goes on from the event loop.
    EXPECT_TRUE(host->isPreparing());
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(windows.isBuilding());
    // The window state holds its rows before the list's view is made, so the view's first rows are
    // made with the window's other objects, in slices.
    EXPECT_EQ(view->list()->count(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prepared.isEmpty(); }, 30000));
    EXPECT_TRUE(prepared.first().first().toBool());
    // The first row is selected in the hidden window, and the list's current row is made.
    EXPECT_EQ(view->list()->selectedRow(), 0);
    QQuickItem* historyList = find(window(), "historyList");
    ASSERT_NE(historyList, nullptr);
    EXPECT_EQ(historyList->property("currentIndex").toInt(), 0);
    EXPECT_NE(historyList->property("currentItem").value<QQuickItem*>(), nullptr);
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(controller.isShown());
    EXPECT_FALSE(host->isPreparing());
    EXPECT_FALSE(windows.isBuilding());
    // The other screens are not made ahead: each is made when first shown.
    for (const char* name : {"settingsScreen", "helpScreen"}) {
        SCOPED_TRACE(name);
        QQuickItem* screen = find(window(), name);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->property("item").value<QQuickItem*>(), nullptr);
        EXPECT_FALSE(screen->isVisible());
    }

    // Asking again changes nothing; opening shows the window that was built.
    QQuickWindow* built = window();
    host->prepareSoon();
    EXPECT_FALSE(host->isPreparing());
    controller.toggle(false);
    EXPECT_EQ(window(), built);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsRows(); }));
    EXPECT_EQ(find(window(), "savedCount")->property("text").toString(), QStringLiteral("3 saved"));
    EXPECT_EQ(windows.windows().size(), 1);
    EXPECT_EQ(prepared.size(), 1);
    // The settings screen is made when asked for, in slices; the main content shows until it is
    // made, then the settings show, enabled. While hidden again it stays made, disabled (the
    // window's activation does not recolour its controls).
    view->route()->openSettings();
    QQuickItem* settingsScreen = find(window(), "settingsScreen");
    QQuickItem* mainContent = find(window(), "historyList");
    EXPECT_TRUE(settingsScreen->property("item").value<QQuickItem*>() == nullptr || settingsScreen->isVisible());
    EXPECT_TRUE(!mainContent->isVisible() || !settingsScreen->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsScreen->isVisible(); }));
    EXPECT_TRUE(settingsScreen->isEnabled());
    EXPECT_NE(find(window(), "settingsPageArea"), nullptr);
    view->route()->closeSettings();
    EXPECT_TRUE(QTest::qWaitFor([&] { return mainContent->isVisible(); }));
    EXPECT_FALSE(settingsScreen->isVisible());
    EXPECT_FALSE(settingsScreen->isEnabled());
    EXPECT_NE(settingsScreen->property("item").value<QQuickItem*>(), nullptr);
}

TEST_F(PopoverAheadTest, OpeningWhileTheBuildIsUnderWayCompletesItAndOpensOneWindow)
{
    makeStore();
    insertText(QStringLiteral("entry to show"), 60);
    // At once, and after the build had a few slices of the event loop.
    for (int passes : {0, 3}) {
        SCOPED_TRACE(passes);
        closePopover();
        buildPopover();
        int prepared = 0;
        QObject::connect(host.get(), &PopoverHost::prepared, host.get(), [&prepared] { ++prepared; });
        host->prepareSoon();
        for (int i = 0; i < passes; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(host->isPreparing());
        controller.toggle(false);
        ASSERT_NE(window(), nullptr);
        EXPECT_FALSE(host->isPreparing());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        EXPECT_TRUE(controller.isShown());
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsRows(); }));
        QTest::qWait(100);
        EXPECT_EQ(windows.windows().size(), 1);
        EXPECT_EQ(prepared, 1);
        controller.close();
    }
}

TEST_F(PopoverAheadTest, AHostThatGoesWhileItsWindowIsBuiltStopsTheBuild)
{
    build();
    host->prepareSoon();
    QCoreApplication::processEvents();
    ASSERT_TRUE(host->isPreparing());
    closePopover();
    EXPECT_FALSE(windows.isBuilding());
    QTest::qWait(300);
    EXPECT_TRUE(windows.windows().isEmpty());
}

TEST_F(PopoverAheadTest, AClosedWindowLetsGoOfItsScreenThingsAndKeepsNoTimerGoing)
{
    build(200);
    openPopover();
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsRows(); }));
    controller.close();
    EXPECT_FALSE(window()->isVisible());
    // The release comes a while after the closing, then nothing of the window is timed.
    QTest::qWait(PopoverHost::releaseAfterMs + 500);
    EXPECT_EQ(timed(), QStringList());
    // Opening again draws the history as before, and closing before the release keeps nothing
    // going either.
    controller.toggle(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsRows(); }));
    controller.close();
    controller.toggle(false);
    // (Opened again while it still counts as having the keyboard, it shows once Qt told it lost it.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return window()->isVisible(); }, 10000));
    QTest::qWait(PopoverHost::releaseAfterMs + 500);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(showsRows());
    controller.close();
    QTest::qWait(PopoverHost::releaseAfterMs + 500);
    EXPECT_EQ(timed(), QStringList());
}

TEST_F(PopoverAheadTest, TheOtherScreensGoWhenTheHiddenWindowLetsGoAndAreMadeAgainWhenShown)
{
    build(20);
    openPopover();
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsRows(); }));
    QQuickItem* settingsScreen = find(window(), "settingsScreen");
    QQuickItem* helpScreen = find(window(), "helpScreen");
    const auto made = [](QQuickItem* screen) { return screen->property("item").value<QQuickItem*>() != nullptr; };
    view->route()->openHelp();
    EXPECT_TRUE(QTest::qWaitFor([&] { return helpScreen->isVisible(); }));
    view->route()->closeHelp();
    view->route()->openSettings();
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsScreen->isVisible(); }));
    view->route()->closeSettings();
    EXPECT_TRUE(made(settingsScreen));
    EXPECT_TRUE(made(helpScreen));
    // Closed, both are kept until the release, then go.
    controller.close();
    EXPECT_TRUE(made(settingsScreen));
    QTest::qWait(PopoverHost::releaseAfterMs + 500);
    EXPECT_FALSE(made(settingsScreen));
    EXPECT_FALSE(made(helpScreen));
    // Opened again, the settings are made again and show.
    controller.toggle(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    view->route()->openSettings();
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsScreen->isVisible(); }));
    EXPECT_NE(find(window(), "settingsPageArea"), nullptr);
    // A window closed on its settings keeps them through the release: they show when it opens.
    controller.close();
    QTest::qWait(PopoverHost::releaseAfterMs + 500);
    EXPECT_TRUE(made(settingsScreen));
    controller.toggle(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    EXPECT_TRUE(settingsScreen->isVisible());
    controller.close();
}

} // namespace
} // namespace larkspan::test
