/*
 * Holds the user's snippets in memory and writes the whole list to one JSON file after each
 * change. Loading decodes that file or falls back to the starter snippets, and settles through
 * m_block whether the file may be written at all. A change alters the list first, announces it
 * with itemsChanged, and then goes through save(), which honours m_block and hands its outcome to
 * setSaveProblem(). A failed save therefore takes no change back; it only shows in saveProblem().
 */
#include "snippets/SnippetStore.h"

#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace larkspan {

namespace {
const QString keptInMemory = QStringLiteral("Changes are kept only until Larkspan quits.");
}

SnippetStore::SnippetStore(const QString& directory, const Vault* vault, EventLog* log, QObject* parent)
    : QObject(parent), m_directory(directory), m_vault(vault), m_log(log)
{
    // Nobody can be connected yet, so signals sent while loading reach no one; a caller reads
    // items() and saveProblem() itself after construction.
    load();
}

QString SnippetStore::fileURL() const
{
    return m_directory + QStringLiteral("/snippets.json");
}

QList<Snippet> SnippetStore::starterSnippets()
{
    return {Snippet{QUuid::createUuid(), QStringLiteral(";date"), QStringLiteral("{date}"), std::nullopt},
            Snippet{QUuid::createUuid(), QStringLiteral(";shrug"), QString::fromUtf16(u"\u00AF\\_(\u30C4)_/\u00AF"),
                    std::nullopt}};
}

void SnippetStore::load()
{
    SecureFile::prepareDirectory(m_directory);
    const SecureFile::ReadResult stored = SecureFile::read(fileURL(), m_vault);
    switch (stored.outcome) {
    case SecureFile::ReadOutcome::Plain:
    case SecureFile::ReadOutcome::Opened:
        try {
            m_items = Snippet::decodeList(stored.bytes);
            // A plain file that is to become sealed.
            if (m_vault && stored.outcome == SecureFile::ReadOutcome::Plain)
                save();
            return;
        } catch (const Snippet::DecodingError&) {
            setAside();
        }
        break;
    case SecureFile::ReadOutcome::Damaged: setAside(); break;
    case SecureFile::ReadOutcome::SealedWithoutKey:
        // Never overwritten without the key: the starter snippets live in memory only.
        m_block = Block::SealedWithoutKey;
        break;
    case SecureFile::ReadOutcome::ReadError:
        // The file is there (perhaps with other permissions): writing would replace it.
        m_block = Block::Unreadable;
        if (m_log)
            m_log->record(QStringLiteral("The snippets file could not be read; it is left as it is."));
        break;
    case SecureFile::ReadOutcome::Missing: break;
    }
    // Reached by every outcome but a decoded list. save() writes the starters when the file was
    // missing or moved aside; with m_block set it writes nothing and only raises the save problem,
    // so that is known from the start and not from the first edit.
    m_items = starterSnippets();
    save();
}

// Frees the file's name for a new one. When both attempts fail, m_block keeps the save() that
// follows in load() from overwriting what is still there.
void SnippetStore::setAside()
{
    const QString path = fileURL();
    const QString aside = path + QStringLiteral(".unreadable");
    bool moved = false;
    // An older set-aside file keeps its name; this one then gets a time-stamped name instead.
    if (!QFileInfo::exists(aside) && !QFileInfo(aside).isSymLink())
        moved = QFile::rename(path, aside);
    // Reached when the first name is taken, also by a dangling link, which exists() alone would
    // miss, or when the rename itself failed.
    if (!moved)
        moved = SecureFile::setAside(path, QStringLiteral("unreadable")).has_value();
    if (!moved)
        m_block = Block::NotMovedAside;
    if (m_log)
        m_log->record(moved ? QStringLiteral("The snippets file could not be read; it was set aside and the "
                                             "starter snippets took its place.")
                            : QStringLiteral("The snippets file could not be read or set aside; it is left as "
                                             "it is."));
}

void SnippetStore::upsert(const Snippet& snippet)
{
    bool replaced = false;
    for (Snippet& existing : m_items) {
        if (existing.id == snippet.id) {
            existing = snippet;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_items.append(snippet);
    // Listeners run before the write, so saveProblem() still tells of the save before this one.
    Q_EMIT itemsChanged();
    save();
}

void SnippetStore::remove(const QUuid& id)
{
    const qsizetype removed = m_items.removeIf([&](const Snippet& snippet) { return snippet.id == id; });
    if (removed > 0)
        Q_EMIT itemsChanged();
    save();
}

bool SnippetStore::isKeywordTaken(const QString& keyword, const QUuid& excluding) const
{
    for (const Snippet& snippet : m_items) {
        if (snippet.keyword == keyword && snippet.id != excluding)
            return true;
    }
    return false;
}

int SnippetStore::importSnippets(const QList<Snippet>& snippets)
{
    // Every snippet of the store counts, whatever id the incoming one carries: a backup restored
    // twice must not double the list.
    QSet<QString> keywords;
    for (const Snippet& snippet : std::as_const(m_items))
        keywords.insert(snippet.keyword);
    int added = 0;
    for (Snippet snippet : snippets) {
        // With ";date" in the store, a batch of ";date", ";a", ";a" and an empty keyword adds just
        // the first ";a" and gives 1.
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

// m_block is set only while loading and nothing resets it, so a blocked store stays blocked for
// its lifetime.
void SnippetStore::save()
{
    switch (m_block) {
    case Block::SealedWithoutKey:
        setSaveProblem(QStringLiteral("Snippets can't be saved: their file is encrypted and the key isn't "
                                      "available (is the keyring locked?). ")
                       + keptInMemory);
        return;
    case Block::Unreadable:
    case Block::NotMovedAside:
        setSaveProblem(QStringLiteral("Snippets can't be saved: their file could not be read and is left as it "
                                      "is. ")
                       + keptInMemory);
        return;
    case Block::None: break;
    }
    SecureFile::prepareDirectory(m_directory);
    if (SecureFile::write(Snippet::encodeList(m_items), fileURL(), m_vault))
        setSaveProblem(QString());
    else
        setSaveProblem(QStringLiteral("Snippets couldn't be saved to %1. ").arg(fileURL()) + keptInMemory);
}

// Acts only when the text changes: the same failure repeated is logged once, and good saves in a
// row log nothing. An empty text that gets past the check means an earlier problem has ended.
void SnippetStore::setSaveProblem(const QString& problem)
{
    if (problem == m_saveProblem)
        return;
    m_saveProblem = problem;
    if (m_log && !problem.isEmpty())
        m_log->record(problem);
    else if (m_log)
        m_log->record(QStringLiteral("Snippets are saved again."));
    Q_EMIT saveProblemChanged();
}

} // namespace larkspan
