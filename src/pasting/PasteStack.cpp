/*
 * Holds a first-in, first-out queue of texts behind an on/off flag, plus separate helpers that
 * time single pastes and join ticked entries. The flag gates adding only: texts already queued can
 * still be taken while it is off.
 */
#include "pasting/PasteStack.h"

namespace larkspan {

void PasteStack::setIsActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged(active);
}

void PasteStack::setQueue(QStringList queue)
{
    // Compared before the move, which leaves the parameter's content unspecified.
    const bool changed = queue != m_queue;
    m_queue = std::move(queue);
    if (changed)
        Q_EMIT queueChanged();
}

void PasteStack::toggle()
{
    if (m_isActive) {
        setIsActive(false);
        setQueue({});
    } else {
        // Emptied first, so listeners to the flag's signal don't find texts left from before.
        setQueue({});
        setIsActive(true);
    }
}

void PasteStack::enqueue(const QString& text)
{
    if (!m_isActive)
        return;
    m_queue.append(text);
    Q_EMIT queueChanged();
}

std::optional<QString> PasteStack::next()
{
    if (m_queue.isEmpty())
        return std::nullopt;
    QString first = m_queue.takeFirst();
    Q_EMIT queueChanged();
    return first;
}

bool PasteSeveralTip::record(const QDateTime& now)
{
    QList<QDateTime> kept;
    for (const QDateTime& t : std::as_const(times)) {
        // With pastes at 0, 30 and 59 s the third returns true; at 60 s the first has expired and
        // two remain.
        if (t <= now && t.msecsTo(now) < 60'000)
            kept.append(t);
    }
    kept.append(now);
    times = std::move(kept);
    return times.size() >= 3;
}

namespace DragSeveral {

std::optional<QString> text(const ClipItem& item, const QList<QUuid>& basket,
                            const std::function<std::optional<ClipItem>(const QUuid&)>& entry, const QString& joiner)
{
    if (basket.size() < 2 || !basket.contains(item.id))
        return std::nullopt;
    QStringList texts;
    for (const QUuid& id : basket) {
        const std::optional<ClipItem> one = entry(id);
        // One unsuitable entry cancels the whole joined text instead of being skipped.
        if (!one || one->imageHash() || one->fileURLs() || one->kind() == ClipKind::secret)
            return std::nullopt;
        texts.append(one->text);
    }
    return texts.join(joiner);
}

} // namespace DragSeveral

} // namespace larkspan
