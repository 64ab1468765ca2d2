#pragma once

#include "store/ClipItem.h"
#include "window/ClipRow.h"
#include "window/OffScreenHold.h"
#include "window/RowMenu.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <optional>

namespace larkspan {

class AIService;
class AppSettings;
class ApplicableTransforms;
class ClipboardStore;
class Clock;
class FilteredHistoryModel;
class HistoryModel;
class KeyboardLanguages;
class NameTagger;
class PasteRoad;
class PasteStack;
class PlaceholderMap;
class QuickActions;
class RowClock;
class SafePasteEvents;
class TextTransform;
class WindowBasket;
class WindowHost;
class WindowQuery;

// The history list of the main content and its selection: the list model the view shows (the
// history through the filter pipeline's answer), the one selected entry, the copied confirmation,
// what each row shows and its menus, and choosing an entry (it goes down the paste road). The
// view's current row is bound to `selectedRow`; keys and clicks change the selection here. Main
// thread only.
class WindowList : public QObject, private RowActions {
    Q_OBJECT
    Q_MOC_INCLUDE("models/FilteredHistoryModel.h")
    Q_PROPERTY(larkspan::FilteredHistoryModel* model READ model CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int exactCount READ exactCount NOTIFY countChanged)
    Q_PROPERTY(bool showsHeadings READ showsHeadings NOTIFY countChanged)
    Q_PROPERTY(QString selection READ selectionText WRITE setSelectionText NOTIFY selectionChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged) // -1: none listed
    Q_PROPERTY(QString copiedId READ copiedIDText NOTIFY copiedChanged)
    Q_PROPERTY(QString copiedLabel READ copiedLabel NOTIFY copiedChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY emptyStateChanged)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY emptyStateChanged)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY emptyStateChanged)
    // Raised when what rows show beyond their own entry changed (the transforms offered, the AI
    // menu, the picture text matched): each shown row builds what it shows again.
    Q_PROPERTY(int rowsVersion READ rowsVersion NOTIFY rowsVersionChanged)
    // What a row shows before the list knows its entry (a view making a row while the list catches
    // up with a move): nothing, without errors.
    Q_PROPERTY(QVariant blankRow READ blankRow CONSTANT)
    // The rows' clock (ClipRow's `now`): moves every 5 s while the window shows.
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
    // The one row menu open at a time (a row's context or AI menu).
    Q_PROPERTY(larkspan::MenuModel* menu READ menu CONSTANT)
    // The selected entry's quick actions (its row shows them as buttons).
    Q_PROPERTY(larkspan::MenuModel* selectedQuickActions READ selectedQuickActions CONSTANT)

public:
    struct Services {
        ClipboardStore& store;
        AppSettings& settings;
        const PasteStack& pasteStack;
        Clock& clock;
        RowClock& rowClock;
        PasteRoad& pasteRoad;
        WindowHost& host;
        WindowQuery& query;
        WindowBasket& basket;
        SafePasteEvents* safePasteEvents = nullptr;
        AIService* ai = nullptr; // none: rows offer no AI actions
        // Safe Paste's placeholders, kept when a chosen entry is pasted masked (none: not kept).
        PlaceholderMap* placeholders = nullptr;
        // The enabled keyboard layouts (none: no keyboard-language fix is offered).
        std::shared_ptr<const KeyboardLanguages> keyboards;
        // Recognises person names for masking (none: names are never masked).
        std::shared_ptr<const NameTagger> names;
    };

    explicit WindowList(Services services, QObject* parent = nullptr);
    ~WindowList() override;

    // The one-click actions of entries (the rows' menus and the selected row's buttons). Set once,
    // right after the list is made; must outlive it.
    void setQuickActions(QuickActions* actions);
    // What the window shows of a change of the history waits while the popover is off screen.
    void holdWhileOffScreen(OffScreenHold& hold)
    {
        m_historyChanged.attach(hold);
        m_emptyStateChanged.attach(hold);
        m_selectedRowMoved.attach(hold);
        m_rowsVersionRaised.attach(hold);
    }
    QuickActions* quickActions() const { return m_quick; }

    // --- The rows --------------------------------------------------------------------------------
    FilteredHistoryModel* model() const { return m_model.get(); }
    // The model follows the filters from the first call on (the window opening): until then the
    // history is not filtered for it, and a change costs nothing here.
    void prime();
    // The rows of the list as rows of the store's history; the first exactCount() are the exact
    // matches (in history order), the rest were found by meaning.
    QList<qsizetype> filteredRows() const;
    int count() const;
    int exactCount() const;
    bool showsHeadings() const;
    QList<ClipItem> filtered() const;
    QList<ClipItem> exactMatches() const;
    // The entry at position `row` of the list (none outside it), as the filters answer now.
    std::optional<ClipItem> filteredAt(int row) const;
    // The entry the list model holds at `position`: the one the view shows there, which a row's
    // click, menu or drag acts on (none outside the model). The filters' answer can move on before
    // the model takes it in (an age filter's cutoff passes an entry as the clock moves); a position
    // from the view always means the model's. Before the window first shows, the filters' entry.
    std::optional<ClipItem> shownAt(int position) const;
    // The position of the entry with `id` in the list; -1 when it is not listed.
    int filteredPosition(const QUuid& id) const;
    // What the row at this position of the list model shows (ClipRowData; invalid outside it):
    // the entry the model holds there (shownAt), also while the model works through a new list one
    // run of rows at a time and its positions differ from filteredAt()'s.
    Q_INVOKABLE QVariant rowData(int position) const;
    static QVariant blankRow() { return QVariant::fromValue(ClipRowData()); }
    RowInputs rowInputs(int position) const;
    // The same for `item` shown at `position`, among the related rows when `related`.
    RowInputs rowInputs(const ClipItem& item, int position, bool related) const;
    // How many of the shown rows (the model's, once primed) are exact matches.
    int shownExactCount() const;
    int rowsVersion() const { return m_rowsVersion; }
    void raiseRowsVersion();
    QDateTime now() const;
    // Texts shown by the empty states, for the current state.
    QString emptyTitle() const;
    QString emptyLine() const;
    QString emptySymbol() const;

    // --- Selection -------------------------------------------------------------------------------
    std::optional<QUuid> selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid>& id);
    QString selectionText() const;
    void setSelectionText(const QString& id);
    std::optional<ClipItem> selectedItem() const;
    int selectedRow() const;
    // The first row, or none when the list is empty.
    void selectFirst();
    Q_INVOKABLE void moveSelection(int offset);

    // --- Choosing --------------------------------------------------------------------------------
    // The entry goes down the paste road (with Alt among `modifiers` a maskable text goes masked);
    // when the road only copied it, its row says so ("Copied", or "Added to stack") for 1.2 s.
    // `modifiers` are those of the key press or click that made the choice, never the keyboard's
    // state by the time the choice is handled: a quick Alt+Return is released long before. Without
    // them, those of the input event being handled (WindowHost::eventModifiers).
    void choose(const ClipItem& item, Qt::KeyboardModifiers modifiers);
    void choose(const ClipItem& item);
    void chooseTransformed(const ClipItem& item, const TextTransform& transform);
    // A row chosen by a click (or a press): with the modifiers of that event (Qt::KeyboardModifiers).
    Q_INVOKABLE void chooseRow(int row, int modifiers = Qt::NoModifier);
    Q_INVOKABLE void chooseSelected(int modifiers = Qt::NoModifier);
    std::optional<QUuid> copiedID() const { return m_copiedID; }
    QString copiedIDText() const;
    QString copiedLabel() const { return m_copiedLabel; }
    // Deletes the selected entry, the selection moving to the next row (the one before at the end).
    void deleteSelected();
    // Whether the entry's application can be put on the never-record list (both its names known),
    // and doing so.
    bool canIgnoreApp(const ClipItem& item) const;
    void ignoreApp(const ClipItem& item);

    // --- Row actions (the rows call these by list position) --------------------------------------
    Q_INVOKABLE void previewRow(int row);
    Q_INVOKABLE void togglePinRow(int row);
    Q_INVOKABLE void deleteRow(int row);
    Q_INVOKABLE void toggleBasketRow(int row);
    Q_INVOKABLE void typeOutRow(int row);
    Q_INVOKABLE void newCollectionRow(int row);
    Q_INVOKABLE void noteRow(int row);
    Q_INVOKABLE void assignRow(int row, const QString& collection); // "": out of its collection
    Q_INVOKABLE void deleteTimerRow(int row, double seconds);       // seconds < 0: no timer
    Q_INVOKABLE void ignoreAppRow(int row);
    // Builds the context menu or the AI menu of a row into `menu`; false when there is no row.
    Q_INVOKABLE bool buildContextMenu(int position);
    Q_INVOKABLE bool buildAIMenu(int position);
    // Starts dragging the entry at this position out of the window (blocks until it is dropped).
    Q_INVOKABLE void startDrag(QObject* source, int position);
    MenuModel* menu() const { return m_menu.get(); }
    MenuModel* selectedQuickActions() const { return m_selectedQuick.get(); }
    ApplicableTransforms& transforms() const { return *m_transforms; }

    static constexpr int copiedLabelMs = 1200;

Q_SIGNALS:
    void countChanged();
    void selectionChanged();
    void selectedRowChanged();
    void copiedChanged();
    void emptyStateChanged();
    void rowsVersionChanged();
    void nowChanged();
    // The selected row should scroll into view.
    void scrollToRow(int row);
    // An entry goes down the paste road from the window, unmasked (counts toward the paste-several
    // tip); emitted before the road takes it.
    void pasteChosen();
    // A drag of one entry out of the window began (counts toward the paste-several tip too).
    void dragStarted();
    // Requests the window carries out (the preview, the naming prompt, an AI action, a desktop
    // address, a failure to tell).
    void previewWanted(const QUuid& id);
    void namePromptWanted(const larkspan::NamePrompt& prompt);
    void aiActionWanted(const QUuid& entry, const QString& actionId);
    void openUrlWanted(const QUrl& url);
    void failed(const QString& sentence);

private:
    // RowActions: what the rows' menus do.
    void transformEntry(const QUuid& id, TextTransform transform) override;
    void assignEntry(const QUuid& id, const std::optional<QString>& collection) override;
    void newCollectionFor(const QUuid& id) override;
    QList<QuickAction> quickActionsFor(const QUuid& id) override;
    void toggleBasketFor(const QUuid& id) override;
    void previewEntry(const QUuid& id) override;
    void chooseEntry(const QUuid& id) override;
    void togglePinFor(const QUuid& id) override;
    void deleteEntry(const QUuid& id) override;
    void ignoreAppOf(const QUuid& id) override;
    void runAIAction(const QUuid& id, const AIActionItem& action) override;
    void noteFor(const QUuid& id) override;
    void setDeleteTimerFor(const QUuid& id, std::optional<double> seconds) override;
    std::optional<QImage> pictureOf(const QUuid& id) override;
    void openWithDesktop(const QUrl& url) override;
    void saveTextOf(const QUuid& id) override;
    void savePicture(const QImage& image) override;

    void refresh();
    void followSelectedQuickActions();
    void markCopied(const QUuid& id);
    // "Added to stack" when the paste stack takes `item`, else "Copied".
    void setCopiedLabel(const ClipItem& item);
    bool pasteStackTakes(const ClipItem& item) const;
    void tellFailure(const std::optional<QString>& problem);

    Services m_services;
    std::unique_ptr<HistoryModel> m_history;
    std::unique_ptr<FilteredHistoryModel> m_model;
    std::unique_ptr<ApplicableTransforms> m_transforms;
    std::unique_ptr<MenuModel> m_menu;
    std::unique_ptr<MenuModel> m_selectedQuick;
    QuickActions* m_quick = nullptr;
    bool m_primed = false;
    std::optional<QUuid> m_selection;
    int m_selectedRow = -1;     // as last announced
    bool m_rowsChanged = false; // the model's rows changed since it was announced
    std::optional<QUuid> m_copiedID;
    QString m_copiedLabel = QStringLiteral("Copied");
    int m_rowsVersion = 0;
    // The selected entry's quick actions are made again after a change of the history while the
    // popover is on screen, else once it comes back.
    HeldNotice m_historyChanged{this, [this] { followSelectedQuickActions(); }};
    // The view's current row follows a change of the rows while the popover is on screen, else
    // once it comes back: a view told it off screen lays its rows out at once, a hidden one
    // only when it draws.
    HeldNotice m_selectedRowMoved{this, [this] {
                                      m_selectedRow = selectedRow();
                                      Q_EMIT selectedRowChanged();
                                  }};
    HeldNotice m_emptyStateChanged{this, [this] { Q_EMIT emptyStateChanged(); }};
    HeldNotice m_rowsVersionRaised{this, [this] { Q_EMIT rowsVersionChanged(); }};
};

} // namespace larkspan
