/*
 * Serves the search row from two sources. For filters, chips and the intent bar the getters read
 * the WindowQuery afresh and choices are written back to it; its signals then come round as
 * changed(). The prompt's state lives here instead: setNamePrompt() opens or closes it,
 * setPromptText() takes the typing, and commitPrompt() writes to the ClipboardStore and closes it.
 * Both menus are built into the one MenuModel, so each build replaces the last and has to come
 * right before its menu is shown.
 */
#include "window/SearchBars.h"

#include "store/ClipboardStore.h"
#include "window/WindowQuery.h"

#include <QVariantMap>

#include <utility>

namespace larkspan {

namespace {

// Trimmed of blanks and line breaks at both ends.
QString trimmedName(const QString& text)
{
    return text.trimmed();
}

// Trimmed of spaces and tabs only: a name of pasted line breaks still enables Save.
bool hasNameCharacters(const QString& text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return true;
    }
    return false;
}

} // namespace

SearchBars::SearchBars(ClipboardStore& store, WindowQuery& query, WindowHost* host, QObject* parent)
    : QObject(parent), m_store(store), m_query(query), m_menu(std::make_unique<MenuModel>(host))
{
    // These go through m_changed, not straight to changed(), so that holdWhileOffScreen() can
    // delay them; the prompt's own changes are emitted directly. Signals added to this list need
    // the same signature as the others.
    for (auto signal :
         {&WindowQuery::itemFilterChanged, &WindowQuery::namesChanged, &WindowQuery::collectionFilterChanged,
          &WindowQuery::resultChanged, &WindowQuery::literalSearchChanged, &WindowQuery::queryChanged})
        connect(&m_query, signal, this, [this] { m_changed(); });
}

SearchBars::~SearchBars() = default;

// Opening the same prompt again still restores its initial text and emits promptOpened(), but not
// namePromptChanged(), as the two compare equal.
void SearchBars::setNamePrompt(const std::optional<NamePrompt>& prompt)
{
    // The text goes first, so that listeners of namePromptChanged() already read the new prompt's
    // text.
    if (prompt)
        setPromptText(prompt->initialText());
    if (m_namePrompt != prompt) {
        // Points into m_namePrompt, so it has to be used before the assignment below replaces the
        // prompt.
        const auto* renaming = m_namePrompt ? std::get_if<NamePrompt::Rename>(&m_namePrompt->value) : nullptr;
        // The closing prompt decides this name. Saving a rename of "Work" to "Jobs" left "Jobs" in
        // m_renamedTo, which is taken and emptied here; a cancelled one left nothing, so "Work" is
        // used. After a note, a new collection or no prompt it is empty.
        m_collectionAfterPrompt =
            renaming ? std::exchange(m_renamedTo, std::nullopt).value_or(renaming->collection) : QString();
        m_namePrompt = prompt;
        Q_EMIT namePromptChanged();
        Q_EMIT changed();
    }
    if (prompt)
        Q_EMIT promptOpened();
}

WindowTypes::PromptKind SearchBars::namePromptKind() const
{
    return m_namePrompt ? m_namePrompt->kind() : WindowTypes::PromptKind::none;
}

void SearchBars::setPromptText(const QString& text)
{
    // Ends the round trip when a field writes back the text it was just given.
    if (m_promptText == text)
        return;
    m_promptText = text;
    Q_EMIT promptTextChanged();
    // canSavePrompt() depends on the text and notifies through changed().
    Q_EMIT changed();
}

// --- Filter menu -----------------------------------------------------------------------------------

bool SearchBars::filterActive() const
{
    return m_query.itemFilter() != ItemFilter();
}

QString SearchBars::filterToolTip() const
{
    if (!filterActive())
        return QStringLiteral("Filter by type, app or date");
    return QStringLiteral("Filtering: ") + m_query.itemFilter().summary();
}

QString SearchBars::filterAccessibleName() const
{
    if (!filterActive())
        return QStringLiteral("Filter by type, app or date");
    return QStringLiteral("Filter, on: ") + m_query.itemFilter().summary();
}

QStringList SearchBars::kindTitles()
{
    QStringList titles{QStringLiteral("Any type")};
    for (const ItemFilter::Kind kind : allItemFilterKinds())
        titles << toString(kind);
    return titles;
}

QStringList SearchBars::kindSymbols()
{
    // In the order of kindTitles(), where "Any type" comes first and has no symbol.
    // buildFilterMenu() pairs the two lists by position, so a kind added or moved there needs the
    // same change here.
    return {QString(),
            QStringLiteral("text.alignleft"),
            QStringLiteral("link"),
            QStringLiteral("chevron.left.forwardslash.chevron.right"),
            QStringLiteral("photo"),
            QStringLiteral("doc.fill")};
}

QStringList SearchBars::ageTitles()
{
    QStringList titles{QStringLiteral("Any time")};
    for (const ItemFilter::Age age : allItemFilterAges())
        titles << toString(age);
    return titles;
}

QStringList SearchBars::appTitles() const
{
    const QStringList apps = m_query.sourceApps();
    // Empty rather than a lone "Any app": this is how buildFilterMenu() knows to leave the submenu
    // out.
    if (apps.isEmpty())
        return {};
    return QStringList{QStringLiteral("Any app")} + apps;
}

int SearchBars::kindIndex() const
{
    // "Any type" is 0 in the picker and -1 in the query, so this adds 1 and chooseKind() takes it
    // off again. The ages work alike.
    return m_query.filterKind() + 1;
}

int SearchBars::ageIndex() const
{
    return m_query.filterAge() + 1;
}

int SearchBars::appIndex() const
{
    const auto app = m_query.itemFilter().app;
    if (!app)
        return 0;
    // The filter can name an app that is not in the list. That gives -1, which checks no item,
    // where 0 would claim "Any app". The first app is found at 0 and gives 1.
    const int found = int(m_query.sourceApps().indexOf(*app));
    return found < 0 ? -1 : found + 1;
}

void SearchBars::chooseKind(int index)
{
    m_query.setFilterKind(index - 1);
}

void SearchBars::chooseAge(int index)
{
    m_query.setFilterAge(index - 1);
}

void SearchBars::chooseApp(int index)
{
    const QStringList apps = m_query.sourceApps();
    // Changes a copy of the whole filter, so the chosen type and date stay. With two apps, 1 and 2
    // choose one, 0 or less clears the choice, and 3 changes nothing.
    ItemFilter filter = m_query.itemFilter();
    if (index <= 0)
        filter.app.reset();
    else if (index <= apps.size())
        filter.app = apps.at(index - 1);
    else
        return;
    m_query.setItemFilter(filter);
}

void SearchBars::clearFilters()
{
    m_query.setItemFilter(ItemFilter());
}

void SearchBars::buildFilterMenu()
{
    // Makes one checkable item per title. The actions run after this function has returned, so
    // they capture choose and i by value.
    auto choices = [](const QStringList& titles, const QStringList& symbols, int chosen, auto choose) {
        QList<MenuEntry> items;
        for (int i = 0; i < titles.size(); ++i) {
            // value(i) gives an empty string past the end of the list, so dates and apps can pass
            // no symbols.
            MenuEntry e = MenuEntry::action(
                titles[i], [choose, i] { choose(i); }, symbols.value(i));
            e.checkable = true;
            e.checked = i == chosen;
            items << e;
        }
        return items;
    };
    QList<MenuEntry> menu;
    menu << MenuEntry::submenu(QStringLiteral("Type"),
                               choices(kindTitles(), kindSymbols(), kindIndex(), [this](int i) { chooseKind(i); }));
    menu << MenuEntry::submenu(QStringLiteral("Date"),
                               choices(ageTitles(), {}, ageIndex(), [this](int i) { chooseAge(i); }));
    // The app picker is there only while the history names a source application.
    if (const QStringList apps = appTitles(); !apps.isEmpty())
        menu << MenuEntry::submenu(QStringLiteral("App"),
                                   choices(apps, {}, appIndex(), [this](int i) { chooseApp(i); }));
    if (filterActive())
        menu << MenuEntry::separator()
             << MenuEntry::action(QStringLiteral("Clear filters"), [this] { clearFilters(); });
    m_menu->setEntries(menu);
}

// --- Collection chips ------------------------------------------------------------------------------

QVariantList SearchBars::chips() const
{
    const QStringList names = m_query.collections();
    if (names.isEmpty())
        return {};
    const std::optional<QString> chosen = m_query.collectionFilter();
    QVariantList chips;
    chips.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("All")},
                             {QStringLiteral("on"), !chosen.has_value()},
                             {QStringLiteral("collection"), false}});
    for (const QString& name : names) {
        // The first collection becomes chip 1, which is why chooseChip() and buildChipMenu()
        // subtract 1. An unset filter equals no name, so then only "All" is on.
        chips.append(QVariantMap{{QStringLiteral("title"), name},
                                 {QStringLiteral("on"), chosen == name},
                                 {QStringLiteral("collection"), true}});
    }
    return chips;
}

void SearchBars::chooseChip(int index)
{
    const QStringList names = m_query.collections();
    // An index outside the chips, negative or too large, leaves the filter as it is.
    if (index == 0)
        m_query.setCollectionFilter(std::nullopt);
    else if (index > 0 && index <= names.size())
        m_query.setCollectionFilter(names.at(index - 1));
}

void SearchBars::renameCollection(const QString& name)
{
    setNamePrompt(NamePrompt{NamePrompt::Rename{name}});
}

void SearchBars::deleteCollection(const QString& name)
{
    m_store.deleteCollection(name);
    // A filter left on this name would go on asking for a deleted collection, so it falls back to
    // "All".
    if (m_query.collectionFilter() == name)
        m_query.setCollectionFilter(std::nullopt);
}

bool SearchBars::buildChipMenu(int index)
{
    const QStringList names = m_query.collections();
    if (index < 1 || index > names.size())
        return false;
    // The actions keep the name, not the index, so they still mean this collection if the chips
    // change while the menu is open.
    const QString name = names[index - 1];
    MenuEntry remove = MenuEntry::action(QStringLiteral("Delete collection"), [this, name] { deleteCollection(name); });
    remove.destructive = true;
    m_menu->setEntries(
        {MenuEntry::action(QStringLiteral("Rename…"), [this, name] { renameCollection(name); }), remove});
    return true;
}

// --- Intent bar ------------------------------------------------------------------------------------

SearchBars::IntentForm SearchBars::intentForm() const
{
    // An understood intent wins over the literal flag. intentText() tests in the same order, so
    // form and words agree.
    if (m_query.intent())
        return IntentForm::understood;
    return m_query.literalSearch() ? IntentForm::literal : IntentForm::none;
}

QString SearchBars::intentText(const SearchIntent& intent)
{
    QString text = intent.summary();
    if (!intent.text.isEmpty())
        text += QStringLiteral(" · “") + intent.text + QStringLiteral("”");
    return text;
}

QString SearchBars::intentText() const
{
    const auto intent = m_query.intent();
    if (intent)
        return intentText(*intent);
    return m_query.literalSearch() ? QStringLiteral("Searching the words as typed") : QString();
}

void SearchBars::searchAsTyped()
{
    // Nothing is emitted here: the bar follows the query's own signals, connected in the
    // constructor.
    m_query.setLiteralSearch(true);
}

void SearchBars::useFilters()
{
    m_query.setLiteralSearch(false);
}

// --- Prompt bar ------------------------------------------------------------------------------------

QString SearchBars::promptSymbol() const
{
    // Without a default case, compilers that check enum switches can report a kind added later.
    // The return after the switch serves values outside the listed ones. The two switches below
    // are built alike.
    switch (namePromptKind()) {
    case WindowTypes::PromptKind::none: return QString();
    case WindowTypes::PromptKind::note: return QStringLiteral("document-edit");
    case WindowTypes::PromptKind::newCollection:
    case WindowTypes::PromptKind::rename: return QStringLiteral("folder-new");
    }
    return QString();
}

QString SearchBars::promptPlaceholder() const
{
    switch (namePromptKind()) {
    case WindowTypes::PromptKind::none: return QString();
    case WindowTypes::PromptKind::newCollection: return QStringLiteral("Collection name");
    case WindowTypes::PromptKind::rename: return QStringLiteral("New name");
    case WindowTypes::PromptKind::note: return QStringLiteral("Note (search finds it)");
    }
    return QString();
}

bool SearchBars::canSavePrompt() const
{
    switch (namePromptKind()) {
    case WindowTypes::PromptKind::none: return false;
    case WindowTypes::PromptKind::note: return true;
    case WindowTypes::PromptKind::newCollection:
    case WindowTypes::PromptKind::rename: return hasNameCharacters(m_promptText);
    }
    return false;
}

void SearchBars::commitPrompt(const NamePrompt& prompt)
{
    ClipboardStore& store = m_store;
    if (const auto* note = std::get_if<NamePrompt::Note>(&prompt.value)) {
        // A note is stored as typed, untrimmed, and may be empty.
        store.setNote(note->item, m_promptText);
    } else {
        const QString name = trimmedName(m_promptText);
        // Save can be enabled for a text of line breaks alone, which trims to nothing. Returning
        // here keeps the prompt and its text, while " Work " goes on as "Work".
        if (name.isEmpty())
            return;
        if (const auto* made = std::get_if<NamePrompt::NewCollection>(&prompt.value)) {
            store.assign(made->item, name);
        } else if (const auto* rename = std::get_if<NamePrompt::Rename>(&prompt.value)) {
            store.renameCollection(rename->collection, name);
            // The filter knows its collection by name, so it has to be moved along with the
            // rename.
            if (m_query.collectionFilter() == rename->collection)
                m_query.setCollectionFilter(name);
            // Must be set before the prompt closes below, since setNamePrompt() takes it for
            // collectionAfterPrompt().
            m_renamedTo = name;
        }
    }
    setNamePrompt(std::nullopt);
    setPromptText(QString());
}

void SearchBars::commitPrompt()
{
    // Commits a copy: the other overload works on a reference, and closing the prompt empties
    // m_namePrompt.
    if (const auto prompt = m_namePrompt)
        commitPrompt(*prompt);
}

void SearchBars::cancelPrompt()
{
    // The typed text is not cleared here; the next prompt to open replaces it with its own.
    setNamePrompt(std::nullopt);
}

} // namespace larkspan
