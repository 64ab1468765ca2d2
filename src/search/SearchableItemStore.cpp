/*
 * Holds the searchable items in one list behind one mutex. Updates change the list under the lock
 * and release it before calling `changed` and then the completion. Both searches fold the terms
 * once and score items through relevance(); search() sorts by that score, while searchWithin()
 * keeps the order it was given.
 */
#include "search/SearchableItemStore.h"

#include <QHash>

#include <unicode/unistr.h>

namespace larkspan {

namespace {
// Full Unicode case folding of the canonical form ("Straße" and "STRASSE" fold alike).
QString fold(const QString& text)
{
    // Composing first makes an "e" followed by a combining accent equal to the single character
    // "é". Folding can change the length ("ß" becomes "ss"), so the result takes its length from
    // the folded string.
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    icu::UnicodeString u(reinterpret_cast<const char16_t*>(nfc.utf16()), int32_t(nfc.size()));
    u.foldCase();
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}
} // namespace

void SearchableItemStore::deleteItems(const QStringList& domains, Completion done)
{
    {
        // The block ends the lock before the callbacks run: QMutex is not recursive, so a callback
        // that read the store would otherwise deadlock.
        QMutexLocker locker(&m_lock);
        m_items.removeIf([&](const SearchableItem& item) { return domains.contains(item.domain); });
    }
    if (changed)
        changed();
    if (done)
        done(std::nullopt);
}

void SearchableItemStore::indexItems(const QList<SearchableItem>& items, Completion done)
{
    {
        QMutexLocker locker(&m_lock);
        // Two items with the same identifier in one batch leave the later one, in the place of the
        // first. Each item costs a scan of the list.
        for (const SearchableItem& item : items) {
            // An identifier names one item: a newer item replaces the older one in place.
            const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const SearchableItem& held) {
                return held.identifier == item.identifier;
            });
            if (it != m_items.end())
                *it = item;
            else
                m_items << item;
        }
    }
    if (changed)
        changed();
    if (done)
        done(std::nullopt);
}

void SearchableItemStore::queryTitles(TitlesCompletion done)
{
    QStringList titles;
    {
        QMutexLocker locker(&m_lock);
        for (const SearchableItem& item : m_items)
            if (!item.title.isEmpty())
                titles << item.title;
    }
    if (done)
        done(titles, std::nullopt);
}

QStringList SearchableItemStore::folded(const QStringList& terms)
{
    QStringList out;
    for (const QString& term : terms) {
        // Blank terms vanish here, so a query of spaces only ends as an empty list, which
        // relevance() matches with nothing.
        const QString f = fold(term.trimmed());
        if (!f.isEmpty())
            out << f;
    }
    return out;
}

// Expects terms that went through folded(), since only the item's side is folded here. The score
// runs from 0.5 (no term in the title) to 1 (all of them).
std::optional<double> SearchableItemStore::relevance(const SearchableItem& item, const QStringList& terms)
{
    if (terms.isEmpty())
        return std::nullopt;
    const QString title = fold(item.title);
    // The line breaks keep a term from matching across two fields: the keywords "net" and "work"
    // do not answer to "network".
    const QString rest = fold(item.keywords.join(u'\n') + u'\n' + item.contentDescription);
    int inTitle = 0;
    for (const QString& term : terms) {
        if (title.contains(term))
            ++inTitle;
        else if (!rest.contains(term))
            return std::nullopt;
    }
    // Two terms with one in the title give 0.5 + 0.5 * 1 / 2 = 0.75.
    return 0.5 + 0.5 * double(inTitle) / double(terms.size());
}

QList<SearchableItemStore::Match> SearchableItemStore::search(const QStringList& terms) const
{
    const QStringList f = folded(terms);
    QList<Match> matches;
    QMutexLocker locker(&m_lock);
    for (const SearchableItem& item : m_items)
        if (const auto r = relevance(item, f))
            matches.append({item, *r});
    // The matches are copies, so sorting needs no lock. The sort is stable, which keeps equal
    // scores in index order.
    locker.unlock();
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.relevance > b.relevance; });
    return matches;
}

QList<SearchableItemStore::Match> SearchableItemStore::searchWithin(const QStringList& previous,
                                                                    const QStringList& terms) const
{
    const QStringList f = folded(terms);
    QList<Match> matches;
    QMutexLocker locker(&m_lock);
    // Built once so that each previous identifier costs a lookup instead of a scan. The positions
    // hold only while the lock does.
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        position.insert(m_items[i].identifier, i);
    for (const QString& id : previous) {
        const auto it = position.constFind(id);
        // The item may have been deleted since the earlier search.
        if (it == position.constEnd())
            continue;
        if (const auto r = relevance(m_items[*it], f))
            matches.append({m_items[*it], *r});
    }
    return matches;
}

std::optional<SearchableItem> SearchableItemStore::item(const QString& identifier) const
{
    QMutexLocker locker(&m_lock);
    for (const SearchableItem& item : m_items)
        if (item.identifier == identifier)
            return item;
    return std::nullopt;
}

QString SearchableItemStore::descriptionLine(const SearchableItem& item)
{
    return item.contentDescription.simplified();
}

QList<SearchableItem> SearchableItemStore::items() const
{
    // The lock covers the copy; QList shares its data until written, so later updates leave the
    // returned list unchanged.
    QMutexLocker locker(&m_lock);
    return m_items;
}

} // namespace larkspan
