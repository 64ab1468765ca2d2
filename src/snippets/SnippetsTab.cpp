/*
 * Turns the store's snippets into grouped, searchable rows and carries out what the user does with
 * them. The list model rebuilds its rows whenever the store or the search text changes, and the
 * tab finds the snippet behind a row through snippetAt(). Edits, removals and imports go to the
 * store, whose itemsChanged brings them back into the rows; choosing a row expands its text and
 * hands it to the selection callback. Clipboard text and import files may arrive later, so those
 * paths continue in callbacks.
 */
#include "snippets/SnippetsTab.h"
#include "base/ContinueOn.h"
#include "platform/FileDialogs.h"

#include "settings/AppSettings.h"
#include "snippets/SnippetEditor.h"
#include "snippets/SnippetImport.h"
#include "snippets/SnippetPlaceholders.h"
#include "snippets/SnippetStore.h"
#include "store/ClipItem.h"
#include "support/EventLog.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace larkspan {

// --- The list -----------------------------------------------------------------------------------

SnippetListModel::SnippetListModel(SnippetStore& store, QObject* parent) : QAbstractListModel(parent), m_store(store)
{
    connect(&store, &SnippetStore::itemsChanged, this, [this] { rebuild(); });
    rebuild();
}

// Folder names are not searched: "work" doesn't find a snippet merely because it lies in a folder
// "Work".
QList<Snippet> SnippetListModel::filtered(const QList<Snippet>& snippets, const QString& query)
{
    if (query.isEmpty())
        return snippets;
    QList<Snippet> out;
    for (const Snippet& snippet : snippets) {
        if (snippet.keyword.contains(query, Qt::CaseInsensitive) || snippet.text.contains(query, Qt::CaseInsensitive))
            out << snippet;
    }
    return out;
}

// Collects the distinct folders, sorts them, then gathers each one's snippets in their given
// order. Snippets in "B", none and "A" give the groups none, "A", "B".
QList<SnippetListModel::Group> SnippetListModel::groups(const QList<Snippet>& snippets)
{
    QList<std::optional<QString>> folders;
    for (const Snippet& snippet : snippets) {
        if (!folders.contains(snippet.folder))
            folders << snippet.folder;
    }
    // No folder first, then the names by character code, case-sensitive.
    std::sort(folders.begin(), folders.end(), [](const std::optional<QString>& a, const std::optional<QString>& b) {
        // Two missing folders must compare as equal (false both ways), as std::sort needs a strict
        // ordering.
        if (!a || !b)
            return !a && b;
        return *a < *b;
    });
    QList<Group> out;
    for (const std::optional<QString>& folder : std::as_const(folders)) {
        Group group{folder, {}};
        for (const Snippet& snippet : snippets) {
            if (snippet.folder == folder)
                group.snippets << snippet;
        }
        out << group;
    }
    return out;
}

// Groups what is left after filtering, so a search can also remove headers. Two snippets without a
// folder and one in "Work" give five rows but a snippet count of 3.
void SnippetListModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    m_snippetCount = 0;
    const QList<Group> grouped = groups(filtered(m_store.items(), m_query));
    for (const Group& group : grouped) {
        if (group.folder)
            m_rows << Row{true, *group.folder, {}};
        else if (grouped.size() >= 2)
            m_rows << Row{true, QStringLiteral("No folder"), {}};
        for (const Snippet& snippet : group.snippets)
            m_rows << Row{false, {}, snippet};
        m_snippetCount += int(group.snippets.size());
    }
    endResetModel();
    Q_EMIT countChanged();
}

int SnippetListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SnippetListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case IsHeaderRole: return row.header;
    case HeaderTitleRole: return row.title;
    // A header row carries a default Snippet, so its id is neither given out nor compared with the
    // copied one below.
    case IdRole: return row.header ? QString() : row.snippet.id.toString(QUuid::WithoutBraces);
    case KeywordRole: return row.snippet.keyword;
    case TextRole:
    case Qt::DisplayRole: return row.snippet.text;
    case FolderRole: return row.snippet.folder.value_or(QString());
    case IsCopiedRole: return !row.header && m_copiedID == row.snippet.id;
    case AccessibleLabelRole: {
        if (row.header)
            return row.title;
        QString text = row.snippet.text;
        // Pairs go first, so that "a\r\nb" becomes "a b" with one space and not two.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        for (QChar& c : text) {
            if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85))
                c = u' ';
        }
        // One arg() call fills both places at once; chained calls would also replace a "%2" that
        // stands in the keyword.
        return QStringLiteral("Snippet %1, %2").arg(row.snippet.keyword, text);
    }
    default: return {};
    }
}

QHash<int, QByteArray> SnippetListModel::roleNames() const
{
    return {{IdRole, "snippetId"},      {KeywordRole, "keyword"},
            {TextRole, "text"},         {FolderRole, "folder"},
            {IsHeaderRole, "isHeader"}, {HeaderTitleRole, "headerTitle"},
            {IsCopiedRole, "isCopied"}, {AccessibleLabelRole, "accessibleLabel"}};
}

void SnippetListModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
}

void SnippetListModel::setCopiedID(const std::optional<QUuid>& id)
{
    if (id == m_copiedID)
        return;
    m_copiedID = id;
    // Both the row that loses the mark and the one that gains it may change, so the whole range is
    // announced, for this role only. Without a model reset, views keep their place.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {IsCopiedRole});
}

// Gives a copy, which stays valid when the store changes or the rows are rebuilt.
std::optional<Snippet> SnippetListModel::snippetAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].header)
        return std::nullopt;
    return m_rows[row].snippet;
}

// --- The tab ------------------------------------------------------------------------------------

SnippetsTab::SnippetsTab(SnippetStore& store, AppSettings& settings, ClipboardText clipboardText, Select onSelect,
                         Clock& clock, QObject* parent)
    : QObject(parent), m_store(store), m_settings(settings), m_clipboardText(std::move(clipboardText)),
      m_onSelect(std::move(onSelect)), m_clock(clock), m_model(std::make_unique<SnippetListModel>(store))
{
    // The hint in statusText() depends on this setting.
    connect(&settings, &AppSettings::expandSnippetsChanged, this, [this] { Q_EMIT statusChanged(); });
    connect(&store, &SnippetStore::saveProblemChanged, this, &SnippetsTab::saveProblemChanged);
}

// Defined here because the header only declares SnippetEditor, and unique_ptr needs the complete
// type to delete it.
SnippetsTab::~SnippetsTab() = default;

void SnippetsTab::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    // The model is filtered before the signal, so listeners already find the new rows.
    m_model->setQuery(query);
    Q_EMIT queryChanged();
}

QString SnippetsTab::emptyTitle() const
{
    return m_query.isEmpty() ? QStringLiteral("No snippets yet") : QStringLiteral("No matches");
}

QString SnippetsTab::statusText() const
{
    if (!m_importMessage.isEmpty())
        return m_importMessage;
    if (m_settings.expandSnippets())
        return QStringLiteral("Type a keyword anywhere to expand it");
    return {};
}

QString SnippetsTab::saveProblem() const
{
    return m_store.saveProblem();
}

// The search text stays, and an import under way is not stopped: its message can still appear
// afterwards.
void SnippetsTab::reset()
{
    closeEditor();
    m_copiedTimer.cancel();
    m_copiedID.reset();
    m_model->setCopiedID(std::nullopt);
    setImportMessage({});
}

// The row is resolved at once and the snippet kept by value, since the rows may have changed by
// the time the clipboard's text arrives.
void SnippetsTab::choose(int row)
{
    const std::optional<Snippet> snippet = m_model->snippetAt(row);
    if (!snippet)
        return;
    // The tab may be gone when the clipboard's text arrives.
    QPointer<SnippetsTab> self(this);
    auto withClipboard = [self, snippet = *snippet](std::optional<QString> clipboard) {
        if (!self)
            return;
        const SnippetExpansion expanded = SnippetText::expand(snippet, clipboard, self->m_clock.now(), SnippetClock{});
        if (expanded.tooLong) {
            if (EventLog* log = self->m_store.log())
                log->record(QStringLiteral("A snippet was not copied: filled in, it would be longer than 500,000 "
                                           "characters."));
            return;
        }
        // No caret to place here: the cursor marks simply go.
        const ClipItem entry = ClipItem::create(expanded.cursorSplit().text, self->m_clock.now());
        // True means the entry is being pasted, so the copied mark is left out.
        if (self->m_onSelect && self->m_onSelect(entry))
            return;
        self->m_copiedID = snippet.id;
        self->m_model->setCopiedID(snippet.id);
        self->m_clock.singleShot(Clock::Duration(copiedMs), self, [self, id = snippet.id] {
            // A later choice keeps its mark: with A chosen at 0 ms and B at 800, A's timer finds B
            // at 1200 and leaves it, and B's own clears it at 2000.
            if (self->m_copiedID == id) {
                self->m_copiedID.reset();
                self->m_model->setCopiedID(std::nullopt);
            }
        });
    };
    if (m_clipboardText)
        m_clipboardText(withClipboard);
    else
        withClipboard(std::nullopt);
}

void SnippetsTab::edit(int row)
{
    if (const std::optional<Snippet> snippet = m_model->snippetAt(row))
        openEditor(*snippet);
}

void SnippetsTab::remove(int row)
{
    if (const std::optional<Snippet> snippet = m_model->snippetAt(row))
        m_store.remove(snippet->id);
}

void SnippetsTab::newSnippet()
{
    // The new id is unknown to the store, so saving appends; until then the store holds nothing of
    // it.
    openEditor(Snippet{QUuid::createUuid(), QStringLiteral(";"), QString(), std::nullopt});
}

void SnippetsTab::openDraft(const Snippet& draft)
{
    openEditor(draft);
}

void SnippetsTab::openEditor(const Snippet& snippet)
{
    const QUuid id = snippet.id;
    SnippetStore& store = m_store;
    // The id is excluded so that a snippet's own unchanged keyword doesn't count as taken. The
    // check holds the store and not the tab, as an editor awaiting deleteLater() may outlive the
    // tab.
    m_editor = std::make_unique<SnippetEditor>(
        snippet, [&store, id](const QString& keyword) { return store.isKeywordTaken(keyword, id); });
    connect(m_editor.get(), &SnippetEditor::saved, this, [this](const Snippet& edited) {
        // The editor closes even when the write fails; the store's list has the change and
        // saveProblem tells of the failure.
        m_store.upsert(edited);
        closeEditor();
    });
    connect(m_editor.get(), &SnippetEditor::cancelled, this, [this] { closeEditor(); });
    Q_EMIT editorChanged();
}

void SnippetsTab::closeEditor()
{
    if (!m_editor)
        return;
    // The editor may be the sender of the signal that closes it.
    m_editor.release()->deleteLater();
    // release() has already emptied m_editor, so listeners read editing() as false.
    Q_EMIT editorChanged();
}

void SnippetsTab::importFile(const QUrl& file)
{
    if (!file.isLocalFile())
        return;
    // Files are read and parsed off the main thread, one at a time and in the order picked.
    m_importQueue.append(file.toLocalFile());
    // The file being read stays first in the queue, so a size of 1 means that nothing else was
    // running. A second file picked meanwhile makes it 2 and waits for importNext().
    if (m_importQueue.size() == 1)
        importNext();
}

QString SnippetsTab::importPickerMessage()
{
    return QStringLiteral("Choose an Espanso (.yml), TextExpander (.textexpander) or CSV file");
}

void SnippetsTab::chooseImportFile(FileDialogs& dialogs)
{
    const QString path = dialogs.chooseFileToOpen(importPickerMessage(), QDir::homePath(), QString());
    if (!path.isEmpty())
        importFile(QUrl::fromLocalFile(path));
}

void SnippetsTab::importNext()
{
    if (m_importQueue.isEmpty())
        return;
    const QString path = m_importQueue.first();
    // The worker gets only a copy of the path; the queue, the store and the message are touched in
    // the continuation.
    QFuture<SnippetImport::FileResult> reading = QtConcurrent::run([path] { return SnippetImport::readFile(path); });
    continueOn(this, reading, [this](const SnippetImport::FileResult& result) {
        m_importQueue.removeFirst();
        imported(result);
        importNext();
    });
}

void SnippetsTab::imported(const SnippetImport::FileResult& result)
{
    if (!result.error.isEmpty()) {
        setImportMessage(result.error);
        return;
    }
    if (result.snippets.isEmpty()) {
        setImportMessage(QStringLiteral("No snippets found in that file."));
        return;
    }
    // The store decides what is new, so three snippets of which one keyword is taken give
    // "Imported 2 of 3".
    const int added = m_store.importSnippets(result.snippets);
    setImportMessage(QStringLiteral("Imported %1 of %2. Ones whose keyword already exists were skipped.")
                         .arg(added)
                         .arg(result.snippets.size()));
}

// statusChanged covers both importMessage and statusText, where a message takes the place of the
// typing hint until it is cleared.
void SnippetsTab::setImportMessage(const QString& message)
{
    if (message == m_importMessage)
        return;
    m_importMessage = message;
    Q_EMIT statusChanged();
}

} // namespace larkspan
