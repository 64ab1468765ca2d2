#include "window/SearchBars.h"

#include "store/ClipboardStore.h"
#include "window/ContentView.h"

#include <QVariantMap>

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

SearchBars::SearchBars(ContentView& view, QObject* parent) : QObject(parent), m_view(view)
{
    for (auto signal :
         {&ContentView::itemFilterChanged, &ContentView::sourceAppsChanged, &ContentView::collectionFilterChanged,
          &ContentView::filteredChanged, &ContentView::literalSearchChanged, &ContentView::namePromptChanged,
          &ContentView::promptTextChanged, &ContentView::queryChanged})
        connect(&m_view, signal, this, &SearchBars::changed);
}

// --- Filter menu -----------------------------------------------------------------------------------

bool SearchBars::filterActive() const
{
    return m_view.itemFilter() != ItemFilter();
}

QString SearchBars::filterToolTip() const
{
    if (!filterActive())
        return QStringLiteral("Filter by type, app or date");
    return QStringLiteral("Filtering: ") + m_view.itemFilter().summary();
}

QString SearchBars::filterAccessibleName() const
{
    if (!filterActive())
        return QStringLiteral("Filter by type, app or date");
    return QStringLiteral("Filter, on: ") + m_view.itemFilter().summary();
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
    const QStringList apps = m_view.sourceApps();
    if (apps.isEmpty())
        return {};
    return QStringList{QStringLiteral("Any app")} + apps;
}

int SearchBars::kindIndex() const
{
    return m_view.filterKind() + 1;
}

int SearchBars::ageIndex() const
{
    return m_view.filterAge() + 1;
}

int SearchBars::appIndex() const
{
    const auto app = m_view.itemFilter().app;
    if (!app)
        return 0;
    const int found = int(m_view.sourceApps().indexOf(*app));
    return found < 0 ? -1 : found + 1;
}

void SearchBars::chooseKind(int index)
{
    m_view.setFilterKind(index - 1);
}

void SearchBars::chooseAge(int index)
{
    m_view.setFilterAge(index - 1);
}

void SearchBars::chooseApp(int index)
{
    const QStringList apps = m_view.sourceApps();
    ItemFilter filter = m_view.itemFilter();
    if (index <= 0)
        filter.app.reset();
    else if (index <= apps.size())
        filter.app = apps.at(index - 1);
    else
        return;
    m_view.setItemFilter(filter);
}

void SearchBars::clearFilters()
{
    m_view.setItemFilter(ItemFilter());
}

// --- Collection chips ------------------------------------------------------------------------------

QVariantList SearchBars::chips() const
{
    const QStringList names = m_view.collections();
    if (names.isEmpty())
        return {};
    const std::optional<QString> chosen = m_view.collectionFilter();
    QVariantList chips;
    chips.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("All")},
                             {QStringLiteral("on"), !chosen.has_value()},
                             {QStringLiteral("collection"), false}});
    for (const QString& name : names) {
        chips.append(QVariantMap{{QStringLiteral("title"), name},
                                 {QStringLiteral("on"), chosen == name},
                                 {QStringLiteral("collection"), true}});
    }
    return chips;
}

void SearchBars::chooseChip(int index)
{
    const QStringList names = m_view.collections();
    if (index == 0)
        m_view.setCollectionFilter(std::nullopt);
    else if (index > 0 && index <= names.size())
        m_view.setCollectionFilter(names.at(index - 1));
}

void SearchBars::renameCollection(const QString& name)
{
    m_view.setNamePrompt(NamePrompt{NamePrompt::Rename{name}});
}

void SearchBars::deleteCollection(const QString& name)
{
    m_view.store().deleteCollection(name);
    if (m_view.collectionFilter() == name)
        m_view.setCollectionFilter(std::nullopt);
}

// --- Intent bar ------------------------------------------------------------------------------------

SearchBars::IntentForm SearchBars::intentForm() const
{
    if (m_view.intent())
        return IntentForm::understood;
    return m_view.literalSearch() ? IntentForm::literal : IntentForm::none;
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
    const auto intent = m_view.intent();
    if (intent)
        return intentText(*intent);
    return m_view.literalSearch() ? QStringLiteral("Searching the words as typed") : QString();
}

void SearchBars::searchAsTyped()
{
    m_view.setLiteralSearch(true);
}

void SearchBars::useFilters()
{
    m_view.setLiteralSearch(false);
}

// --- Prompt bar ------------------------------------------------------------------------------------

QString SearchBars::promptSymbol() const
{
    switch (m_view.namePromptKind()) {
    case WindowTypes::PromptKind::none: return QString();
    case WindowTypes::PromptKind::note: return QStringLiteral("document-edit");
    case WindowTypes::PromptKind::newCollection:
    case WindowTypes::PromptKind::rename: return QStringLiteral("folder-new");
    }
    return QString();
}

QString SearchBars::promptPlaceholder() const
{
    switch (m_view.namePromptKind()) {
    case WindowTypes::PromptKind::none: return QString();
    case WindowTypes::PromptKind::newCollection: return QStringLiteral("Collection name");
    case WindowTypes::PromptKind::rename: return QStringLiteral("New name");
    case WindowTypes::PromptKind::note: return QStringLiteral("Note (search finds it)");
    }
    return QString();
}

bool SearchBars::canSavePrompt() const
{
    switch (m_view.namePromptKind()) {
    case WindowTypes::PromptKind::none: return false;
    case WindowTypes::PromptKind::note: return true;
    case WindowTypes::PromptKind::newCollection:
    case WindowTypes::PromptKind::rename: return hasNameCharacters(m_view.promptText());
    }
    return false;
}

void SearchBars::commitPrompt(const NamePrompt& prompt)
{
    ClipboardStore& store = m_view.store();
    if (const auto* note = std::get_if<NamePrompt::Note>(&prompt.value)) {
        store.setNote(note->item, m_view.promptText());
    } else {
        const QString name = trimmedName(m_view.promptText());
        if (name.isEmpty())
            return;
        if (const auto* made = std::get_if<NamePrompt::NewCollection>(&prompt.value)) {
            store.assign(made->item, name);
        } else if (const auto* rename = std::get_if<NamePrompt::Rename>(&prompt.value)) {
            store.renameCollection(rename->collection, name);
            if (m_view.collectionFilter() == rename->collection)
                m_view.setCollectionFilter(name);
        }
    }
    m_view.setNamePrompt(std::nullopt);
    m_view.setPromptText(QString());
}

void SearchBars::commitPrompt()
{
    if (const auto prompt = m_view.namePrompt())
        commitPrompt(*prompt);
}

void SearchBars::cancelPrompt()
{
    m_view.setNamePrompt(std::nullopt);
}

} // namespace larkspan
