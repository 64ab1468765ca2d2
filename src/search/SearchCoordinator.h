#pragma once

#include "search/MeaningIndex.h"
#include "store/ClipItem.h"
#include "store/HistorySequence.h"
#include "base/Clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class Retriever;
class WordEmbedding;

// Runs the window's search while the user types: waits out a short pause, ranks off the main
// thread with related words and hybrid ranking, and delivers on the main thread only when no newer
// search has started. Main thread only.
class SearchCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration defaultDebounce{60};
    static constexpr int relatedNeighbours = 5;
    static constexpr double relatedMaxDistance = 1.0;

    using SnapshotProvider = std::function<std::optional<MeaningSnapshot>()>;
    using Deliver = std::function<void(const QStringList& terms, const QList<QUuid>& order)>;
    struct Ranked {
        QStringList terms;
        QList<QUuid> order;
    };
    // The background ranking: related words, then hybrid ranking with pictures included.
    using Ranker = std::function<Ranked(const QString& query, const QList<ClipItem>& items, qsizetype limit,
                                        const std::optional<MeaningSnapshot>& snapshot)>;

    // Ranks with `retriever` (kept alive by the background work that uses it), widening the query
    // with related words of `words` (none: no related words; must outlive the background work).
    SearchCoordinator(std::shared_ptr<const Retriever> retriever, WordEmbedding* words, Clock& clock,
                      Clock::Duration debounce = defaultDebounce, QObject* parent = nullptr);
    ~SearchCoordinator() override;

    // Supersedes every earlier search. With `smart` false or an empty query, delivers two empty
    // lists before returning.
    void start(const QString& query, const QList<ClipItem>& items, bool smart, qsizetype limit,
               SnapshotProvider snapshot, Deliver deliver);
    // The same over the history's chunks, joined into one list off the main thread.
    void start(const QString& query, const HistorySequence::Snapshot& items, bool smart, qsizetype limit,
               SnapshotProvider snapshot, Deliver deliver);

    quint64 generation() const { return m_generation; }
    Clock::Duration debounce() const { return m_debounce; }

    static Ranked rankInBackground(const Retriever& retriever, WordEmbedding* words, const QString& query,
                                   const QList<ClipItem>& items, qsizetype limit,
                                   const std::optional<MeaningSnapshot>& snapshot);
    void setRanker(Ranker ranker) { m_ranker = std::move(ranker); }

private:
    struct Task {
        bool cancelled = false;
        TimerHandle pause;
    };
    void cancelTask();
    void rank(quint64 generation, std::shared_ptr<Task> task, QString query, HistorySequence::Snapshot items,
              qsizetype limit, SnapshotProvider snapshot, Deliver deliver);

    Clock& m_clock;
    Clock::Duration m_debounce;
    quint64 m_generation = 0;
    std::shared_ptr<Task> m_task;
    Ranker m_ranker;
};

} // namespace larkspan
