#include "import/HistoryImport.h"

#include "import/MaccyImporter.h"
#include "privacy/SensitiveDetector.h"
#include "store/ClipboardStore.h"

#include <QSet>

namespace larkspan::HistoryImport {

namespace {

// The texts an import adds, so that a text given twice is added once. Texts the history held
// before are found through the store's own index of contents: nothing is built for its entries,
// so an import costs the same whatever the size of the history it joins.
class TextsSeen {
public:
    TextsSeen(const ClipboardStore& store, qsizetype expected) : m_store(store) { m_added.reserve(expected); }

    // Whether the history or this import holds `text` already; when not, it is noted as added.
    bool holds(const QString& text)
    {
        if (m_added.contains(text) || m_store.holdsContent(QStringLiteral("t:") + text))
            return true;
        m_added.insert(text);
        return false;
    }

private:
    const ClipboardStore& m_store;
    QSet<QString> m_added;
};

} // namespace

int backupEntries(ClipboardStore& store, const QList<ClipItem>& items)
{
    TextsSeen seen(store, items.size());
    QList<ClipItem> added;
    for (const ClipItem& given : items) {
        if (given.sensitiveReason() || given.imageHash() || given.fileURLs())
            continue;
        if (seen.holds(given.text.toString()))
            continue;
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
    TextsSeen seen(store, entries.size());
    QList<ClipItem> added;
    for (const MaccyEntry& entry : entries) {
        if (SensitiveDetector::detect(entry.text, entry.application)) {
            ++summary.secrets;
            continue;
        }
        if (seen.holds(entry.text)) {
            ++summary.duplicates;
            continue;
        }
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
