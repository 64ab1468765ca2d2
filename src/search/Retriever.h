#pragma once

#include "store/ClipItem.h"
#include "store/HistorySequence.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

class QThreadPool;

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace larkspan {

class Lemmatizer;

// Ranks history entries by the words they share with a query: BM25 (k1 = 1.4, b = 0.75) over
// lemmatised terms, with the query's own words (weight 1.0), spelling fixes found in the history's
// vocabulary (0.8) and related words (0.4). Only plain text entries take part.
//
// The terms of the entries are kept incrementally in a compact inverted index (each word once,
// postings as variable-length codes in one array), so a query costs one cheap pass over the given
// entries plus the postings of its terms; the result is the same as computing everything afresh.
// Every operation may be called from any thread.
class Retriever {
public:
    struct Hit {
        ClipItem item;
        double score = 0; // always greater than 0
        bool operator==(const Hit&) const = default;
    };

    using LemmatizerFactory = std::function<std::unique_ptr<Lemmatizer>()>;

    // The Snowball English stemmer unless another lemmatizer is given (tests).
    explicit Retriever(LemmatizerFactory lemmatizers = {});
    ~Retriever();
    Retriever(const Retriever&) = delete;
    Retriever& operator=(const Retriever&) = delete;

    // Best first, at most `limit` long; empty when nothing matched.
    QList<Hit> rank(const QString& query, const QStringList& expansion, const QList<ClipItem>& items,
                    qsizetype limit) const;
    // The same for a list that nothing changes while it is shared (a history taken once and ranked
    // for many queries): recognised as the list ranked last without a pass over its entries.
    QList<Hit> rank(const QString& query, const QStringList& expansion,
                    const std::shared_ptr<const QList<ClipItem>>& items, qsizetype limit) const;

    // For a search of the entries whose text, note, collection or source application holds `query`
    // ignoring case (each field on its own; case folded as QStringMatcher folds it): the positions
    // in `chunks` (counted through all chunks in order), ascending, of every entry that may hold
    // it. Only entries the index shows to lack it are left out, so testing just these finds the
    // same entries as testing all. std::nullopt when the index cannot narrow this query (no word
    // of it that the index can be asked about).
    std::optional<std::vector<qsizetype>> literalCandidates(const HistorySequence::Snapshot& chunks,
                                                            const QString& query) const;
    // The parts of `query` that every holder of it holds inside one of its indexed words (folded;
    // for tests): runs of ASCII letters and digits, less a last character that may join a mark
    // after it, none inside a stop word.
    static QStringList lookupPieces(const QString& query);

    // Computes the term lists of the eligible entries among `items`, then forgets every other entry.
    void warm(const QList<ClipItem>& items);
    // The same in the background, on threads of the lowest scheduling class, a thousand entries
    // at a time (the history's chunks cost a reference each). A later warm-up, cancelWarming() or
    // the ranker's end stops it between two steps; a stopped warm-up forgets nothing, and what it
    // stored stays valid.
    QFuture<void> warmInBackground(QList<ClipItem> items);
    QFuture<void> warmInBackground(HistorySequence::Snapshot chunks);
    void cancelWarming();
    // Drops the cached terms of every entry whose id is not in `keeping`.
    void forget(const QSet<QUuid>& keeping);

    // The terms of a text, in text order: lower-case words of 2 or more characters that are no stop
    // words, each preceded by its lemma when that differs. Reads the first 5000 characters only.
    static QStringList terms(const QString& text);
    static QStringList terms(const QString& text, Lemmatizer& lemmatizer);

    static QSet<QString> misspellings(const QSet<QString>& queryTerms, const QSet<QString>& vocabulary);
    // Optimal string alignment distance over user-perceived characters.
    static int editDistance(const QString& a, const QString& b);

    static bool isEligible(const ClipItem& item);
    // Whether `word` (lower case) is one of the words terms leave out.
    static bool isStopword(const QString& word);

    // How many entries' terms are held (for tests and diagnostics).
    qsizetype cachedCount() const;

private:
    struct Index;
    // An entry's terms counted, and its document length.
    struct Counted {
        QHash<QString, int> frequencies;
        qsizetype length = 0;
    };
    QStringList termsOf(const QString& text) const;
    QList<Hit> rankList(const QString& query, const QStringList& expansion, const QList<ClipItem>& items,
                        const std::shared_ptr<const QList<ClipItem>>* shared, qsizetype limit) const;
    Counted documentTerms(const ClipItem& item) const;
    // Returns false when cancelled (generation 0: never).
    bool warmChunks(const HistorySequence::Snapshot& chunks, QThreadPool* pool, quint64 generation);

    LemmatizerFactory m_lemmatizers;
    std::unique_ptr<Index> m_index;
    std::atomic<quint64> m_warmGeneration{0};
    QMutex m_warmingLock;
    QList<QFuture<void>> m_warming;
};

} // namespace larkspan
