#include "app/DesktopLayers.h"

#include "ai/LocalModelSetup.h"
#include "capture/ClipboardMonitor.h"
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/X11KeyboardLayouts.h"
#include "base/LowPriorityCall.h"
#include "privacy/AppIdentity.h"
#include "settings/Shortcut.h"
#include "support/EventLog.h"
#include "window/Announce.h"
#include "window/ContentView.h"
#include "window/PopoverController.h"

#include <QProcessEnvironment>
#include <QSocketNotifier>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace larkspan {

namespace {

// Applications are named by the privacy layer's identity rule, as the ignore lists store them.
QString identify(const QString& desktopEntryId, const QString& wmClass)
{
    return AppIdentity::of(desktopEntryId, wmClass);
}

OpenAICompatibleProvider::Setup languageModelSetup(const DefaultsStore& defaults)
{
    // The local language model server: the environment first, then the settings file.
    const LocalModelSetup::Choice choice = LocalModelSetup::resolve(QProcessEnvironment::systemEnvironment(), defaults);
    return {choice.address, choice.model};
}

// The reader process as the program starts it. A test of the program may ask the reader to fail
// on purpose (LARKSPAN_READER_TEST_HOOK=abort, hang or allocate), to show that the program goes on.
ReaderClient::Setup readerSetup(int niceness)
{
    ReaderClient::Setup setup;
    setup.program = ReaderClient::standardProgram();
    setup.limits.niceness = niceness;
    const QString hook = qEnvironmentVariable("LARKSPAN_READER_TEST_HOOK");
    if (hook == u"abort" || hook == u"hang" || hook == u"allocate")
        setup.arguments << QStringLiteral("--test-hook=") + hook;
    return setup;
}

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

DesktopLayers::DesktopLayers(const DefaultsStore& defaults, EventLog& log)
    : m_log(log), m_hotKeyRegistrar({}, &log,
                                    [](int keyCode, int modifiers) {
                                        return Shortcut{keyCode, modifiers}.displayText();
                                    }),
      m_keys({}, &log), m_primary(ClipboardMonitor::ignoredPasteboardTypes()), m_apps({}, identify),
      m_windows(WindowsLoader::standardLibraryPath(), &log), m_reader(readerSetup(0)),
      m_backgroundReader(readerSetup(10)), m_workspace({}, identify),
      // Each copy's program and the application in front are named where the copy is read.
      m_pasteboard(nullptr, std::make_unique<X11AppActivation>(QByteArray(), identify)),
      m_searchProvider(m_searchItems), m_languageModel(languageModelSetup(defaults)), m_keyMonitor(m_pasteboard)
{
    // The displays going to sleep lock like the other triggers.
    QObject::connect(&m_displayTriggers, &LockTriggers::triggered, &m_lockTriggers, &LockTriggers::triggered);
    m_searchProvider.registerOnBus();
}

DesktopLayers::~DesktopLayers() = default;

Application::Platform DesktopLayers::platform(AppSettings& settings)
{
    Application::Platform platform(m_pasteboard, m_tray, m_lockTriggers, settings, m_log);
    platform.keys = &m_keys;
    platform.primary = &m_primary;
    platform.apps = &m_apps;
    platform.prompter = &m_windows.prompter();
    platform.hotKeyRegistrar = &m_hotKeyRegistrar;
    platform.searchIndex = &m_searchItems;
    platform.workspace = &m_workspace;
    platform.textRecognizer = &m_textRecognizer;
    platform.languageModel = &m_languageModel;
    platform.authenticator = &m_authenticator;
    platform.desktop = &m_desktopChecks;
    platform.caretLocator = &m_caretLocator;
    platform.screenRegion = &m_windows;
    platform.keyMonitor = &m_keyMonitor;
    platform.snippetFields = &m_windows;
    platform.installedApps = &m_installedApps;
    platform.launcher = &m_launcher;
    platform.fileDialogs = &m_fileDialogs;
    platform.popupMenus = &m_popupMenus;
    // The keyboard layouts the layout fix converts between.
    platform.keyboardLayouts = std::make_shared<X11KeyboardLayouts>();
    platform.barcodes = &m_barcodes;
    platform.qrCodes = &m_qrCodes;
    platform.documents = &m_documents;
    platform.pictureReading = &m_backgroundReader;
    platform.pictureDecoder = &m_pictureDecoder;
    platform.windows = &m_windows;
    return platform;
}

void DesktopLayers::follow(Application& application)
{
    QObject::connect(&m_searchProvider, &DesktopSearchProvider::activated, &application,
                     [&application](const QString& identifier) { application.openSearchResult(identifier); });
    QObject::connect(&m_searchProvider, &DesktopSearchProvider::searchRequested, &application,
                     [&application](const QString&) { application.launchSearch(); });
}

void DesktopLayers::started(Application& application, DBusSingleInstance& name)
{
    // Announcements reach a screen reader through the window, only while one runs.
    m_screenReader = std::make_unique<DBusScreenReaderStatus>();
    QObject::connect(m_screenReader.get(), &DBusScreenReaderStatus::activeChanged, &application.content().announcer(),
                     &Announcer::setScreenReaderActive);
    // Another program that holds the application's name (one that took it before this start) is
    // named in the event log and the health check until the name is Larkspan's.
    m_desktopChecks.followName(&name);
    const auto recordHolder = [&name, &log = m_log] {
        if (const std::optional<DBusSingleInstance::Holder>& holder = name.holder())
            log.record(QStringLiteral("another program holds the application's name on the session bus: ")
                       + holder->description());
        else
            log.record(QStringLiteral("the application's name on the session bus is Larkspan's again"));
    };
    QObject::connect(&name, &DBusSingleInstance::holderChanged, &application, recordHolder);
    if (name.holder())
        recordHolder();
    // The automation intents on the session bus (answered only while sharing is on, and only to
    // programs the user approved), on every connection of the application's name: the one that
    // holds it, and the stand-in that takes it over if that one ends. No D-Bus activation: without
    // Larkspan running the name has no owner. The callers are followed on the connection that
    // holds the name (a call that waits for the bus) once the loop has answered the connector's
    // requests that waited for the start; the intents answer from then on.
    if (IntentHandler* handler = application.intentHandler()) {
        m_intents = std::make_unique<DBusIntentService>(*handler, name.connection());
        for (const QDBusConnection& bus : name.connections())
            m_intents->serveOn(bus);
        // (A connection that ended meanwhile has passed the name on, and the next one is followed.)
        const auto follow = [service = m_intents.get(), &log = m_log](const QDBusConnection& bus) {
            if (!service->watchCallersOn(bus) && bus.isConnected())
                log.record(QStringLiteral("the automation interface on the session bus is off: ")
                           + service->lastError());
        };
        new LowPriorityCall(&application, [follow, &name] { follow(name.connection()); });
        QObject::connect(&name, &DBusSingleInstance::connectionAdded, m_intents.get(),
                         [service = m_intents.get()](const QDBusConnection& bus) { service->serveOn(bus); });
        QObject::connect(&name, &DBusSingleInstance::holdingConnectionChanged, m_intents.get(), follow);
    }
}

void DesktopLayers::closeWindows(Application& application)
{
    application.popover().setWindow(nullptr);
    m_windows.closeWindows();
}

void StorageKeyLookup::start(std::function<void(const QByteArray&)> keyFound)
{
    // The Secret Service is the preferred store: a key found there is what finish() takes.
    auto found = [keyFound = std::move(keyFound)](const KeyStore::Result& result) {
        if (!keyFound)
            return;
        if (const std::optional<QByteArray> key = Vault::keyDecidedByFirstStore(result))
            keyFound(*key);
    };
    m_ahead.emplace(m_secretService, Vault::keyService, Vault::keyAccount, std::move(found));
}

StorageKeyLookup::Outcome StorageKeyLookup::finish(const AppPaths& paths, EventLog& log)
{
    if (!m_ahead)
        return {};
    FileKeyStore keyFile(paths.config);
    const Vault::KeyOutcome key = Vault::lookUpAndRecord({&*m_ahead, &keyFile}, paths.keyLocationMarker(), log);
    return {key.vault, key.problem, key.vault && key.storeName == m_secretService.name()};
}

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

void raiseDescriptorLimit()
{
    struct rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace larkspan
