/*
 * Keeps a pair of entries, gives their shown texts to the differ and publishes the outcome through
 * one changed signal. Both show and swap end in refresh, which asks for the difference. When there
 * is no answer yet the outcome stays empty, the view counts as busy, and the differ's ready signal
 * makes refresh ask again.
 */
#include "window/CompareView.h"

#include "window/EntryMask.h"

namespace larkspan {

namespace {

QString shownText(const std::optional<ClipItem>& item)
{
    if (!item)
        return {};
    return item->sensitiveReason() ? EntryMask::mask(item->text.toString()) : item->text.toString();
}

} // namespace

CompareView::CompareView(Lookup lookup, QObject* parent) : QObject(parent), m_lookup(std::move(lookup))
{
    // A closed view, or one that already has its outcome, has nothing to ask for.
    connect(&m_differ, &TextDiffer::ready, this, [this] {
        if (isActive() && !m_outcome)
            refresh();
    });
}

void CompareView::show(const ClipItem& oldItem, const ClipItem& newItem)
{
    // Falls back to the entry passed in when there is no lookup or the stored one is gone, so both
    // sides are always filled.
    auto current = [this](const ClipItem& item) {
        std::optional<ClipItem> stored = m_lookup ? m_lookup(item.id) : std::nullopt;
        return stored ? *stored : item;
    };
    m_old = current(oldItem);
    m_new = current(newItem);
    refresh();
}

QString CompareView::oldText() const
{
    return shownText(m_old);
}

QString CompareView::newText() const
{
    return shownText(m_new);
}

QString CompareView::summary() const
{
    return m_outcome ? summary(m_outcome->counts) : QString();
}

QString CompareView::summary(const TextDiff::Counts& counts)
{
    if (counts.added == 0 && counts.removed == 0)
        return tr("They are the same.");
    return tr("%1 added (green), %2 removed (red) going from the first to the second.")
        .arg(counts.added)
        .arg(counts.removed);
}

void CompareView::swap()
{
    if (!isActive())
        return;
    // The old outcome describes the other direction, so the difference has to be requested again.
    std::swap(m_old, m_new);
    refresh();
}

void CompareView::copySecond()
{
    if (m_new)
        Q_EMIT copyNewRequested(*m_new);
}

// The state is emptied before the signals go out, so a listener that reads the view finds it
// inactive.
void CompareView::close()
{
    m_old.reset();
    m_new.reset();
    m_outcome.reset();
    Q_EMIT changed();
    Q_EMIT closeRequested();
}

void CompareView::refresh()
{
    m_outcome = isActive() ? m_differ.request(oldText(), newText()) : std::nullopt;
    Q_EMIT changed();
}

} // namespace larkspan
