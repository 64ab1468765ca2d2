// Program entry of the tray application: decides the folders and demonstration mode once, makes
// the platform layers and hands everything to the Application.
#include "app/Application.h"
#include "app/DemoFolder.h"
#include "app/DesktopLayers.h"
#include "app/InstallPaths.h"
#include "app/InstanceLock.h"
#include "app/ScreenTextCapture.h"
#include "app/UpdateManager.h"
#include "demo/DemoData.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/QtPlatformLibraries.h"
#include "settings/AppDefaults.h"
#include "settings/AppSettings.h"
#include "store/HistoryPreload.h"
#include "support/AppPaths.h"
#include "support/EventLog.h"
#include "window/PopoverController.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QProcessEnvironment>
#include <QSessionManager>

#include <clocale>
#include <cstdio>
#include <string_view>

using namespace larkspan;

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

    // Before anything opens a descriptor (DesktopLayers.h says why).
    raiseDescriptorLimit();

    // The names first: the folders below are named after them. Demonstration mode is decided here
    // once: nothing below reads the environment for it again.
    QApplication::setApplicationName(QStringLiteral("Larkspan"));
    QApplication::setOrganizationName(QStringLiteral("Larkspan"));
    const bool demo = DemoData::isOn();

    // One application per session (the demonstration beside it): the lock decides, taken before
    // anything else starts (before the display too: it needs none); a second start asks the running
    // one to open its window and ends.
    const InstanceLock instanceLock(InstanceLock::path(AppPaths::standard().application, demo));
    // The user's locale is set now, before the look-up below starts a thread: the application
    // object sets the same again, which then changes nothing that thread may be reading.
    std::setlocale(LC_ALL, "");
    // The display's libraries are mapped now, before the threads below fill the history's buffer:
    // both need the address space's lock, and the application object would otherwise map them
    // while those threads hold it.
    {
        QtPlatformLibraries::Choice platformChoice;
        platformChoice.environment = QProcessEnvironment::systemEnvironment();
        platformChoice.pluginFolder = QLibraryInfo::path(QLibraryInfo::PluginsPath);
        for (int i = 1; i < argc; ++i)
            platformChoice.arguments << QString::fromLocal8Bit(argv[i]);
        QtPlatformLibraries::loadAhead(QtPlatformLibraries::wanted(platformChoice));
    }
    // With the lock held, the history is read and the storage key looked up (the key store made
    // first, on this thread) while the display is connected and this instance claims its name on
    // the bus; the history is opened and decoded as soon as the key is in, while the rest is built.
    std::optional<HistoryPreload> historyPreload;
    StorageKeyLookup keyLookup;
    if (!demo && !instanceLock.isHeldElsewhere()) {
        historyPreload.emplace(AppPaths::standard().application + QStringLiteral("/history.json"));
        // A key found in the Secret Service is the one the run takes: the history is opened with it
        // as soon as both are in, not only once the display is connected and the name claimed.
        keyLookup.start(historyPreload->earlyKeyReceiver());
    }

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LARKSPAN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("larkspan"));
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(app);

    // The name is claimed on a connection of its own, which the automation intents share later,
    // with a stand-in of the same kind waiting right behind it. A second start hands over only to
    // a Larkspan holding the name: any program of the user could hold it and answer.
    DBusSingleInstance instance(DBusSingleInstance::nameConnection(),
                                QString::fromLatin1(DBusSingleInstance::busName)
                                    + (demo ? QStringLiteral(".Demo") : QString()));
    instance.setLarkspanPrograms(InstallPaths::standard().programs(QCoreApplication::applicationFilePath()));
    const auto heldByAnother = [&instance] {
        std::fprintf(stderr,
                     "Larkspan is already running, but another program holds its name on the session bus: %s.\n",
                     qUtf8Printable(instance.holder() ? instance.holder()->description() : QString()));
        return 1;
    };
    if (instanceLock.isHeldElsewhere()) {
        switch (instance.ask()) {
        case DBusSingleInstance::Claim::handedOver: return 0;
        case DBusSingleInstance::Claim::heldByAnother: return heldByAnother();
        case DBusSingleInstance::Claim::first:
        case DBusSingleInstance::Claim::noAnswer: break;
        }
        std::fprintf(stderr, "Larkspan is already running.\n");
        return 1;
    }
    instance.keepWith([] { return DBusSingleInstance::nameConnection(); });
    switch (instance.claim()) {
    case DBusSingleInstance::Claim::first: break;
    case DBusSingleInstance::Claim::handedOver: return 0;
    case DBusSingleInstance::Claim::heldByAnother: return heldByAnother();
    case DBusSingleInstance::Claim::noAnswer:
        std::fprintf(stderr, "Larkspan is already running but does not answer.\n");
        return 1;
    }
    // A fallback demonstration folder lives as long as its run.
    DemoDirectoryRemoval demoFolderRemoval(demo);
    const AppPaths paths = runPaths(demo);
    EventLog log(demo ? std::nullopt : std::optional<QString>(paths.eventLogFile()));
    const StorageKeyLookup::Outcome key = keyLookup.finish(paths, log);
    if (historyPreload)
        historyPreload->keyKnown(key.vault ? &*key.vault : nullptr);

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
    const int apiListener = Application::listenEarly(settings, paths);

    // The platform layers, and the application over them with what this run decided.
    DesktopLayers desktop(*defaults, log);
    Application::Platform platform = desktop.platform(settings);
    platform.paths = paths;
    platform.demoSpotlight = DemoData::spotlight();
    platform.vault = key.vault ? &*key.vault : nullptr;
    platform.keyProblem = key.problem;
    platform.keyInKeyring = key.inKeyring;
    platform.polling = !demo;
    platform.apiListener = apiListener;
    platform.buildInfo = UpdateManager::buildInfo();
    Application application(platform);
    historyPreload.reset(); // taken by the store (its worker has ended), or not wanted

    // Every quit path (the Quit rows, the session manager, SIGTERM/SIGINT) ends in shutdown().
    QObject::connect(&application, &Application::quitRequested, &app, &QApplication::quit);
    QObject::connect(&app, &QApplication::aboutToQuit, &application, [&application] { application.shutdown(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &application,
                     [&application](QSessionManager&) { application.shutdown(); });
    QObject::connect(&application, &Application::alertWanted, &app, &QApplication::beep);
    QObject::connect(&application, &Application::soundWanted, &app, &ScreenTextCapture::playThemeSound);
    // Started again: the window opens where the pointer is, unless it is open already.
    QObject::connect(&instance, &DBusSingleInstance::activated, &application,
                     [&application] { application.popover().show(true); });
    desktop.follow(application);

    application.start();
    desktop.started(application, instance);
    const int status = app.exec();
    desktop.closeWindows(application);
    return status;
}
