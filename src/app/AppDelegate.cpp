/*
 * Builds the clipboard history's services over the platform layers it is handed, wires them
 * together at start-up and answers the tray, the hot keys, the lock triggers and desktop search
 * results. The constructor makes the core services. applicationWillFinishLaunching() then
 * publishes the instance, and applicationDidFinishLaunching() makes the rest and connects the
 * signals. After that, changes in the store, the settings, the stack or the lock lead back to the
 * icon and menu, which are recomputed from current state. The paste pipeline, the search feed and
 * the socket server are optional, so methods that use them test for null first.
 */
#include "app/AppDelegate.h"

#include "app/DemoFolder.h"
#include "app/FeedUpdater.h"
#include "app/PastePipeline.h"
#include "app/UpdateManager.h"
#include "capture/ClipboardMonitor.h"
#include "api/Wire.h"
#include "connector/LocalAPIHandler.h"
#include "connector/LocalAPILog.h"
#include "connector/LocalAPIServer.h"
#include "connector/ProposalQueue.h"
#include "demo/DemoData.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteHUD.h"
#include "pasting/PasteStack.h"
#include "pasting/PasteStats.h"
#include "platform/Prompter.h"
#include "pictures/PictureReader.h"
#include "privacy/LockManager.h"
#include "privacy/PlaceholderMap.h"
#include "search/MeaningIndex.h"
#include "search/SpotlightFeed.h"
#include "search/SpotlightIndex.h"
#include "settings/AppSettings.h"
#include "shortcuts/HotKeyService.h"
#include "store/ClipboardStore.h"
#include "base/TextUnits.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

namespace larkspan {

namespace {
// A QPointer goes null by itself when the object it watches is destroyed.
QPointer<AppDelegate> g_current;
}

// Fields are initialised in the order the class declares them, not the order written here.
// m_platform comes first and takes over the argument, so the later initialisers read m_platform
// and never the moved-from parameter. Without an authenticator the lock gets one that answers
// false at once, so an unlock request fails instead of waiting.
AppDelegate::AppDelegate(Platform platform, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)),
      m_clock(m_platform.clock ? *m_platform.clock : Clock::system()),
      // 1. the history store (in demonstration mode: the private demo folder, no vault, no polling)
      m_store(std::make_unique<ClipboardStore>(
          m_platform.directory.isEmpty() ? ClipboardStore::defaultDirectory() : m_platform.directory,
          m_platform.pasteboard, m_platform.vault, m_clock, m_platform.settings)),
      // 2. the settings
      m_settings(m_platform.settings ? *m_platform.settings : AppSettings::shared()),
      // the capture of copies into the store
      m_monitor(std::make_unique<ClipboardMonitor>(*m_store, m_platform.pasteboard, m_settings, m_clock)),
      // 3. the lock
      m_lock(std::make_unique<LockManager>(m_settings, m_clock,
                                           m_platform.authenticator
                                               ? m_platform.authenticator
                                               : [](const QString&, std::function<void(bool)> done) { done(false); })),
      // 4. the update checks
      m_updates(std::make_unique<UpdateManager>(m_platform.buildInfo, true, m_clock)),
      // 5. the paste stack
      m_pasteStack(std::make_unique<PasteStack>())
{
    // The workspace is set before polling starts, so the first poll already has it.
    m_monitor->setWorkspace(m_platform.workspace);
    if (m_platform.polling)
        m_monitor->start();
    // Made in the body, so this pointer is still null while the initialisers above run, although
    // the field is declared before the lock.
    m_pictureReader = std::make_unique<PictureReader>(*m_store, m_settings);
}

AppDelegate::~AppDelegate()
{
    // The QPointer itself would be cleared only in QObject's destructor, after the services are
    // gone. Clearing it here keeps current() from handing out a half-destroyed delegate. The test
    // leaves another instance's entry alone.
    if (g_current == this)
        g_current = nullptr;
}

AppDelegate* AppDelegate::current()
{
    return g_current.data();
}

void AppDelegate::applicationWillFinishLaunching()
{
    g_current = this;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // A second call would connect every signal twice. The flag is set before the work starts, so a
    // call made during start-up returns here as well.
    if (m_launched)
        return;
    m_launched = true;
    // Connections with this as context end with the delegate, but the hooks and handlers stored in
    // other objects do not. Those capture this guarded pointer and test it on each call.
    QPointer<AppDelegate> self(this);
    ClipboardStore& store = *m_store;

    // 1. Demonstration mode: the socket folder goes with the private demo folder.
    if (DemoData::isOn()) {
        // The variable is in the environment before anything below can start the socket server. An
        // empty folder leaves it untouched.
        const QString folder = demoDirectory();
        if (!folder.isEmpty())
            qputenv("LARKSPAN_API_DIR", QFile::encodeName(folder + QStringLiteral("/api")));
    }

    // 2.-4. Saves, the meaning index and the paste statistics over the store's folder and vault.
    store.saveDelay = 0.35;
    // Both objects are shared by the whole process, so they must be pointed at this store's folder
    // and vault before the follow-up below refreshes and prunes them.
    MeaningIndex::shared().configure(store.directory(), store.vault());
    PasteStats::shared().configure(store.directory(), store.vault());

    // 5. The history follow-up, 5 s after a burst of changes (and once after start).
    connect(&store, &ClipboardStore::itemsChanged, this, [this] {
        // Each change restarts the wait: changes at 0, 2 and 4 s give a single run at 9 s.
        m_historyTimer.cancel();
        m_historyTimer = m_clock.singleShot(Clock::Duration(historyFollowUpMs), this, [this] { followHistory(); });
    });
    // Shares its handle with the handler above, so a change within the first 5 s replaces this run
    // instead of adding a second one.
    m_historyTimer = m_clock.singleShot(Clock::Duration(historyFollowUpMs), this, [this] { followHistory(); });

    // 6. The picture-reading switch: on reads the pictures that still need it, off forgets what
    // was read. Only changes count, not the value at start.
    m_readPictureText = m_settings.readPictureText();
    connect(&m_settings, &AppSettings::readPictureTextChanged, this, [this](bool on) {
        if (on == m_readPictureText)
            return;
        m_readPictureText = on;
        if (on)
            m_pictureReader->readTextInPictures();
        else
            m_pictureReader->forgetPictureText();
    });

    // 7. The tray icon.
    connect(&m_platform.statusItem, &StatusItem::clicked, this, [this] { togglePopover(false); });
    // Rebuilt just before it shows, so the rows match the state at that moment.
    connect(&m_platform.statusItem, &StatusItem::menuAboutToShow, this, [this] { refreshMenu(); });
    connect(&m_platform.statusItem, &StatusItem::rowChosen, this, [this](const StatusItem::Row& row) { chooseRow(row); });

    // 10./13.-15. The paste road and the hot keys.
    if (m_platform.keys && m_platform.apps && m_platform.prompter) {
        // Reached only when all three pointers are set, as they are dereferenced here. Otherwise
        // m_pipeline stays null: the stack and quick-paste keys do nothing, and putText() and
        // notify() take their fallbacks.
        PastePipeline::Services services{store, m_settings, *m_pasteStack, *m_platform.keys, *m_platform.apps,
                                         *m_platform.prompter, m_clock};
        PastePipeline::Hooks hooks;
        // The popover's functions are looked up on each call, so setPopover() may come after
        // start-up.
        hooks.closePopover = [self] {
            if (self && self->m_popover.close)
                self->m_popover.close();
        };
        hooks.popoverShown = [self] { return self && self->popoverShown(); };
        hooks.togglePopover = [self](bool nearCursor) {
            if (self)
                self->togglePopover(nearCursor);
        };
        hooks.refreshMenuBarIcon = [self] {
            if (self)
                self->refreshMenuBarIcon();
        };
        hooks.needsUnlock = [self] { return self && self->needsUnlock(); };
        hooks.alertSound = m_platform.alertSound;
        m_pipeline = std::make_unique<PastePipeline>(services, hooks);
        m_pipeline->connectSafePasteEvents();
        m_pipeline->connectMonitor(*m_monitor);
    }

    // An update found by the feed check is told once per check; nothing is downloaded.
    if (auto* feed = qobject_cast<FeedUpdater*>(m_updates->controller())) {
        // The feed is the sender, so the captured pointer is valid whenever this runs. The offer
        // is tested as well as the outcome because it is dereferenced for the text.
        connect(feed, &FeedUpdater::checkFinished, this, [this, feed](FeedUpdater::Outcome outcome) {
            if (outcome == FeedUpdater::Outcome::updateAvailable && feed->offer())
                emit notice(QStringLiteral("Larkspan %1 is available: %2")
                                .arg(feed->offer()->version, feed->offer()->url.toString()));
        });
    }

    // 11. The lock triggers.
    connect(&m_platform.lockTriggers, &LockTriggers::triggered, this, [this] { lockTriggered(); });

    // 12. Demonstration mode: the popover opens by itself.
    if (DemoData::isOn())
        m_clock.singleShot(Clock::Duration(demoDelayMs), this, [this] { togglePopover(false); });

    HotKeyService::Handlers handlers;
    handlers.togglePopover = [self](bool nearCursor) {
        if (self)
            self->togglePopover(nearCursor);
    };
    handlers.pasteNextFromStack = [self] {
        if (self && self->m_pipeline)
            self->m_pipeline->pasteNextFromStack();
    };
    handlers.quickPaste = [self](int number) {
        if (self && self->m_pipeline)
            self->m_pipeline->quickPaste(number);
    };
    // Making the service and registering its keys are separate steps: the keys are registered
    // further down, once the proposal hooks are in place.
    m_hotKeys = std::make_unique<HotKeyService>(m_settings, handlers);

    // 14. The proposal queue's hooks.
    connectProposals();

    // 16. Register the keys, show the icon.
    m_hotKeys->registerShortcuts();
    refreshMenuBarIcon();

    // 17. The socket server when sharing is on.
    if (m_settings.apiEnabled())
        syncAPIServer();

    // 18. Every settings change: keys, icon, desktop search, menu.
    HotKeyService::onAnySettingChange(m_settings, this, [self] {
        // Nothing called from here may change a setting, or the handler would set itself off
        // again.
        if (!self)
            return;
        self->m_hotKeys->registerShortcuts();
        self->refreshMenuBarIcon();
        self->syncAPIServer();
        self->updateSpotlight();
        self->refreshMenu();
    });
    // 19./21. History and pause changes redraw the icon; the stack shows its count.
    const auto redraw = [self] {
        if (self) {
            self->refreshMenuBarIcon();
            self->refreshMenu();
        }
    };
    // Queued, so the redraw runs from the event loop after the call that changed the state has
    // returned, and reads the finished state rather than one half changed.
    connect(&store, &ClipboardStore::itemsChanged, this, redraw, Qt::QueuedConnection);
    connect(&store, &ClipboardStore::isPausedChanged, this, redraw, Qt::QueuedConnection);
    connect(&store, &ClipboardStore::undoNoticeChanged, this, redraw, Qt::QueuedConnection);
    connect(m_pasteStack.get(), &PasteStack::isActiveChanged, this, redraw, Qt::QueuedConnection);
    connect(m_pasteStack.get(), &PasteStack::queueChanged, this, redraw, Qt::QueuedConnection);
    connect(m_updates.get(), &UpdateManager::isAvailableChanged, this, redraw, Qt::QueuedConnection);
    connect(m_lock.get(), &LockManager::isLockedChanged, this, redraw, Qt::QueuedConnection);

    // 20. The desktop search feed, 2 s after the last change.
    if (m_platform.searchIndex) {
        m_spotlight = std::make_unique<SpotlightFeed>(*m_platform.searchIndex, m_clock);
        connect(&store, &ClipboardStore::itemsChanged, this, [this] { updateSpotlight(); });
        // Hands over the loaded history once, without waiting for a first change.
        updateSpotlight();
    }
    refreshMenu();

    // 24. First run: the popover opens to show the welcome.
    if (!m_settings.hasSeenWelcome()) {
        if ((!m_settings.whatsNewSeen() || m_settings.whatsNewSeen()->isEmpty()) && m_platform.buildInfo) {
            // The running version is recorded as seen only when none was recorded before. A
            // missing key gives an invalid QVariant, which fails the type test, so nothing is
            // stored then.
            const QVariant version = m_platform.buildInfo->value(QString::fromLatin1(UpdateManager::versionKey));
            if (version.typeId() == QMetaType::QString)
                m_settings.setWhatsNewSeen(version.toString());
        }
        m_clock.singleShot(Clock::Duration(firstRunDelayMs), this, [this] { togglePopover(false); });
    }
}

void AppDelegate::applicationWillTerminate()
{
    // Saves are delayed by 0.35 s, so a change made just before the end would otherwise be lost.
    m_store->flushSaves();
}

// --- Popover -------------------------------------------------------------------------------------

bool AppDelegate::popoverShown() const
{
    // With no window functions set, the popover counts as closed.
    return m_popover.isShown && m_popover.isShown();
}

void AppDelegate::togglePopover(bool nearCursor)
{
    if (popoverShown()) {
        if (m_popover.close)
            m_popover.close();
        return;
    }
    // Read before the popover shows, since afterwards this program may be the front one itself.
    // Its own process is discarded, which leaves no previous application instead of a wrong paste
    // target.
    m_previousApp = m_platform.apps ? m_platform.apps->frontmost() : std::nullopt;
    if (m_previousApp && m_previousApp->pid == QCoreApplication::applicationPid())
        m_previousApp.reset();
    // The pipeline and the paste context get the same value, including an empty one, so neither
    // keeps the application of an earlier opening.
    if (m_pipeline)
        m_pipeline->previousApp = m_previousApp;
    PasteContext::shared().update(m_previousApp);
    // The lock hears of the opening before the window shows, so whatever it decides at once
    // already holds when the popover appears.
    m_lock->windowOpening();
    // Without a visible tray icon there is nothing to open at, so togglePopover(false) then still
    // shows the popover near the cursor.
    if (m_popover.show)
        m_popover.show(nearCursor || !m_platform.statusItem.isVisible());
}

// --- Tray icon and menu --------------------------------------------------------------------------

void AppDelegate::refreshMenuBarIcon()
{
    // All inputs are gathered first and StatusMenu::icon() decides from them alone, so a new
    // influence on the icon needs a field in this state.
    StatusMenu::IconState state;
    state.hideIcon = m_settings.hideMenuBarIcon();
    state.reading = isReading;
    state.readingSlow = isReadingSlow;
    state.paused = m_store->isPaused();
    state.menuBarSymbol = m_settings.menuBarSymbol();
    state.stackActive = m_pasteStack->isActive();
    state.stackCount = m_pasteStack->count();
    state.showCount = m_settings.showCountInMenuBar();
    state.historyCount = m_store->count();
    const StatusMenu::Icon icon = StatusMenu::icon(state);

    StatusItem& item = m_platform.statusItem;
    item.setVisible(icon.visible);
    // The symbol is set only when it differs from the last one set here. m_shownSymbol is empty
    // before the first call, so that call sets it in any case.
    if (!m_shownSymbol || *m_shownSymbol != icon.symbol) {
        item.setSymbol(icon.symbol);
        m_shownSymbol = icon.symbol;
    }
    if (item.title() != icon.title)
        item.setTitle(icon.title);
}

bool AppDelegate::needsUnlock() const
{
    return m_lock->needsUnlock();
}

StatusMenu::State AppDelegate::menuState() const
{
    StatusMenu::State state;
    state.stackActive = m_pasteStack->isActive();
    state.stackCount = m_pasteStack->count();
    state.needsUnlock = needsUnlock();
    // While an unlock is needed the list of recent entries stays empty, so no copied text gets
    // into the menu.
    if (!state.needsUnlock)
        state.recent = MenuRecent::entries(m_store->items().toList(), StatusMenu::recentLimit, StatusMenu::recentWidth);
    state.paused = m_store->isPaused();
    state.pausedUntil = m_store->pausedUntil();
    if (const auto notice = m_store->undoNotice())
        state.undoTitle = notice->title;
    state.launchAtLogin = m_settings.launchAtLogin();
    state.updatesAvailable = m_updates->isAvailable();
    state.screenTextShortcut = m_settings.shortcut(ShortcutAction::screenshot);
    state.pasteStackShortcut = m_settings.shortcut(ShortcutAction::pasteStack);
    return state;
}

void AppDelegate::refreshMenu()
{
    m_platform.statusItem.setMenu(menuRows());
}

void AppDelegate::showMenu()
{
    // The popover closes first so that it and the menu are not open together.
    if (popoverShown() && m_popover.close)
        m_popover.close();
    refreshMenu();
    m_platform.statusItem.popUpMenu();
}

void AppDelegate::chooseRow(const StatusItem::Row& row)
{
    // An id that matches no branch only refreshes the menu. That refresh comes last, after id,
    // which refers into the row, has been used.
    const QString& id = row.id;
    QPointer<AppDelegate> self(this);
    if (id == QLatin1String("open")) {
        togglePopover(false);
    } else if (id == QLatin1String("screenText")) {
        // Reading screen text belongs to the pictures layer, which is not part of this build yet.
    } else if (id == QLatin1String("toggleStack")) {
        m_pasteStack->toggle();
        // The stack's own signal redraws the icon too, but queued; this call updates it at once.
        refreshMenuBarIcon();
    } else if (id == QLatin1String("copyRecent")) {
        menuCopyRecent(row.value);
    } else if (id == QLatin1String("resume")) {
        // Flips the state, so the same row can both pause and resume.
        m_store->setIsPaused(!m_store->isPaused());
        refreshMenuBarIcon();
    } else if (id == QLatin1String("pauseFor")) {
        // A row without a value passes an empty optional, which is distinct from 0. A value of 900
        // becomes 900.0 seconds.
        std::optional<double> seconds;
        if (row.value.isValid() && !row.value.isNull())
            seconds = row.value.toDouble();
        m_store->pause(seconds, m_clock.now());
        refreshMenuBarIcon();
    } else if (id == QLatin1String("undo")) {
        m_store->undo();
    } else if (id == QLatin1String("clearClipboard")) {
        // Empties the system clipboard only; the history keeps its entries.
        m_platform.pasteboard.clear();
    } else if (id == QLatin1String("clearHistory")) {
        menuClearHistory();
    } else if (id == QLatin1String("toggleLogin")) {
        m_settings.setLaunchAtLogin(!m_settings.launchAtLogin());
    } else if (id == QLatin1String("checkUpdates")) {
        m_updates->checkNow();
    } else if (id == QLatin1String("help") || id == QLatin1String("settings")) {
        // Worked out now and captured by value, because the row may be gone when the timer fires.
        const bool help = id == QLatin1String("help");
        togglePopover(false);
        m_clock.singleShot(Clock::Duration(100), this, [self, help] {
            if (!self)
                return;
            if (help)
                emit self->openLarkspanHelp();
            else
                emit self->openLarkspanSettings();
        });
    } else if (id == QLatin1String("quit")) {
        emit quitRequested();
    }
    refreshMenu();
}

void AppDelegate::menuCopyRecent(const QVariant& value)
{
    // Tested again here because the history may have locked after the menu was built. A locked
    // choice copies nothing and brings up the popover instead.
    if (needsUnlock()) {
        if (!popoverShown())
            togglePopover(false);
        return;
    }
    // The menu carries only the id. If the entry has left the history since, nothing matches and
    // nothing is copied.
    const QUuid id = value.toUuid();
    for (const ClipItem& item : m_store->items()) {
        if (item.id == id) {
            m_store->copy(item);
            // Leaves the loop at once, as copying may change the list being walked.
            return;
        }
    }
}

void AppDelegate::menuClearHistory()
{
    // Without a prompter the question cannot be asked, so nothing is cleared.
    if (!m_platform.prompter)
        return;
    Prompter::Alert alert;
    alert.message = QStringLiteral("Clear clipboard history?");
    alert.informativeText = QStringLiteral("Pinned entries are kept.");
    alert.buttons = {QStringLiteral("Clear"), QStringLiteral("Cancel")};
    QPointer<AppDelegate> self(this);
    // The answer is an index into alert.buttons, where 0 is Clear; reordering the buttons means
    // changing this test. Any other answer keeps the history. The answer may come after this
    // method has returned, hence the guarded pointer.
    m_platform.prompter->ask(alert, [self](int button) {
        if (self && button == 0)
            self->m_store->clear();
    });
}

// --- Lock triggers -------------------------------------------------------------------------------

void AppDelegate::lockTriggered()
{
    // Pending saves are written before the undo state is wiped and the lock closes.
    PlaceholderMap::shared().clear();
    m_store->flushSaves();
    m_store->wipeUndo();
    m_lock->lockNow();
    // The lock's signal redraws through the queue; this direct call takes the recent texts out of
    // the menu before the method returns.
    refreshMenu();
}

// --- Service links -------------------------------------------------------------------------------

LocalAPIServer* AppDelegate::apiServer()
{
    // Handler and server are made together, on first use, and kept. The handler comes first
    // because the server is built over it, and it is declared first so that it is destroyed after
    // the server.
    if (!m_apiServer && m_platform.prompter) {
        m_apiHandler = std::make_unique<LocalAPIHandler>(
            *m_store, m_settings, *m_lock, LocalAPILog::shared(), ProposalQueue::shared(), m_clock,
            LocalAPIHandler::approvalDialog(*m_platform.prompter), LocalAPIHandler::readDialog(*m_platform.prompter));
        m_apiServer = std::make_unique<LocalAPIServer>(*m_apiHandler);
    }
    return m_apiServer.get();
}

void AppDelegate::syncAPIServer()
{
    LocalAPIServer* server = apiServer();
    if (!server)
        return;
    // While sharing is on, start() is called after every settings change, also with the server
    // already running. stop() is called only on a running server.
    if (m_settings.apiEnabled())
        server->start(APIPaths::socketPath());
    else if (server->running())
        server->stop(APIPaths::socketPath());
}

void AppDelegate::connectProposals()
{
    // The queue is shared by the process and can outlive this delegate, so its hooks must not rely
    // on a plain this.
    QPointer<AppDelegate> self(this);
    ProposalQueue& queue = ProposalQueue::shared();
    queue.save = [self](const ProposalQueue::Proposal& proposal, bool copy) {
        if (!self)
            return;
        if (copy)
            self->m_store->copyText(proposal.text, proposal.tool);
        else
            self->m_store->add(proposal.text, proposal.tool, std::nullopt, std::nullopt, false);
        // Filing finds the entry by its text, so it comes after the entry has been copied or
        // added.
        self->m_store->fileSuggestion(proposal.text, proposal.collection);
    };
    // Needs no guarded pointer, as it uses only the shared log.
    queue.onDecided = [](const ProposalQueue::Proposal& proposal) {
        LocalAPILog::shared().record(proposal.tool, QStringLiteral("propose"), ProposalQueue::toString(proposal.status),
                                     QDateTime::currentDateTimeUtc());
    };
    queue.onProposed = [self](const ProposalQueue::Proposal& proposal) {
        // No notice appears when the popover is already open or there is no pipeline to show it.
        if (!self || self->popoverShown() || !self->m_pipeline)
            return;
        MaskedPasteInfo info;
        info.headline = QStringLiteral("“") + proposal.tool + QStringLiteral("” suggests an entry");
        info.action = MaskedPasteInfo::Action{QStringLiteral("Review"), [self] {
                                                  // The notice stays up for 8 s and the popover may
                                                  // open meanwhile. Without this second test, toggling
                                                  // would close it.
                                                  if (self && !self->popoverShown())
                                                      self->togglePopover(false);
                                              }};
        self->m_pipeline->pasteHUD().show(info, 8);
    };
}

void AppDelegate::followHistory()
{
    // One copy of the list feeds both the index and the ids, so both work from the same state.
    const QList<ClipItem> items = m_store->items().toList();
    MeaningIndex::shared().refresh(items);
    QSet<QUuid> ids;
    for (const ClipItem& item : items)
        ids.insert(item.id);
    // Receives the ids still in the history; an empty history passes an empty set.
    PasteStats::shared().prune(ids);
    m_pictureReader->readTextInPictures();
}

void AppDelegate::updateSpotlight()
{
    // The first argument is the snippet list, which is empty here. The search switch and the
    // unlock setting are passed along rather than tested, so the feed also hears when either one
    // changes.
    if (m_spotlight)
        m_spotlight->update({}, m_store->items().toList(), m_settings.spotlightEnabled(), m_settings.requireUnlock());
}

void AppDelegate::putText(const QString& text)
{
    if (m_pipeline) {
        m_pipeline->putText(text);
        return;
    }
    // The change count is read last, so the count the store remembers includes this write. Read
    // earlier, it would lag behind and the program's own text would look like a new copy.
    m_platform.pasteboard.clear();
    m_platform.pasteboard.setString(text);
    m_store->setLastChangeCount(m_platform.pasteboard.changeCount());
}

void AppDelegate::notify(const QString& headline, double seconds)
{
    if (m_pipeline) {
        MaskedPasteInfo info;
        info.headline = headline;
        m_pipeline->pasteHUD().show(info, seconds);
    } else {
        // The signal carries no duration, so seconds applies only to the pipeline's notice.
        emit notice(headline);
    }
}

Diagnostics AppDelegate::diagnostics() const
{
    return Diagnostics::current(m_platform.diagnosticsInputs ? m_platform.diagnosticsInputs() : Diagnostics::Inputs{});
}

bool AppDelegate::openSearchResult(const QString& identifier)
{
    // An identifier that cannot be parsed is answered with false, before any lock or setting is
    // looked at.
    const auto parsed = SpotlightIndex::parse(identifier);
    if (!parsed)
        return false;
    // With the feed switched off or the history locked, the result is not copied. The popover
    // opens instead, and the answer is true because the request was acted on.
    if (!m_settings.spotlightEnabled() || needsUnlock()) {
        if (!popoverShown())
            togglePopover(true);
        return true;
    }
    if (parsed->first == SpotlightIndex::Entry::Kind::pin) {
        for (const ClipItem& item : m_store->items()) {
            if (item.id != parsed->second)
                continue;
            // An entry with a sensitive reason is refused even when a search result still points
            // at it.
            if (item.sensitiveReason)
                return false;
            putText(item.text);
            // The notice shows at most 40 graphemes of the first line, so a character made of
            // several code points is not cut in half. The clipboard gets the full text.
            notify(QStringLiteral("Copied “") + TextUnits::graphemePrefix(SpotlightIndex::firstLine(item.text), 40)
                       + QStringLiteral("”. Press Ctrl+V to paste."),
                   3);
            return true;
        }
        return false;
    }
    // Snippets come with the snippet store, which this build does not have yet.
    return false;
}

} // namespace larkspan
