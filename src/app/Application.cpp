#include "app/Application.h"
#include "api/UnixSocket.h"
#include "base/LowPriorityCall.h"
#include "ai/AIService.h"
#include "ai/ClipboardActions.h"
#include "ai/SecondLook.h"
#include "capture/ClipboardMonitor.h"
#include "app/ScreenTextCapture.h"
#include "pictures/PictureReader.h"
#include "reader/ReaderTools.h"
#include "pictures/PictureSimilarity.h"
#include "pictures/Redactor.h"
#include "pictures/ScreenText.h"
#include "privacy/SafePasteImage.h"

#include "app/DesktopSources.h"
#include "app/FeedUpdater.h"
#include "app/SearchResultOpener.h"
#include "app/TrayController.h"
#include "app/UpdateManager.h"
#include "connector/LocalAPIHandler.h"
#include "connector/LocalAPILog.h"
#include "connector/LocalAPIServer.h"
#include "connector/ProposalQueue.h"
#include "demo/DemoData.h"
#include "demo/DemoEvents.h"
#include "demo/DemoScript.h"
#include "demo/DemoStress.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteDelivery.h"
#include "pasting/PasteHUD.h"
#include "pasting/PastePipeline.h"
#include "pasting/PasteStack.h"
#include "pasting/PasteStats.h"
#include "pasting/SafePasteEvents.h"
#include "platform/DesktopChecks.h"
#include "platform/FieldPrompter.h"
#include "platform/FileDialogs.h"
#include "platform/Launcher.h"
#include "platform/LockTriggers.h"
#include "platform/Pasteboard.h"
#include "platform/ScreenRegionPicker.h"
#include "platform/StatusItem.h"
#include "privacy/LockManager.h"
#include "privacy/PlaceholderMap.h"
#include "search/MeaningIndex.h"
#include "search/Retriever.h"
#include "search/SpotlightFeed.h"
#include "settings/AppSettings.h"
#include "shortcuts/AutomationIntents.h"
#include "shortcuts/CaretAnchor.h"
#include "shortcuts/HotKeyService.h"
#include "shortcuts/IntentBroker.h"
#include "shortcuts/ShortcutRunner.h"
#include "snippets/SnippetExpander.h"
#include "snippets/SnippetPlaceholders.h"
#include "snippets/SnippetStore.h"
#include "snippets/SnippetsTab.h"
#include "tools/KeyboardLayoutFix.h"
#include "platform/KeyMonitor.h"
#include "store/ClipboardStore.h"
#include "support/EventLog.h"
#include "app/WindowBridge.h"
#include "window/ActionRunner.h"
#include "window/Announce.h"
#include "window/ContentView.h"
#include "window/WindowRoute.h"
#include "window/ShortcutsHelp.h"
#include "window/PopoverController.h"
#include "window/WhatsNew.h"
#include "window/WindowsLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>

#include <utility>

#include <unistd.h>

namespace larkspan {

Application::Application(Platform platform, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)), m_clock(m_platform.clock ? *m_platform.clock : Clock::system()),
      m_placeholders(std::make_unique<PlaceholderMap>(PlaceholderMap::defaultLifetime, m_clock)),
      m_keyboards(std::make_shared<KeyboardLanguages>(m_platform.keyboardLayouts, m_clock)),
      m_pictureSimilarity(std::make_unique<PictureSimilarity>()),
      // The update checker keeps its switch and last check beside the settings.
      m_updaters(std::make_unique<FeedUpdaterFactory>(m_platform.paths.updateStateFile(), m_clock, &m_platform.log)),
      // Snippets live beside the history, sealed with the same vault (none in demonstration mode).
      m_snippets(std::make_unique<SnippetStore>(m_platform.paths.application, m_platform.vault, &m_platform.log)),
      // The connector's activity log lives beside the history, sealed with the same vault.
      m_apiLog(std::make_unique<LocalAPILog>(m_platform.paths.apiLogFile(), m_platform.vault)),
      // In demonstration mode the paths name the private demonstration folder, the vault is
      // absent and the clipboard is not polled.
      m_store(std::make_unique<ClipboardStore>(m_platform.paths.application, m_platform.pasteboard, m_platform.vault,
                                               m_clock, &m_platform.settings, &m_platform.log)),
      // The capture of copies into the history.
      m_monitor(std::make_unique<ClipboardMonitor>(*m_store, m_platform.pasteboard, m_platform.settings, m_clock)),
      m_pictureReader(std::make_unique<PictureReader>(*m_store, m_platform.settings)),
      // The language model: availability, requests, the text of pictures.
      m_ai(std::make_unique<AIService>(m_platform.languageModel, m_clock)),
      m_secondLook(std::make_unique<SecondLook>()),
      m_lock(std::make_unique<LockManager>(m_platform.settings, m_clock, m_platform.authenticator)),
      m_updates(std::make_unique<UpdateManager>(m_platform.buildInfo, m_clock, m_updaters.get())),
      m_pasteStack(std::make_unique<PasteStack>()), m_pasteStats(std::make_unique<PasteStats>(&m_platform.log)),
      m_meaningIndex(std::make_unique<MeaningIndex>(m_clock)), m_pasteContext(std::make_unique<PasteContext>()),
      m_safePasteEvents(std::make_unique<SafePasteEvents>()), m_proposals(std::make_unique<ProposalQueue>()),
      m_retriever(std::make_shared<Retriever>()),
      m_popover(std::make_unique<PopoverController>(*m_lock, m_platform.apps, m_platform.statusItem, m_clock)),
      m_tray(std::make_unique<TrayController>(
          TrayController::Services{m_platform.statusItem, *m_store, m_platform.settings, *m_pasteStack, *m_updates,
                                   *m_lock, *m_popover, m_platform.pasteboard, m_clock, m_platform.prompter}))
{
    AppSettings& settings = m_platform.settings;
    m_placeholders->followSettings(settings, this);
    m_monitor->setWorkspace(m_platform.workspace);
    m_monitor->setPlaceholders(m_placeholders.get());
    // What a picture's copy told reaches its labels.
    connect(m_monitor.get(), &ClipboardMonitor::pictureCopied, m_pictureReader.get(), &PictureReader::notePictureCopy);
    if (m_platform.polling)
        m_monitor->start();
    if (m_platform.textRecognizer) {
        m_pictureReader->readPictureText = PictureReader::readPictureTextWith(*m_platform.textRecognizer);
        // Safe Paste covers the private text of pictures instead of refusing them.
        m_pictureRedactor = std::make_shared<Redactor::TextRedactor>(TextRecognition::with(*m_platform.textRecognizer));
        // The model service reads pictures for the AI actions with the same recognizer.
        m_ai->setTextRecognition(TextRecognition::with(*m_platform.textRecognizer));
    }
    // Text and labels of the history's pictures, both from one decode in the reader process.
    if (m_platform.pictureReading) {
        m_pictureReader->readPictureText = ReaderTools::pictureText(*m_platform.pictureReading);
        m_pictureReader->labelPicture = ReaderTools::pictureLabels(*m_platform.pictureReading);
    }
    m_monitor->setPictureDecoder(m_platform.pictureDecoder);
    m_meaningIndex->setMeaningSearchSetting([&settings] { return settings.meaningSearch(); });
    m_meaningIndex->followSettings(settings);
    m_pasteStats->followSettings(settings);
    placeholders().followSettings(settings, this);
    // What the settings screens and the welcome read of this desktop and this run.
    m_health =
        std::make_unique<DesktopHealth>(m_platform.desktop,
                                        DesktopHealth::Run{m_platform.vault != nullptr, m_platform.keyInKeyring,
                                                           m_platform.keyProblem, m_platform.paths.demo, std::nullopt},
                                        m_ai.get());
    m_pastingFacts = std::make_unique<PastingFactsSource>(m_platform.desktop, *m_meaningIndex);
    m_appDirectory = std::make_unique<DesktopAppDirectory>(m_platform.installedApps);
    m_programFiles = std::make_unique<InstalledProgramFiles>();
    makeContent();
}

void Application::makeContent()
{
    m_windowBridge =
        std::make_unique<WindowBridge>(*this, m_platform.keys, m_platform.fileDialogs, m_platform.popupMenus);
    WindowServices services(*m_store, m_platform.settings, *m_pasteStack, *m_lock, *m_windowBridge, *m_windowBridge);
    services.meaning = m_meaningIndex.get();
    services.context = m_pasteContext.get();
    services.proposals = m_proposals.get();
    services.pasteStats = m_pasteStats.get();
    services.pictures = m_pictureSimilarity.get();
    services.placeholders = m_placeholders.get();
    services.keyboards = m_keyboards;
    services.words = m_platform.wordEmbedding;
    services.names = m_platform.nameTagger;
    services.snippets = m_snippets.get();
    services.safePasteEvents = m_safePasteEvents.get();
    services.monitor = m_monitor.get();
    services.ai = m_ai.get();
    services.secondLook = m_secondLook.get();
    services.retriever = m_retriever;
    services.clock = &m_clock;
    services.demoMode = m_platform.paths.demo;
    if (m_platform.buildInfo)
        services.appVersion = m_platform.buildInfo->value(QString::fromLatin1(UpdateManager::versionKey)).toString();
    services.whatsNewURL = UpdateManager::whatsNewURL();
    m_content = std::make_unique<ContentView>(std::move(services));
    WindowRoute* route = m_content->route();
    // The settings screen keeps the popover open while it shows.
    connect(route, &WindowRoute::showSettingsChanged, this,
            [this, route] { m_popover->pin().setSettingsOpen(route->showSettings()); });
    connect(m_content.get(), &ContentView::closeRequested, m_popover.get(), &PopoverController::close);
    connect(m_tray.get(), &TrayController::openSettings, m_content.get(), &ContentView::openSettingsNotification);
    connect(m_tray.get(), &TrayController::openHelp, m_content.get(), &ContentView::openHelpNotification);
}

Application::~Application()
{
    if (m_platform.apiListener >= 0)
        ::close(m_platform.apiListener);
}

ClipboardActions Application::clipboardActions() const
{
    MeaningIndex* index = m_meaningIndex.get();
    return ClipboardActions(ClipboardActions::Services{
        *m_store, *m_ai, m_retriever, [index] { return index->snapshot(); }, m_platform.wordEmbedding});
}

void Application::start()
{
    if (m_started)
        return;
    m_started = true;
    QPointer<Application> self(this);
    ClipboardStore& store = *m_store;
    AppSettings& settings = m_platform.settings;

    // Demonstration mode starts on its sample (or generated) history, with entries of every kind
    // when asked.
    if (m_platform.paths.demo) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        DemoData::seed(store, now, DemoData::bulkCount(&m_platform.log));
        if (DemoData::kindsWanted())
            DemoData::addKinds(store, now, DemoData::fileCopies(&m_platform.log));
    }

    // Saves, the meaning index and the paste statistics over the store's folder and vault.
    store.setSaveDelay(0.35);
    m_apiLog->saveDelay = 0.5;
    m_meaningIndex->configure(store.directory(), store.vault());
    m_pasteStats->configure(store.directory(), store.vault());
    // Word ranking learns the loaded history's words in the background, on idle threads, so that
    // the first search after a launch finds them ready.
    m_retriever->warmInBackground(store.items().snapshot());

    // The history follow-up, 5 s after a burst of changes (and once after start).
    connect(&store, &ClipboardStore::itemsChanged, this, [this] {
        m_historyTimer.cancel();
        m_historyTimer = m_clock.singleShot(Clock::Duration(historyFollowUpMs), this, [this] { followHistory(); });
    });
    // Pictures read before they could be labelled are labelled by the first run.
    if (m_platform.pictureReading)
        m_pictureReader->relabelOnce();
    m_historyTimer = m_clock.singleShot(Clock::Duration(historyFollowUpMs), this, [this] { followHistory(); });

    // The picture-reading switch: on reads the pictures that still need it, off forgets what
    // was read. Only changes count, not the value at start.
    m_readPictureText = settings.readPictureText();
    connect(&settings, &AppSettings::readPictureTextChanged, this, [this](bool on) {
        if (on == m_readPictureText)
            return;
        m_readPictureText = on;
        if (on)
            m_pictureReader->readTextInPictures();
        else
            m_pictureReader->forgetPictureText();
    });

    // The paste road.
    if (m_platform.keys)
        m_pasteDelivery = std::make_unique<PasteDelivery>(*m_platform.keys, m_platform.primary, m_clock);
    if (m_platform.keys && m_platform.apps && m_platform.prompter) {
        m_pipeline = std::make_unique<PastePipeline>(PastePipeline::Services{
            store, settings, *m_pasteStack, *m_platform.keys, *m_platform.apps, *m_platform.prompter, *m_lock,
            *m_pasteStats, placeholders(), *m_safePasteEvents, m_clock, m_keyboards, m_pictureRedactor,
            m_platform.nameTagger, m_pasteDelivery.get()});
        m_pipeline->connectSafePasteEvents();
        m_pipeline->connectMonitor(*m_monitor);
        connect(m_pipeline.get(), &PastePipeline::wantsWindowClosed, m_popover.get(), &PopoverController::close);
        connect(m_pipeline.get(), &PastePipeline::stackEmpty, this, &Application::alertWanted);
    }
    m_searchResults = std::make_unique<SearchResultOpener>(store, settings, *m_lock, *m_popover, m_platform.pasteboard,
                                                           m_pipeline.get());
    connect(m_searchResults.get(), &SearchResultOpener::notice, this, &Application::notice);
    m_searchResults->setSnippets(m_snippets.get());
    connect(m_popover.get(), &PopoverController::opening, this, [this](const std::optional<RunningApp>& app) {
        if (m_pipeline)
            m_pipeline->setPreviousApp(app);
        m_pasteContext->update(app);
    });

    // An update found by the feed check is told once per check; nothing is downloaded.
    if (auto* feed = qobject_cast<FeedUpdater*>(m_updates->controller())) {
        connect(feed, &FeedUpdater::checkFinished, this, [this, feed](FeedUpdater::Outcome outcome) {
            if (outcome == FeedUpdater::Outcome::updateAvailable && feed->offer())
                Q_EMIT notice(QStringLiteral("Larkspan %1 is available: %2")
                                  .arg(feed->offer()->version, feed->offer()->url.toString()));
        });
    }

    connect(&m_platform.lockTriggers, &LockTriggers::triggered, this, [this] { lockTriggered(); });
    // The tray's Quit, and its notices of what the user was told.
    connect(m_tray.get(), &TrayController::quitRequested, this, &Application::quitRequested);
    StatusItem& statusItem = m_platform.statusItem;
    connect(this, &Application::notice, &statusItem,
            [&statusItem](const QString& text) { statusItem.showMessage(QStringLiteral("Larkspan"), text, 4000); });
    m_popover->followOutsideClickRule(settings, m_platform.paths.demo);
    connect(m_lock.get(), &LockManager::lockedNow, this, [this] { placeholders().clear(); });

    // Demonstration mode: the popover opens by itself. (Opened, never toggled: with the first run's
    // welcome it is open already, and a toggle would close it again.)
    if (m_platform.paths.demo)
        m_clock.singleShot(Clock::Duration(demoDelayMs), this, [this] { m_popover->show(false); });

    HotKeyService::Handlers handlers;
    handlers.togglePopover = [self](bool nearCursor) {
        if (self)
            self->m_popover->toggle(nearCursor);
    };
    handlers.pasteNextFromStack = [self] {
        if (self && self->m_pipeline)
            self->m_pipeline->pasteNextFromStack();
    };
    handlers.quickPaste = [self](int number) {
        if (self && self->m_pipeline)
            self->m_pipeline->quickPaste(number);
    };
    startScreenText(handlers);
    m_hotKeys = std::make_unique<HotKeyService>(settings, m_platform.hotKeyRegistrar, handlers);
    m_hotKeys->followSettings();

    connectProposals();
    connectShortcuts();
    startSnippetExpansion();

    // The connector listens as soon as the history is loaded; requests wait in the socket until
    // the event loop runs. The tray's icon and menu, the global hot keys and the typed-key watch of
    // snippet expansion (a connection and thread of its own) are no part of an answer: they follow
    // once the loop runs, after the requests waiting by then.
    if (settings.apiEnabled())
        syncAPIServer();
    if (m_platform.apiListener >= 0) {
        // Not taken (no connector): its clients find the program gone rather than waiting.
        ::close(std::exchange(m_platform.apiListener, -1));
        QFile::remove(m_platform.paths.socketPath());
    }
    new LowPriorityCall(this, [self] {
        if (!self)
            return;
        self->m_hotKeys->registerShortcuts();
        if (self->m_snippetExpander)
            self->m_snippetExpander->refresh();
        self->m_tray->start();
    });

    // Sharing follows its switch, once the assignment is done.
    connect(&settings, &AppSettings::apiEnabledChanged, this, &Application::syncAPIServer, Qt::QueuedConnection);

    // The desktop search feed, 2 s after the last change.
    if (m_platform.searchIndex) {
        std::optional<SpotlightFeed::Demonstration> demonstration;
        if (m_platform.paths.demo)
            demonstration = SpotlightFeed::Demonstration{m_platform.demoSpotlight, m_platform.paths.application};
        m_spotlight = std::make_unique<SpotlightFeed>(*m_platform.searchIndex, m_clock, &m_platform.log, demonstration);
        connect(&store, &ClipboardStore::itemsChanged, this, [this] { updateSpotlight(); });
        connect(m_snippets.get(), &SnippetStore::itemsChanged, this, [this] { updateSpotlight(); });
        // The feed follows its switch and the lock, which keeps everything out of it.
        connect(&settings, &AppSettings::spotlightEnabledChanged, this, &Application::updateSpotlight,
                Qt::QueuedConnection);
        connect(&settings, &AppSettings::requireUnlockChanged, this, &Application::updateSpotlight,
                Qt::QueuedConnection);
        // The first feed goes over the whole history: it waits until the program is up and
        // answering, and the feed's own quiet period follows.
        constexpr int firstFeedMs = 2000;
        m_clock.singleShot(Clock::Duration(firstFeedMs), this, [this] { updateSpotlight(); });
    }

    // First run: the popover opens to show the welcome.
    if (!settings.hasSeenWelcome()) {
        if ((!settings.whatsNewSeen() || settings.whatsNewSeen()->isEmpty()) && m_platform.buildInfo) {
            const QVariant version = m_platform.buildInfo->value(QString::fromLatin1(UpdateManager::versionKey));
            if (version.typeId() == QMetaType::QString)
                settings.setWhatsNewSeen(version.toString());
        }
        m_clock.singleShot(Clock::Duration(firstRunDelayMs), this, [this] { m_popover->show(false); });
    }

    makeWindowState();
    if (m_platform.windows)
        connectWindows();
    if (m_platform.paths.demo)
        startDemonstration();
}

// Screen text: the hot key, the tray row and the window start the same capture.
void Application::startScreenText(HotKeyService::Handlers& handlers)
{
    if (!m_platform.textRecognizer || !m_platform.screenRegion)
        return;
    ScreenRegionPicker* picker = m_platform.screenRegion;
    m_screenText =
        std::make_unique<ScreenText>([picker] { return picker->selectScreenRegion(); },
                                     ScreenText::recognizeWith(TextRecognition::with(*m_platform.textRecognizer)));
    m_screenTextCapture = std::make_unique<ScreenTextCapture>(ScreenTextCapture::Services{
        *m_screenText, *m_store, m_platform.log, *m_tray, *m_popover, m_clock, *m_ai, *m_secondLook,
        m_platform.settings, m_pipeline ? &m_pipeline->pasteHUD() : nullptr});
    ScreenTextCapture* capture = m_screenTextCapture.get();
    connect(capture, &ScreenTextCapture::soundWanted, this, &Application::soundWanted);
    handlers.captureScreenText = [capture] { capture->captureScreenText(); };
    connect(m_tray.get(), &TrayController::screenTextWanted, capture, &ScreenTextCapture::captureScreenText);
    connect(m_popover.get(), &PopoverController::screenTextWanted, capture,
            &ScreenTextCapture::captureScreenTextFromWindow);
}

// The settings screens' services and the jobs on entries over the window state.
void Application::makeWindowState()
{
    SettingsServices::Parts parts{m_platform.settings, *m_store};
    parts.snippets = m_snippets.get();
    parts.apiLog = m_apiLog.get();
    parts.placeholders = &placeholders();
    parts.lock = m_lock.get();
    parts.hotKeys = m_hotKeys.get();
    parts.keys = m_platform.keys;
    parts.health = m_health.get();
    parts.ai = m_ai.get();
    parts.pasting = m_pastingFacts.get();
    parts.updates = m_updates.get();
    parts.apps = m_appDirectory.get();
    parts.workspace = m_platform.workspace;
    parts.launcher = m_platform.launcher;
    parts.files = m_platform.fileDialogs;
    parts.programFiles = m_programFiles.get();
    parts.report = this;
    parts.clock = &m_clock;
    parts.version = QCoreApplication::applicationVersion();
    parts.whatsNewURL = UpdateManager::whatsNewURL();
    parts.ownPid = QCoreApplication::applicationPid();
    parts.ownIdentity = QStringLiteral("larkspan");
    parts.names = nameTagger();
    m_settingsServices = std::make_unique<SettingsServices>(parts);
    connect(m_settingsServices.get(), &SettingsServices::quitRequested, this, &Application::quitRequested);

    // The jobs on entries read pictures, QR codes and files with the platform's readers.
    QPointer<Application> self(this);
    FileDialogs* files = m_platform.fileDialogs;
    ContentView& content = *m_content;
    content.actions()->setTools(
        {m_platform.textRecognizer, m_platform.barcodes, m_platform.qrCodes, m_platform.documents});
    Launcher* launcher = m_platform.launcher;
    connect(&content, &ContentView::openUrlRequested, this, [launcher](const QUrl& url) {
        if (launcher)
            launcher->open(url);
    });
    // The Snippets tab asks for a file of snippets to import.
    connect(m_popover.get(), &PopoverController::snippetImportWanted, this, [self, files] {
        if (self && files && self->m_snippetsTab)
            self->m_snippetsTab->chooseImportFile(*files);
    });
    // The popover opens under the tray icon, at the caret or at the pointer.
    m_placement = std::make_unique<PopoverPlacement>(m_platform.statusItem, *m_caretAnchor);
}

// Every window comes from the windows' library: the popover over the window state, the paste
// notice and the thumbnails of the history's pictures.
void Application::connectWindows()
{
    WindowsLoader& windows = *m_platform.windows;
    // The floating notice of the paste road, in a window of its own that never takes the focus
    // (built when the first notice shows).
    if (m_pipeline)
        windows.setPasteNotice(m_pipeline->pasteHUD());
    windows.setStore(m_store.get());
    // (The lock screen's controller is made with the window.)
    QVariantMap properties{{QStringLiteral("content"), QVariant::fromValue(m_content.get())},
                           {QStringLiteral("settingsServices"), QVariant::fromValue(m_settingsServices.get())}};
    if (m_snippetsTab)
        properties.insert(QStringLiteral("snippetsTab"), QVariant::fromValue(m_snippetsTab.get()));
    windows.setPopover(*m_popover, *m_lock, properties, *m_placement);
    m_popover->setWindow(&windows.popover());
    // The first opening finds the window built: it is made hidden, in slices, once the start is over.
    windows.prepareWhenIdle();
    // Announcements reach a screen reader through the window, only while one runs.
    connect(&m_content->announcer(), &Announcer::announced, &windows,
            [&windows](const QString& text) { windows.announce(text); });
}

// The scripted demonstration and what it asks of the application; the window acts on the same
// events (drive, findSimilar).
void Application::startDemonstration()
{
    m_demoEvents = std::make_unique<DemoEvents>();
    DemoEvents& events = *m_demoEvents;
    connect(&events, &DemoEvents::openSettings, m_tray.get(), &TrayController::openSettings);
    connect(&events, &DemoEvents::typeOut, this, [this](const QString& text) {
        if (!m_pipeline || !m_platform.apps)
            return;
        if (const std::optional<RunningApp> front = m_platform.apps->frontmost())
            m_pipeline->performTypeOut(text, *front);
    });
    m_demoScript = std::make_unique<DemoScript>(
        DemoScript::Services{*m_store, m_platform.settings, events, Clock::system(), *m_pasteStats, *m_pasteContext,
                             *m_proposals, m_meaningIndex.get(), m_pictureReader.get(),
                             m_platform.paths.application + QLatin1Char('/') + DemoStress::reportName, &m_platform.log},
        DemoScript::Environment::fromProcess());
    ContentView& window = *m_content;
    connect(&events, &DemoEvents::drive, &window, [&window](const QString& text) { window.demoDrive(QVariant(text)); });
    connect(&events, &DemoEvents::findSimilar, &window,
            [&window](const QUuid& id) { window.demoFindSimilar(QVariant::fromValue(id)); });
    followDemoSecondLook(events);
    m_demoScript->start();
}

void Application::shutdown()
{
    // An open question about a tool is answered "no" (its caller hears so), and what the
    // connector kept for later is written.
    if (m_apiHandler)
        m_apiHandler->closeQuestions();
    m_apiLog->flush();
    // Copies made while the main thread was busy (building a window, say) and not yet polled, and
    // those made just before the end and still being read, are taken now: the last copies before
    // the end are kept. A program that never hands its copy over does not hold the end for long.
    if (m_platform.polling)
        m_monitor->pollToEnd(std::chrono::milliseconds(1500));
    m_store->flushSaves();
}

void Application::lockTriggered()
{
    placeholders().clear();
    m_store->flushSaves();
    m_store->wipeUndo();
    m_pictureSimilarity->emptyCaches();
    Q_EMIT picturesForgotten();
    m_lock->lockNow();
    m_tray->refreshMenu();
}

int Application::listenEarly(const AppSettings& settings, const AppPaths& paths)
{
    if (!settings.apiEnabled()
        || UnixSocket::preparePrivateFolder(QFileInfo(paths.socketPath()).path())
               != UnixSocket::FolderState::privateFolder)
        return -1;
    try {
        return UnixSocket::listen(paths.socketPath());
    } catch (const SocketError&) {
        return -1;
    }
}

LocalAPIServer* Application::apiServer()
{
    if (!m_apiServer && m_platform.prompter) {
        m_apiHandler = std::make_unique<LocalAPIHandler>(
            *m_store, m_platform.settings, *m_lock, *m_apiLog, *m_proposals, m_retriever, m_clock,
            LocalAPIHandler::approvalDialog(*m_platform.prompter), LocalAPIHandler::readDialog(*m_platform.prompter));
        MeaningIndex* index = m_meaningIndex.get();
        m_apiHandler->setSnapshotSource([index] { return index->snapshot(); });
        m_apiHandler->setWordEmbedding(m_platform.wordEmbedding);
        m_apiServer = std::make_unique<LocalAPIServer>(*m_apiHandler, &m_platform.log);
    }
    return m_apiServer.get();
}

void Application::syncAPIServer()
{
    LocalAPIServer* server = apiServer();
    if (!server)
        return;
    const QString socket = m_platform.paths.socketPath();
    if (m_platform.settings.apiEnabled())
        server->start(socket, std::exchange(m_platform.apiListener, -1));
    else if (server->running())
        server->stop(socket);
}

void Application::connectProposals()
{
    connect(m_proposals.get(), &ProposalQueue::accepted, this,
            [this](const ProposalQueue::Proposal& proposal, bool copy) {
                if (copy)
                    m_store->copyText(proposal.text, proposal.tool);
                else
                    m_store->add(proposal.text, proposal.tool, std::nullopt, std::nullopt, false);
                m_store->fileSuggestion(proposal.text, proposal.collection);
            });
    connect(m_proposals.get(), &ProposalQueue::decided, this, [this](const ProposalQueue::Proposal& proposal) {
        m_apiLog->record(proposal.tool, QStringLiteral("propose"), ProposalQueue::toString(proposal.status),
                         QDateTime::currentDateTimeUtc());
    });
    connect(m_proposals.get(), &ProposalQueue::proposed, this, [this](const ProposalQueue::Proposal& proposal) {
        if (m_popover->isShown() || !m_pipeline)
            return;
        QPointer<PopoverController> popover(m_popover.get());
        MaskedPasteInfo info;
        info.headline = QStringLiteral("“") + proposal.tool + QStringLiteral("” suggests an entry");
        info.action = MaskedPasteInfo::Action{QStringLiteral("Review"), [popover] {
                                                  if (popover)
                                                      popover->show(false);
                                              }};
        m_pipeline->pasteHUD().show(info, 8);
    });
}

void Application::connectShortcuts()
{
    // Copy rules run the user's automations; other programs reach the intents through the gate.
    m_automations =
        std::make_unique<ShortcutRunner>(m_platform.paths.config + QStringLiteral("/automations"), &m_platform.log);
    ShortcutRunner* automations = m_automations.get();
    connect(m_store.get(), &ClipboardStore::shortcutWanted, automations, &ShortcutRunner::launch);
    TrayController* tray = m_tray.get();
    m_intents = std::make_unique<AutomationIntents>(
        AutomationIntents::Services{*m_store, *m_lock, m_platform.settings, m_snippets.get(),
                                    [](const Snippet& snippet, const std::optional<QString>& clipboard,
                                       const QDateTime& now) { return SnippetText::expand(snippet, clipboard, now); },
                                    [tray] { tray->refreshIcon(); }});
    if (m_platform.prompter)
        m_intentBroker = std::make_unique<IntentBroker>(*m_intents, *m_store, m_platform.settings, *m_apiLog,
                                                        *m_platform.prompter, m_clock);
    m_caretAnchor = std::make_unique<CaretAnchor>(m_platform.caretLocator, &CaretAnchor::currentScreens, m_clock);
}

IntentHandler* Application::intentHandler() const
{
    return m_intentBroker.get();
}

void Application::startSnippetExpansion()
{
    // The tab reads the clipboard for "{clipboard}" without waiting on a slow owner where it can.
    KeyMonitor* monitor = m_platform.keyMonitor;
    Pasteboard& board = m_platform.pasteboard;
    auto clipboardText = [monitor, &board](std::function<void(std::optional<QString>)> done) {
        if (!monitor) {
            done(board.string());
            return;
        }
        monitor->readClipboard([done](std::optional<QList<Pasteboard::Item>> items) {
            std::optional<QString> text;
            for (const Pasteboard::Item& item : items.value_or(QList<Pasteboard::Item>{})) {
                for (const auto& [type, data] : item) {
                    if (!text && (type == PasteboardType::plainText || type == QLatin1String("text/plain")))
                        text = QString::fromUtf8(data);
                }
            }
            done(text);
        });
    };
    QPointer<Application> self(this);
    m_snippetsTab = std::make_unique<SnippetsTab>(
        *m_snippets, m_platform.settings, clipboardText,
        [self](const ClipItem& entry) {
            if (!self)
                return false;
            // A snippet's text always reaches the clipboard; only "copied" leaves the tab to confirm.
            if (self->m_pipeline)
                return self->m_pipeline->select(entry) != SelectOutcome::copied;
            self->m_store->copyText(entry.text);
            return false;
        },
        m_clock);
    // A bar's prepared snippet opens in the tab's editor.
    connect(m_content.get(), &ContentView::snippetDraftWanted, m_snippetsTab.get(),
            [this](const Snippet& draft) { m_snippetsTab->openDraft(draft); });

    if (!m_platform.keyMonitor || !m_platform.keys || !m_platform.apps)
        return;
    // A snippet's fields are asked for in a dialog; without one they go out with the markers removed.
    SnippetExpander::FieldPrompt askFields;
    if (FieldPrompter* fields = m_platform.snippetFields)
        askFields = [fields](const QStringList& names, auto done) { fields->askFields(names, std::move(done)); };
    m_snippetExpander = std::make_unique<SnippetExpander>(
        SnippetExpander::Services{*m_snippets, *m_store, m_platform.settings, *m_platform.keyMonitor, *m_platform.keys,
                                  *m_platform.apps, askFields, m_clock, m_pasteDelivery->asFunction()});
    // Its first refresh (the key watch started when expansion is on) comes with the hot keys, once
    // the event loop runs.
    SnippetExpander* expander = m_snippetExpander.get();
    connect(&m_platform.settings, &AppSettings::expandSnippetsChanged, expander, &SnippetExpander::refresh,
            Qt::QueuedConnection);
    connect(m_popover.get(), &PopoverController::opening, expander, [expander] { expander->refresh(); });
}

void Application::followHistory()
{
    const HistorySequence& items = m_store->items();
    m_meaningIndex->refresh(items);
    QSet<QUuid> ids;
    ids.reserve(items.size());
    for (const ClipItem& item : items)
        ids.insert(item.id);
    m_pasteStats->prune(ids);
    m_pictureReader->readTextInPictures();
}

void Application::updateSpotlight()
{
    if (m_spotlight)
        m_spotlight->update(m_snippets->items(), m_store->items().toList(), m_platform.settings.spotlightEnabled(),
                            m_platform.settings.requireUnlock());
}

Diagnostics Application::diagnostics() const
{
    Diagnostics::Inputs inputs;
    if (const DesktopChecks* desktop = m_platform.desktop) {
        inputs.accessibility = desktop->canSendKeys();
        inputs.screenRecording = desktop->canCaptureScreen();
    }
    inputs.encrypted = m_platform.vault != nullptr;
    inputs.aiUnavailableReason = m_ai->unavailableReason();
    // The demonstration never asks for the key, so it has no problem to report.
    inputs.encryptionProblem = m_platform.paths.demo ? QString() : m_platform.keyProblem;
    return Diagnostics::current(inputs, m_platform.log);
}

void Application::followDemoSecondLook(DemoEvents& events)
{
    connect(&events, &DemoEvents::offerSecondLook, this, [this](const QString& text) {
        if (m_screenTextCapture)
            m_screenTextCapture->offerSecondLook(text);
    });
    connect(&events, &DemoEvents::openSecondLook, this, [this](DemoEvents::SecondLookKind kind, const QString& text) {
        if (m_screenTextCapture)
            m_screenTextCapture->openSecondLook(
                kind == DemoEvents::SecondLookKind::explain ? SecondLook::Kind::explain : SecondLook::Kind::translate,
                text);
    });
}

bool Application::openSearchResult(const QString& identifier)
{
    return m_searchResults && m_searchResults->open(identifier);
}

void Application::launchSearch()
{
    popover().show(true);
}

} // namespace larkspan
