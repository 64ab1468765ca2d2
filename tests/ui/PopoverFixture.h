// The popover over a real window state, as the program builds it: a content view over the test's
// store, the host with the controller, the lock's and the snippets' controllers. Tests adjust what
// the view and the anchors get through the hooks, open it and save its looks; the helpers find its
// items by object name.
#pragma once

#include "IconCheck.h"
#include "QuickItems.h"
#include "connector/ProposalQueue.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeStatusItem.h"
#include "fakes/FakeWindowHost.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteStack.h"
#include "pasting/PasteStats.h"
#include "pasting/SafePasteEvents.h"
#include "privacy/LockManager.h"
#include "snippets/SnippetStore.h"
#include "snippets/SnippetsTab.h"
#include "store/StoreFixture.h"
#include "ui/LockViewController.h"
#include "ui/PopoverHost.h"
#include "ui/WindowManager.h"
#include "window/ActionRunner.h"
#include "window/ContentView.h"
#include "window/PasteSuggestions.h"
#include "window/PreviewPane.h"
#include "window/ProposalBar.h"
#include "window/SearchBars.h"
#include "window/SimilarSearch.h"
#include "window/WindowBasket.h"
#include "window/WindowHeader.h"
#include "window/WindowLayout.h"
#include "window/WindowList.h"
#include "window/WindowPreview.h"
#include "window/WindowQuery.h"
#include "window/WindowRoute.h"
#include "window/PopoverController.h"
#include "window/RowClock.h"
#include "window/SettingsServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <memory>

namespace larkspan::test {

// Runs the tests the filter names again in a second run of this program at twice the scale, and
// checks that it drew the look named (a file in the build folder).
inline void drawAgainAtTwiceTheScale(const QString& filter, const QString& look)
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        GTEST_SKIP() << "this is the run at another scale";
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    // A sanitizer build on a loaded machine takes minutes for a page of settings tests.
    ASSERT_TRUE(run.waitForFinished(280000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral(LARKSPAN_BINARY_DIR "/") + look));
}

// Where the popover opens in the tests: under the tray icon and at the pointer as set, at the caret
// when the test gives one (answered at once; none: the pointer).
class TestAnchors : public PopoverAnchors {
public:
    QRect trayIcon() const override { return tray; }
    void caret(std::function<void(std::optional<QRect>)> answer) override { answer(caretAnswer); }
    std::optional<QPoint> pointer() const override { return at; }

    QRect tray{700, 0, 24, 24};
    QPoint at{400, 300};
    std::optional<QRect> caretAnswer;
};

class PopoverTest : public StoreTest {
protected:
    PopoverTest() : lock(settings, clock, nullptr), rowClock(clock), controller(lock, &apps, tray, clock)
    {
        settings.setHasSeenWelcome(true);
        tray.setVisible(true);
    }

    // A test whose services outlive the base's members closes the popover in its own destructor.
    ~PopoverTest() override { closePopover(); }

    void closePopover()
    {
        // A switch the test turned slides its handle for a moment; Qt 6.4 can go on animating a
        // handle whose window is gone and crash the next test. The program never destroys a window
        // that soon after a switch was turned.
        if (settingsScreen && host && host->window())
            QTest::qWait(300);
        host.reset();
        view.reset();
        settingsServices.reset();
    }

    // Builds the view over the store (made if there is none yet) and the host, and gives the
    // controller its window; nothing shows yet.
    void buildPopover()
    {
        if (!store)
            makeStore();
        WindowServices services(*store, settings, pasteStack, lock, desktop, desktop);
        services.clock = &clock;
        services.rowClock = &rowClock;
        services.proposals = &proposals;
        services.safePasteEvents = &safePaste;
        adjustServices(services);
        view = std::make_unique<ContentView>(services);
        if (settingsScreen) {
            WindowRoute* route = view->route();
            QObject::connect(route, &WindowRoute::showSettingsChanged, route,
                             [this, route] { controller.pin().setSettingsOpen(route->showSettings()); });
        }
        if (settingsScreen)
            controller.followOutsideClickRule(settings, false);
        SettingsServices::Parts settingsParts{settings, *store};
        settingsParts.lock = &lock;
        settingsParts.clock = &clock;
        settingsParts.version = QStringLiteral("0.1.0");
        adjustSettings(settingsParts);
        settingsServices = std::make_unique<SettingsServices>(settingsParts);
        host = std::make_unique<PopoverHost>(
            windows, controller,
            QVariantMap{{QStringLiteral("content"), QVariant::fromValue(view.get())},
                        {QStringLiteral("settingsServices"), QVariant::fromValue(settingsServices.get())},
                        {QStringLiteral("lockController"), QVariant::fromValue(&lockView)},
                        {QStringLiteral("snippetsTab"), QVariant::fromValue(snippetsTab.get())}},
            &anchors);
        controller.setWindow(host.get());
        windows.setStore(store.get());
    }

    // Builds the popover when it is not yet, opens it and waits until it shows.
    void openPopover()
    {
        if (!host)
            buildPopover();
        controller.toggle(false);
        ASSERT_NE(host->window(), nullptr)
            << "Popover.qml did not build: " << log.recent(1).join(QString()).toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    }

    QQuickWindow* window() const { return host->window(); }

    // Saves the window as it shows now (lookPrefix + name + ".png" in the build folder), once what
    // it started drawing has settled, and checks every icon it asked for was drawn.
    void shoot(const QString& name)
    {
        QTest::qWait(settleMs);
        const QImage shot = window()->grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(lookPath(lookPrefix, name)));
        expectEveryIconDrawn();
    }

    virtual void adjustServices(WindowServices&) { }
    // What the settings screen and the welcome work with (the settings, the store, the lock and
    // the clock unless a test adds more).
    virtual void adjustSettings(SettingsServices::Parts&) { }

    // The settings screen can open: it keeps the popover open while it shows, and a click
    // elsewhere closes the popover as the settings say.
    bool settingsScreen = false;
    QString lookPrefix = QStringLiteral("popover-");
    int settleMs = 200;

    LockManager lock;
    PasteStack pasteStack;
    ProposalQueue proposals;
    SafePasteEvents safePaste;
    PasteStats stats;
    PasteContext context;
    RowClock rowClock;
    FakeAppActivation apps;
    FakeStatusItem tray;
    PopoverController controller;
    WindowManager windows{&log};
    LockViewController lockView{lock};
    SnippetStore snippets{folder + QStringLiteral("/snippets"), nullptr};
    std::unique_ptr<SnippetsTab> snippetsTab = std::make_unique<SnippetsTab>(
        snippets, settings, [](std::function<void(std::optional<QString>)> done) { done(std::nullopt); },
        [](const ClipItem&) { return false; }, clock);
    TestAnchors anchors;
    // The program around the window: the paste road records what the view or a row handed on to
    // be pasted.
    FakeWindowHost desktop = [] {
        FakeWindowHost made;
        made.sendsKeys = true;
        return made;
    }();
    QList<ClipItem>& chosen = desktop.chosen;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<SettingsServices> settingsServices;
    std::unique_ptr<PopoverHost> host;
};

} // namespace larkspan::test
