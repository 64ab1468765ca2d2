// Entries that join the history from outside as they are (see import/HistoryImport).
#include "store/ClipboardStore.h"

#include "settings/AppSettings.h"

#include <algorithm>

namespace larkspan {

namespace {

// The oldest unpinned entry of an arranged list; -1 when every entry is pinned.
qsizetype lastUnpinned(const HistorySequence& items)
{
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (!items[i].pinned)
            return i;
    return -1;
}

} // namespace

void ClipboardStore::addImported(QList<ClipItem> entries, ImportOrder order)
{
    if (entries.isEmpty())
        return;
    if (order == ImportOrder::byDate) {
        // Newest first; entries of equal date keep their order, current ones ahead of added ones.
        QList<ClipItem> merged = m_items.toList();
        merged.append(std::move(entries));
        std::stable_sort(merged.begin(), merged.end(),
                         [](const ClipItem& a, const ClipItem& b) { return a.date > b.date; });
        replaceAll(merged);
        publish();
        removeOldestBeyondLimit(true);
        arrange();
        publish();
        save();
        return;
    }
    // In a list that stands in order each entry goes straight where arranging would put it (after
    // the entries of its date, as a stable sort of the list with the entries appended does): a
    // search and an insertion per entry, instead of the whole history copied, sorted and rebuilt
    // for every import.
    const bool inPlace = m_arranged;
    for (ClipItem& item : entries) {
        track(item);
        if (inPlace) {
            insertArranged(std::move(item), true);
        } else {
            insertAt(m_items.size(), std::move(item));
            m_arranged = false;
        }
    }
    arrange();
    removeOldestBeyondLimit(false);
    trimToTextBudget();
    publish();
    save();
}

void ClipboardStore::replaceHistory(const QList<ClipItem>& entries)
{
    replaceAll(entries);
    m_arranged = false;
    arrange();
    publish();
    save();
}

// Removes the last unpinned entries (with their unused files) while the list is longer than the
// history limit; pinned entries are never removed.
void ClipboardStore::removeOldestBeyondLimit(bool publishEach)
{
    const int limit = settings().historyLimit();
    while (m_items.size() > limit) {
        const qsizetype victim = lastUnpinned(m_items);
        if (victim < 0)
            break;
        remove(victim);
        if (publishEach)
            publish();
    }
}

} // namespace larkspan
