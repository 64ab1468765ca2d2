// Coalesced, sealed saving of "history.json" on the serial write queue.
#include "store/ClipboardStore.h"

#include "support/SecureFile.h"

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
    if (saveDelay > 0) {
        m_saveDirty = true;
        if (m_saveTimer.isActive())
            return;
        const auto delay = std::chrono::milliseconds(qint64(saveDelay * 1000.0));
        m_saveTimer = m_clock.singleShot(delay, this, [this] { writeInBackground(); });
        return;
    }
    ++m_writeCount;
    recordOutcome(writeHistory(m_items.snapshot(), historyPath(), m_vault, m_saveBlocked));
}

void ClipboardStore::writeInBackground()
{
    m_saveTimer = {};
    if (!m_saveDirty)
        return;
    m_saveDirty = false;
    // The chunks are implicitly shared: the snapshot costs a reference per chunk, not a copy.
    HistorySequence::Snapshot snapshot = m_items.snapshot();
    ++m_writeCount;
    // Posted events of a destroyed store are discarded, and the store's destructor waits for
    // the queue, so the outcome either reaches a live store or is dropped with it.
    ClipboardStore* store = this;
    m_writeQueue->enqueue(
        [store, snapshot = std::move(snapshot), path = historyPath(), vault = m_vault, blocked = m_saveBlocked] {
            const SaveOutcome outcome = writeHistory(snapshot, path, vault, blocked);
            QMetaObject::invokeMethod(
                store, [store, outcome] { store->recordOutcome(outcome); }, Qt::QueuedConnection);
        });
}

void ClipboardStore::flushSaves()
{
    m_saveTimer.cancel();
    m_saveTimer = {};
    const bool pending = m_saveDirty;
    m_saveDirty = false;
    if (pending)
        ++m_writeCount;
    std::optional<SaveOutcome> outcome;
    if (pending) {
        HistorySequence::Snapshot snapshot = m_items.snapshot();
        m_writeQueue->enqueue([&outcome, snapshot = std::move(snapshot), path = historyPath(), vault = m_vault,
                               blocked = m_saveBlocked] { outcome = writeHistory(snapshot, path, vault, blocked); });
    }
    m_writeQueue->flush();
    if (outcome)
        recordOutcome(*outcome);
}

void ClipboardStore::recordOutcome(SaveOutcome outcome)
{
    const bool failed = outcome == SaveOutcome::failed;
    // A failed write leaves the store owing a save: the next change, or the flush at quit or
    // lock, writes the whole list again.
    if (failed)
        m_saveDirty = true;
    if (failed == m_saveFailed)
        return;
    m_saveFailed = failed;
    Q_EMIT saveFailedChanged();
    record(failed ? QStringLiteral("history could not be saved") : QStringLiteral("history saving works again"));
}

} // namespace larkspan
