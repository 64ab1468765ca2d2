#include "ai/AIService.h"
#include "ai/ClipboardActions.h"
#include "api/UnixSocket.h"
#include "api/Wire.h"
#include "app/Application.h"
#include "ai/SecondLook.h"
#include "demo/DemoEvents.h"
#include "platform/TextRecognizer.h"
#include "app/TrayController.h"
#include "capture/ClipboardMonitor.h"
#include "connector/LocalAPILog.h"
#include "connector/LocalAPIServer.h"
#include "connector/ProposalQueue.h"
#include "privacy/LockManager.h"
#include "pasting/PastePipeline.h"
#include "app/UpdateManager.h"
#include "common/TestEnv.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeAuthenticator.h"
#include "fakes/FakeKeyMonitor.h"
#include "fakes/FakeKeySender.h"
#include "fakes/FakeLanguageModel.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePrimarySelection.h"
#include "fakes/FakePrompter.h"
#include "fakes/FakeStatusItem.h"
#include "pasting/PasteHUD.h"
#include "pasting/PasteStack.h"
#include "privacy/PlaceholderMap.h"
#include "search/SearchableItemStore.h"
#include "search/SpotlightIndex.h"
#include "snippets/SnippetStore.h"
#include "support/EventLog.h"
#include "support/Vault.h"
#include "window/PopoverController.h"
#include "window/SettingsServices.h"
#include "window/PopoverWindow.h"
#include "window/QuickActions.h"
#include "window/SettingsScreen.h"
#include "shortcuts/AutomationIntents.h"
#include "snippets/SnippetEditor.h"
#include "snippets/SnippetsTab.h"
#include "window/ActionRunner.h"
#include "platform/ScreenRegionPicker.h"
#include "platform/SearchableIndex.h"
#include "window/ContentView.h"
#include "window/WindowQuery.h"
#include "window/WindowRoute.h"
#include "shortcuts/HotKeyService.h"
#include "shortcuts/ShortcutRunner.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>
#include <optional>

#include <fcntl.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// The popover's window as the tests see it: counts what it was asked to do.
class FakePopoverWindow : public PopoverWindow {
public:
    bool isShown() const override { return shown; }
    void show(bool nearCursor) override
    {
        ++opens;
        nearCursors.append(nearCursor);
    }
    void close() override { ++closes; }
    bool shown = false;
    int opens = 0;
    int closes = 0;
    QList<bool> nearCursors;
};

// The desktop search's index as the tests see it: the titles of what it was given last.
class RecordingIndex final : public SearchableIndex {
public:
    void deleteItems(const QStringList&, Completion done) override
    {
        titles.clear();
        ++replacements;
        done(std::nullopt);
    }
    void indexItems(const QList<SearchableItem>& items, Completion done) override
    {
        for (const SearchableItem& item : items)
            titles << item.title;
        done(std::nullopt);
    }
    void queryTitles(TitlesCompletion done) override { done(titles, std::nullopt); }
    QStringList titles;
    int replacements = 0;
};

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest()
        : folder(home.dataHome() + QStringLiteral("/Larkspan")),
          defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")), settings(defaults, {})
    { }

    Application& make(bool launch = true)
    {
        Application::Platform platform(pasteboard, tray, triggers, settings, log);
        platform.clock = &clock;
        platform.paths.application = folder;
        platform.paths.config = home.configHome() + QStringLiteral("/Larkspan");
        platform.paths.api = home.dataHome() + QStringLiteral("/Larkspan");
        platform.polling = false;
        platform.buildInfo = QVariantMap{{UpdateManager::versionKey, QStringLiteral("3.1.0")}};
        platform.keys = &keys;
        platform.primary = &primary;
        platform.keyMonitor = keyMonitor;
        platform.apps = &apps;
        platform.prompter = &prompter;
        platform.languageModel = languageModel;
        platform.authenticator = authenticator;
        platform.searchIndex = searchIndex;
        platform.textRecognizer = recognizer;
        platform.screenRegion = selectRegion.get();
        platform.apiListener = apiListener;
        delegate = std::make_unique<Application>(platform);
        delegate->popover().setWindow(&window);
        if (launch) {
            delegate->start();
            QCoreApplication::processEvents(); // the tray and the hot keys follow once the loop runs
        }
        return *delegate;
    }

    ClipItem text(const QString& value, int secondsAgo = 0)
    {
        ClipItem item;
        item.text = value;
        item.date = clock.now().addSecs(-secondsAgo);
        return item;
    }

    const StatusItem::Row* row(const QString& id) const
    {
        for (const auto& r : tray.rows)
            if (r.id == id)
                return &r;
        return nullptr;
    }

    ScopedHome home;
    QString folder;
    ManualClock clock;
    DefaultsStore defaults;
    AppSettings settings;
    FakePasteboard pasteboard;
    FakeStatusItem tray;
    FakeLockTriggers triggers;
    FakeKeySender keys;
    FakePrimarySelection primary;
    FakeKeyMonitor monitor;
    KeyMonitor* keyMonitor = nullptr; // none (or &monitor): no snippet expansion
    FakeAppActivation apps;
    FakePrompter prompter;
    EventLog log{std::nullopt};
    FakePopoverWindow window;
    LanguageModelProvider* languageModel = nullptr;
    Authenticator* authenticator = nullptr;
    SearchableIndex* searchIndex = nullptr;
    TextRecognizer* recognizer = nullptr;
    std::unique_ptr<ScreenRegionPicker> selectRegion;
    int apiListener = -1;
    std::unique_ptr<Application> delegate;
    int popoverOpens = 0;
};

} // namespace

TEST_F(ApplicationTest, ConstructionOwnsTheServicesButStartsNothing)
{
    Application& app = make(false);
    EXPECT_EQ(app.store().directory(), folder);
    EXPECT_EQ(app.store().saveDelay(), 0);
    EXPECT_EQ(app.pipeline(), nullptr);
    EXPECT_EQ(app.apiLog().file(), folder + QStringLiteral("/api-log.json"));
    EXPECT_TRUE(tray.symbol.isEmpty());
    EXPECT_TRUE(tray.rows.isEmpty());
    EXPECT_FALSE(app.updates().isAvailable());
}

TEST_F(ApplicationTest, LaunchWiresTheServicesAndShowsTheTray)
{
    Application& app = make();
    EXPECT_DOUBLE_EQ(app.store().saveDelay(), 0.35);
    EXPECT_NE(app.pipeline(), nullptr);
    EXPECT_TRUE(tray.isVisible());
    EXPECT_EQ(tray.symbol, QStringLiteral("doc.on.clipboard"));
    EXPECT_FALSE(tray.rows.isEmpty());
    EXPECT_FALSE(row("checkUpdates")->enabled); // no feed configured
    EXPECT_EQ(app.hotKeys().shortcutSignature().isEmpty(), false);

    // A copy reaches, with the count on, the title, and the recent list once the menu opens.
    settings.setShowCountInMenuBar(true);
    app.store().insert(text(QStringLiteral("first copy")));
    QCoreApplication::processEvents();
    tray.openMenu();
    ASSERT_NE(row("recent"), nullptr);
    EXPECT_EQ(row("recent")->children.first().title, QStringLiteral("first copy"));
    EXPECT_EQ(tray.title(), QStringLiteral(" 1"));

    // Hiding the icon keeps it current.
    settings.setHideMenuBarIcon(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tray.isVisible());
}

// A copy costs the closed tray menu nothing: its rows are made when it opens (and a second after
// the copy, for trays that show their own copy of the menu first). What it shows then is current;
// while it is open, and for a change other than a copy, the rows follow at once.
TEST_F(ApplicationTest, CopiesRedrawTheTrayMenuWhenItOpensOrASecondLater)
{
    Application& app = make();
    settings.setShowCountInMenuBar(true);
    QCoreApplication::processEvents();
    const int made = tray.menuSets;
    for (int i = 1; i <= 5; ++i) {
        app.store().insert(text(QStringLiteral("copy %1").arg(i)));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(tray.menuSets, made);
    EXPECT_EQ(tray.title().toStdString(), " 5"); // the icon shows on the panel: drawn at once
    EXPECT_EQ(row("recent"), nullptr);

    tray.openMenu();
    ASSERT_NE(row("recent"), nullptr);
    ASSERT_EQ(row("recent")->children.size(), 5);
    EXPECT_EQ(row("recent")->children.first().title.toStdString(), "copy 5");
    // Open, it follows every copy.
    app.store().insert(text(QStringLiteral("copied while open")));
    QCoreApplication::processEvents();
    EXPECT_EQ(row("recent")->children.first().title.toStdString(), "copied while open");
    tray.menuOpen = false;

    // Closed: a second after a copy, for a tray that shows its copy of the menu before it asks.
    app.store().insert(text(QStringLiteral("copied while closed")));
    QCoreApplication::processEvents();
    clock.advance(std::chrono::milliseconds(TrayController::closedMenuCatchUpMs - 1));
    EXPECT_EQ(row("recent")->children.first().title.toStdString(), "copied while open");
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(row("recent")->children.first().title.toStdString(), "copied while closed");

    // The lock hides the recent entries from the closed menu at once.
    settings.setRequireUnlock(true);
    app.lock().lockNow();
    QCoreApplication::processEvents();
    EXPECT_EQ(row("recent"), nullptr);
}

TEST_F(ApplicationTest, FirstRunOpensThePopoverAfterADelayAndRecordsTheVersion)
{
    Application& app = make(false);
    app.start();
    EXPECT_EQ(settings.whatsNewSeen(), QStringLiteral("3.1.0"));
    clock.advance(std::chrono::milliseconds(599));
    EXPECT_EQ(window.opens, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(window.opens, 1);
}

TEST_F(ApplicationTest, SecondRunOpensNothingByItself)
{
    settings.setHasSeenWelcome(true);
    settings.setWhatsNewSeen(QStringLiteral("2.0"));
    Application& app = make(false);
    app.start();
    clock.advanceSeconds(5);
    EXPECT_EQ(window.opens, 0);
    EXPECT_EQ(settings.whatsNewSeen(), QStringLiteral("2.0"));
}

TEST_F(ApplicationTest, MenuActionsChangeTheStore)
{
    Application& app = make();
    app.store().insert(text(QStringLiteral("older"), 60));
    app.store().insert(text(QStringLiteral("newer"), 10));
    app.tray().refreshMenu();

    // Copy a recent entry back.
    const StatusItem::Row older = row("recent")->children.at(1);
    EXPECT_EQ(older.title, QStringLiteral("older"));
    app.tray().chooseRow(older);
    EXPECT_EQ(pasteboard.data(QStringLiteral("text/plain;charset=utf-8")).value_or(QByteArray()), QByteArray("older"));

    // An entry deleted while the menu was open: nothing happens.
    StatusItem::Row gone = older;
    gone.value = QUuid::createUuid();
    const qint64 count = pasteboard.changeCount();
    app.tray().chooseRow(gone);
    EXPECT_EQ(pasteboard.changeCount(), count);

    // Pause for 5 minutes, then resume.
    app.tray().chooseRow(row("pause")->children.first());
    EXPECT_TRUE(app.store().isPaused());
    QCoreApplication::processEvents();
    EXPECT_EQ(tray.symbol, QStringLiteral("pause.circle"));
    ASSERT_NE(row("resume"), nullptr);
    app.tray().chooseRow(*row("resume"));
    EXPECT_FALSE(app.store().isPaused());

    // The paste stack.
    app.tray().chooseRow(*row("toggleStack"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.pasteStack().isActive());
    EXPECT_EQ(tray.title(), QStringLiteral(" 0"));

    // Clear History asks first; Cancel keeps everything, Clear clears.
    prompter.answers = {1, 0};
    app.tray().chooseRow(*row("clearHistory"));
    EXPECT_EQ(prompter.asked.last().message, QStringLiteral("Clear clipboard history?"));
    EXPECT_EQ(app.store().count(), 2);
    app.tray().chooseRow(*row("clearHistory"));
    EXPECT_EQ(app.store().count(), 0);

    // Quit asks the program to end.
    bool quit = false;
    QObject::connect(&app.tray(), &TrayController::quitRequested, &app, [&quit] { quit = true; });
    app.tray().chooseRow(*row("quit"));
    EXPECT_TRUE(quit);
}

// The menu's Launch at Login on a desktop that refuses the change (this test's settings have no
// login item): the check mark stays off and the reason shows.
TEST_F(ApplicationTest, ARefusedLaunchAtLoginTurnsBackAndSaysWhy)
{
    Application& app = make();
    ASSERT_FALSE(settings.launchAtLogin());
    app.tray().chooseRow(*row("toggleLogin"));
    EXPECT_FALSE(settings.launchAtLogin());
    ASSERT_TRUE(settings.loginError().has_value());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked.last().message, QStringLiteral("Launch at Login could not be turned on"));
    EXPECT_EQ(prompter.asked.last().informativeText, *settings.loginError());
    QCoreApplication::processEvents();
    EXPECT_FALSE(row("toggleLogin")->checked);
}

TEST_F(ApplicationTest, LockedHistoryShowsNoRecentListAndOpensThePopoverInstead)
{
    settings.setRequireUnlock(true);
    Application& app = make();
    app.lock().setLastActive(clock.now()); // the window was just used: no unlock due yet
    app.store().insert(text(QStringLiteral("private")));
    app.tray().refreshMenu();
    ASSERT_NE(row("recent"), nullptr);
    const StatusItem::Row entry = row("recent")->children.first();

    triggers.fire(LockTriggers::Reason::sessionLock);
    EXPECT_TRUE(app.lock().isLocked());
    EXPECT_EQ(row("recent"), nullptr);
    const qint64 count = pasteboard.changeCount();
    app.tray().chooseRow(entry);
    EXPECT_EQ(pasteboard.changeCount(), count);
    EXPECT_EQ(window.opens, 1);
}

TEST_F(ApplicationTest, LockTriggerWithoutUnlockRequiredLeavesTheHistoryOpen)
{
    Application& app = make();
    app.store().insert(text(QStringLiteral("visible")));
    triggers.fire(LockTriggers::Reason::sleep);
    EXPECT_FALSE(app.lock().isLocked());
    app.tray().refreshMenu();
    EXPECT_NE(row("recent"), nullptr);
}

TEST_F(ApplicationTest, SharingStartsAndStopsTheSocketServer)
{
    Application& app = make();
    EXPECT_FALSE(QFile::exists(APIPaths::socketPath()));
    settings.setApiEnabled(true);
    QCoreApplication::processEvents();
    ASSERT_NE(app.apiServer(), nullptr);
    EXPECT_TRUE(app.apiServer()->running());
    EXPECT_TRUE(QFile::exists(APIPaths::socketPath()));
    settings.setApiEnabled(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.apiServer()->running());
    EXPECT_FALSE(QFile::exists(APIPaths::socketPath()));
}

TEST_F(ApplicationTest, WithSharingOnTheSocketListensAtStartAndTheTrayFollowsOnceTheLoopRuns)
{
    settings.setApiEnabled(true);
    Application& app = make(false);
    app.start();
    // The connector listens before the event loop runs; what no answer needs waits for the loop.
    ASSERT_NE(app.apiServer(), nullptr);
    EXPECT_TRUE(app.apiServer()->running());
    EXPECT_TRUE(QFile::exists(APIPaths::socketPath()));
    EXPECT_TRUE(tray.rows.isEmpty());
    EXPECT_TRUE(app.hotKeys().shortcutSignature().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(tray.isVisible());
    EXPECT_FALSE(tray.rows.isEmpty());
    EXPECT_FALSE(app.hotKeys().shortcutSignature().isEmpty());
}

// A request that waits when the loop starts (posted as the connector posts one) is answered before
// the tray and the hot keys are set up; a socket that listened while the history loaded is the
// one the connector serves, and with no connector to take it, it is closed and its file goes.
TEST_F(ApplicationTest, RequestsWaitingAtTheStartComeBeforeTheTrayAndTheSocketMadeEarlyIsServed)
{
    settings.setApiEnabled(true);
    const QString socket = home.dataHome() + QStringLiteral("/Larkspan/api.sock");
    ASSERT_EQ(UnixSocket::preparePrivateFolder(QFileInfo(socket).path()), UnixSocket::FolderState::privateFolder);
    apiListener = UnixSocket::listen(socket);
    Application& app = make(false);
    app.start();
    ASSERT_NE(app.apiServer(), nullptr);
    EXPECT_EQ(app.apiServer()->listenFD(), apiListener);
    std::optional<bool> trayShownAtRequest; // the icon shown or the hot keys taken
    QMetaObject::invokeMethod(
        &app, [&] { trayShownAtRequest = tray.isVisible() || !app.hotKeys().shortcutSignature().isEmpty(); },
        Qt::QueuedConnection);
    QCoreApplication::processEvents();
    ASSERT_TRUE(trayShownAtRequest.has_value());
    EXPECT_FALSE(*trayShownAtRequest);
    EXPECT_TRUE(tray.isVisible());
    EXPECT_FALSE(app.hotKeys().shortcutSignature().isEmpty());
    delegate.reset();

    // No connector (no prompter to approve its clients): the early socket is not left listening.
    apiListener = UnixSocket::listen(socket);
    const int early = apiListener;
    Application::Platform platform(pasteboard, tray, triggers, settings, log);
    platform.paths.application = folder;
    platform.paths.api = home.dataHome() + QStringLiteral("/Larkspan");
    platform.polling = false;
    platform.apiListener = early;
    Application bare(platform);
    bare.start();
    EXPECT_EQ(bare.apiServer(), nullptr);
    EXPECT_FALSE(QFile::exists(socket));
    EXPECT_TRUE(::fcntl(early, F_GETFD) == -1 && errno == EBADF);
}

TEST_F(ApplicationTest, AcceptedProposalsBecomeEntriesAndDecisionsAreLogged)
{
    Application& app = make();
    ProposalQueue::Proposal proposal;
    proposal.tool = QStringLiteral("Helper");
    proposal.text = QStringLiteral("proposed text");
    proposal.collection = QStringLiteral("Ideas");
    const qint64 count = pasteboard.changeCount();
    Q_EMIT app.proposals().accepted(proposal, false);
    ASSERT_EQ(app.store().count(), 1);
    EXPECT_EQ(app.store().items().first().text, QStringLiteral("proposed text"));
    EXPECT_EQ(app.store().items().first().sourceApp(), QStringLiteral("Helper"));
    EXPECT_EQ(app.store().items().first().collection(), QStringLiteral("Ideas"));
    EXPECT_EQ(pasteboard.changeCount(), count); // without copy the clipboard is left alone

    proposal.text = QStringLiteral("copied proposal");
    Q_EMIT app.proposals().accepted(proposal, true);
    EXPECT_EQ(pasteboard.data(QStringLiteral("text/plain;charset=utf-8")).value_or(QByteArray()),
              QByteArray("copied proposal"));

    const int logged = app.apiLog().count();
    proposal.status = ProposalQueue::Status::rejected;
    Q_EMIT app.proposals().decided(proposal);
    ASSERT_EQ(app.apiLog().count(), std::min(logged + 1, int(LocalAPILog::kMaxEntries)));
    EXPECT_EQ(app.apiLog().entries().first().outcome, QStringLiteral("rejected"));
    EXPECT_EQ(app.apiLog().entries().first().method, QStringLiteral("propose"));
}

TEST_F(ApplicationTest, LockTriggerWritesPendingSavesDropsUndoAndPlaceholders)
{
    Application& app = make();
    app.store().insert(text(QStringLiteral("keep me")));
    app.store().insert(text(QStringLiteral("delete me")));
    app.store().deleteItem(app.store().items().first());
    ASSERT_TRUE(app.store().undoNotice());
    const QString masked = app.placeholders().placeholder(QStringLiteral("ana@example.org"), FindingKind::email);
    ASSERT_EQ(app.placeholders().restorableCount(masked), 1);
    triggers.fire();
    EXPECT_EQ(app.placeholders().restorableCount(masked), 0);
    EXPECT_FALSE(app.store().undoNotice());
    EXPECT_EQ(app.store().undo(), 0);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/history.json")));
    EXPECT_TRUE(QFile(folder + QStringLiteral("/history.json")).size() > 0);
}

// Every source of a lock trigger (sleep, displays asleep, screen saver, session lock) runs the same
// steps in the same order: placeholders forgotten, the pending save written, undo dropped, the
// picture caches emptied, and only then the lock, which closes only with unlocking required.
TEST_F(ApplicationTest, EveryTriggerSourceRunsTheLockSteps)
{
    using Reason = LockTriggers::Reason;
    int round = 0;
    for (const Reason reason : {Reason::sleep, Reason::displaysAsleep, Reason::screenSaver, Reason::sessionLock}) {
        for (const bool required : {false, true}) {
            SCOPED_TRACE(testing::Message() << "reason " << int(reason) << " required " << required);
            delegate.reset();
            settings.setRequireUnlock(required);
            Application& app = make();
            app.lock().setLastActive(clock.now());
            const QString kept = QStringLiteral("kept %1").arg(++round);
            app.store().insert(text(QStringLiteral("deleted"), 10));
            app.store().insert(text(kept)); // its save waits for the save delay
            app.store().deleteItem(app.store().items().last());
            ASSERT_TRUE(app.store().undoNotice());
            const QString masked =
                app.placeholders().placeholder(QStringLiteral("ana@example.org"), FindingKind::email);
            int emptied = 0;
            QObject context;
            QObject::connect(&app, &Application::picturesForgotten, &context, [&] {
                ++emptied;
                // The steps before have run, the lock has not.
                EXPECT_EQ(app.placeholders().restorableCount(masked), 0);
                EXPECT_FALSE(app.store().undoNotice());
                EXPECT_FALSE(app.lock().isLocked());
            });
            triggers.fire(reason);
            EXPECT_EQ(emptied, 1);
            EXPECT_EQ(app.placeholders().restorableCount(masked), 0);
            EXPECT_EQ(app.store().undo(), 0);
            QFile saved(folder + QStringLiteral("/history.json"));
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_TRUE(saved.readAll().contains(kept.toUtf8()));
            EXPECT_EQ(app.lock().isLocked(), required);
            EXPECT_EQ(app.lock().lastActive().isValid(), !required);
        }
    }
}

// Every lock of the history forgets the placeholders of masked pastes, also one that is not
// triggered from outside (the window's own lock).
TEST_F(ApplicationTest, LockingForgetsThePlaceholders)
{
    settings.setRequireUnlock(true);
    Application& app = make();
    const QString masked = app.placeholders().placeholder(QStringLiteral("ana@example.org"), FindingKind::email);
    ASSERT_EQ(app.placeholders().restorableCount(masked), 1);
    app.lock().lockNow();
    EXPECT_EQ(app.placeholders().restorableCount(masked), 0);
}

// One placeholder map serves the capture, the window and the settings' count, and its lifetime
// follows the Safe Paste hours.
TEST_F(ApplicationTest, OnePlaceholderMapForEveryone)
{
    settings.setSafePasteHours(2);
    Application& app = make();
    PlaceholderMap& placeholders = app.placeholders();
    EXPECT_EQ(placeholders.lifetime(), 7200.0);
    settings.setSafePasteHours(6);
    EXPECT_EQ(placeholders.lifetime(), 21600.0);

    const QString masked = placeholders.placeholder(QStringLiteral("ana@example.org"), FindingKind::email);
    QStringList reported;
    QObject::connect(&app.monitor(), &ClipboardMonitor::placeholdersCopied, &app,
                     [&](const QString& copied) { reported << copied; });
    pasteboard.simulateCopyText(QStringLiteral("write to ") + masked);
    app.monitor().poll();
    EXPECT_EQ(reported, QStringList{QStringLiteral("write to ") + masked});

    QStringList titles;
    for (const QuickAction& action : app.content().quickActions().quickActions(app.store().items().first()))
        titles << action.title;
    EXPECT_TRUE(titles.contains(QStringLiteral("Restore 1 private detail"))) << titles.join(u'|').toStdString();
}

TEST_F(ApplicationTest, QuitWithinTheSaveDelayLosesNothing)
{
    {
        Application& app = make();
        app.store().insert(text(QStringLiteral("copied just now")));
        app.shutdown();
        delegate.reset();
    }
    FakePasteboard other;
    ClipboardStore reopened(folder, other, nullptr, clock, &settings);
    ASSERT_EQ(reopened.count(), 1);
    EXPECT_EQ(reopened.items().first().text, QStringLiteral("copied just now"));
}

// "Launch search" from the desktop's search shows the popover; one already open stays open.
TEST_F(ApplicationTest, LaunchSearchShowsThePopoverAndNeverClosesIt)
{
    settings.setHasSeenWelcome(true);
    settings.setWhatsNewSeen(QStringLiteral("3.1.0"));
    Application& app = make();
    app.launchSearch();
    EXPECT_EQ(window.opens, 1);
    window.shown = true;
    app.launchSearch();
    EXPECT_EQ(window.opens, 1);
    EXPECT_EQ(window.closes, 0);
}

TEST_F(ApplicationTest, DesktopSearchResultForAPinnedEntryCopiesItsText)
{
    settings.setSpotlightEnabled(true);
    Application& app = make();
    ClipItem pinned = text(QStringLiteral("  A pinned line that is rather long, longer than forty characters\nsecond"));
    pinned.pinned = true;
    app.store().insert(pinned);
    ClipItem secret = text(QStringLiteral("sk_live_secret"));
    secret.setSensitiveReason(QStringLiteral("API key"));
    app.store().insert(secret);
    const QUuid pinnedId = app.store().items().last().id;
    QStringList notices;
    QObject::connect(&app.pipeline()->pasteHUD(), &PasteHUD::changed, &app, [&] {
        if (app.pipeline()->pasteHUD().isVisible())
            notices << app.pipeline()->pasteHUD().headline();
    });

    EXPECT_FALSE(app.openSearchResult(QStringLiteral("bogus")));
    EXPECT_FALSE(app.openSearchResult(QStringLiteral("pin:") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const QUuid secretId =
        app.store().items().first().sensitiveReason() ? app.store().items().first().id : app.store().items().last().id;
    const qint64 count = pasteboard.changeCount();
    EXPECT_FALSE(app.openSearchResult(QStringLiteral("pin:") + secretId.toString(QUuid::WithoutBraces)));
    EXPECT_EQ(pasteboard.changeCount(), count);

    for (const ClipItem& item : app.store().items()) {
        if (!item.sensitiveReason()) {
            EXPECT_TRUE(app.openSearchResult(QStringLiteral("pin:") + item.id.toString(QUuid::WithoutBraces)));
        }
    }
    Q_UNUSED(pinnedId);
    EXPECT_EQ(pasteboard.data(QStringLiteral("text/plain;charset=utf-8")).value_or(QByteArray()).left(8),
              QByteArray("  A pinn"));
    EXPECT_EQ(app.store().count(), 2); // the application's own write is not recorded
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(),
              QStringLiteral("Copied “A pinned line that is rather long, longe”. Press Ctrl+V to paste."));
}

TEST_F(ApplicationTest, PictureTextFollowsTheHistoryAndItsSwitch)
{
    settings.setReadPictureText(true);
    Application& app = make();
    ClipItem picture = text(QString());
    picture.setImageHash(QStringLiteral("0123456789abcdef"));
    app.store().insert(picture);
    auto stored = [&] { return app.store().items().first(); };
    EXPECT_FALSE(stored().imageText().has_value());

    // The history follow-up reads the pictures that still need it (this one has no file: empty text).
    clock.advanceSeconds(5.1);
    ASSERT_TRUE(waitUntil([&] { return stored().imageText().has_value(); }, 2000));
    EXPECT_EQ(*stored().imageText(), QString());

    // Turning the switch off forgets what was read; turning it on reads again at once.
    settings.setReadPictureText(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(stored().imageText().has_value());
    settings.setReadPictureText(true);
    ASSERT_TRUE(waitUntil([&] { return stored().imageText().has_value(); }, 2000));
}

TEST_F(ApplicationTest, ConnectorLogKeepsToTheProgramsFolderAndVault)
{
    const Vault vault(QByteArray(Vault::keySize, 'k'));
    Application::Platform platform(pasteboard, tray, triggers, settings, log);
    platform.clock = &clock;
    platform.paths.application = folder;
    platform.polling = false;
    platform.vault = &vault;
    Application app(platform);
    app.apiLog().record(QStringLiteral("Helper"), QStringLiteral("search"), QStringLiteral("answered"), clock.now());
    app.apiLog().flush(); // written off the main thread
    EXPECT_EQ(app.apiLog().file(), folder + QStringLiteral("/api-log.json"));
    QFile file(folder + QStringLiteral("/api-log.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(Vault::isSealed(bytes));
    EXPECT_TRUE(vault.open(bytes).has_value());
}

// Each change of the paste stack redraws the tray icon once, whoever made it.
// The window's pastes and snippet expansion reach an XTerm, which has no key for the clipboard,
// through the desktop's PRIMARY selection.
TEST_F(ApplicationTest, PastesIntoAnXtermGoThroughThePrimarySelection)
{
    keyMonitor = &monitor;
    monitor.ahead = &keys; // the expansion's keys go out while the monitor holds the keyboard
    settings.setExpandSnippets(true);
    Application& app = make();
    ASSERT_NE(app.pipeline(), nullptr);
    const RunningApp xterm{9, 90, QStringLiteral("debian-xterm"), QStringLiteral("XTerm")};
    app.pipeline()->setPreviousApp(xterm);
    EXPECT_EQ(app.pipeline()->select(text(QStringLiteral("make test"))), SelectOutcome::pasted);
    clock.advance(std::chrono::milliseconds(PastePipeline::pasteDelayMs));
    EXPECT_EQ(keys.events, QStringList{QStringLiteral("shift+insert")});
    EXPECT_EQ(primary.text(), QStringLiteral("make test"));
    primary.fetch();
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(primary.holdsOffer());

    ASSERT_TRUE(monitor.running);
    apps.front = xterm;
    keys.events.clear();
    monitor.type(QStringLiteral(";shrug"));
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_FALSE(keys.events.isEmpty());
    EXPECT_EQ(keys.events.last(), QStringLiteral("shift+insert"));
    EXPECT_EQ(primary.text(), QString::fromUtf16(u"\u00AF\\_(\u30C4)_/\u00AF"));
}

TEST_F(ApplicationTest, PasteStackChangesRedrawTheTrayOnce)
{
    Application& app = make();
    ASSERT_NE(app.pipeline(), nullptr);
    app.pasteStack().toggle();
    QCoreApplication::processEvents();
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const QList<Case> cases = {
        {"a captured text", [&] { app.pipeline()->textCaptured(QStringLiteral("captured"), std::nullopt); }},
        {"a text chosen in the window",
         [&] {
             ClipItem item = text(QStringLiteral("chosen"));
             app.pipeline()->select(item);
         }},
        {"the paste-stack key", [&] { app.pipeline()->pasteNextFromStack(); }},
    };
    for (const Case& c : cases) {
        const int before = tray.iconUpdates;
        c.change();
        QCoreApplication::processEvents();
        EXPECT_EQ(tray.iconUpdates - before, 1) << c.what;
    }
    EXPECT_EQ(tray.title(), QStringLiteral(" 1"));
}

TEST_F(ApplicationTest, TheLanguageModelServesTheAIFeaturesAndTheProblemReport)
{
    EXPECT_EQ(make(false).diagnostics().onDeviceAI, QStringLiteral("No local AI model is set up."));

    FakeLanguageModel model;
    model.reason = QStringLiteral("The local AI model isn't answering.");
    languageModel = &model;
    Application& app = make();
    EXPECT_EQ(app.diagnostics().onDeviceAI, QStringLiteral("The local AI model isn't answering."));
    model.reason.reset();
    clock.advanceSeconds(1);
    EXPECT_TRUE(app.ai().isAvailable());
    EXPECT_EQ(app.diagnostics().onDeviceAI, QStringLiteral("ready"));

    app.store().insert(text(QStringLiteral("Guten Morgen")));
    QFuture<std::optional<ActionOutcome>> job =
        app.clipboardActions().run(AIActionItem::builtIn(AIAction::translate), app.store().items().toList().first());
    ASSERT_EQ(model.requests.size(), 1);
    EXPECT_EQ(model.requests[0].second, QStringLiteral("Guten Morgen"));
    model.answer(0, QStringLiteral("Good morning"));
    ASSERT_TRUE(waitUntil([&] { return job.isFinished(); }));
    ASSERT_TRUE(job.result() && job.result()->result);
    EXPECT_EQ(job.result()->result->text, QStringLiteral("Good morning"));
}

TEST_F(ApplicationTest, CopyRulesRunTheUsersAutomationsAndTheIntentsReachTheRunningApplication)
{
    const QString automations = home.configHome() + QStringLiteral("/Larkspan/automations");
    ASSERT_TRUE(QDir().mkpath(automations));
    QFile::setPermissions(automations, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString out = home.path() + QStringLiteral("/received");
    QFile script(automations + QStringLiteral("/save"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ncat \"$1\" > '" + QFile::encodeName(out) + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ClipRule rule;
    rule.name = QStringLiteral("Keep invoices");
    rule.pattern = QStringLiteral("invoice");
    rule.action = RuleAction::runShortcut;
    rule.value = QStringLiteral("save");
    settings.setRules({rule});

    Application& app = make();
    EXPECT_EQ(app.automations().folder(), automations);
    app.store().copyText(QStringLiteral("invoice 42"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(out) && QFileInfo(out).size() > 0; }, 10000));
    QFile received(out);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), "invoice 42");

    EXPECT_NE(app.intentHandler(), nullptr);
    const APIScope everything = APIScope::everything();
    const IntentOutcome latest = app.intents().perform(IntentCall{Intent::latestCopy, {}, 0, {}}, everything);
    ASSERT_EQ(latest.error, std::nullopt);
    EXPECT_EQ(std::get<QString>(latest.value), QStringLiteral("invoice 42"));
    EXPECT_EQ(app.intents().perform(IntentCall{Intent::pauseRecording, {}, 0, {}}, everything).error, std::nullopt);
    EXPECT_TRUE(app.store().isPaused());
}

// A bar's prepared snippet (the snippet offer, a reviewed proposal) opens in the Snippets tab's
// editor.
TEST_F(ApplicationTest, ASnippetDraftOpensInTheTabsEditor)
{
    Application& app = make();
    ASSERT_NE(app.snippetsTab(), nullptr);
    Snippet draft;
    draft.keyword = QStringLiteral(";addr");
    draft.text = QStringLiteral("Main Street 12");
    app.content().route()->setTab(WindowTypes::Tab::snippets);
    Q_EMIT app.content().snippetDraftWanted(draft);
    ASSERT_TRUE(app.snippetsTab()->editing());
    EXPECT_EQ(app.snippetsTab()->editor()->keyword(), QStringLiteral(";addr"));
    EXPECT_EQ(app.snippetsTab()->editor()->text(), QStringLiteral("Main Street 12"));
}

// The program hands the window its ask test: a question or an instruction for the assistant is
// searched as text, never read as filters, while a plain filter phrase still is one.
TEST_F(ApplicationTest, QuestionsForTheAssistantAreNeverReadAsFilters)
{
    Application& app = make();
    ClipItem link = ClipItem::create(QStringLiteral("https://example.com/ship"), clock.now().addSecs(-30));
    link.setSourceApp(QStringLiteral("Firefox"));
    app.store().insert(link);
    WindowQuery& query = *app.content().query();
    struct Case {
        QString text;
        bool filters;
    };
    const QList<Case> cases = {
        {QStringLiteral("links from Firefox"), true},
        {QStringLiteral("summarize links from Firefox"), false},
        {QStringLiteral("what links from Firefox did I copy?"), false},
    };
    for (const Case& c : cases) {
        query.setQuery(c.text);
        EXPECT_EQ(!query.intentSummary().isEmpty(), c.filters) << c.text.toStdString();
    }
}

// The health check and the welcome say what the model service says of the local model, asked
// again at each reading: not set up, then ready once a model answers.
TEST_F(ApplicationTest, TheHealthCheckTellsWhetherTheLocalModelAnswers)
{
    {
        Application& app = make();
        const HealthSource* health = app.settingsServices()->parts().health;
        ASSERT_NE(health, nullptr);
        EXPECT_EQ(health->health().aiUnavailableReason, QStringLiteral("No local AI model is set up."));
        EXPECT_EQ(health->helpers().aiUnavailableReason, QStringLiteral("No local AI model is set up."));
    }
    delegate.reset();
    FakeLanguageModel model;
    languageModel = &model;
    Application& app = make();
    clock.advanceSeconds(1);
    ASSERT_TRUE(waitUntil([&] { return app.ai().isAvailable(); }));
    const HealthSource* health = app.settingsServices()->parts().health;
    EXPECT_EQ(health->health().aiUnavailableReason, std::nullopt);
    EXPECT_EQ(health->helpers().aiUnavailableReason, std::nullopt);
    delegate.reset(); // the application goes before the model it was made over, as in the program
}

// The window confirms a choice only when something reached the clipboard: its paste road
// answers "nothing done" for a picture whose file is gone (and the window then marks no row
// "Copied", tests/window), "only copied" for a text.
TEST_F(ApplicationTest, OnlyAChoiceThatReachedTheClipboardIsConfirmed)
{
    Application& app = make();
    ClipboardStore& store = app.store();
    const ClipItem words = ClipItem::create(QStringLiteral("words"), clock.now().addSecs(-10));
    store.insert(words);
    ClipItem picture = ClipItem::create(QString(), clock.now().addSecs(-5));
    picture.setImageHash(QStringLiteral("0123456789abcdef0123456789abcdef")); // no such file
    store.insert(picture);
    pasteboard.simulateCopyText("copied before");

    PasteRoad& road = app.content().services().pasteRoad;
    EXPECT_EQ(road.select(*store.item(picture.id)), std::nullopt);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("copied before"));
    EXPECT_EQ(road.select(*store.item(words.id)), std::optional<bool>(false));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("words"));
}

// The tray menu's "Open Larkspan", "Shortcuts & Tips…" and "Settings…" show the window, and the
// screen they name, whether or not the window was open; they never close it. Only the icon's own
// click toggles.
TEST_F(ApplicationTest, TheTrayRowsShowTheWindowWhetherOrNotItWasOpen)
{
    settings.setHasSeenWelcome(true);
    settings.setWhatsNewSeen(QStringLiteral("3.1.0"));
    Application& app = make();
    WindowRoute& route = *app.content().route();
    for (const bool wasOpen : {true, false}) {
        SCOPED_TRACE(wasOpen ? "open before" : "closed before");
        for (const char* id : {"open", "help", "settings"}) {
            SCOPED_TRACE(id);
            route.setShowSettings(false);
            route.setShowHelp(false);
            window.shown = wasOpen;
            window.opens = window.closes = 0;
            ASSERT_NE(row(id), nullptr);
            app.tray().chooseRow(*row(id));
            clock.advance(std::chrono::milliseconds(100));
            QCoreApplication::processEvents();
            EXPECT_EQ(window.closes, 0);
            EXPECT_EQ(window.opens, wasOpen ? 0 : 1);
            EXPECT_EQ(route.showHelp(), QLatin1String(id) == QLatin1String("help"));
            EXPECT_EQ(route.showSettings(), QLatin1String(id) == QLatin1String("settings"));
        }
    }
    // The icon's click still toggles.
    window.shown = true;
    window.closes = 0;
    Q_EMIT tray.clicked();
    EXPECT_EQ(window.closes, 1);
}

// The desktop search offers the snippets beside the pinned entries and follows their changes; a
// snippet chosen there is filled in and copied with a short notice, as the Snippets tab fills it.
TEST_F(ApplicationTest, TheDesktopSearchOffersTheSnippetsAndOpensThem)
{
    settings.setHasSeenWelcome(true);
    settings.setSpotlightEnabled(true);
    SearchableItemStore index;
    searchIndex = &index;
    Application& app = make();
    for (const Snippet& s : app.snippets().items())
        app.snippets().remove(s.id);
    const Snippet sign{QUuid::createUuid(), QStringLiteral(";sig"), QStringLiteral("Best,{cursor}\nAna"), std::nullopt};
    app.snippets().upsert(sign);
    const auto offered = [&] {
        QStringList ids;
        for (const SearchableItem& item : index.items())
            ids << item.identifier;
        return ids;
    };
    const QString signId = SpotlightIndex::identifier(SpotlightIndex::Entry::Kind::snippet, sign.id);
    clock.advanceSeconds(2); // the first feed
    clock.advanceSeconds(2); // its quiet period
    ASSERT_TRUE(waitUntil([&] { return offered().contains(signId); })) << offered().join(u' ').toStdString();

    // A new snippet is offered once the snippets have been quiet for the feed's period; a removed
    // one goes.
    const Snippet hello{QUuid::createUuid(), QStringLiteral(";hi"), QStringLiteral("Hi {clipboard}!{cursor}"),
                        std::nullopt};
    app.snippets().upsert(hello);
    const QString helloId = SpotlightIndex::identifier(SpotlightIndex::Entry::Kind::snippet, hello.id);
    clock.advanceSeconds(2);
    ASSERT_TRUE(waitUntil([&] { return offered().contains(helloId); }));
    app.snippets().remove(sign.id);
    clock.advanceSeconds(2);
    ASSERT_TRUE(waitUntil([&] { return !offered().contains(signId); }));

    // Opening a snippet result copies its filled text, without the cursor mark, and tells so.
    QStringList notices;
    QObject::connect(&app.pipeline()->pasteHUD(), &PasteHUD::changed, &app, [&] {
        if (app.pipeline()->pasteHUD().isVisible())
            notices << app.pipeline()->pasteHUD().headline();
    });
    pasteboard.simulateCopyText("Ana");
    const int entries = app.store().count();
    EXPECT_TRUE(app.openSearchResult(helloId));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Hi Ana!"));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), QStringLiteral("Copied snippet ;hi. Press Ctrl+V to paste."));
    EXPECT_EQ(app.store().count(), entries); // the application's own write is not recorded

    // A snippet that is gone, or a search that is off, copies nothing.
    const qint64 count = pasteboard.changeCount();
    EXPECT_FALSE(app.openSearchResult(signId));
    EXPECT_EQ(pasteboard.changeCount(), count);
    settings.setSpotlightEnabled(false);
    EXPECT_TRUE(app.openSearchResult(helloId)); // the window opens instead
    EXPECT_EQ(pasteboard.changeCount(), count);
    EXPECT_EQ(window.opens, 1);
}

namespace {
class NoTextRecognizer : public TextRecognizer {
public:
    QList<TextObservation> recognize(const QByteArray&, bool) override { return {}; }
};
} // namespace

// The demonstration's second look goes the way a screen capture's does: its offer shows in the
// floating notice, and the chosen look reaches the window, which asks the model.
TEST_F(ApplicationTest, TheDemonstrationsSecondLookReachesTheNoticeAndTheModel)
{
    settings.setHasSeenWelcome(true);
    settings.setWhatsNewSeen(QStringLiteral("3.1.0"));
    FakeLanguageModel model;
    languageModel = &model;
    NoTextRecognizer reader;
    recognizer = &reader;
    // A selection that is always cancelled: the demonstration brings its own text.
    struct CancelledSelection : ScreenRegionPicker {
        QFuture<QImage> selectScreenRegion() override { return QtFuture::makeReadyFuture(QImage()); }
    };
    selectRegion = std::make_unique<CancelledSelection>();
    Application& app = make();
    clock.advanceSeconds(1);
    ASSERT_TRUE(waitUntil([&] { return app.ai().isAvailable(); }));
    ASSERT_NE(app.screenTextCapture(), nullptr);
    DemoEvents events;
    app.followDemoSecondLook(events);

    const QString text = QStringLiteral("Die Zahlung konnte nicht verarbeitet werden.");
    Q_EMIT events.offerSecondLook(text);
    PasteHUD& hud = app.pipeline()->pasteHUD();
    ASSERT_TRUE(hud.isVisible());
    EXPECT_EQ(hud.headline(), QStringLiteral("Copied text from the screen"));
    EXPECT_EQ(hud.actionTitle(), QStringLiteral("Explain"));
    EXPECT_EQ(hud.secondActionTitle(), QStringLiteral("Translate"));

    const int opens = window.opens;
    Q_EMIT events.openSecondLook(DemoEvents::SecondLookKind::explain, text);
    EXPECT_EQ(window.opens, opens + 1); // the window opens near the pointer
    ASSERT_TRUE(waitUntil([&] { return model.requests.size() == 1; }));
    EXPECT_EQ(model.requests.first().second, text);
    EXPECT_FALSE(app.secondLook().request()) << "taken by the window once";
    model.answer(0, QStringLiteral("The payment could not be processed."));
    ASSERT_TRUE(waitUntil([&] { return app.content().actions()->result().has_value(); }));
    EXPECT_EQ(app.content().actions()->result()->text, QStringLiteral("The payment could not be processed."));
    delegate.reset(); // before the model it asked
}

// What follows a setting follows its own change signal, once the assignment is done: the hot keys
// register again, the desktop search feed fills and empties with its switch and the lock.
TEST_F(ApplicationTest, ServicesFollowTheSettingsTheyDependOn)
{
    RecordingIndex index;
    searchIndex = &index;
    Application& app = make();
    for (const Snippet& s : app.snippets().items()) // the feed offers snippets too: only the entry here
        app.snippets().remove(s.id);
    app.store().insert(text(QStringLiteral("the pinned address")));
    app.store().togglePin(app.store().at(0));
    ASSERT_TRUE(app.store().items().first().pinned);
    clock.advanceSeconds(5); // the first feed, over the whole history, and its quiet period
    EXPECT_TRUE(index.titles.isEmpty());

    settings.setSpotlightEnabled(true);
    QCoreApplication::processEvents();
    clock.advanceSeconds(2);
    EXPECT_EQ(index.titles, QStringList{QStringLiteral("the pinned address")});
    settings.setRequireUnlock(true);
    QCoreApplication::processEvents();
    clock.advanceSeconds(2);
    EXPECT_TRUE(index.titles.isEmpty());

    const QString before = app.hotKeys().shortcutSignature();
    EXPECT_TRUE(before.endsWith(QStringLiteral("|false")));
    settings.setQuickPasteKeys(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.hotKeys().shortcutSignature().endsWith(QStringLiteral("|true")));
    settings.setHistoryLimit(50); // nothing the keys depend on: the same registration
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.hotKeys().shortcutSignature().endsWith(QStringLiteral("|true")));
}

// The settings screen over the application's services reaches the application's own services,
// and its Quit asks the program to end like the tray's.
TEST_F(ApplicationTest, TheSettingsScreenWorksWithTheApplicationsServices)
{
    EXPECT_EQ(make(false).settingsServices(), nullptr);
    delegate.reset();
    Application& app = make();
    SettingsServices* services = app.settingsServices();
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(&services->settings(), &settings);
    EXPECT_EQ(&services->store(), &app.store());
    EXPECT_EQ(services->parts().lock, &app.lock());
    EXPECT_EQ(services->parts().hotKeys, &app.hotKeys());
    EXPECT_EQ(services->parts().updates, &app.updates());
    EXPECT_EQ(services->parts().report, &app);
    EXPECT_EQ(services->parts().keys, &keys);

    SettingsScreen screen(*services);
    // A shortcut being recorded switches the application's hot keys off.
    ShortcutRecorder* recorder = screen.recorder(QStringLiteral("shortcut.open"));
    ASSERT_NE(recorder, nullptr);
    recorder->start(nullptr);
    EXPECT_TRUE(app.hotKeys().shortcutsSuspended());
    recorder->stop();
    EXPECT_FALSE(app.hotKeys().shortcutsSuspended());
    // A switch writes the application's settings.
    screen.setPage(WindowTypes::SettingsPage::pasting);
    screen.toggle(QStringLiteral("trimOnCopy"), true);
    EXPECT_TRUE(settings.trimOnCopy());

    bool quit = false;
    QObject::connect(&app, &Application::quitRequested, &app, [&quit] { quit = true; });
    screen.quit();
    EXPECT_TRUE(quit);
}
