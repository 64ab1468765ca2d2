#pragma once

#include "app/Application.h"
#include "platform/linux/AtspiCaretLocator.h"
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/DBusIntentService.h"
#include "platform/linux/DBusLockTriggers.h"
#include "platform/linux/DBusScreenReaderStatus.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/WidgetFileDialogs.h"
#include "platform/linux/WidgetPopupMenus.h"
#include "platform/linux/DesktopInstalledApps.h"
#include "platform/linux/DesktopLauncher.h"
#include "platform/linux/DesktopPermissions.h"
#include "platform/linux/DesktopSearchProvider.h"
#include "platform/linux/OpenAICompatibleProvider.h"
#include "platform/KeyStoreAhead.h"
#include "platform/linux/PamAuthenticator.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "platform/linux/TrayStatusItem.h"
#include "platform/linux/X11AppActivation.h"
#include "platform/linux/X11DisplayTriggers.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11KeySender.h"
#include "platform/linux/X11PrimarySelection.h"
#include "platform/linux/X11Workspace.h"
#include "reader/ReaderClient.h"
#include "reader/ReaderTools.h"
#include "search/SearchableItemStore.h"
#include "support/Vault.h"
#include "window/WindowsLoader.h"

#include <QApplication>

#include <memory>
#include <optional>

namespace larkspan {

class DefaultsStore;
class EventLog;

// The Linux platform layers of one run (X11, D-Bus, AT-SPI, PAM, the reader processes, the windows'
// library), made in the order they need each other, and the application's platform over them.
// Made by main() once the settings and the storage key are known; they outlive the application.
// Part of the program only: the application's library and its tests never see them.
class DesktopLayers {
public:
    // `defaults` names the local language model when the environment does not; `log` must outlive
    // the layers.
    DesktopLayers(const DefaultsStore& defaults, EventLog& log);
    ~DesktopLayers();

    // The application's platform over these layers; the run's own facts (folders, key, build) are
    // main()'s to add.
    Application::Platform platform(AppSettings& settings);
    // What the desktop search asks of the application. Before start().
    void follow(Application& application);
    // After start(): a screen reader hears the window's announcements, and the automation intents
    // are served on the session-bus connections of the application's name (`name`, over
    // DBusSingleInstance::nameConnection()), the one that holds it and its stand-in: a huge
    // message to them waits on those connections only, while every other service and call of the
    // app keeps QDBusConnection::sessionBus(). Another program that holds the name is named in the
    // event log and the health check.
    void started(Application& application, DBusSingleInstance& name);
    // After the event loop: the windows go while what they show is still there.
    void closeWindows(Application& application);

private:
    EventLog& m_log;
    X11HotKeyRegistrar m_hotKeyRegistrar;
    X11KeySender m_keys;
    X11PrimarySelection m_primary;
    X11AppActivation m_apps;
    // Every window, the dialogs included, comes from one QML engine in a library of its own, loaded
    // when the first window is wanted (none is at the start).
    WindowsLoader m_windows;
    // Pictures and documents are read in reader processes (reader/): one for what the user waits
    // for (the window's jobs, screen text, copied pictures of other types), one at a lower priority
    // for the history's pictures, so that neither waits behind the other.
    ReaderClient m_reader;
    ReaderClient m_backgroundReader;
    ReaderTools::Recognizer m_textRecognizer{m_reader};
    ReaderTools::Codes m_barcodes{m_reader};
    ReaderTools::QREncoder m_qrCodes{m_reader};
    ReaderTools::Documents m_documents{m_reader};
    ReaderTools::Decoder m_pictureDecoder{m_reader};
    X11Workspace m_workspace;
    ClipboardPasteboard m_pasteboard;
    TrayStatusItem m_tray;
    DBusLockTriggers m_lockTriggers;
    X11DisplayTriggers m_displayTriggers;
    PamAuthenticator m_authenticator;
    SearchableItemStore m_searchItems;
    DesktopSearchProvider m_searchProvider;
    OpenAICompatibleProvider m_languageModel;
    AtspiCaretLocator m_caretLocator;
    X11KeyMonitor m_keyMonitor;
    DesktopPermissionChecks m_desktopChecks;
    DesktopInstalledApps m_installedApps;
    DesktopLauncher m_launcher;
    WidgetFileDialogs m_fileDialogs;
    WidgetPopupMenus m_popupMenus;
    std::unique_ptr<DBusScreenReaderStatus> m_screenReader;
    std::unique_ptr<DBusIntentService> m_intents;
};

// The storage key: looked up in the Secret Service from the start, on a thread of its own while
// the display is connected and the name on the bus is claimed, else kept in the key file. Only
// looked up at first: a missing key is made by finish(), once the name on the bus is this
// instance's.
class StorageKeyLookup {
public:
    struct Outcome {
        std::optional<Vault> vault; // none: plain files
        QString problem;            // why there is none
        bool inKeyring = false;     // the key is in the Secret Service (else the key file)
    };
    // Starts the Secret Service's look-up now, on a thread of its own. A key found there is the
    // key finish() settles on: `keyFound`, when given, gets it on that thread as soon as it is in.
    void start(std::function<void(const QByteArray&)> keyFound = {});
    // The key, made when there is none, and how it was found (recorded in `log`); nothing unless
    // the look-up was started.
    Outcome finish(const AppPaths& paths, EventLog& log);

private:
    SecretServiceKeyStore m_secretService;
    std::optional<KeyStoreAhead> m_ahead;
};

// SIGTERM and SIGINT end the event loop normally, so the quit path writes the history.
void quitOnTerminationSignals(QApplication& app);

// Lets the process open as many descriptors as its hard limit allows. Other programs may send it
// calls that carry descriptors, held until each call is refused on the main thread; at the
// desktop's usual soft limit of 1024 a flood of them runs the process out of descriptors, and a
// bus connection whose next message's descriptors cannot be taken ends (the one holding the
// application's name among them). Nothing in the process waits on descriptors with select().
void raiseDescriptorLimit();

} // namespace larkspan
