// Program entry of the tray application: decides the folders and demonstration mode once, makes
// the platform layers and hands everything to the Application.
#include "app/Application.h"
#include "app/DemoFolder.h"
#include "app/SettingsWiring.h"
#include "app/TrayController.h"
#include "app/UpdateManager.h"
#include "demo/DemoData.h"
#include "pasting/PastePipeline.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/DBusLockTriggers.h"
#include "platform/linux/DBusScreenReaderStatus.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/DesktopPermissions.h"
#include "platform/linux/DesktopSearchProvider.h"
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/TrayStatusItem.h"
#include "platform/linux/X11AppActivation.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "platform/linux/X11KeySender.h"
#include "platform/linux/X11KeyboardLayouts.h"
#include "platform/linux/X11Workspace.h"
#include "privacy/AppIdentity.h"
#include "privacy/PlaceholderMap.h"
#include "search/SearchableItemStore.h"
#include "settings/AppDefaults.h"
#include "settings/AppSettings.h"
#include "settings/Shortcut.h"
#include "support/AppPaths.h"
#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"
#include "tools/KeyboardLayoutFix.h"
#include "tools/TextTransformPrivacy.h"
#include "ui/PasteHUDWindow.h"
#include "ui/PopoverHost.h"
#include "ui/QmlPrompter.h"
#include "ui/WindowManager.h"
#include "window/Announce.h"
#include "window/ContentView.h"
#include "window/PopoverController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcessEnvironment>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <csignal>
#include <cstdio>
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larkspan"));
    QApplication::setOrganizationName(QStringLiteral("Larkspan"));
    QApplication::setApplicationVersion(QStringLiteral(LARKSPAN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("larkspan"));
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(app);

    // Demonstration mode and the folders, decided here once: nothing below reads the environment
    // for them again.
    const bool demo = DemoData::isOn();

    // One application per session (the demonstration beside it): a second start opens the running
    // one's window and ends.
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
    if (demo) {
        paths = AppPaths::demonstration(demoDirectory(true));
        // Programs the application starts (automations) find the demonstration's socket.
        qputenv("LARKSPAN_API_DIR", QFile::encodeName(paths.api));
    } else {
        SecureFile::prepareDirectory(paths.application);
    }
    EventLog log(demo ? std::nullopt : std::optional<QString>(paths.eventLogFile()));

    // The storage key (none in demonstration mode): the Secret Service, else the key file.
    std::optional<Vault> vault;
    QString keyProblem;
    bool keyInKeyring = false;
    if (!demo) {
        SecretServiceKeyStore secretService;
        FileKeyStore keyFile(paths.config);
        const Vault::KeyOutcome key =
            Vault::lookUpAndRecord({&secretService, &keyFile}, paths.keyLocationMarker(), log);
        vault = key.vault;
        keyProblem = key.problem;
        keyInKeyring = key.vault && key.storeName == secretService.name();
    }

    // The settings, with launching at login.
    AppDefaults::Choice choice;
    choice.demo = demo;
    choice.spotlight = DemoData::spotlight();
    choice.environment = QProcessEnvironment::systemEnvironment();
    choice.version = QCoreApplication::applicationVersion();
    const std::unique_ptr<DefaultsStore> defaults = AppDefaults::open(paths.config, choice);
    AutostartLoginItem login;
    AppSettings::Services settingsServices;
    settingsServices.loginItem = &login;
    AppSettings settings(*defaults, std::move(settingsServices));
    PlaceholderMap::shared().followSettings(settings, &app);
    KeyboardLayoutFix::setLayoutSource(std::make_shared<X11KeyboardLayouts>());
    TextTransformPrivacy::setMaskNamesSource([&settings] { return settings.maskNames(); });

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
    // Every window, the dialogs included, comes from one QML engine, built when the first shows.
    WindowManager windows(&log);
    QmlPrompter prompter(windows);

    TesseractTextRecognizer textRecognizer;
    X11Workspace workspace({}, identify);
    ClipboardPasteboard pasteboard;
    TrayStatusItem tray;
    DBusLockTriggers lockTriggers;
    SearchableItemStore searchItems;
    DesktopSearchProvider searchProvider(searchItems);
    searchProvider.registerOnBus();

    Application::Platform platform(pasteboard, tray, lockTriggers, settings, log);
    platform.paths = paths;
    platform.demoSpotlight = DemoData::spotlight();
    platform.vault = vault ? &*vault : nullptr;
    platform.keyProblem = keyProblem;
    platform.polling = !demo;
    platform.buildInfo = UpdateManager::buildInfo();
    platform.searchIndex = &searchItems;
    platform.keys = &keys;
    platform.apps = &apps;
    platform.prompter = &prompter;
    platform.hotKeyRegistrar = &hotKeyRegistrar;
    platform.workspace = &workspace;
    platform.textRecognizer = &textRecognizer;
    platform.diagnosticsInputs = [] {
        Diagnostics::Inputs inputs;
        inputs.accessibility = DesktopPermissions::canSendKeys();
        inputs.screenRecording = DesktopPermissions::canCaptureScreen();
        inputs.aiUnavailableReason = QStringLiteral("No on-device language model is installed.");
        return inputs;
    };
    platform.alertSound = [] { QApplication::beep(); };
    Application application(platform);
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
        return QFileDialog::getOpenFileName(nullptr, QStringLiteral("Choose the other app's history file"),
                                            QDir::homePath(), QString(), nullptr, QFileDialog::ReadOnly);
    };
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

    application.start();

    // The floating notice of the paste road, in a window of its own that never takes the focus
    // (built when the first notice shows).
    std::unique_ptr<PasteHUDWindow> pasteNotice;
    if (application.pipeline())
        pasteNotice = std::make_unique<PasteHUDWindow>(application.pipeline()->pasteHUD(), windows);
    windows.setStore(&application.store());

    // The popover: under the tray icon where the tray tells where that is, else at the pointer.
    PopoverHost::Anchors anchors;
    anchors.trayIcon = [&tray] { return tray.tray().geometry(); };
    PopoverHost popover(windows, application.popover(),
                        {{QStringLiteral("content"), QVariant::fromValue(&application.content())}}, anchors);
    application.popover().setWindow(&popover);
    // Announcements reach a screen reader through the window, only while one runs.
    DBusScreenReaderStatus screenReader;
    Announcer& announcer = application.content().announcer();
    QObject::connect(&screenReader, &DBusScreenReaderStatus::activeChanged, &announcer,
                     &Announcer::setScreenReaderActive);
    QObject::connect(&announcer, &Announcer::announced, &popover, &PopoverHost::announce);
    // Started again: the window opens where the pointer is, unless it is open already.
    QObject::connect(&instance, &DBusSingleInstance::activated, &application,
                     [&application] { application.popover().show(true); });
    const int status = app.exec();
    application.popover().setWindow(nullptr);
    return status;
}
