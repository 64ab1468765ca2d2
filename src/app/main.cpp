// Program entry of the tray application.
#include "app/AppDelegate.h"
#include "app/PastePipeline.h"
#include "ui/PasteHUDWindow.h"
#include "ui/QmlPrompter.h"
#include "ui/WindowManager.h"
#include "support/EventLog.h"
#include "app/DemoFolder.h"
#include "app/UpdateManager.h"
#include "demo/DemoData.h"
#include "platform/LoginItem.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/DBusLockTriggers.h"
#include "platform/linux/DesktopPermissions.h"
#include "platform/linux/DesktopSearchProvider.h"
#include "platform/linux/X11AppActivation.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "platform/linux/X11KeySender.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "platform/linux/TrayStatusItem.h"
#include "platform/linux/X11KeyboardLayouts.h"
#include "pasting/PasteStats.h"
#include "privacy/PlaceholderMap.h"
#include "search/MeaningIndex.h"
#include "search/SearchableItemStore.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "support/SecureFile.h"
#include "support/Vault.h"
#include "tools/KeyboardLayoutFix.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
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
    struct sigaction action {};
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

    // Before the settings are used: launching at login.
    static AutostartLoginItem login;
    LoginItem::setShared(&login);

    // Storage: the application folder, the key stores and the vault (none in demonstration mode).
    const bool demo = DemoData::isOn();
    const QString directory = demo ? demoDirectory(true) : ClipboardStore::defaultDirectory();
    if (!demo)
        SecureFile::prepareDirectory(directory);
    installSystemKeyStores();
    const Vault* vault = demo ? nullptr : Vault::keychain();

    AppSettings& settings = AppSettings::shared();
    PlaceholderMap::shared().followSettings(settings, &app);
    MeaningIndex::shared().followSettings(settings);
    PasteStats::shared().followSettings(settings);
    KeyboardLayoutFix::setLayoutSource(std::make_shared<X11KeyboardLayouts>());

    // The paste road's layers: global hot keys, synthetic keys, the front window, alerts.
    X11HotKeyRegistrar hotKeyRegistrar;
    HotKeyRegistrar::setShared(&hotKeyRegistrar);
    X11KeySender keys;
    X11AppActivation apps;
    // Every window, the dialogs included, comes from one QML engine, built when the first shows.
    WindowManager windows(&EventLog::shared());
    QmlPrompter prompter(windows);

    X11Workspace workspace;
    ClipboardPasteboard pasteboard;
    TrayStatusItem tray;
    DBusLockTriggers lockTriggers;
    SearchableItemStore searchItems;
    DesktopSearchProvider searchProvider(searchItems);
    searchProvider.registerOnBus();

    AppDelegate::Platform platform(pasteboard, tray, lockTriggers);
    platform.settings = &settings;
    platform.directory = directory;
    platform.vault = vault;
    platform.polling = !demo;
    platform.buildInfo = UpdateManager::buildInfo();
    platform.searchIndex = &searchItems;
    platform.keys = &keys;
    platform.apps = &apps;
    platform.prompter = &prompter;
    platform.workspace = &workspace;
    platform.diagnosticsInputs = [] {
        Diagnostics::Inputs inputs;
        inputs.accessibility = DesktopPermissions::canSendKeys();
        inputs.screenRecording = DesktopPermissions::canCaptureScreen();
        inputs.aiUnavailableReason = QStringLiteral("No on-device language model is installed.");
        return inputs;
    };
    platform.alertSound = [] { QApplication::beep(); };
    AppDelegate delegate(platform);

    QObject::connect(&delegate, &AppDelegate::quitRequested, &app, &QApplication::quit);
    QObject::connect(&delegate, &AppDelegate::notice, &tray, [&tray](const QString& text) {
        tray.showMessage(QStringLiteral("Larkspan"), text, 4000);
    });
    QObject::connect(&searchProvider, &DesktopSearchProvider::activated, &delegate,
                     [&delegate](const QString& identifier) { delegate.openSearchResult(identifier); });
    QObject::connect(&searchProvider, &DesktopSearchProvider::searchRequested, &delegate,
                     [&delegate](const QString&) { delegate.togglePopover(true); });
    // Every quit path (the Quit item, the session manager, SIGTERM/SIGINT) ends here.
    QObject::connect(&app, &QApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.applicationWillTerminate(); });

    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();

    // The floating notice of the paste road, in a window of its own that never takes the focus
    // (built when the first notice shows).
    std::unique_ptr<PasteHUDWindow> pasteNotice;
    if (delegate.pipeline())
        pasteNotice = std::make_unique<PasteHUDWindow>(delegate.pipeline()->pasteHUD(), windows);
    windows.setStore(&delegate.store());
    return app.exec();
}
