#include "snippets/SnippetStore.h"

#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <QFile>
#include <QSet>
#include <QUuid>

namespace larkspan {

SnippetStore::SnippetStore(const QString& directory, const Vault* vault, EventLog* log, QObject* parent)
    : QObject(parent), m_directory(directory), m_vault(vault), m_log(log)
{
    load();
}

QString SnippetStore::path() const
{
    return m_directory + QStringLiteral("/snippets.json");
}

void SnippetStore::load()
{
    QFile file(path());
    if (!file.exists())
        return;
    // Sealed without the key counts as unreadable here too: the list starts empty.
    const SecureFile::ReadResult stored = SecureFile::read(path(), m_vault);
    if (stored.ok()) {
        try {
            m_items = Snippet::decodeList(stored.bytes);
            return;
        } catch (const Snippet::DecodingError&) {
        }
    }
    const QString aside = path() + QStringLiteral(".unreadable");
    QFile::remove(aside);
    if (!QFile::rename(path(), aside))
        m_blocked = true;
    if (m_log)
        m_log->record(QStringLiteral("Snippets could not be read; starting with none."));
}

int SnippetStore::importSnippets(const QList<Snippet>& snippets)
{
    QSet<QString> keywords;
    for (const Snippet& snippet : std::as_const(m_items))
        keywords.insert(snippet.keyword);
    int added = 0;
    for (Snippet snippet : snippets) {
        if (snippet.keyword.isEmpty() || keywords.contains(snippet.keyword))
            continue;
        keywords.insert(snippet.keyword);
        snippet.id = QUuid::createUuid();
        m_items << std::move(snippet);
        ++added;
    }
    if (added > 0) {
        Q_EMIT itemsChanged();
        save();
    }
    return added;
}

void SnippetStore::save()
{
    if (m_blocked) {
        m_saved = false;
        return;
    }
    SecureFile::prepareDirectory(m_directory);
    m_saved = SecureFile::write(Snippet::encodeList(m_items), path(), m_vault);
    if (!m_saved && m_log)
        m_log->record(QStringLiteral("Snippets could not be saved."));
}

} // namespace larkspan
