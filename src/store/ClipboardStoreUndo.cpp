// Undo of deletions: removed entries and the contents of their files, kept in memory for a while.
#include "store/ClipboardStore.h"

#include "store/StoreKeys.h"

#include <QFileInfo>

namespace larkspan {

// `stillUsed` says whether another entry keeps a file after the removal (then it stays on disk
// and is not held).
void ClipboardStore::rememberForUndo(const ClipItem& item, const std::function<bool(const QString&)>& stillUsed)
{
    // Must run while the files are still on disk, as their contents are read here. The prefixes
    // "i:" and "r:" tell the callback which kind of file is meant.
    QStringList names;
    if (item.imageHash() && StoreKeys::isPlainFileName(*item.imageHash())
        && !stillUsed(QStringLiteral("i:") + *item.imageHash())) {
        names << *item.imageHash() + QStringLiteral(".png") << *item.imageHash() + QStringLiteral("-thumb.png");
    }
    if (item.richFile() && StoreKeys::isPlainFileName(*item.richFile())
        && !stillUsed(QStringLiteral("r:") + *item.richFile()))
        names << *item.richFile();

    qint64 size = 0;
    for (const QString& name : std::as_const(names))
        size += QFileInfo(imagesDirectory() + QLatin1Char('/') + name).size(); // 0 when missing
    // The limit applies to entries with a picture; others are kept regardless. With a limit of 100
    // and 90 held, a picture of 20 is counted as lost and not kept.
    if (item.imageHash() && (size == 0 || m_undoBytes + size > m_undoByteLimit)) {
        ++m_undoLost;
        return;
    }
    UndoEntry entry{item, {}};
    for (const QString& name : std::as_const(names)) {
        // A file that cannot be read is left out, but the entry itself is still kept.
        if (auto bytes = readSealed(imagesDirectory() + QLatin1Char('/') + name)) {
            m_undoBytes += bytes->size();
            entry.files.insert(name, std::move(*bytes));
        }
    }
    m_undoEntries.append(std::move(entry));
}

void ClipboardStore::noteUndo(bool cleared)
{
    m_undoKinds.insert(cleared);
    const int n = int(m_undoEntries.size());
    if (n == 0 && m_undoLost == 0)
        return;
    QString title;
    // Says "Cleared" only if every removal since the last wipe was a clearing; a mix is called
    // "Deleted".
    if (m_undoKinds == QSet<bool>{true})
        title = n == 1 ? QStringLiteral("Cleared 1 entry") : QStringLiteral("Cleared %1 entries").arg(n);
    else
        title = n == 1 ? QStringLiteral("Deleted 1 entry") : QStringLiteral("Deleted %1 entries").arg(n);
    if (n > 0)
        setUndoNotice(UndoNotice{title, n, m_undoLost});
    else
        setUndoNotice(std::nullopt);
    // Each further deletion restarts the window for everything held so far. The timer also runs
    // when entries were only lost, so that their count is reset.
    m_undoTimer.cancel();
    m_undoTimer =
        m_clock.singleShot(std::chrono::milliseconds(qint64(m_undoWindow * 1000.0)), this, [this] { wipeUndo(); });
}

int ClipboardStore::undo()
{
    // Copied first, because wipeUndo() empties the list. Wiping before restoring means that the
    // same entries cannot be restored twice.
    const QList<UndoEntry> kept = m_undoEntries;
    wipeUndo();
    int restored = 0;
    for (const UndoEntry& entry : kept) {
        // The same content has come back into the list in the meantime, so restoring it would make
        // a duplicate.
        if (hasKey(entry.item.contentKey()))
            continue;
        // Files go back before the entry that names them is put in the list.
        for (auto it = entry.files.cbegin(); it != entry.files.cend(); ++it)
            writeSealed(it.value(), imagesDirectory() + QLatin1Char('/') + it.key()); // a failed write is skipped
        track(entry.item);
        // Where sorting the list with the entry appended puts it.
        if (m_arranged) {
            insertArranged(entry.item, true);
        } else {
            insertAt(m_items.size(), entry.item);
            m_arranged = false;
        }
        ++restored;
    }
    // If nothing came back, the list is neither rearranged nor saved.
    if (restored > 0) {
        arrange();
        publish();
        save();
    }
    return restored;
}

void ClipboardStore::wipeUndo()
{
    m_undoTimer.cancel();
    m_undoTimer = {};
    m_undoEntries.clear();
    m_undoLost = 0;
    m_undoBytes = 0;
    m_undoKinds.clear();
    setUndoNotice(std::nullopt);
}

// An equal notice emits no signal, so wiping when there is no notice stays silent.
void ClipboardStore::setUndoNotice(std::optional<UndoNotice> notice)
{
    if (m_undoNotice == notice)
        return;
    m_undoNotice = std::move(notice);
    Q_EMIT undoNoticeChanged();
}

} // namespace larkspan
