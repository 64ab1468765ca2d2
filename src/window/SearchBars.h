#pragma once

#include "search/ItemFilter.h"
#include "search/SearchIntent.h"
#include "window/OffScreenHold.h"
#include "window/RowMenu.h"
#include "window/WindowTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

namespace larkspan {

class ClipboardStore;
class WindowHost;
class WindowQuery;

// The search row's filter menu and collection chips, the intent bar that tells how a query was
// understood, and the inline name-and-note prompt. The filters are the query's (the window's change
// reactions do what follows a change); the prompt is this bar's own. Main thread only.
class SearchBars : public QObject {
    Q_OBJECT
    // The filter menu.
    Q_PROPERTY(bool filterActive READ filterActive NOTIFY changed)
    Q_PROPERTY(QString filterToolTip READ filterToolTip NOTIFY changed)
    Q_PROPERTY(QString filterAccessibleName READ filterAccessibleName NOTIFY changed)
    Q_PROPERTY(QStringList kindTitles READ kindTitles CONSTANT)
    Q_PROPERTY(QStringList kindSymbols READ kindSymbols CONSTANT)
    Q_PROPERTY(QStringList ageTitles READ ageTitles CONSTANT)
    Q_PROPERTY(QStringList appTitles READ appTitles NOTIFY changed)
    Q_PROPERTY(int kindIndex READ kindIndex NOTIFY changed)
    Q_PROPERTY(int ageIndex READ ageIndex NOTIFY changed)
    Q_PROPERTY(int appIndex READ appIndex NOTIFY changed)
    // The chips: {title, on} in order, "All" first; empty without collections.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // The filter menu and a collection chip's menu, built by buildFilterMenu() / buildChipMenu().
    Q_PROPERTY(larkspan::MenuModel* menu READ menu CONSTANT)
    // The intent bar.
    Q_PROPERTY(larkspan::SearchBars::IntentForm intentForm READ intentForm NOTIFY changed)
    Q_PROPERTY(QString intentText READ intentText NOTIFY changed)
    // The prompt bar.
    Q_PROPERTY(QString promptText READ promptText WRITE setPromptText NOTIFY promptTextChanged)
    Q_PROPERTY(QString promptSymbol READ promptSymbol NOTIFY changed)
    Q_PROPERTY(QString promptPlaceholder READ promptPlaceholder NOTIFY changed)
    Q_PROPERTY(bool canSavePrompt READ canSavePrompt NOTIFY changed)

public:
    enum class IntentForm { none, understood, literal };
    Q_ENUM(IntentForm)

    // `store`, `query` and `host` must outlive the bars; `host` shows their menus (null: none shows).
    SearchBars(ClipboardStore& store, WindowQuery& query, WindowHost* host = nullptr, QObject* parent = nullptr);
    ~SearchBars() override;

    MenuModel* menu() const { return m_menu.get(); }

    // --- Filter menu -----------------------------------------------------------------------------
    bool filterActive() const;
    QString filterToolTip() const;
    QString filterAccessibleName() const;
    // "Any type" and the five kinds; "Any time" and the three ages; "Any app" and the history's
    // source applications. A picker's index 0 is its unset choice.
    static QStringList kindTitles();
    static QStringList kindSymbols();
    static QStringList ageTitles();
    QStringList appTitles() const;
    int kindIndex() const;
    int ageIndex() const;
    int appIndex() const;
    Q_INVOKABLE void chooseKind(int index);
    Q_INVOKABLE void chooseAge(int index);
    Q_INVOKABLE void chooseApp(int index);
    Q_INVOKABLE void clearFilters();
    // Builds menu() as the filter menu: "Type", "Date" and (when the history names any) "App",
    // each a submenu with a check at the current choice, then "Clear filters" while something is
    // chosen.
    Q_INVOKABLE void buildFilterMenu();

    // --- Collection chips ------------------------------------------------------------------------
    QVariantList chips() const;
    // Index 0 is "All", then the collections in the store's order.
    Q_INVOKABLE void chooseChip(int index);
    Q_INVOKABLE void renameCollection(const QString& name);
    Q_INVOKABLE void deleteCollection(const QString& name);
    // Builds menu() as the menu of chip `index` ("Rename…", "Delete collection"); false for "All"
    // and for an index out of range (nothing built).
    Q_INVOKABLE bool buildChipMenu(int index);

    // --- Intent bar ------------------------------------------------------------------------------
    IntentForm intentForm() const;
    QString intentText() const;
    // The understood form's words: the summary, then · “the remaining words” when there are any.
    static QString intentText(const SearchIntent& intent);
    Q_INVOKABLE void searchAsTyped();
    Q_INVOKABLE void useFilters();

    // --- Prompt bar ------------------------------------------------------------------------------
    // The naming prompt shown (a new collection for an entry, renaming a collection, a note).
    std::optional<NamePrompt> namePrompt() const { return m_namePrompt; }
    // Opens the prompt with its initial text (or closes it).
    void setNamePrompt(const std::optional<NamePrompt>& prompt);
    WindowTypes::PromptKind namePromptKind() const;
    QString promptText() const { return m_promptText; }
    void setPromptText(const QString& text);
    QString promptSymbol() const;
    QString promptPlaceholder() const;
    // Naming needs a name (spaces and tabs alone are none); a note may be emptied.
    bool canSavePrompt() const;
    // Applies the prompt's text: a note is set (or removed when empty); a collection name, trimmed
    // of spaces and line breaks, files the entry or renames the collection (the chip follows it).
    // An empty name leaves the prompt open.
    void commitPrompt(const NamePrompt& prompt);
    Q_INVOKABLE void commitPrompt();
    Q_INVOKABLE void cancelPrompt();
    // The collection the last prompt to close was about, by its name now: a rename's new name once
    // saved, the old one when it was cancelled or replaced; empty after the other prompts. Its chip
    // takes the keys back when the chip that had them went with the rename.
    Q_INVOKABLE QString collectionAfterPrompt() const { return m_collectionAfterPrompt; }

    // Changes of the query and its answer (the history's names among them) are told while the
    // popover is on screen, else once it comes back.
    void holdWhileOffScreen(OffScreenHold& hold) { m_changed.attach(hold); }

Q_SIGNALS:
    void changed();
    void namePromptChanged();
    // A prompt was opened (also over another one, or the same one again): its field should take
    // the keyboard.
    void promptOpened();
    void promptTextChanged();

private:
    ClipboardStore& m_store;
    WindowQuery& m_query;
    std::unique_ptr<MenuModel> m_menu;
    std::optional<NamePrompt> m_namePrompt;
    QString m_promptText;
    QString m_collectionAfterPrompt;
    std::optional<QString> m_renamedTo; // the rename being saved, while its prompt closes
    HeldNotice m_changed{this, [this] { Q_EMIT changed(); }};
};

} // namespace larkspan
