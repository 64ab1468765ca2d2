// Coalesced, sealed saving of "history.json" on the serial write queue.
#include "store/ClipboardStore.h"

#include "store/StoreKeys.h"
#include "support/Logging.h"
#include "support/SecureFile.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <utility>

namespace larkspan {

ClipboardStore::SaveOutcome ClipboardStore::writeHistory(const HistorySequence::Snapshot& snapshot, const QString& path,
                                                         const Vault* vault, bool blocked)
{
    if (blocked)
        return SaveOutcome::failed; // a history that could not be set aside is never written over
    // Room for the texts and the keys at once, so the buffer is not grown step by step.
    qsizetype estimate = 2;
    for (const QList<ClipItem>& chunk : snapshot)
        for (const ClipItem& item : chunk)
            estimate += item.text.size() * 3 / 2 + 200;
    QByteArray json;
    json.reserve(estimate);
    json.append('[');
    bool first = true;
    for (const QList<ClipItem>& chunk : snapshot) {
        for (const ClipItem& item : chunk) {
            if (!first)
                json.append(',');
            first = false;
            item.writeJson(json, ClipItem::DateForm::referenceSeconds);
        }
    }
    json.append(']');
    return SecureFile::write(json, path, vault) ? SaveOutcome::written : SaveOutcome::failed;
}

void ClipboardStore::save()
{
    if (m_saveDelay > 0) {
        m_saveDirty = true;
        if (m_saveTimer.isActive())
            return;
        const auto delay = std::chrono::milliseconds(qint64(m_saveDelay * 1000.0));
        m_saveTimer = m_clock.singleShot(delay, this, [this] { writeInBackground(); });
        return;
    }
    const qint64 write = ++m_writeCount;
    handOverRemovals(write);
    recordOutcome(writeHistory(m_items.snapshot(), historyPath(), m_vault, m_saveBlocked), write);
}

void ClipboardStore::writeInBackground()
{
    m_saveTimer = {};
    if (!m_saveDirty)
        return;
    m_saveDirty = false;
    // The chunks are implicitly shared: the snapshot costs a reference per chunk, not a copy.
    HistorySequence::Snapshot snapshot = m_items.snapshot();
    const qint64 write = ++m_writeCount;
    handOverRemovals(write);
    // Posted events of a destroyed store are discarded, and the store's destructor waits for
    // the queue, so the outcome either reaches a live store or is dropped with it.
    ClipboardStore* store = this;
    m_writeQueue->enqueue(
        [store, write, snapshot = std::move(snapshot), path = historyPath(), vault = m_vault, blocked = m_saveBlocked] {
            const SaveOutcome outcome = writeHistory(snapshot, path, vault, blocked);
            QMetaObject::invokeMethod(
                store, [store, outcome, write] { store->recordOutcome(outcome, write); }, Qt::QueuedConnection);
        });
}

void ClipboardStore::flushSaves()
{
    m_saveTimer.cancel();
    m_saveTimer = {};
    m_retryTimer.cancel();
    m_retryTimer = {};
    const bool pending = m_saveDirty;
    m_saveDirty = false;
    qint64 write = 0;
    if (pending) {
        write = ++m_writeCount;
        handOverRemovals(write);
    }
    std::optional<SaveOutcome> outcome;
    if (pending) {
        HistorySequence::Snapshot snapshot = m_items.snapshot();
        m_writeQueue->enqueue([&outcome, snapshot = std::move(snapshot), path = historyPath(), vault = m_vault,
                               blocked = m_saveBlocked] { outcome = writeHistory(snapshot, path, vault, blocked); });
    }
    m_writeQueue->flush();
    // Outcomes of the writes queued before the flush are still posted; the flush's own is newer.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (outcome)
        recordOutcome(*outcome, write);
}

void ClipboardStore::recordOutcome(SaveOutcome outcome, qint64 write)
{
    const bool failed = outcome == SaveOutcome::failed;
    finishRemovals(write, !failed);
    if (failed) {
        // The store owes a save: a timer tries again (the disk may be full for a while), and the
        // next change or the flush at quit or lock writes the whole list too.
        m_saveDirty = true;
        scheduleRetry();
    } else {
        m_retryDelayMs = 0;
        m_retryTimer.cancel();
        m_retryTimer = {};
    }
    if (failed == m_saveFailed)
        return;
    m_saveFailed = failed;
    Q_EMIT saveFailedChanged();
    record(failed ? QStringLiteral("history could not be saved") : QStringLiteral("history saving works again"));
}

void ClipboardStore::scheduleRetry()
{
    // Writes that cannot succeed in this run are not repeated: a history sealed under a key this
    // run does not have, or one that could not be set aside.
    if (m_saveBlocked || m_historyNeedsKey || m_retryTimer.isActive())
        return;
    m_retryDelayMs = m_retryDelayMs == 0 ? kFirstRetryMs : std::min(m_retryDelayMs * 2, kLongestRetryMs);
    qCInfo(lcStore) << "saving the history failed; trying again in" << m_retryDelayMs / 1000 << "s";
    m_retryTimer = m_clock.singleShot(std::chrono::milliseconds(m_retryDelayMs), this, [this] {
        m_retryTimer = {};
        if (!m_saveDirty || m_saveTimer.isActive())
            return; // a change since has already asked for a write
        if (m_saveDelay > 0)
            writeInBackground();
        else
            save();
    });
}

// Files named only by entries that are gone wait for a write of the history without them.
void ClipboardStore::queueRemoval(const QString& name)
{
    if (StoreKeys::isPlainFileName(name))
        m_pendingRemovals.insert(name);
}

// The file is named again (the same picture copied again, an undo): it stays.
void ClipboardStore::cancelRemoval(const QString& name)
{
    m_pendingRemovals.remove(name);
    for (auto it = m_removalsInFlight.begin(); it != m_removalsInFlight.end(); ++it)
        it->remove(name);
}

void ClipboardStore::handOverRemovals(qint64 write)
{
    if (!m_pendingRemovals.isEmpty())
        m_removalsInFlight.insert(write, std::exchange(m_pendingRemovals, {}));
}

void ClipboardStore::finishRemovals(qint64 write, bool written)
{
    const QSet<QString> names = m_removalsInFlight.take(write);
    if (!written) {
        m_pendingRemovals.unite(names); // the file on disk may still name them
        return;
    }
    for (const QString& name : names) {
        // Checked again now: an entry added since may use the same file.
        const bool thumb = name.endsWith(QLatin1String("-thumb.png"));
        const QString key = name.startsWith(QLatin1String("rich-"))
                                ? name
                                : name.left(name.size() - (thumb ? 10 : 4)); // the picture's hash
        if (m_indexes.richRefs.contains(key) || m_indexes.imageRefs.contains(key))
            continue;
        const QString path = imagesDirectory() + QLatin1Char('/') + name;
        // Without the key a sealed file is left alone; a later run with the key sweeps it.
        if (!m_vault && SecureFile::read(path, nullptr).outcome == SecureFile::ReadOutcome::SealedWithoutKey)
            continue;
        QFile::remove(path);
    }
}

} // namespace larkspan
