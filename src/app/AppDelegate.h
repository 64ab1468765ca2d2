#pragma once

#include "app/StatusMenu.h"
#include "platform/AppActivation.h"
#include "platform/LockTriggers.h"
#include "platform/StatusItem.h"
#include "base/Clock.h"
#include "support/Diagnostics.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;
class ClipboardMonitor;
class ClipboardStore;
class PictureReader;
class LocalAPIHandler;
class LocalAPIServer;
class LockManager;
class Workspace;
class HotKeyService;
class KeySender;
class Pasteboard;
class PastePipeline;
class PasteStack;
class Prompter;
class SearchableIndex;
class SpotlightFeed;
class UpdateManager;
class Vault;
struct ClipItem;

// The spine of the application: creates and owns every long-lived service in a fixed order, runs
// the start-up steps, keeps the tray icon and its menu current, reacts to the lock triggers and
// flushes the history at quit. Main thread only; one instance per process.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // What the delegate is built over: the platform layers and where the history lives.
    struct Platform {
        Platform(Pasteboard& board, StatusItem& item, LockTriggers& triggers)
            : pasteboard(board), statusItem(item), lockTriggers(triggers)
        {
        }
        Pasteboard& pasteboard;
        StatusItem& statusItem;
        LockTriggers& lockTriggers;
        Clock* clock = nullptr;           // nullptr: the system clock
        AppSettings* settings = nullptr;  // nullptr: AppSettings::shared()
        QString directory;                // the application folder (ClipboardStore::defaultDirectory())
        const Vault* vault = nullptr;     // none: plain files
        bool polling = true;              // poll the clipboard
        std::optional<QVariantMap> buildInfo;  // version and update feed (UpdateManager::buildInfo())
        // The paste road's platform layers; without all three the delegate has no paste pipeline.
        KeySender* keys = nullptr;
        AppActivation* apps = nullptr;
        Prompter* prompter = nullptr;
        // The desktop search index fed with snippets and pinned entries; may be null.
        SearchableIndex* searchIndex = nullptr;
        // The front application when a copy is made; may be null.
        Workspace* workspace = nullptr;
        // Asks the user to prove who they are before a locked history opens (none: a locked
        // history stays locked).
        std::function<void(const QString& reason, std::function<void(bool)> done)> authenticator;
        // What the problem report asks of the platform (permissions); may be empty.
        std::function<Diagnostics::Inputs()> diagnosticsInputs;
        // The desktop's alert sound (an empty paste stack was asked for a text); may be empty.
        std::function<void()> alertSound;
    };

    // The popover window comes from the window layer; until it exists opening it does the
    // bookkeeping (front application, lock) and nothing more.
    struct Popover {
        std::function<bool()> isShown;
        std::function<void(bool nearCursor)> show;
        std::function<void()> close;
    };

    explicit AppDelegate(Platform platform, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The running delegate (null before applicationWillFinishLaunching and after destruction).
    static AppDelegate* current();

    ClipboardStore& store() const { return *m_store; }
    ClipboardMonitor& monitor() const { return *m_monitor; }
    PictureReader& pictureReader() const { return *m_pictureReader; }
    AppSettings& settings() const { return m_settings; }
    LockManager& lock() const { return *m_lock; }
    // The socket server, made on first use (null without a prompter to ask approvals with).
    LocalAPIServer* apiServer();
    // Starts or stops the socket server with the `apiEnabled` setting.
    void syncAPIServer();
    UpdateManager& updates() const { return *m_updates; }
    PasteStack& pasteStack() const { return *m_pasteStack; }
    PastePipeline* pipeline() const { return m_pipeline.get(); }
    HotKeyService& hotKeys() const { return *m_hotKeys; }
    StatusItem& statusItem() const { return m_platform.statusItem; }
    SpotlightFeed* spotlightFeed() const { return m_spotlight.get(); }

    void setPopover(Popover popover) { m_popover = std::move(popover); }

    // Lifecycle.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Writes a pending history save at once (every quit path ends here).
    void applicationWillTerminate();

    // The popover.
    void togglePopover(bool nearCursor);
    bool popoverShown() const;
    std::optional<RunningApp> previousApp() const { return m_previousApp; }

    // The tray icon and menu.
    void refreshMenuBarIcon();
    void refreshMenu();
    StatusMenu::State menuState() const;
    QList<StatusItem::Row> menuRows() const { return StatusMenu::rows(menuState()); }
    void showMenu();
    void chooseRow(const StatusItem::Row& row);
    std::optional<QString> shownSymbol() const { return m_shownSymbol; }
    bool isReading = false;
    bool isReadingSlow = false;

    // The lock trigger: forget placeholders, write pending saves, drop undo, lock.
    void lockTriggered();
    bool needsUnlock() const;

    // The problem report's snapshot for the settings page.
    Diagnostics diagnostics() const;

    // A desktop search result ("pin:UUID" or "snippet:UUID"); answers whether it was handled.
    bool openSearchResult(const QString& identifier);

    // Seconds before the first-run popover and the demonstration popover open.
    static constexpr int firstRunDelayMs = 600;
    static constexpr int demoDelayMs = 1000;
    static constexpr int historyFollowUpMs = 5000;

signals:
    void openLarkspanSettings();
    void openLarkspanHelp();
    // The application should end (the Quit item); the program's quit path then calls
    // applicationWillTerminate().
    void quitRequested();
    // The user was told something short (search results copied, update found).
    void notice(const QString& text);

private:
    void menuCopyRecent(const QVariant& id);
    void menuClearHistory();
    void followHistory();
    void updateSpotlight();
    void notify(const QString& headline, double seconds);
    void putText(const QString& text);
    void connectProposals();

    Platform m_platform;
    Clock& m_clock;
    // Fields in their order of creation.
    std::unique_ptr<ClipboardStore> m_store;
    AppSettings& m_settings;
    std::unique_ptr<ClipboardMonitor> m_monitor;
    std::unique_ptr<PictureReader> m_pictureReader;
    std::unique_ptr<LockManager> m_lock;
    std::unique_ptr<UpdateManager> m_updates;
    std::unique_ptr<PasteStack> m_pasteStack;
    std::unique_ptr<PastePipeline> m_pipeline;
    std::unique_ptr<HotKeyService> m_hotKeys;
    std::unique_ptr<SpotlightFeed> m_spotlight;
    std::unique_ptr<LocalAPIHandler> m_apiHandler;
    std::unique_ptr<LocalAPIServer> m_apiServer;
    Popover m_popover;
    std::optional<RunningApp> m_previousApp;
    std::optional<QString> m_shownSymbol;
    TimerHandle m_historyTimer;
    bool m_readPictureText = false;
    TimerHandle m_menuTimer;
    bool m_launched = false;
};

} // namespace larkspan
