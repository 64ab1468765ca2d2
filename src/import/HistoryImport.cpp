#include "import/HistoryImport.h"

#include "import/MaccyImporter.h"
#include "privacy/SensitiveDetector.h"
#include "store/ClipboardStore.h"

#include <QSet>

namespace larkspan::HistoryImport {

namespace {

QSet<QString> contentKeys(const ClipboardStore& store, qsizetype more)
{
    QSet<QString> known;
    known.reserve(store.count() + more);
    for (const ClipItem& item : store.items())
        known.insert(item.contentKey());
    return known;
}

} // namespace

int backupEntries(ClipboardStore& store, const QList<ClipItem>& items)
{
    QSet<QString> known = contentKeys(store, items.size());
    QList<ClipItem> added;
    for (const ClipItem& given : items) {
        if (given.sensitiveReason() || given.imageHash() || given.fileURLs())
            continue;
        const QString key = QStringLiteral("t:") + given.text;
        if (known.contains(key))
            continue;
        known.insert(key);
        ClipItem item = given;
        item.id = QUuid::createUuid();
        item.setRichFile(std::nullopt);
        added << std::move(item);
    }
    if (added.isEmpty())
        return 0;
    const int count = int(added.size());
    store.addImported(std::move(added), ClipboardStore::ImportOrder::byDate);
    return count;
}

ImportSummary maccyEntries(ClipboardStore& store, const QList<MaccyEntry>& entries,
                           const std::function<std::optional<QString>(const QString&)>& appName)
{
    ImportSummary summary;
    QSet<QString> known = contentKeys(store, entries.size());
    QList<ClipItem> added;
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
        ClipItem item = ClipItem::create(entry.text, entry.lastCopied);
        item.pinned = entry.pinned;
        item.setSourceBundleID(entry.application);
        if (entry.application && appName)
            item.setSourceApp(appName(*entry.application));
        added << std::move(item);
        ++summary.imported;
    }
    if (summary.imported == 0)
        return summary;
    store.addImported(std::move(added), ClipboardStore::ImportOrder::arranged);
    return summary;
}

} // namespace larkspan::HistoryImport
