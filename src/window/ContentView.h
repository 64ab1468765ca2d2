#pragma once

#include "base/Clock.h"
#include "search/ItemFilter.h"
#include "search/SearchIntent.h"
#include "snippets/Snippet.h"
#include "store/ClipItem.h"
#include "store/ClipboardStore.h"
#include "window/FilterPipeline.h"
#include "window/HistoryListModel.h"
#include "window/PasteSuggestions.h"
#include "window/ProposalBar.h"
#include "window/SearchBars.h"
#include "window/SimilarSearch.h"
#include "window/WindowTypes.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class ActionRunner;
class AppSettings;
class Announcer;
class ApplicableTransforms;
class KeyboardLanguages;
class LockManager;
class MeaningIndex;
class PasteContext;
class PasteStack;
class PasteStats;
class PictureSimilarity;
class PlaceholderMap;
class PreviewPicture;
class ProposalQueue;
class QuickActions;
class Retriever;
class RowClock;
class SafePasteEvents;
class SearchCoordinator;
class SnippetStore;
class WarmUp;
class WordEmbedding;
struct KeyPress;

// The popover's window state: the one holder of what is typed, selected, filtered, ticked and
// open, with the behaviour that works on it (screen routing, the filter pipeline, selection and
// keys, choosing, the header's notices, the change reactions). QML binds to its properties and
// forwards events to its invokables; nothing here draws. Main thread only.
class ContentView : public QObject {
    Q_OBJECT

    // --- Routing and layout ----------------------------------------------------------------------
    Q_PROPERTY(larkspan::WindowTypes::Screen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(larkspan::WindowTypes::ContentArea contentArea READ contentArea NOTIFY layoutChanged)
    Q_PROPERTY(QList<int> visibleSlots READ visibleSlotNumbers NOTIFY layoutChanged)
    Q_PROPERTY(QList<int> visibleGroupParts READ visibleGroupPartNumbers NOTIFY layoutChanged)
    Q_PROPERTY(int listHeight READ listHeight NOTIFY layoutChanged)

    // --- Window state ----------------------------------------------------------------------------
    Q_PROPERTY(larkspan::WindowTypes::Tab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QStringList tabTitles READ tabTitles CONSTANT)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(larkspan::WindowTypes::SettingsPage settingsPage READ settingsPage WRITE setSettingsPage NOTIFY
                   settingsPageChanged)
    Q_PROPERTY(bool showHelp READ showHelp WRITE setShowHelp NOTIFY showHelpChanged)
    Q_PROPERTY(
        QString expandedProposal READ expandedProposalText WRITE setExpandedProposalText NOTIFY expandedProposalChanged)
    Q_PROPERTY(
        QString collectionFilter READ collectionFilterText WRITE setCollectionFilterText NOTIFY collectionFilterChanged)
    Q_PROPERTY(int filterKind READ filterKind WRITE setFilterKind NOTIFY itemFilterChanged)  // -1: any
    Q_PROPERTY(QString filterApp READ filterApp WRITE setFilterApp NOTIFY itemFilterChanged) // "": any
    Q_PROPERTY(int filterAge READ filterAge WRITE setFilterAge NOTIFY itemFilterChanged)     // -1: any
    Q_PROPERTY(QString filterSummary READ filterSummary NOTIFY itemFilterChanged)
    Q_PROPERTY(larkspan::WindowTypes::PromptKind namePrompt READ namePromptKind NOTIFY namePromptChanged)
    Q_PROPERTY(QString promptText READ promptText WRITE setPromptText NOTIFY promptTextChanged)
    Q_PROPERTY(bool literalSearch READ literalSearch WRITE setLiteralSearch NOTIFY literalSearchChanged)
    Q_PROPERTY(bool isPreviewing READ isPreviewing WRITE setIsPreviewing NOTIFY isPreviewingChanged)
    Q_PROPERTY(bool isComparing READ isComparing NOTIFY comparingChanged)
    Q_PROPERTY(QString selection READ selectionText WRITE setSelectionText NOTIFY selectionChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged) // -1: none listed
    Q_PROPERTY(QString copiedID READ copiedIDText NOTIFY copiedChanged)
    Q_PROPERTY(QString copiedLabel READ copiedLabel NOTIFY copiedChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString similarTo READ similarToText NOTIFY similarToChanged)
    Q_PROPERTY(bool similarLooking READ similarLooking WRITE setSimilarLooking NOTIFY similarLookingChanged)
    Q_PROPERTY(int offerRefresh READ offerRefresh NOTIFY offerRefreshChanged)
    Q_PROPERTY(QStringList basket READ basketTexts NOTIFY basketChanged)
    Q_PROPERTY(larkspan::WindowTypes::Joiner joiner READ joiner WRITE setJoiner NOTIFY joinerChanged)
    Q_PROPERTY(bool showSeveralTip READ showSeveralTip WRITE setShowSeveralTip NOTIFY showSeveralTipChanged)
    Q_PROPERTY(QString translateText READ translateTextValue WRITE setTranslateTextValue NOTIFY translateTextChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText WRITE setErrorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool searchFocused READ searchFocused WRITE setSearchFocused NOTIFY searchFocusedChanged)
    // The action runner with its result card, asking and second look (an ActionRunner).
    Q_PROPERTY(QObject* actions READ actionsObject CONSTANT)

    // --- The list and the pipeline ---------------------------------------------------------------
    Q_PROPERTY(larkspan::HistoryListModel* historyModel READ historyModel CONSTANT)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY filteredChanged)
    Q_PROPERTY(bool showsHeadings READ showsHeadings NOTIFY filteredChanged)
    Q_PROPERTY(QStringList sourceApps READ sourceApps NOTIFY sourceAppsChanged)
    Q_PROPERTY(QStringList collections READ collections NOTIFY sourceAppsChanged)
    Q_PROPERTY(QString intentSummary READ intentSummary NOTIFY filteredChanged) // "": no intent
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY layoutChanged)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY layoutChanged)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY layoutChanged)

    // --- Header and notices ----------------------------------------------------------------------
    Q_PROPERTY(QString savedCountText READ savedCountText NOTIFY headerChanged)
    Q_PROPERTY(QString storageProblem READ storageProblemText NOTIFY headerChanged) // "": none
    Q_PROPERTY(bool storageDismissable READ storageDismissable NOTIFY headerChanged)
    Q_PROPERTY(QString meaningNoticeText READ meaningNoticeText NOTIFY headerChanged)
    Q_PROPERTY(QString undoTitle READ undoTitle NOTIFY headerChanged)
    Q_PROPERTY(QString whatsNewTitle READ whatsNewTitle NOTIFY headerChanged) // "": no card
    Q_PROPERTY(QStringList whatsNewPoints READ whatsNewPoints NOTIFY headerChanged)
    Q_PROPERTY(bool canCaptureScreenText READ canCaptureScreenText NOTIFY headerChanged)
    Q_PROPERTY(QString accessNoticeTitle READ accessNoticeTitle CONSTANT)
    Q_PROPERTY(QString accessNoticeText READ accessNoticeText CONSTANT)

    // --- Search, suggestion and proposal bars ----------------------------------------------------
    Q_PROPERTY(larkspan::SearchBars* searchBars READ searchBars CONSTANT)
    Q_PROPERTY(larkspan::SimilarSearch* similarSearch READ similarSearch CONSTANT)
    Q_PROPERTY(larkspan::PasteSuggestions* pasteSuggestions READ pasteSuggestions CONSTANT)
    Q_PROPERTY(larkspan::ProposalBar* proposalBar READ proposalBar CONSTANT)

public:
    using Tab = WindowTypes::Tab;
    using Joiner = WindowTypes::Joiner;
    using Screen = WindowTypes::Screen;
    using ContentArea = WindowTypes::ContentArea;
    using Slot = WindowTypes::Slot;
    using GroupPart = WindowTypes::GroupPart;
    using SettingsPage = WindowTypes::SettingsPage;
    using KeyOutcome = WindowTypes::KeyOutcome;

    // The paste pipeline's answer: true when it took the paste over (the popover closes to paste,
    // or the user is being asked); false when it only copied or queued the entry; none when there
    // is no paste road any more (nothing was done, so nothing is confirmed).
    using SelectCallback = std::function<std::optional<bool>(const ClipItem&)>;
    using TypeOutCallback = std::function<void(const ClipItem&)>;

    // The long-lived services the window works on. The references must outlive the window; the
    // pointers may be null where a service is not built (its slots then stay empty).
    struct Services {
        Services(ClipboardStore& s, AppSettings& a, PasteStack& p, LockManager& l)
            : store(s), settings(a), pasteStack(p), lock(l)
        { }
        ClipboardStore& store;
        AppSettings& settings;
        PasteStack& pasteStack;
        LockManager& lock;
        SnippetStore* snippets = nullptr;
        MeaningIndex* meaning = nullptr;
        PasteContext* context = nullptr;
        ProposalQueue* proposals = nullptr;
        PasteStats* pasteStats = nullptr;      // none: nothing suggested, no snippet offer
        PictureSimilarity* pictures = nullptr; // none: pictures are not searched for similar ones
        // Safe Paste's placeholders (none: none are kept or turned back).
        PlaceholderMap* placeholders = nullptr;
        // The enabled keyboard layouts (none: no keyboard-language fix is offered).
        std::shared_ptr<const KeyboardLanguages> keyboards;
        // Related words for searches and questions (none: no related words).
        WordEmbedding* words = nullptr;
        SafePasteEvents* safePasteEvents = nullptr;
        std::shared_ptr<Retriever> retriever; // none: related rows never appear
        QObject* ai = nullptr;                // the on-device model service, when there is one
        QObject* secondLook = nullptr;        // the explain-or-translate offer, when there is one
        Clock* clock = nullptr;               // none: the system clock
        RowClock* rowClock = nullptr;         // none: RowClock::shared()
        // The keyboard modifiers held right now (the host asks the window system); default: none.
        std::function<Qt::KeyboardModifiers()> modifiers;
        bool demoMode = false; // the demonstration's notifications are heard
        // Whether the desktop keeps the clipboard from the program (never on X11); none: it never does.
        std::function<bool()> clipboardAccessDenied;
        // The application's short version, for the release notes, and their web page.
        QString appVersion;
        QUrl whatsNewURL;
        // Whether text can be captured from the screen (the header offers it); none: it cannot.
        std::function<bool()> canCaptureScreenText;
        // Whether the command hint has something to say for a query (the shortcut help's hints).
        std::function<bool(const QString& query)> hasCommandHint;
        // Whether a query is a question or an instruction for the clipboard assistant.
        std::function<bool(const QString& query)> isAssistantRequest;
        // The release note for the current version, when the release notes exist.
        std::function<std::optional<ReleaseNote>(const std::optional<QString>& seen, const QString& current,
                                                 bool hasSeenWelcome)>
            releaseNote;
    };

    ContentView(Services services, SelectCallback onSelect, TypeOutCallback onTypeOut, QObject* parent = nullptr);
    ~ContentView() override;

    // --- Services --------------------------------------------------------------------------------
    ClipboardStore& store() const { return m_services.store; }
    AppSettings& settings() const { return m_services.settings; }
    PasteStack& pasteStack() const { return m_services.pasteStack; }
    LockManager& lock() const { return m_services.lock; }
    SnippetStore* snippets() const { return m_services.snippets; }
    MeaningIndex* meaning() const { return m_services.meaning; }
    PasteContext* context() const { return m_services.context; }
    ProposalQueue* proposals() const { return m_services.proposals; }
    QObject* ai() const { return m_services.ai; }
    QObject* secondLook() const { return m_services.secondLook; }
    WordEmbedding* words() const { return m_services.words; }
    Clock& clock() const { return *m_clock; }
    SearchCoordinator& searcher() const { return *m_searcher; }
    Announcer& announcer() const { return *m_announcer; }
    RowClock& rowClock() const { return *m_rowClock; }
    ApplicableTransforms& transforms() const { return *m_transforms; }
    PreviewPicture& previewPicture() const { return *m_previewPicture; }
    HistoryListModel* historyModel() const { return m_model.get(); }
    FilterPipeline& pipeline() const { return *m_pipeline; }
    SearchBars* searchBars() const { return m_searchBars.get(); }
    SimilarSearch* similarSearch() const { return m_similarSearch.get(); }
    PasteSuggestions* pasteSuggestions() const { return m_pasteSuggestions.get(); }
    ProposalBar* proposalBar() const { return m_proposalBar.get(); }
    // Raised on every change of the history.
    quint64 historyVersion() const { return m_historyVersion; }
    // The jobs on entries and the result card; the one-click actions of entries.
    ActionRunner& actionRunner() const { return *m_actionRunner; }
    QObject* actionsObject() const;
    QuickActions& quickActions() const { return *m_quickActions; }
    std::shared_ptr<Retriever> retriever() const { return m_services.retriever; }
    SafePasteEvents* safePasteEvents() const { return m_services.safePasteEvents; }
    const SelectCallback& onSelect() const { return m_onSelect; }
    const TypeOutCallback& onTypeOut() const { return m_onTypeOut; }
    // Replaces the paste road (the host's composition root sets it once; tests set fakes).
    void setOnSelect(SelectCallback onSelect) { m_onSelect = std::move(onSelect); }
    void setOnTypeOut(TypeOutCallback onTypeOut) { m_onTypeOut = std::move(onTypeOut); }

    // --- Routing and layout ----------------------------------------------------------------------
    Screen screen() const;
    ContentArea contentArea() const;
    bool isSlotShown(Slot slot) const;
    QList<Slot> visibleSlots() const;
    QList<GroupPart> visibleGroupParts() const;
    int listHeight() const; // 170 while a result shows or the model works, else 300
    // The pending proposal the proposal bar shows and how many others wait.
    std::optional<QUuid> proposalShown() const;
    int proposalsWaiting() const;

    // --- Window state ----------------------------------------------------------------------------
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    QStringList tabTitles() const;
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool show);
    SettingsPage settingsPage() const { return m_settingsPage; }
    void setSettingsPage(SettingsPage page);
    bool showHelp() const { return m_showHelp; }
    void setShowHelp(bool show);
    std::optional<QUuid> expandedProposal() const { return m_expandedProposal; }
    void setExpandedProposal(const std::optional<QUuid>& id);
    std::optional<QString> collectionFilter() const { return m_collectionFilter; }
    void setCollectionFilter(const std::optional<QString>& name);
    const ItemFilter& itemFilter() const { return m_itemFilter; }
    void setItemFilter(const ItemFilter& filter);
    std::optional<NamePrompt> namePrompt() const { return m_namePrompt; }
    // Opens a prompt with its starting text, or closes it (none).
    void setNamePrompt(const std::optional<NamePrompt>& prompt);
    QString promptText() const { return m_promptText; }
    void setPromptText(const QString& text);
    bool literalSearch() const { return m_literalSearch; }
    void setLiteralSearch(bool on);
    const QList<QUuid>& relatedOrder() const { return m_relatedOrder; }
    bool isPreviewing() const { return m_isPreviewing; }
    void setIsPreviewing(bool on);
    std::optional<ComparePair> comparing() const { return m_comparing; }
    void setComparing(const std::optional<ComparePair>& pair);
    bool isComparing() const { return m_comparing.has_value(); }
    std::optional<QUuid> selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid>& id);
    std::optional<QUuid> copiedID() const { return m_copiedID; }
    QString copiedLabel() const { return m_copiedLabel; }
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    std::optional<ClipItem> similarTo() const { return m_similarTo; }
    void setSimilarTo(const std::optional<ClipItem>& item);
    const std::optional<Snippet>& snippetDraft() const { return m_snippetDraft; }
    void setSnippetDraft(const std::optional<Snippet>& draft);
    std::optional<SuggestedSnippet> suggestedSnippet() const { return m_suggestedSnippet; }
    void setSuggestedSnippet(const std::optional<SuggestedSnippet>& pair);
    int offerRefresh() const { return m_offerRefresh; }
    Q_INVOKABLE void raiseOfferRefresh();
    const QList<QUuid>& similarOrder() const { return m_similarOrder; }
    void setSimilarOrder(const QList<QUuid>& order);
    bool similarLooking() const { return m_similarLooking; }
    void setSimilarLooking(bool on);
    const QList<QUuid>& basket() const { return m_basket; }
    void setBasket(const QList<QUuid>& ids);
    Joiner joiner() const { return m_joiner; }
    void setJoiner(Joiner joiner);
    const PasteSeveralTip& severalTip() const { return m_severalTip; }
    void setSeveralTip(const PasteSeveralTip& tip) { m_severalTip = tip; }
    bool showSeveralTip() const { return m_showSeveralTip; }
    void setShowSeveralTip(bool show);
    std::optional<QString> translateText() const { return m_translateText; }
    void setTranslateText(const std::optional<QString>& text);
    // The running search for similar pictures; setting a new one cancels the one held.
    void setSimilarTask(std::function<void()> cancel);
    bool hasSimilarTask() const { return bool(m_similarTaskCancel); }
    std::optional<ActionResult> result() const { return m_result; }
    void setResult(const std::optional<ActionResult>& result);
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& message);
    bool searchFocused() const { return m_searchFocused; }
    void setSearchFocused(bool focused);

    // --- The filter pipeline ---------------------------------------------------------------------
    // The rows of the list, as rows of the store's history; the first exactCount() are the exact
    // matches (in history order), the rest were found by meaning.
    const QList<qsizetype>& filteredRows() const;
    qsizetype exactCount() const;
    QList<ClipItem> filtered() const;
    QList<ClipItem> exactMatches() const;
    int filteredCount() const { return int(filteredRows().size()); }
    bool showsHeadings() const;
    std::optional<SearchIntent> intent() const;
    QStringList sourceApps() const;
    QStringList collections() const;
    // Which part of a picture entry matched: the text excerpt, or the labels.
    struct PictureHint {
        std::optional<QString> text;
        std::optional<QString> labels;
        bool operator==(const PictureHint&) const = default;
    };
    PictureHint pictureHint(const ClipItem& item) const;
    // The term the text search uses: the intent's remaining words, else the query as typed.
    QString searchTerm() const;
    // Runs the debounced search by meaning for the current term (clears the related rows first).
    void startRelatedSearch();
    // The entry at position `row` of the list (none outside it).
    std::optional<ClipItem> filteredAt(int row) const;
    // The position of the entry with `id` in the list; -1 when it is not listed.
    int filteredPosition(const QUuid& id) const;

    // --- Selection, keys and choosing ------------------------------------------------------------
    // Entries suggested for the application in front (Alt+1…3 choose them), from the paste
    // statistics; without them, the list set here.
    QList<ClipItem> suggestions() const;
    void setSuggestions(const QList<ClipItem>& items) { m_suggestions = items; }
    std::optional<ClipItem> selectedItem() const;
    int selectedRow() const;
    Q_INVOKABLE void moveSelection(int offset);
    // The window's keys, as the search field passes them on (arrows, Return, space, Escape and
    // the Ctrl and Alt shortcuts); the answer says whether the field should still type the key.
    KeyOutcome handleKey(const KeyPress& press);
    // The same from QML: the key event's key, modifiers, native scan code (the X key code) and text.
    Q_INVOKABLE larkspan::WindowTypes::KeyOutcome handleKeyEvent(int key, int modifiers, quint32 nativeScanCode,
                                                                 const QString& text);
    // The Ctrl and Alt shortcuts alone (digits, Ctrl+Delete).
    bool handleCommandKey(const KeyPress& press);
    void choose(const ClipItem& item);
    Q_INVOKABLE void chooseRow(int row);
    Q_INVOKABLE void chooseSelected();
    void chooseTransformed(const ClipItem& item, const class TextTransform& transform);
    // The action that stops recording the entry's application; none without both its names.
    std::function<void()> ignoreAction(const ClipItem& item);

    // --- Row actions (the list's rows call these by row) -----------------------------------------
    Q_INVOKABLE void previewRow(int row);
    Q_INVOKABLE void togglePinRow(int row);
    Q_INVOKABLE void deleteRow(int row);
    Q_INVOKABLE void toggleBasketRow(int row);
    void toggleBasket(const ClipItem& item);
    Q_INVOKABLE void typeOutRow(int row);
    Q_INVOKABLE void newCollectionRow(int row);
    Q_INVOKABLE void noteRow(int row);
    Q_INVOKABLE void assignRow(int row, const QString& collection); // "": out of its collection
    Q_INVOKABLE void deleteTimerRow(int row, double seconds);       // seconds < 0: no timer
    Q_INVOKABLE void ignoreAppRow(int row);

    // --- Header and notices ----------------------------------------------------------------------
    QString savedCountText() const;
    bool showsAccessNotice() const;
    static QString accessNoticeTitle();
    static QString accessNoticeText();
    std::optional<QString> storageProblem() const;
    bool storageDismissable() const;
    bool showsMeaningNotice() const;
    // The meaning notice shows while the index works with at least 31 entries still to read.
    static bool meaningNoticeDue(bool working, int eligible, int indexed)
    {
        return working && eligible - indexed >= meaningNoticeGap;
    }
    QString meaningNoticeText() const;
    std::optional<ReleaseNote> whatsNewNote() const;
    QString undoTitle() const;
    bool canCaptureScreenText() const { return m_services.canCaptureScreenText && m_services.canCaptureScreenText(); }
    Q_INVOKABLE void openHelp();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void closeSettings();
    Q_INVOKABLE void closeHelp();
    Q_INVOKABLE void dismissLoadProblem();
    Q_INVOKABLE void turnOffMeaningSearch();
    Q_INVOKABLE void whatsNewGotIt();
    Q_INVOKABLE void whatsNewSeeAll();
    Q_INVOKABLE void dismissCommandHints();
    Q_INVOKABLE void clearQuery() { setQuery(QString()); }
    Q_INVOKABLE void undo();
    Q_INVOKABLE void dismissUndo();

    // --- Lifecycle -------------------------------------------------------------------------------
    // The popover is being shown: the clocks read the time afresh, the window's handlers run.
    Q_INVOKABLE void windowShown();
    // The main content came on screen (the popover opened on it, or another screen left).
    void mainContentAppeared();
    // The popover closed.
    Q_INVOKABLE void windowHidden();
    // The window manager gave the popover the keyboard, which may come well after the window
    // asked for it. While the main content shows and no other control took the focus since the
    // popover opened (searchFocused), the window is asked to put it in the search field again.
    Q_INVOKABLE void windowActivated();
    bool isShown() const { return m_shown; }
    // Notifications from the tray menu and the demonstration scripts (main content only).
    void openSettingsNotification();
    void openHelpNotification();
    void demoDrive(const QVariant& command);
    void demoFindSimilar(const QVariant& id);
    // The similar listing for an entry, filled later by `setSimilarOrder`.
    std::function<void(const ClipItem&)> findSimilar;

    // Texts shown by the empty states, for the current state.
    QString emptyTitle() const;
    QString emptyLine() const;
    QString emptySymbol() const;
    QString intentSummary() const;
    QString filterSummary() const { return m_itemFilter.summary(); }

    static constexpr int copiedLabelMs = 1200;
    static constexpr int warmUpDelayMs = 500;
    static constexpr int relatedLimit = 40;
    static constexpr int listHeightNormal = 300;
    static constexpr int listHeightCompact = 170;
    static constexpr int meaningNoticeGap = 31;

Q_SIGNALS:
    void screenChanged();
    void layoutChanged();
    void tabChanged();
    void showSettingsChanged();
    void settingsPageChanged();
    void showHelpChanged();
    void expandedProposalChanged();
    void collectionFilterChanged();
    void itemFilterChanged();
    void namePromptChanged();
    void promptTextChanged();
    void literalSearchChanged();
    void relatedOrderChanged();
    void isPreviewingChanged();
    void comparingChanged();
    void selectionChanged();
    void copiedChanged();
    void queryChanged();
    void similarToChanged();
    void snippetDraftChanged();
    void suggestedSnippetChanged();
    void offerRefreshChanged();
    void similarOrderChanged();
    void similarLookingChanged();
    void basketChanged();
    void joinerChanged();
    void showSeveralTipChanged();
    void translateTextChanged();
    void resultChanged();
    void errorMessageChanged();
    void searchFocusedChanged();
    // The search field should take the keyboard focus now.
    void searchFocusWanted();
    void filteredChanged();
    void sourceAppsChanged();
    void headerChanged();
    // The host closes the popover (Escape on the main content).
    void closeRequested();
    // The host opens an address with the desktop (the release notes page).
    void openUrlRequested(const QUrl& url);
    // An entry goes down the paste road from the window, unmasked (counts toward the
    // paste-several tip); emitted before the road takes it.
    void pasteChosen();
    // The selected row should scroll into view.
    void scrollToRow(int row);

public:
    // QML-facing forms of the state above.
    QString expandedProposalText() const;
    void setExpandedProposalText(const QString& id);
    QString collectionFilterText() const { return m_collectionFilter.value_or(QString()); }
    void setCollectionFilterText(const QString& name);
    int filterKind() const;
    void setFilterKind(int kind);
    QString filterApp() const { return m_itemFilter.app.value_or(QString()); }
    void setFilterApp(const QString& app);
    int filterAge() const;
    void setFilterAge(int age);
    WindowTypes::PromptKind namePromptKind() const;
    QString selectionText() const;
    void setSelectionText(const QString& id);
    QString copiedIDText() const;
    QString similarToText() const;
    QStringList basketTexts() const;
    QString translateTextValue() const { return m_translateText.value_or(QString()); }
    void setTranslateTextValue(const QString& text);
    bool hasResult() const { return m_result.has_value(); }
    QString resultTitle() const { return m_result ? m_result->title : QString(); }
    QString resultText() const { return m_result ? m_result->text : QString(); }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessageText(const QString& text);
    QString storageProblemText() const { return storageProblem().value_or(QString()); }
    QString whatsNewTitle() const;
    QStringList whatsNewPoints() const;
    QList<int> visibleSlotNumbers() const;
    QList<int> visibleGroupPartNumbers() const;

private:
    const FilterPipeline::Result& evaluated() const;
    void relatedDelivered(const QList<QUuid>& ids);
    void connectServices();
    void selectFirst();
    void leaveSimilarListing();
    void historyChanged();
    void pipelineChanged();
    void markCopied(const QUuid& id);
    // "Added to stack" when the paste stack takes `item`, else "Copied".
    void setCopiedLabel(const ClipItem& item);
    void deleteSelected();
    void settleSuggestedSnippet();
    void updateScreen();
    bool pasteStackTakes(const ClipItem& item) const;
    QDateTime now() const;

    Services m_services;
    Clock* m_clock;
    SelectCallback m_onSelect;
    TypeOutCallback m_onTypeOut;

    // State, in the order the window declares it.
    Tab m_tab = Tab::history;
    bool m_showSettings = false;
    SettingsPage m_settingsPage = SettingsPage::general;
    bool m_showHelp = false;
    std::optional<QUuid> m_expandedProposal;
    std::optional<QString> m_collectionFilter;
    ItemFilter m_itemFilter;
    std::optional<NamePrompt> m_namePrompt;
    QString m_promptText;
    bool m_literalSearch = false;
    QList<QUuid> m_relatedOrder;
    std::unique_ptr<SearchCoordinator> m_searcher;
    bool m_isPreviewing = false;
    std::optional<ComparePair> m_comparing;
    std::optional<QUuid> m_selection;
    std::optional<QUuid> m_copiedID;
    QString m_copiedLabel = QStringLiteral("Copied");
    QString m_query;
    std::optional<ClipItem> m_similarTo;
    std::optional<Snippet> m_snippetDraft;
    std::optional<SuggestedSnippet> m_suggestedSnippet;
    int m_offerRefresh = 0;
    QList<QUuid> m_similarOrder;
    bool m_similarLooking = false;
    QList<QUuid> m_basket;
    Joiner m_joiner = Joiner::newline;
    PasteSeveralTip m_severalTip;
    bool m_showSeveralTip = false;
    std::optional<QString> m_translateText;
    std::function<void()> m_similarTaskCancel;
    std::optional<ActionResult> m_result;
    std::optional<QString> m_errorMessage;
    bool m_searchFocused = false;
    QList<ClipItem> m_suggestions;
    bool m_loadProblemDismissed = false;

    // Helpers the state works through.
    std::unique_ptr<FilterPipeline> m_pipeline;
    std::unique_ptr<HistoryListModel> m_model;
    std::unique_ptr<Announcer> m_announcer;
    std::unique_ptr<ApplicableTransforms> m_transforms;
    std::unique_ptr<PreviewPicture> m_previewPicture;
    std::unique_ptr<WarmUp> m_warmUp;
    std::unique_ptr<SearchBars> m_searchBars;
    std::unique_ptr<SimilarSearch> m_similarSearch;
    std::unique_ptr<PasteSuggestions> m_pasteSuggestions;
    std::unique_ptr<ProposalBar> m_proposalBar;
    RowClock* m_rowClock;
    std::unique_ptr<ActionRunner> m_actionRunner;
    std::unique_ptr<QuickActions> m_quickActions;
    Screen m_screen = Screen::main;
    bool m_shown = false;
    quint64 m_historyVersion = 0;
};

} // namespace larkspan
