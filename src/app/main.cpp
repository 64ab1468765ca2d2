// Program entry of the tray application: decides the folders and demonstration mode once, makes
// the platform layers and hands everything to the Application.
#include "ai/LocalModelSetup.h"
#include "api/UnixSocket.h"
#include "app/Application.h"
#include "app/ScreenTextCapture.h"
#include "app/DemoFolder.h"
#include "app/InstallPaths.h"
#include "app/InstanceLock.h"
#include "app/SettingsWiring.h"
#include "app/TrayController.h"
#include "app/UpdateManager.h"
#include "base/LowPriorityCall.h"
#include "demo/DemoData.h"
#include "demo/DemoEvents.h"
#include "demo/DemoScript.h"
#include "demo/DemoStress.h"
#include "pasting/PastePipeline.h"
#include "platform/KeyStoreAhead.h"
#include "platform/linux/AtspiCaretLocator.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/DBusIntentService.h"
#include "platform/linux/DBusLockTriggers.h"
#include "platform/linux/PamAuthenticator.h"
#include "platform/linux/X11DisplayTriggers.h"
#include "platform/linux/DBusScreenReaderStatus.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/DesktopInstalledApps.h"
#include "platform/linux/DesktopPermissions.h"
#include "platform/linux/DesktopSearchProvider.h"
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/OpenAICompatibleProvider.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/TrayStatusItem.h"
#include "platform/linux/X11AppActivation.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11KeySender.h"
#include "platform/linux/DesktopInstalledApps.h"
#include "platform/linux/X11KeyboardLayouts.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/ZXingBarcodeReader.h"
#include "platform/linux/WidgetFileDialogs.h"
#include "platform/linux/WidgetPopupMenus.h"
#include "platform/linux/ZXingQRCodeEncoder.h"
#include "privacy/AppIdentity.h"
#include "search/SearchableItemStore.h"
#include "snippets/SnippetsTab.h"
#include "shortcuts/CaretAnchor.h"
#include "settings/AppDefaults.h"
#include "settings/AppSettings.h"
#include "settings/Shortcut.h"
#include "store/HistoryPreload.h"
#include "support/AppPaths.h"
#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"
#include "window/ActionRunner.h"
#include "window/Announce.h"
#include "window/ContentView.h"
#include "window/PopoverController.h"
#include "window/QuickActions.h"
#include "window/WindowsLoader.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QProcessEnvironment>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace larkspan;

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop normally, so the quit path writes the history.
void quitOnTerminationSignals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        app.quit();
    });
    struct sigaction action { };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before anything else: no display, no bus and no files are needed for these.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version" || argument == "-v") {
            std::printf("larkspan %s\n", LARKSPAN_VERSION);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            std::printf("Usage: larkspan [--help] [--version]\n\n"
                        "Larkspan keeps your clipboard history. It runs in the tray; Ctrl+Alt+V opens its window.\n"
                        "A second start opens the running one's window. larkspan-cli talks to it from a terminal.\n");
            return 0;
        }
    }

    // The names first: the folders below are named after them.
    QApplication::setApplicationName(QStringLiteral("Larkspan"));
    QApplication::setOrganizationName(QStringLiteral("Larkspan"));

    // Demonstration mode and the folders, decided here once: nothing below reads the environment
    // for them again.
    const bool demo = DemoData::isOn();

    // One application per session (the demonstration beside it): the lock decides, taken before
    // anything else starts (before the display too: it needs none); a second start asks the running
    // one to open its window and ends.
    const InstanceLock instanceLock(InstanceLock::path(AppPaths::standard().application, demo));
    // The user's locale is set now, before the look-up below starts a thread: the application
    // object sets the same again, which then changes nothing that thread may be reading.
    std::setlocale(LC_ALL, "");
    // With the lock held, the history is read and the storage key looked up in the Secret Service
    // while the display is connected and this instance claims its name on the bus; the history is
    // decoded while the rest is built. (Only looked up: a missing key is made further down, once
    // the name on the bus is this instance's.)
    std::optional<HistoryPreload> historyPreload;
    SecretServiceKeyStore secretService;
    std::optional<KeyStoreAhead> secretServiceAhead;
    if (!demo && !instanceLock.isHeldElsewhere()) {
        historyPreload.emplace(AppPaths::standard().application + QStringLiteral("/history.json"));
        secretServiceAhead.emplace(secretService, Vault::keyService, Vault::keyAccount);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LARKSPAN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("larkspan"));
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(app);

    if (instanceLock.isHeldElsewhere()) {
        DBusSingleInstance asker(QDBusConnection::sessionBus(), QString::fromLatin1(DBusSingleInstance::busName)
                                                                    + (demo ? QStringLiteral(".Demo") : QString()));
        if (asker.ask())
            return 0;
        std::fprintf(stderr, "Larkspan is already running.\n");
        return 1;
    }
    DBusSingleInstance instance(QDBusConnection::sessionBus(), QString::fromLatin1(DBusSingleInstance::busName)
                                                                   + (demo ? QStringLiteral(".Demo") : QString()));
    switch (instance.claim()) {
    case DBusSingleInstance::Claim::first: break;
    case DBusSingleInstance::Claim::handedOver: return 0;
    case DBusSingleInstance::Claim::noAnswer:
        std::fprintf(stderr, "Larkspan is already running but does not answer.\n");
        return 1;
    }
    AppPaths paths = AppPaths::standard();
    // A fallback demonstration folder lives as long as its run; those of runs that ended without
    // removing theirs go now.
    DemoDirectoryRemoval demoFolderRemoval(demo);
    if (demo) {
        removeStaleDemoDirectories(QDir::tempPath());
        paths = AppPaths::demonstration(demoDirectory(true));
        // Programs the application starts (automations) find the demonstration's socket.
        qputenv("LARKSPAN_API_DIR", QFile::encodeName(paths.api));
    } else {
        SecureFile::prepareDirectory(paths.application);
        // Temporaries of writes a kill cut short (snippets, statistics, logs), before any writer
        // starts; the history store removes its own.
        SecureFile::removeStaleTemporaries(paths.application);
    }
    EventLog log(demo ? std::nullopt : std::optional<QString>(paths.eventLogFile()));

    // The storage key (none in demonstration mode): the Secret Service, else the key file.
    std::optional<Vault> vault;
    QString keyProblem;
    bool keyInKeyring = false;
    if (!demo) {
        FileKeyStore keyFile(paths.config);
        const Vault::KeyOutcome key =
            Vault::lookUpAndRecord({&*secretServiceAhead, &keyFile}, paths.keyLocationMarker(), log);
        vault = key.vault;
        keyProblem = key.problem;
        keyInKeyring = key.vault && key.storeName == secretService.name();
    }
    if (historyPreload)
        historyPreload->keyKnown(vault ? &*vault : nullptr);

    // The settings, with launching at login.
    AppDefaults::Choice choice;
    choice.demo = demo;
    choice.spotlight = DemoData::spotlight();
    choice.environment = QProcessEnvironment::systemEnvironment();
    choice.version = QCoreApplication::applicationVersion();
    const std::unique_ptr<DefaultsStore> defaults = AppDefaults::open(paths.config, choice);
    // The autostart entry names the installed program: a build folder moves with its checkout.
    AutostartLoginItem login(
        InstallPaths::standard().loginProgram(QCoreApplication::applicationFilePath()).value_or(QString()),
        InstallPaths::notInstalledReason());
    AppSettings::Services settingsServices;
    settingsServices.loginItem = &login;
    AppSettings settings(*defaults, std::move(settingsServices));
    // With the connector on, its socket listens from here: a client that connects while the
    // history loads waits for its answer, given once the history is loaded and the loop runs,
    // instead of finding no program. Where this fails the connector's own start tries and says why.
    int apiListener = -1;
    if (settings.apiEnabled()
        && UnixSocket::preparePrivateFolder(QFileInfo(paths.socketPath()).path())
               == UnixSocket::FolderState::privateFolder) {
        try {
            apiListener = UnixSocket::listen(paths.socketPath());
        } catch (const SocketError&) {
        }
    }

    // The paste road's layers: global hot keys, synthetic keys, the front window, alerts.
    X11HotKeyRegistrar hotKeyRegistrar({}, &log, [](int keyCode, int modifiers) {
        return Shortcut{keyCode, modifiers}.displayText();
    });
    X11KeySender keys({}, &log);
    // Applications are named by the privacy layer's identity rule, as the ignore lists store them.
    const auto identify = [](const QString& desktopEntryId, const QString& wmClass) {
        return AppIdentity::of(desktopEntryId, wmClass);
    };
    X11AppActivation apps({}, identify);
    WidgetFileDialogs fileDialogs;
    WidgetPopupMenus popupMenus;
    // Every window, the dialogs included, comes from one QML engine in a library of its own,
    // loaded when the first window is wanted (none is at the start).
    WindowsLoader windows(WindowsLoader::standardLibraryPath(), &log);

    TesseractTextRecognizer textRecognizer;
    X11Workspace workspace({}, identify);
    ClipboardPasteboard pasteboard;
    TrayStatusItem tray;
    DBusLockTriggers lockTriggers;
    // The lock: the displays going to sleep lock like the other triggers; the user's login
    // password opens it.
    X11DisplayTriggers displayTriggers;
    QObject::connect(&displayTriggers, &LockTriggers::triggered, &lockTriggers, &LockTriggers::triggered);
    PamAuthenticator authenticator;
    SearchableItemStore searchItems;
    DesktopSearchProvider searchProvider(searchItems);
    searchProvider.registerOnBus();

    // The local language model server (environment first, then the settings file).
    const LocalModelSetup::Choice modelChoice =
        LocalModelSetup::resolve(QProcessEnvironment::systemEnvironment(), *defaults);
    OpenAICompatibleProvider languageModel({modelChoice.address, modelChoice.model});

    Application::Platform platform(pasteboard, tray, lockTriggers, settings, log);
    platform.paths = paths;
    platform.demoSpotlight = DemoData::spotlight();
    platform.vault = vault ? &*vault : nullptr;
    platform.keyProblem = keyProblem;
    platform.polling = !demo;
    platform.apiListener = apiListener;
    platform.buildInfo = UpdateManager::buildInfo();
    platform.searchIndex = &searchItems;
    platform.keys = &keys;
    platform.apps = &apps;
    platform.fileDialogs = &fileDialogs;
    platform.popupMenus = &popupMenus;
    platform.prompter = &windows.prompter();
    platform.hotKeyRegistrar = &hotKeyRegistrar;
    platform.workspace = &workspace;
    platform.textRecognizer = &textRecognizer;
    platform.languageModel = &languageModel;
    platform.keyboardLayouts = std::make_shared<X11KeyboardLayouts>();
    platform.authenticator = &authenticator;
    platform.selectScreenRegion = [&windows] { return windows.selectScreenRegion(); };
    platform.diagnosticsInputs = [] {
        Diagnostics::Inputs inputs;
        inputs.accessibility = DesktopPermissions::canSendKeys();
        inputs.screenRecording = DesktopPermissions::canCaptureScreen();
        return inputs;
    };
    platform.alertSound = [] { QApplication::beep(); };
    // The caret follows focus over AT-SPI when the desktop runs an accessibility bus.
    AtspiCaretLocator caretLocator;
    platform.caretLocator = &caretLocator;
    // Snippet keywords typed anywhere, and the dialog for their fields.
    X11KeyMonitor keyMonitor(pasteboard);
    platform.keyMonitor = &keyMonitor;
    platform.askSnippetFields = [&windows](const QStringList& names, auto done) {
        windows.askSnippetFields(names, std::move(done));
    };
    Application application(platform);
    historyPreload.reset(); // taken by the store (its worker has ended), or not wanted
    DesktopFacts desktop;
    desktop.canSendKeys = &DesktopPermissions::canSendKeys;
    desktop.canCaptureScreen = &DesktopPermissions::canCaptureScreen;
    desktop.trayHost = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    desktop.keyInKeyring = keyInKeyring;
    desktop.encrypted = vault.has_value();
    desktop.keyProblem = keyProblem;
    desktop.demo = demo;
    desktop.aiUnavailableReason = QStringLiteral("No on-device language model is installed.");
    desktop.quit = [] { QApplication::quit(); }; // the tray's Quit: the history is written on the way out
    desktop.chooseImportFile = [] {
        return WidgetFileDialogs::chooseFileToOpen(QStringLiteral("Choose the other app's history file"),
                                                   QDir::homePath(), QString(), QStringLiteral("Import"));
    };
    desktop.applications = [] {
        QList<AppChoice> choices;
        for (const InstalledApps::Listed& app : DesktopInstalledApps().all())
            choices.append(AppChoice{app.desktopId, app.name, app.icon});
        return choices;
    };
    desktop.beep = [&keys] { keys.beep(); };
    desktop.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    desktop.chooseBackupToSave = [](const QString& suggestedName) {
        return QFileDialog::getSaveFileName(nullptr, QStringLiteral("Export a backup"),
                                            QDir::homePath() + u'/' + suggestedName, QStringLiteral("JSON (*.json)"));
    };
    desktop.chooseBackupToOpen = [] {
        return QFileDialog::getOpenFileName(nullptr, QStringLiteral("Import a backup"), QDir::homePath(),
                                            QStringLiteral("JSON (*.json)"), nullptr, QFileDialog::ReadOnly);
    };
    desktop.frontmost = [&workspace] { return workspace.frontmostApplication(); };
    DesktopInstalledApps installedApps;
    desktop.knownApps = [&installedApps] { return SelfCheck::knownApps(installedApps); };
    connectSettingsScreens(application, desktop);

    QObject::connect(&application.tray(), &TrayController::quitRequested, &app, &QApplication::quit);
    QObject::connect(&application, &Application::notice, &tray,
                     [&tray](const QString& text) { tray.showMessage(QStringLiteral("Larkspan"), text, 4000); });
    QObject::connect(&searchProvider, &DesktopSearchProvider::activated, &application,
                     [&application](const QString& identifier) { application.openSearchResult(identifier); });
    QObject::connect(&searchProvider, &DesktopSearchProvider::searchRequested, &application,
                     [&application](const QString&) { application.popover().toggle(true); });
    // Every quit path (the Quit item, the session manager, SIGTERM/SIGINT) ends here.
    QObject::connect(&app, &QApplication::aboutToQuit, &application, [&application] { application.shutdown(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &application,
                     [&application](QSessionManager&) { application.shutdown(); });

    // Demonstration mode starts on its sample (or generated) history.
    if (demo)
        DemoData::seed(application.store(), QDateTime::currentDateTimeUtc(), DemoData::bulkCount(&log));

    application.start();

    // The automation intents on the session bus (answered only while sharing is on, and only to
    // programs the user approved). No D-Bus activation: without Larkspan running the name has no owner.
    // Its name is claimed (a call that waits for the bus) once the loop has answered the connector's
    // requests that waited for the start.
    std::unique_ptr<DBusIntentService> intentService;
    if (IntentHandler* handler = application.intentHandler()) {
        intentService = std::make_unique<DBusIntentService>(*handler);
        new LowPriorityCall(&application, [service = intentService.get(), &log] {
            if (!service->registerOnBus())
                log.record(QStringLiteral("the automation interface on the session bus is off: ")
                           + service->lastError());
        });
    }

    // The scripted demonstration and what it asks of the application; the window acts on the
    // same events (drive, findSimilar) once it connects to them.
    DemoEvents demoEvents;
    std::unique_ptr<DemoScript> demoScript;
    if (demo) {
        QObject::connect(&demoEvents, &DemoEvents::openSettings, &application.tray(), &TrayController::openSettings);
        application.followDemoSecondLook(demoEvents);
        QObject::connect(&demoEvents, &DemoEvents::typeOut, &application, [&application, &apps](const QString& text) {
            if (!application.pipeline())
                return;
            if (const std::optional<RunningApp> front = apps.frontmost())
                application.pipeline()->performTypeOut(text, *front);
        });
        demoScript = std::make_unique<DemoScript>(
            DemoScript::Services{application.store(), application.settings(), demoEvents, Clock::system(),
                                 application.pasteStats(), application.pasteContext(), application.proposals(),
                                 &application.meaningIndex(), &application.pictureReader(),
                                 paths.application + QLatin1Char('/') + DemoStress::reportName, &log},
            DemoScript::Environment::fromProcess());
        // The window follows the script's steps.
        ContentView& window = application.content();
        QObject::connect(&demoEvents, &DemoEvents::drive, &window,
                         [&window](const QString& text) { window.demoDrive(QVariant(text)); });
        QObject::connect(&demoEvents, &DemoEvents::findSimilar, &window,
                         [&window](const QUuid& id) { window.demoFindSimilar(QVariant::fromValue(id)); });
        demoScript->start();
    }

    // The floating notice of the paste road, in a window of its own that never takes the focus
    // (built when the first notice shows).
    if (application.pipeline())
        windows.setPasteNotice(application.pipeline()->pasteHUD(), [&tray] { return tray.tray().geometry(); });
    windows.setStore(&application.store());

    // The jobs on entries read pictures, QR codes and files with the platform's readers.
    ContentView& content = application.content();
    ZXingBarcodeReader barcodeReader;
    ZXingQRCodeEncoder qrEncoder;
    content.actions()->setTools({&textRecognizer, &barcodeReader, &qrEncoder});
    QObject::connect(&content, &ContentView::openUrlRequested, &app,
                     [](const QUrl& url) { QDesktopServices::openUrl(url); });
    const auto captureScreenText = [&application] {
        if (ScreenTextCapture* capture = application.screenTextCapture())
            capture->captureScreenTextFromWindow();
    };

    // The popover: under the tray icon where the tray tells where that is, else at the caret, else
    // at the pointer.
    PopoverAnchors anchors;
    anchors.trayIcon = [&tray] { return tray.tray().geometry(); };
    anchors.caret = [&application](std::function<void(std::optional<QRect>)> answer) {
        application.caretAnchor().request([answer = std::move(answer)](std::optional<QRectF> caret) {
            answer(caret ? std::optional<QRect>(caret->toAlignedRect()) : std::nullopt);
        });
    };
    // (The lock screen's controller is made with the window.)
    QVariantMap popoverProperties{{QStringLiteral("content"), QVariant::fromValue(&content)}};
    if (application.snippetsTab())
        popoverProperties.insert(QStringLiteral("snippetsTab"), QVariant::fromValue(application.snippetsTab()));
    const auto importSnippets = [&application, &fileDialogs] {
        if (SnippetsTab* tab = application.snippetsTab())
            tab->chooseImportFile(fileDialogs);
    };
    windows.setPopover(application.popover(), application.lock(), popoverProperties, anchors, captureScreenText,
                       importSnippets);
    application.popover().setWindow(&windows.popover());
    // The first opening finds the window built: it is made hidden, in slices, once the start is over.
    windows.prepareWhenIdle();
    // Announcements reach a screen reader through the window, only while one runs.
    DBusScreenReaderStatus screenReader;
    Announcer& announcer = application.content().announcer();
    QObject::connect(&screenReader, &DBusScreenReaderStatus::activeChanged, &announcer,
                     &Announcer::setScreenReaderActive);
    QObject::connect(&announcer, &Announcer::announced, &windows,
                     [&windows](const QString& text) { windows.announce(text); });
    // Started again: the window opens where the pointer is, unless it is open already.
    QObject::connect(&instance, &DBusSingleInstance::activated, &application,
                     [&application] { application.popover().show(true); });
    const int status = app.exec();
    application.popover().setWindow(nullptr);
    // The windows go while what they show is still there.
    windows.closeWindows();
    return status;
}
