/*
 * Builds the entry list for the present state and, after a quiet period, has it replace what the
 * desktop index holds. m_last keeps the list scheduled most recently, whether or not its timer has
 * fired yet, and update compares against it.
 */
#include "search/SpotlightFeed.h"

namespace larkspan {

SpotlightFeed::SpotlightFeed(SearchableIndex& index, Clock& clock, EventLog* log,
                             std::optional<Demonstration> demonstration, QObject* parent)
    : QObject(parent), m_index(index), m_clock(clock), m_log(log), m_demonstration(std::move(demonstration))
{ }

QList<SpotlightIndex::Entry> SpotlightFeed::entriesFor(const QList<Snippet>& snippets, const QList<ClipItem>& items,
                                                       bool spotlightEnabled, bool requireUnlock)
{
    if (!spotlightEnabled || requireUnlock)
        return {};
    return SpotlightIndex::entries(snippets, items);
}

void SpotlightFeed::update(const QList<Snippet>& snippets, const QList<ClipItem>& items, bool spotlightEnabled,
                           bool requireUnlock)
{
    QList<SpotlightIndex::Entry> list;
    if (!m_demonstration || m_demonstration->feedsIndex)
        list = entriesFor(snippets, items, spotlightEnabled, requireUnlock);
    // m_last is unset before the first call, so even an empty first list goes through and clears
    // items already in the index.
    if (m_last && *m_last == list)
        return;
    m_last = list;
    // Restarts the wait, so of several changes within the period just the newest list is sent.
    m_timer.cancel();
    m_timer = m_clock.singleShot(quietPeriod, this, [this, list = std::move(list)] {
        ++m_replacements;
        SpotlightIndex::replace(list, m_index, m_log,
                                m_demonstration ? std::optional<QString>(m_demonstration->checkFolder) : std::nullopt);
    });
}

} // namespace larkspan
