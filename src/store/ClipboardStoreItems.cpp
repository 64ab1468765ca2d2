// The list of entries and the indexes kept beside it, so that merging, limits, the text budget,
// file clean-up and expiry cost no scan of the whole history.
#include "store/ClipboardStore.h"

#include "store/StoreKeys.h"
#include "base/TextUnits.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace larkspan {

namespace {

bool arrangedBefore(const ClipItem& a, const ClipItem& b)
{
    if (a.pinned != b.pinned)
        return a.pinned;
    if (a.pinned)
        return false;  // pinned entries keep their order
    return a.date > b.date;
}

// Moves the entry at `from` to `to` (to <= from), shifting the ones between down by one. Entries
// are relocatable, so this is one memmove of the span rather than a chain of moves.
void relocate(QList<ClipItem>& items, qsizetype from, qsizetype to)
{
    if (from == to)
        return;
    ClipItem* data = items.data();
    alignas(ClipItem) unsigned char held[sizeof(ClipItem)];
    if (to < from) {
        std::memcpy(held, static_cast<void*>(data + from), sizeof(ClipItem));
        std::memmove(static_cast<void*>(data + to + 1), static_cast<const void*>(data + to),
                     sizeof(ClipItem) * size_t(from - to));
    } else {
        std::memcpy(held, static_cast<void*>(data + from), sizeof(ClipItem));
        std::memmove(static_cast<void*>(data + from), static_cast<const void*>(data + from + 1),
                     sizeof(ClipItem) * size_t(to - from));
    }
    std::memcpy(static_cast<void*>(data + to), held, sizeof(ClipItem));
}

} // namespace

void ClipboardStore::track(const ClipItem& item)
{
    ++m_keyCounts[StoreKeys::contentHash(item)];
    if (item.richFile)
        ++m_richRefs[*item.richFile];
    if (item.imageHash)
        ++m_imageRefs[*item.imageHash];
    noteExpiry(item.expiresAt, 1);
    m_textBytes += TextUnits::utf8Size(item.text);
    if (item.pinned)
        ++m_pinnedCount;
}

void ClipboardStore::untrack(const ClipItem& item)
{
    auto dec = [](auto& table, const auto& key) {
        auto it = table.find(key);
        if (it != table.end() && --*it <= 0)
            table.erase(it);
    };
    dec(m_keyCounts, StoreKeys::contentHash(item));
    if (item.richFile)
        dec(m_richRefs, *item.richFile);
    if (item.imageHash)
        dec(m_imageRefs, *item.imageHash);
    noteExpiry(item.expiresAt, -1);
    m_textBytes -= TextUnits::utf8Size(item.text);
    if (item.pinned)
        --m_pinnedCount;
}

void ClipboardStore::resetIndexes()
{
    m_keyCounts.clear();
    m_richRefs.clear();
    m_imageRefs.clear();
    m_expiries.clear();
    m_textBytes = 0;
    m_pinnedCount = 0;
    for (const ClipItem& item : std::as_const(m_items))
        track(item);
    m_arranged = std::is_sorted(m_items.cbegin(), m_items.cend(), arrangedBefore)
                 && std::all_of(m_items.cbegin(), m_items.cbegin() + m_pinnedCount,
                                [](const ClipItem& i) { return i.pinned; });
}

void ClipboardStore::noteExpiry(const std::optional<QDateTime>& expiry, int delta)
{
    if (!expiry)
        return;
    const qint64 key = expiry->toMSecsSinceEpoch();
    int& n = m_expiries[key];
    n += delta;
    if (n <= 0)
        m_expiries.remove(key);
}

void ClipboardStore::setItemAt(qsizetype index, ClipItem item)
{
    const ClipItem& old = m_items.at(index);
    // Pinned entries keep their order whatever their dates; anything else that changes the pin or
    // an unpinned date may move the entry.
    const bool moves = old.pinned != item.pinned || (!item.pinned && old.date != item.date);
    untrack(old);
    track(item);
    if (!moves || !m_arranged) {
        if (moves)
            m_arranged = false;  // the caller arranges
        m_items[index] = std::move(item);
        return;
    }
    // The rest of the list is in order: take the entry out and put it where arranging puts it,
    // at the end of the pinned entries or among the unpinned ones by date.
    if (index < m_items.size() / 2) {
        relocate(m_items, index, 0);
        m_items.removeFirst();
    } else {
        m_items.remove(index);
    }
    insertArranged(std::move(item));
}

void ClipboardStore::takeAt(qsizetype index)
{
    untrack(m_items.at(index));
    // Removing near the top rotates the entry to the front and drops it there, so that a
    // removal costs the distance from the nearer end, not the length of the history.
    if (index < m_items.size() / 2) {
        relocate(m_items, index, 0);
        m_items.removeFirst();
    } else {
        m_items.remove(index);
    }
}

void ClipboardStore::remove(qsizetype index)
{
    const ClipItem item = m_items.at(index);
    takeAt(index);
    if (item.richFile)
        removeRichFileIfUnused(*item.richFile);
    if (item.imageHash)
        removePictureIfUnused(*item.imageHash);
}

void ClipboardStore::removeRichFileIfUnused(const QString& name)
{
    if (m_richRefs.contains(name) || !StoreKeys::isPlainFileName(name))
        return;
    QFile::remove(imagesDirectory() + QLatin1Char('/') + name);
}

void ClipboardStore::removePictureIfUnused(const QString& hash)
{
    if (m_imageRefs.contains(hash) || !StoreKeys::isPlainFileName(hash))
        return;
    QFile::remove(imagesDirectory() + QLatin1Char('/') + hash + QStringLiteral(".png"));
    QFile::remove(imagesDirectory() + QLatin1Char('/') + hash + QStringLiteral("-thumb.png"));
}

void ClipboardStore::arrange()
{
    if (m_arranged)
        return;
    if (!std::is_sorted(m_items.cbegin(), m_items.cend(), arrangedBefore))
        std::stable_sort(m_items.begin(), m_items.end(), arrangedBefore);
    m_arranged = true;
}

void ClipboardStore::placeNew(ClipItem item)
{
    track(item);
    if (!m_arranged) {
        m_items.prepend(std::move(item));
        arrange();
        return;
    }
    if (item.pinned)
        insertAt(0, std::move(item));  // a new pinned entry leads the list
    else
        insertArranged(std::move(item));
}

// Inserts an entry already counted by track() into the arranged list: a pinned one after the
// other pinned entries, an unpinned one before the first unpinned entry that is not newer.
void ClipboardStore::insertArranged(ClipItem item)
{
    const qsizetype pinnedOthers = m_pinnedCount - (item.pinned ? 1 : 0);
    qsizetype at = pinnedOthers;
    if (!item.pinned) {
        const QDateTime date = item.date;
        at = std::partition_point(m_items.cbegin() + pinnedOthers, m_items.cend(),
                                  [&](const ClipItem& other) { return other.date > date; })
             - m_items.cbegin();
    }
    insertAt(at, std::move(item));
}

// Inserting near the top goes in at the front and is moved down, so that it costs the distance
// from the nearer end of the list.
void ClipboardStore::insertAt(qsizetype at, ClipItem item)
{
    if (at < m_items.size() / 2) {
        m_items.prepend(std::move(item));
        relocate(m_items, 0, at);
    } else {
        m_items.insert(at, std::move(item));
    }
}

qsizetype ClipboardStore::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].id == id)
            return i;
    return -1;
}

bool ClipboardStore::hasKey(const QString& key) const
{
    if (!m_keyCounts.contains(StoreKeys::hashOfKey(key)))
        return false;
    for (const ClipItem& item : m_items)
        if (StoreKeys::hasKey(item, key))
            return true;
    return false;
}

void ClipboardStore::trimToTextBudget()
{
    if (m_textBytes <= kTextBudget || m_items.isEmpty())
        return;
    // The entry at the top is never removed: the newest one when called from insert().
    const QUuid top = m_items.first().id;
    trimToTextBudget(top);
}

void ClipboardStore::trimToTextBudget(const QUuid& keep)
{
    qsizetype i = m_items.size() - 1;
    while (m_textBytes > kTextBudget && i >= 0) {
        if (m_items[i].pinned || m_items[i].id == keep) {
            --i;
            continue;
        }
        remove(i);
        --i;
    }
}

void ClipboardStore::changed()
{
    emit itemsChanged();
}

QString ClipboardStore::imagesDirectory() const
{
    return m_directory + QStringLiteral("/images");
}

} // namespace larkspan
