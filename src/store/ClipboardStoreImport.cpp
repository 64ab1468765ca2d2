// Entries that join the history from a backup or from another clipboard manager. They do not pass
// through insertion: no merging, copy rules or expiry on the way in.
#include "store/ClipboardStore.h"

#include "privacy/SensitiveDetector.h"
#include "settings/AppSettings.h"
#include "store/MaccyImporter.h"

#include <QSet>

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

int ClipboardStore::importItems(const QList<ClipItem>& items)
{
    QSet<QString> known;
    known.reserve(m_items.size() + items.size());
    for (const ClipItem& item : std::as_const(m_items))
        known.insert(item.contentKey());

    QList<ClipItem> added;
    for (const ClipItem& given : items) {
        if (given.sensitiveReason || given.imageHash || given.fileURLs)
            continue;
        const QString key = QStringLiteral("t:") + given.text;
        if (known.contains(key))
            continue;
        known.insert(key);
        ClipItem item = given;
        item.id = QUuid::createUuid();
        item.richFile.reset();
        added << std::move(item);
    }
    if (added.isEmpty())
        return 0;

    // Newest first; entries of equal date keep their order, current ones ahead of added ones.
    QList<ClipItem> merged = m_items.toList();
    merged.append(added);
    std::stable_sort(merged.begin(), merged.end(),
                     [](const ClipItem& a, const ClipItem& b) { return a.date > b.date; });
    replaceAll(merged);
    publish();

    removeOldestBeyondLimit(true);
    arrange();
    publish();
    save();
    return int(added.size());
}

ImportSummary ClipboardStore::importEntries(const QList<MaccyEntry>& entries,
                                            const std::function<std::optional<QString>(const QString&)>& appName)
{
    ImportSummary summary;
    QSet<QString> known;
    known.reserve(m_items.size() + entries.size());
    for (const ClipItem& item : std::as_const(m_items))
        known.insert(item.contentKey());

    for (const MaccyEntry& entry : entries) {
        if (SensitiveDetector::detect(entry.text, entry.application)) {
            ++summary.secrets;
            continue;
        }
        const QString key = QStringLiteral("t:") + entry.text;
        if (known.contains(key)) {
            ++summary.duplicates;
            continue;
        }
        known.insert(key);
        ClipItem item;
        item.text = entry.text;
        item.date = entry.lastCopied;
        item.pinned = entry.pinned;
        item.sourceBundleID = entry.application;
        if (entry.application && appName)
            item.sourceApp = appName(*entry.application);
        track(item);
        insertAt(m_items.size(), std::move(item));
        m_arranged = false;
        ++summary.imported;
    }
    if (summary.imported == 0)
        return summary;

    arrange();
    removeOldestBeyondLimit(false);
    trimToTextBudget();
    publish();
    save();
    return summary;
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
