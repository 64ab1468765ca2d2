// The list of entries and the indexes kept beside it, so that merging, limits, the text budget,
// file clean-up and expiry cost no scan of the whole history.
#include "store/ClipboardStore.h"

#include "store/StoreKeys.h"

#include <QFile>

#include <algorithm>
#include <iterator>

namespace larkspan {

namespace {

bool arrangedBefore(const ClipItem& a, const ClipItem& b)
{
    return StoreIndexes::arrangedBefore(a, b);
}

// The list stands in its order, its first `pinned` entries pinned.
bool standsInOrder(const HistorySequence& items, int pinned)
{
    return std::is_sorted(items.cbegin(), items.cend(), arrangedBefore)
           && std::all_of(items.cbegin(), std::next(items.cbegin(), pinned),
                          [](const ClipItem& i) { return i.pinned; });
}

} // namespace

std::optional<ClipItem> ClipboardStore::item(const QUuid& id) const
{
    if (const ClipItem* found = m_items.find(id))
        return *found;
    return std::nullopt;
}

void ClipboardStore::track(const ClipItem& item, bool countText)
{
    const StoreIndexes::Named named = m_indexes.track(item, countText);
    if (named.richFile)
        cancelRemoval(*item.richFile());
    if (named.picture) {
        cancelRemoval(*item.imageHash() + QStringLiteral(".png"));
        cancelRemoval(*item.imageHash() + QStringLiteral("-thumb.png"));
    }
}

void ClipboardStore::untrack(const ClipItem& item)
{
    m_indexes.untrack(item);
}

void ClipboardStore::resetIndexes(std::optional<qint64> textBytes)
{
    StoreIndexes indexes;
    indexes.keyIds.reserve(m_items.size());
    m_indexes = std::move(indexes);
    m_indexes.textBytes = textBytes.value_or(0);
    for (const ClipItem& item : std::as_const(m_items))
        track(item, !textBytes);
    m_arranged = standsInOrder(m_items, m_indexes.pinnedCount);
}

void ClipboardStore::resetIndexes(StoreIndexes&& indexes, bool arranged)
{
    m_indexes = std::move(indexes);
    // Files queued for removal that the entries name stay, as tracking each entry would have it.
    if (!m_pendingRemovals.isEmpty() || !m_removalsInFlight.isEmpty()) {
        for (auto it = m_indexes.richRefs.cbegin(); it != m_indexes.richRefs.cend(); ++it)
            cancelRemoval(it.key());
        for (auto it = m_indexes.imageRefs.cbegin(); it != m_indexes.imageRefs.cend(); ++it) {
            cancelRemoval(it.key() + QStringLiteral(".png"));
            cancelRemoval(it.key() + QStringLiteral("-thumb.png"));
        }
    }
    m_arranged = arranged;
}

void ClipboardStore::setItemAt(qsizetype index, ClipItem item)
{
    const ClipItem& old = m_items.at(index);
    // Pinned entries keep their order whatever their dates; anything else that changes the pin or
    // an unpinned date may move the entry.
    const bool moves = old.pinned != item.pinned || (!item.pinned && old.date != item.date);
    untrack(old);
    track(item);
    qsizetype to = index;
    if (moves && m_arranged) {
        // The rest of the list is in order: the entry goes where arranging puts it, at the end of
        // the pinned entries or among the unpinned ones by date.
        to = arrangedRow(item, index, false);
    } else if (moves) {
        m_arranged = false; // the caller arranges
    }
    if (to != index) {
        Q_EMIT aboutToMove(int(index), int(to));
        m_items.move(index, to);
        Q_EMIT moved(int(index), int(to));
    }
    m_items.replace(to, std::move(item));
    Q_EMIT changed(int(to));
}

void ClipboardStore::takeAt(qsizetype index)
{
    untrack(m_items.at(index));
    Q_EMIT aboutToRemove(int(index), 1);
    m_items.remove(index);
    Q_EMIT removed(int(index), 1);
}

void ClipboardStore::remove(qsizetype index)
{
    const ClipItem item = m_items.at(index);
    takeAt(index);
    if (item.richFile())
        removeRichFileIfUnused(*item.richFile());
    if (item.imageHash())
        removePictureIfUnused(*item.imageHash());
}

void ClipboardStore::removeRichFileIfUnused(const QString& name)
{
    if (m_indexes.richRefs.contains(name) || !StoreKeys::isPlainFileName(name))
        return;
    queueRemoval(name);
}

void ClipboardStore::removePictureIfUnused(const QString& hash)
{
    if (m_indexes.imageRefs.contains(hash) || !StoreKeys::isPlainFileName(hash))
        return;
    queueRemoval(hash + QStringLiteral(".png"));
    queueRemoval(hash + QStringLiteral("-thumb.png"));
}

void ClipboardStore::arrange()
{
    if (m_arranged)
        return;
    if (!std::is_sorted(m_items.cbegin(), m_items.cend(), arrangedBefore)) {
        QList<ClipItem> sorted = m_items.toList();
        std::stable_sort(sorted.begin(), sorted.end(), arrangedBefore);
        Q_EMIT aboutToReset();
        m_items.assign(std::move(sorted));
        Q_EMIT wasReset();
    }
    m_arranged = true;
}

void ClipboardStore::replaceAll(const QList<ClipItem>& items)
{
    Q_EMIT aboutToReset();
    m_items.assign(items);
    resetIndexes();
    Q_EMIT wasReset();
}

void ClipboardStore::placeNew(ClipItem item)
{
    // Copies in a row mostly come from one application: a new entry whose rare fields hold what the
    // newest entry's hold (its source, say) keeps them in that entry's block, not a block of its own.
    if (!m_items.isEmpty())
        item.shareRareFieldsWith(m_items.at(qMin(qsizetype(m_indexes.pinnedCount), m_items.size() - 1)));
    track(item);
    if (!m_arranged) {
        insertAt(0, std::move(item));
        arrange();
        return;
    }
    if (item.pinned)
        insertAt(0, std::move(item)); // a new pinned entry leads the list
    else
        insertArranged(std::move(item));
}

// Inserts an entry already counted by track() into the arranged list: a pinned one after the
// other pinned entries, an unpinned one before the first unpinned entry that is not newer (or,
// `afterEqualDates`, that is older: where a stable sort of the list with it appended puts it).
void ClipboardStore::insertArranged(ClipItem item, bool afterEqualDates)
{
    const qsizetype at = arrangedRow(item, -1, afterEqualDates);
    insertAt(at, std::move(item));
}

// The row an entry counted by track() takes in the arranged list, that list taken without the row
// `skip` (-1: the whole list): the row it stands at once moved or inserted there.
qsizetype ClipboardStore::arrangedRow(const ClipItem& item, qsizetype skip, bool afterEqualDates) const
{
    const qsizetype pinnedOthers = m_indexes.pinnedCount - (item.pinned ? 1 : 0);
    const qsizetype size = m_items.size() - (skip >= 0 ? 1 : 0);
    const auto actual = [skip](qsizetype r) { return skip >= 0 && r >= skip ? r + 1 : r; };
    if (item.pinned)
        return pinnedOthers;
    const QDateTime& date = item.date;
    qsizetype low = pinnedOthers, high = size; // the first row whose entry is not newer
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        const QDateTime& other = m_items.at(actual(mid)).date;
        if (afterEqualDates ? other >= date : other > date)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void ClipboardStore::insertAt(qsizetype at, ClipItem item)
{
    Q_EMIT aboutToInsert(int(at), 1);
    m_items.insert(at, std::move(item));
    Q_EMIT inserted(int(at), 1);
}

qsizetype ClipboardStore::indexOf(const QUuid& id) const
{
    return m_items.row(id);
}

bool ClipboardStore::hasKey(const QString& key) const
{
    const size_t keyHash = StoreKeys::hashOfKey(key);
    return m_indexes.keyIds.contains(keyHash) && !rowsWithKey(key, keyHash).isEmpty();
}

// The rows of the entries holding this content, found through the key index rather than a scan.
QList<qsizetype> ClipboardStore::rowsWithKey(const QString& key, size_t keyHash) const
{
    QList<qsizetype> rows;
    m_indexes.keyIds.forEach(keyHash, [&](const QUuid& id) {
        const qsizetype row = m_items.row(id);
        if (row >= 0 && StoreKeys::hasKey(m_items.at(row), key) && !rows.contains(row))
            rows.append(row);
    });
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ClipboardStore::trimToTextBudget()
{
    if (m_indexes.textBytes <= kTextBudget || m_items.isEmpty())
        return;
    // The entry at the top is never removed: the newest one when called from insert().
    const QUuid top = m_items.first().id;
    trimToTextBudget(top);
}

void ClipboardStore::trimToTextBudget(const QUuid& keep)
{
    qsizetype i = m_items.size() - 1;
    while (m_indexes.textBytes > kTextBudget && i >= 0) {
        if (m_items[i].pinned || m_items[i].id == keep) {
            --i;
            continue;
        }
        remove(i);
        --i;
    }
}

void ClipboardStore::publish()
{
    Q_EMIT itemsChanged();
}

QString ClipboardStore::imagesDirectory() const
{
    return m_directory + QStringLiteral("/images");
}

} // namespace larkspan
