#pragma once

#include "base/Clock.h"

#include <QFuture>
#include <QImage>
#include "platform/AppActivation.h"
#include "support/AppPaths.h"
#include "support/Diagnostics.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AIService;
class AppSettings;
class Authenticator;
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
class PopupMenus;
class HotKeyRegistrar;
class KeyMonitor;
class SnippetExpander;
class SnippetStore;
class SnippetsTab;
class PictureReader;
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

// The composition root below main(): builds every long-lived service of the application in a
// fixed order over the platform layers main() made, owns them, and connects them to each other.
// What happens afterwards is the services' own business. Main thread only.
class Application : public QObject {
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
        AppPaths paths;                       // the folders (paths.demo: demonstration mode)
        bool demoSpotlight = false;           // the demonstration feeds the desktop search
        Clock* clock = nullptr;               // nullptr: the system clock
        const Vault* vault = nullptr;         // none: plain files
        QString keyProblem;                   // why there is no vault outside demonstration mode
        bool polling = true;                  // poll the clipboard
        // The connector's socket, already listening at paths.socketPath() (-1: none), taken over
        // by the connector at start() so that a client that connected while the history loaded is
        // answered then; the application owns it.
        int apiListener = -1;
        std::optional<QVariantMap> buildInfo; // version and update feed (UpdateManager::buildInfo())
        // The paste road's platform layers; without all three there is no paste pipeline.
        KeySender* keys = nullptr;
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
        // What the problem report asks of the platform (permissions); may be empty.
        std::function<Diagnostics::Inputs()> diagnosticsInputs;
        // The desktop's alert sound (an empty paste stack was asked for a text); may be empty.
        std::function<void()> alertSound;
        // The text caret of the focused application (none: the window opens at the pointer).
        CaretLocator* caretLocator = nullptr;
        // The screen-text selection: a picture of the rectangle the user drags, or a null image
        // when cancelled (none: no screen text capture).
        std::function<QFuture<QImage>()> selectScreenRegion;
        // Snippet keywords typed in other applications (none: no expansion), and the dialog that
        // asks for a snippet's fields (none: snippets with fields go out with the markers removed).
        KeyMonitor* keyMonitor = nullptr;
        std::function<void(const QStringList& names, std::function<void(std::optional<QHash<QString, QString>>)> done)>
            askSnippetFields;
    };

    explicit Application(Platform platform, QObject* parent = nullptr);
    ~Application() override;

    // Connects the services, registers the hot keys, shows the tray icon and opens the first-run
    // popover. Once.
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
    // similarity caches, lock.
    void lockTriggered();
    // Empties the picture-similarity caches (what was learnt about pictures); called by every lock
    // trigger. May be empty.
    std::function<void()> emptyPictureCaches;

    // The automation intents, the gate other programs reach them through (null without a
    // prompter to ask approvals with), the user's automations for copy rules and the caret.
    AutomationIntents& intents() const { return *m_intents; }
    IntentHandler* intentHandler() const;
    ShortcutRunner& automations() const { return *m_automations; }
    CaretAnchor& caretAnchor() const { return *m_caretAnchor; }

    // The problem report's snapshot for the settings page.
    Diagnostics diagnostics() const;

    // The demonstration's second look at a text goes through the screen-text capture's offer and
    // request, as a capture's own does (nothing without the capture).
    void followDemoSecondLook(DemoEvents& events);

    // A desktop search result ("pin:UUID" or "snippet:UUID"); answers whether it was handled
    // (SearchResultOpener; nothing is handled before start()).
    bool openSearchResult(const QString& identifier);

    static constexpr int firstRunDelayMs = 600;
    static constexpr int demoDelayMs = 1000;
    static constexpr int historyFollowUpMs = 5000;

Q_SIGNALS:
    // The user was told something short (search results copied, update found).
    void notice(const QString& text);

private:
    void followHistory();
    void updateSpotlight();
    void connectProposals();
    void connectShortcuts();
    void startSnippetExpansion();
    void makeContent();

    Platform m_platform;
    Clock& m_clock;
    // Read by the capture, the paste road and the window alike.
    std::unique_ptr<PlaceholderMap> m_placeholders;
    std::shared_ptr<const KeyboardLanguages> m_keyboards;
    std::unique_ptr<PictureSimilarity> m_pictureSimilarity;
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
    TimerHandle m_historyTimer;
    bool m_readPictureText = false;
    bool m_started = false;
};

} // namespace larkspan
