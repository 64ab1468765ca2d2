#pragma once

#include "base/Clock.h"
#include "platform/AppActivation.h"
#include "support/AppPaths.h"
#include "support/Diagnostics.h"
#include "shortcuts/HotKeyService.h"
#include "window/SettingsServices.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace larkspan {

class AIService;
class AppSettings;
class Authenticator;
class BarcodeReader;
class DemoEvents;
class DemoScript;
class DesktopAppDirectory;
class DesktopChecks;
class DesktopHealth;
class FeedUpdaterFactory;
class FieldPrompter;
class InstalledApps;
class InstalledProgramFiles;
class Launcher;
class PastingFactsSource;
class PopoverPlacement;
class QRCodeEncoder;
class ScreenRegionPicker;
class WindowsLoader;
class ClipboardActions;
class AutomationIntents;
class CaretAnchor;
class CaretLocator;
class IntentBroker;
class IntentHandler;
class ShortcutRunner;
class ClipboardMonitor;
class ClipboardStore;
class ContentView;
class DemoEvents;
class EventLog;
class FileDialogs;
class PasteDelivery;
class PopupMenus;
class PrimarySelection;
class HotKeyRegistrar;
class KeyMonitor;
class SnippetExpander;
class SnippetStore;
class SnippetsTab;
class PictureReader;
class ReaderClient;
class DocumentReader;
class PictureDecoder;
class HotKeyService;
class KeyboardLanguages;
class KeyboardLayouts;
class KeySender;
class LanguageModelProvider;
class LocalAPIHandler;
class NameTagger;
class LocalAPILog;
class LocalAPIServer;
class LockManager;
class LockTriggers;
class MeaningIndex;
class Pasteboard;
class PasteContext;
class PastePipeline;
class PasteStack;
class PasteStats;
class PictureSimilarity;
class PlaceholderMap;
class PopoverController;
class PopoverWindow;
class Prompter;
class ProposalQueue;
class Retriever;
class SafePasteEvents;
class SearchResultOpener;
class SearchableIndex;
class SecondLook;
class SpotlightFeed;
class StatusItem;
class TextRecognizer;
class ScreenText;
class ScreenTextCapture;
class PictureRedactor;
class TrayController;
class UpdateManager;
class Vault;
class WindowBridge;
class WordEmbedding;
class Workspace;

// The composition root below main(): builds every long-lived service of the application and the
// window state in a fixed order over the platform layers main() made, owns them, and connects them
// to each other. What happens afterwards is the services' own business: each follows the settings
// it depends on through their change signals. Main thread only.
class Application : public QObject, public ProblemReport {
    Q_OBJECT

public:
    // What the application is built over.
    struct Platform {
        Platform(Pasteboard& board, StatusItem& item, LockTriggers& triggers, AppSettings& appSettings,
                 EventLog& events)
            : pasteboard(board), statusItem(item), lockTriggers(triggers), settings(appSettings), log(events)
        { }
        Pasteboard& pasteboard;
        StatusItem& statusItem;
        LockTriggers& lockTriggers;
        AppSettings& settings;
        EventLog& log;
        AppPaths paths;               // the folders (paths.demo: demonstration mode)
        bool demoSpotlight = false;   // the demonstration feeds the desktop search
        Clock* clock = nullptr;       // nullptr: the system clock
        const Vault* vault = nullptr; // none: plain files
        QString keyProblem;           // why there is no vault outside demonstration mode
        bool keyInKeyring = false;    // the vault's key came from the keyring (else the key file)
        bool polling = true;          // poll the clipboard
        // The connector's socket, already listening at paths.socketPath() (-1: none), taken over
        // by the connector at start() so that a client that connected while the history loaded is
        // answered then; the application owns it.
        int apiListener = -1;
        std::optional<QVariantMap> buildInfo; // version and update feed (UpdateManager::buildInfo())
        // The paste road's platform layers; without all three there is no paste pipeline.
        KeySender* keys = nullptr;
        // The selection X terminals paste with Shift+Insert, lent to pastes into those that have no
        // key for the clipboard (none: such pastes only ring the bell).
        PrimarySelection* primary = nullptr;
        AppActivation* apps = nullptr;
        FileDialogs* fileDialogs = nullptr; // none: nothing can be saved to a file the user picks
        PopupMenus* popupMenus = nullptr;   // none: the window's menus do not open
        Prompter* prompter = nullptr;
        HotKeyRegistrar* hotKeyRegistrar = nullptr; // none: no global hot keys
        SearchableIndex* searchIndex = nullptr;     // the desktop search index; may be null
        Workspace* workspace = nullptr;             // the front application when a copy is made; may be null
        TextRecognizer* textRecognizer = nullptr;   // reads the text in pictures (none: pictures have no text)
        // The local language model (none: AI is not set up).
        LanguageModelProvider* languageModel = nullptr;
        // The keyboard layouts enabled on the desktop (none: no keyboard-language fix is offered).
        std::shared_ptr<KeyboardLayouts> keyboardLayouts;
        // English word vectors that widen searches with related words (none ships with the
        // application: searches use the query's own words).
        WordEmbedding* wordEmbedding = nullptr;
        // Recognises person names in text, for masking them (this desktop has none: names are
        // never found).
        std::shared_ptr<const NameTagger> nameTagger;
        // Checks the user's password before a locked history opens (none: a locked history
        // stays locked).
        Authenticator* authenticator = nullptr;
        // What the desktop lets the program do, for the health check, the problem report and the
        // window (none: nothing).
        const DesktopChecks* desktop = nullptr;
        // The text caret of the focused application (none: the window opens at the pointer).
        CaretLocator* caretLocator = nullptr;
        // The screen-text selection (none: no screen text capture).
        ScreenRegionPicker* screenRegion = nullptr;
        // Snippet keywords typed in other applications (none: no expansion), and the dialog that
        // asks for a snippet's fields (none: snippets with fields go out with the markers removed).
        KeyMonitor* keyMonitor = nullptr;
        FieldPrompter* snippetFields = nullptr;
        // The installed applications, the desktop's programs for links and files, and its file
        // dialogs, for the settings and the window (none: none listed, nothing opens).
        const InstalledApps* installedApps = nullptr;
        Launcher* launcher = nullptr;
        // The readers of the window's jobs on entries (none: those jobs are not offered).
        BarcodeReader* barcodes = nullptr;
        QRCodeEncoder* qrCodes = nullptr;
        DocumentReader* documents = nullptr; // none: PDF files are not read
        // The reader process that reads the history's pictures, their text and labels from one
        // decode of each (none: the text recognizer reads their text, and they get no labels).
        ReaderClient* pictureReading = nullptr;
        // Copied pictures of types other than PNG and BMP are made into PNG with it (none: only
        // PNG and BMP copies are recorded).
        PictureDecoder* pictureDecoder = nullptr;
        // The windows (none: no window shows; the window state is still made).
        WindowsLoader* windows = nullptr;
    };

    explicit Application(Platform platform, QObject* parent = nullptr);
    ~Application() override;

    // Connects the services, makes the window state and hands it to the windows, registers the hot
    // keys, shows the tray icon and opens the first-run popover; in demonstration mode starts the
    // script. Once.
    void start();
    // Writes a pending history save at once (every quit path ends here).
    void shutdown();

    ClipboardStore& store() const { return *m_store; }
    ClipboardMonitor& monitor() const { return *m_monitor; }
    PictureReader& pictureReader() const { return *m_pictureReader; }
    // The language model service, and the second look at captured text.
    AIService& ai() const { return *m_ai; }
    SecondLook& secondLook() const { return *m_secondLook; }
    // The window's jobs on entries and the history (made for each job).
    ClipboardActions clipboardActions() const;
    AppSettings& settings() const { return m_platform.settings; }
    EventLog& log() const { return m_platform.log; }
    LockManager& lock() const { return *m_lock; }
    UpdateManager& updates() const { return *m_updates; }
    PasteStack& pasteStack() const { return *m_pasteStack; }
    PasteStats& pasteStats() const { return *m_pasteStats; }
    // Safe Paste's placeholders: the capture, the paste road, the window and the settings share them.
    PlaceholderMap& placeholders() const { return *m_placeholders; }
    // What the window learnt about pictures (their prints for "similar pictures").
    PictureSimilarity& pictureSimilarity() const { return *m_pictureSimilarity; }
    // What Safe Paste covers the private text of pictures with (none without a text recognizer).
    std::shared_ptr<const PictureRedactor> pictureRedactor() const { return m_pictureRedactor; }
    // The person-name recogniser the finders of private details use (none on this desktop).
    std::shared_ptr<const NameTagger> nameTagger() const { return m_platform.nameTagger; }
    MeaningIndex& meaningIndex() const { return *m_meaningIndex; }
    PasteContext& pasteContext() const { return *m_pasteContext; }
    SafePasteEvents& safePasteEvents() const { return *m_safePasteEvents; }
    ProposalQueue& proposals() const { return *m_proposals; }
    SnippetStore& snippets() const { return *m_snippets; }
    // The keyword expansion, made at start() when the platform can watch keys.
    SnippetExpander* snippetExpander() const { return m_snippetExpander.get(); }
    // The Snippets tab's state for the popover, made at start(): a chosen snippet goes down the
    // paste road like a history entry.
    SnippetsTab* snippetsTab() const { return m_snippetsTab.get(); }
    // Word ranking for every search (the connector's now, the window's later).
    std::shared_ptr<Retriever> retriever() const { return m_retriever; }
    LocalAPILog& apiLog() const { return *m_apiLog; }
    PopoverController& popover() const { return *m_popover; }
    // The popover's window state, which its window binds to.
    ContentView& content() const { return *m_content; }
    // What the settings screen and the welcome work with (made at start(); null before).
    SettingsServices* settingsServices() const { return m_settingsServices.get(); }
    TrayController& tray() const { return *m_tray; }
    PastePipeline* pipeline() const { return m_pipeline.get(); }
    HotKeyService& hotKeys() const { return *m_hotKeys; }
    SpotlightFeed* spotlightFeed() const { return m_spotlight.get(); }
    // Reading text off the screen (null without a text recognizer or a selection).
    ScreenTextCapture* screenTextCapture() const { return m_screenTextCapture.get(); }
    // The socket server, made on first use (null without a prompter to ask approvals with).
    LocalAPIServer* apiServer();
    // Starts or stops the socket server with the `apiEnabled` setting.
    void syncAPIServer();

    // The lock trigger: forget placeholders, write pending saves, drop undo, empty the picture
    // similarity caches (picturesForgotten()), lock.
    void lockTriggered();

    // The automation intents, the gate other programs reach them through (null without a
    // prompter to ask approvals with), the user's automations for copy rules and the caret.
    AutomationIntents& intents() const { return *m_intents; }
    IntentHandler* intentHandler() const;
    ShortcutRunner& automations() const { return *m_automations; }
    CaretAnchor& caretAnchor() const { return *m_caretAnchor; }

    // The problem report's snapshot for the settings page.
    Diagnostics diagnostics() const override;

    // The demonstration's second look at a text goes through the screen-text capture's offer and
    // request, as a capture's own does (nothing without the capture).
    void followDemoSecondLook(DemoEvents& events);

    // A desktop search result ("pin:UUID" or "snippet:UUID"); answers whether it was handled
    // (SearchResultOpener; nothing is handled before start()).
    bool openSearchResult(const QString& identifier);
    // The desktop search's "Launch search": shows the popover, and leaves one that shows open.
    void launchSearch();

    // With sharing on, the connector's socket listening from before the application is made (a
    // client that connects while the history loads waits for its answer instead of finding no
    // program): its descriptor for Platform::apiListener, or -1 (then the connector's own start
    // tries again and says why).
    static int listenEarly(const AppSettings& settings, const AppPaths& paths);

    static constexpr int firstRunDelayMs = 600;
    static constexpr int demoDelayMs = 1000;
    static constexpr int historyFollowUpMs = 5000;

Q_SIGNALS:
    // The user was told something short (search results copied, update found).
    void notice(const QString& text);
    // The desktop's alert sound is wanted (an empty paste stack was asked for a text), or a sound of
    // the freedesktop sound theme by its id (the outcome of reading text off the screen).
    void alertWanted();
    void soundWanted(const QString& id);
    // The user asked the program to end (the tray's Quit, the settings' Quit).
    void quitRequested();
    // A lock trigger emptied what was learnt about pictures; the lock comes next.
    void picturesForgotten();

private:
    void followHistory();
    void updateSpotlight();
    void connectProposals();
    void connectShortcuts();
    void startSnippetExpansion();
    void startScreenText(HotKeyService::Handlers& handlers);
    void makeContent();
    void makeWindowState();
    void connectWindows();
    void startDemonstration();

    Platform m_platform;
    Clock& m_clock;
    // Read by the capture, the paste road and the window alike.
    std::unique_ptr<PlaceholderMap> m_placeholders;
    std::shared_ptr<const KeyboardLanguages> m_keyboards;
    std::unique_ptr<PictureSimilarity> m_pictureSimilarity;
    std::unique_ptr<FeedUpdaterFactory> m_updaters;
    // Services in their order of creation.
    // Made before the store, whose making waits for the history read at start: their own files
    // are read (and, on a first start, written) meanwhile.
    std::unique_ptr<SnippetStore> m_snippets;
    std::unique_ptr<LocalAPILog> m_apiLog;
    std::unique_ptr<ClipboardStore> m_store;
    std::unique_ptr<ClipboardMonitor> m_monitor;
    std::unique_ptr<PictureReader> m_pictureReader;
    std::unique_ptr<AIService> m_ai;
    std::unique_ptr<SecondLook> m_secondLook;
    std::unique_ptr<LockManager> m_lock;
    std::unique_ptr<UpdateManager> m_updates;
    std::unique_ptr<PasteStack> m_pasteStack;
    std::unique_ptr<PasteStats> m_pasteStats;
    std::unique_ptr<MeaningIndex> m_meaningIndex;
    std::unique_ptr<PasteContext> m_pasteContext;
    std::unique_ptr<SafePasteEvents> m_safePasteEvents;
    std::unique_ptr<ProposalQueue> m_proposals;
    std::shared_ptr<Retriever> m_retriever;
    std::unique_ptr<PopoverController> m_popover;
    std::unique_ptr<WindowBridge> m_windowBridge;
    std::unique_ptr<ContentView> m_content;
    std::unique_ptr<TrayController> m_tray;
    // Sends every paste, the window's and the snippets' alike (made with the paste road).
    std::unique_ptr<PasteDelivery> m_pasteDelivery;
    std::unique_ptr<PastePipeline> m_pipeline;
    std::unique_ptr<HotKeyService> m_hotKeys;
    std::unique_ptr<SpotlightFeed> m_spotlight;
    std::unique_ptr<LocalAPIHandler> m_apiHandler;
    std::unique_ptr<LocalAPIServer> m_apiServer;
    std::unique_ptr<SearchResultOpener> m_searchResults;
    std::unique_ptr<AutomationIntents> m_intents;
    std::unique_ptr<IntentBroker> m_intentBroker;
    std::unique_ptr<ShortcutRunner> m_automations;
    std::unique_ptr<CaretAnchor> m_caretAnchor;
    std::unique_ptr<ScreenText> m_screenText;
    std::unique_ptr<ScreenTextCapture> m_screenTextCapture;
    std::shared_ptr<const PictureRedactor> m_pictureRedactor; // reads with the platform's recognizer
    std::unique_ptr<SnippetExpander> m_snippetExpander;
    std::unique_ptr<SnippetsTab> m_snippetsTab;
    // What the window state reads of the desktop, and the window state made at start().
    std::unique_ptr<DesktopHealth> m_health;
    std::unique_ptr<PastingFactsSource> m_pastingFacts;
    std::unique_ptr<DesktopAppDirectory> m_appDirectory;
    std::unique_ptr<InstalledProgramFiles> m_programFiles;
    std::unique_ptr<SettingsServices> m_settingsServices;
    std::unique_ptr<PopoverPlacement> m_placement;
    std::unique_ptr<DemoEvents> m_demoEvents;
    std::unique_ptr<DemoScript> m_demoScript;
    TimerHandle m_historyTimer;
    bool m_readPictureText = false;
    bool m_started = false;
};

} // namespace larkspan
