// The list of entries and the indexes kept beside it, so that merging, limits, the text budget,
// file clean-up and expiry cost no scan of the whole history.
#include "store/ClipboardStore.h"

#include "store/StoreKeys.h"
#include "base/TextUnits.h"

#include <QFile>

#include <algorithm>
#include <iterator>

namespace larkspan {

namespace {

bool arrangedBefore(const ClipItem& a, const ClipItem& b)
{
    if (a.pinned != b.pinned)
        return a.pinned;
    if (a.pinned)
        return false; // pinned entries keep their order
    return a.date > b.date;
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
    const size_t keyHash = StoreKeys::contentHash(item);
    m_keyIds.insert(keyHash, item.id);
    if (item.richFile && ++m_richRefs[*item.richFile] == 1)
        cancelRemoval(*item.richFile);
    if (item.imageHash && ++m_imageRefs[*item.imageHash] == 1) {
        cancelRemoval(*item.imageHash + QStringLiteral(".png"));
        cancelRemoval(*item.imageHash + QStringLiteral("-thumb.png"));
    }
    noteExpiry(item.expiresAt, 1);
    if (countText)
        m_textBytes += item.text.utf8Size();
    if (item.pinned)
        ++m_pinnedCount;
    if (isShareable(item)) {
        ++m_shareable;
        m_shareablePinned += item.pinned ? 1 : 0;
        if (item.collection)
            ++m_shareableIn[item.collection->toCaseFolded()];
    }
}

void ClipboardStore::untrack(const ClipItem& item)
{
    auto dec = [](auto& table, const auto& key) {
        auto it = table.find(key);
        if (it != table.end() && --*it <= 0)
            table.erase(it);
    };
    const size_t keyHash = StoreKeys::contentHash(item);
    m_keyIds.removeOne(keyHash, item.id);
    if (item.richFile)
        dec(m_richRefs, *item.richFile);
    if (item.imageHash)
        dec(m_imageRefs, *item.imageHash);
    noteExpiry(item.expiresAt, -1);
    m_textBytes -= item.text.utf8Size();
    if (item.pinned)
        --m_pinnedCount;
    if (isShareable(item)) {
        --m_shareable;
        m_shareablePinned -= item.pinned ? 1 : 0;
        if (item.collection)
            dec(m_shareableIn, item.collection->toCaseFolded());
    }
}

void ClipboardStore::resetIndexes(std::optional<qint64> textBytes)
{
    m_keyIds.clear();
    m_keyIds.reserve(m_items.size());
    m_richRefs.clear();
    m_imageRefs.clear();
    m_expiries.clear();
    m_textBytes = textBytes.value_or(0);
    m_pinnedCount = 0;
    m_shareable = 0;
    m_shareablePinned = 0;
    m_shareableIn.clear();
    for (const ClipItem& item : std::as_const(m_items))
        track(item, !textBytes);
    m_arranged = std::is_sorted(m_items.cbegin(), m_items.cend(), arrangedBefore)
                 && std::all_of(m_items.cbegin(), std::next(m_items.cbegin(), m_pinnedCount),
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
    if (item.richFile)
        removeRichFileIfUnused(*item.richFile);
    if (item.imageHash)
        removePictureIfUnused(*item.imageHash);
}

void ClipboardStore::removeRichFileIfUnused(const QString& name)
{
    if (m_richRefs.contains(name) || !StoreKeys::isPlainFileName(name))
        return;
    queueRemoval(name);
}

void ClipboardStore::removePictureIfUnused(const QString& hash)
{
    if (m_imageRefs.contains(hash) || !StoreKeys::isPlainFileName(hash))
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
    const qsizetype pinnedOthers = m_pinnedCount - (item.pinned ? 1 : 0);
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
    return m_keyIds.contains(keyHash) && !rowsWithKey(key, keyHash).isEmpty();
}

// The rows of the entries holding this content, found through the key index rather than a scan.
QList<qsizetype> ClipboardStore::rowsWithKey(const QString& key, size_t keyHash) const
{
    QList<qsizetype> rows;
    m_keyIds.forEach(keyHash, [&](const QUuid& id) {
        const qsizetype row = m_items.row(id);
        if (row >= 0 && StoreKeys::hasKey(m_items.at(row), key) && !rows.contains(row))
            rows.append(row);
    });
    std::sort(rows.begin(), rows.end());
    return rows;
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

void ClipboardStore::publish()
{
    Q_EMIT itemsChanged();
}

QString ClipboardStore::imagesDirectory() const
{
    return m_directory + QStringLiteral("/images");
}

} // namespace larkspan
