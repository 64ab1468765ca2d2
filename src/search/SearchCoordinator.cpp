/*
 * Takes a search through three stages: start() replaces the previous search and schedules the new
 * one, rank() takes the meaning snapshot and hands the work to the thread pool, and a watcher
 * brings the result back for delivery. After each wait, the task's cancelled flag and the
 * generation number are tested again, so a replaced search ends quietly at the next test. Both are
 * plain values without locks, which works because the pool job touches neither.
 */
#include "search/SearchCoordinator.h"

#include "search/HybridSearch.h"
#include "search/SmartSearch.h"

#include <QFutureWatcher>
#include <QtConcurrentRun>

namespace larkspan {

SearchCoordinator::SearchCoordinator(std::shared_ptr<const Retriever> retriever, WordEmbedding* words, Clock& clock,
                                     Clock::Duration debounce, QObject* parent)
    : QObject(parent), m_clock(clock), m_debounce(debounce),
      m_ranker([retriever = std::move(retriever), words](const QString& query, const QList<ClipItem>& items,
                                                         qsizetype limit,
                                                         const std::optional<MeaningSnapshot>& snapshot) {
          // The captured shared pointer keeps the retriever alive: rank() copies m_ranker into
          // each pool job, so a job may outlast the coordinator. `words` is a bare pointer and
          // gets no such hold.
          return rankInBackground(*retriever, words, query, items, limit, snapshot);
      })
{ }

SearchCoordinator::~SearchCoordinator()
{
    // A ranking already running in the pool is not interrupted; it finishes on the data it
    // captured and its result is dropped.
    cancelTask();
}

SearchCoordinator::Ranked SearchCoordinator::rankInBackground(const Retriever& retriever, WordEmbedding* words,
                                                              const QString& query, const QList<ClipItem>& items,
                                                              qsizetype limit,
                                                              const std::optional<MeaningSnapshot>& snapshot)
{
    Ranked ranked;
    ranked.terms = SmartSearch::relatedTerms(query, relatedNeighbours, relatedMaxDistance, words);
    for (const ClipItem& item : HybridSearch::rank(retriever, query, ranked.terms, items, limit, snapshot, true))
        ranked.order << item.id;
    return ranked;
}

void SearchCoordinator::cancelTask()
{
    if (!m_task)
        return;
    // The scheduled call and the watcher's handler hold the task too, so the flag stays readable
    // after m_task lets go of it.
    m_task->cancelled = true;
    m_task->pause.cancel();
    m_task.reset();
}

void SearchCoordinator::start(const QString& query, const QList<ClipItem>& items, bool smart, qsizetype limit,
                              SnapshotProvider snapshot, Deliver deliver)
{
    start(query, HistorySequence::Snapshot{items}, smart, limit, std::move(snapshot), std::move(deliver));
}

void SearchCoordinator::start(const QString& query, const HistorySequence::Snapshot& items, bool smart, qsizetype limit,
                              SnapshotProvider snapshot, Deliver deliver)
{
    // Raised before the early return below, so emptying the query also outdates a running search:
    // if search 7 is still ranking, the empty query becomes 8 and the result of 7 is dropped.
    const quint64 generation = ++m_generation;
    cancelTask();
    if (!smart || query.isEmpty()) {
        if (deliver)
            deliver({}, {});
        return;
    }
    auto task = std::make_shared<Task>();
    m_task = task;
    auto go = [this, generation, task, query, items, limit, snapshot = std::move(snapshot),
               deliver = std::move(deliver)]() mutable {
        rank(generation, task, std::move(query), std::move(items), limit, std::move(snapshot), std::move(deliver));
    };
    // With a debounce of 60, a start at 0 and another at 30 rank once, at 90, because the second
    // cancels the first one's timer.
    if (m_debounce > Clock::Duration::zero()) {
        task->pause = m_clock.singleShot(m_debounce, this, std::move(go));
    } else {
        // No pause: still never ranks before start() has returned.
        QMetaObject::invokeMethod(this, std::move(go), Qt::QueuedConnection);
    }
}

void SearchCoordinator::rank(quint64 generation, std::shared_ptr<Task> task, QString query,
                             HistorySequence::Snapshot items, qsizetype limit, SnapshotProvider snapshot,
                             Deliver deliver)
{
    // A call queued without a pause has no timer to cancel, so this test is what stops it once a
    // newer search has started.
    if (task->cancelled || generation != m_generation)
        return;
    // Taken only after the pause, so searches replaced while typing never ask for a snapshot, and
    // the provider runs here and not on a pool thread.
    std::optional<MeaningSnapshot> taken = snapshot ? snapshot() : std::nullopt;
    // The result comes back through a watcher the coordinator owns, on its thread: closing the
    // window deletes the watcher and the delivery with it, and the ranking thread never looks at
    // the coordinator.
    auto* watcher = new QFutureWatcher<Ranked>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, task, deliver = std::move(deliver)] {
                // Comes before the tests so that dropped results free their watcher too; deletion
                // waits for the event loop, so result() can still be read below.
                watcher->deleteLater();
                if (task->cancelled || generation != m_generation)
                    return;
                const Ranked ranked = watcher->result();
                if (deliver)
                    deliver(ranked.terms, ranked.order);
            });
    // Set only after connecting, since a job that finishes at once could otherwise signal before
    // anyone listens.
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [ranker = m_ranker, query = std::move(query),
                                                          items = std::move(items), limit, taken = std::move(taken)] {
            // A single chunk is ranked as it is, without building a joined list; no chunks at all
            // give the ranker an empty list.
            if (items.size() == 1)
                return ranker(query, items.first(), limit, taken);
            QList<ClipItem> joined;
            for (const QList<ClipItem>& chunk : items)
                joined.append(chunk);
            return ranker(query, joined, limit, taken);
        }));
}

} // namespace larkspan
