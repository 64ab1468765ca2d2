#pragma once

#include "store/ClipItem.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace larkspan {

class ClipboardStore;

// The case-folded search fields of a store's history, made once for every window and list that
// searches it: per entry its text (none for a secret), application, collection, note and picture
// text, and apart its picture labels. They are made off the main thread as soon as they are first
// asked for and again after every change of the history, where only the history's chunks that
// changed are folded again (the others are kept as they are).
//
// A text that is Latin-1 once folded (most of what people copy) is kept one byte a character, any
// other in UTF-16; a term is compared with both as plain text. An entry's text that the history
// already keeps one byte a character is not copied at all: it is searched where it lies, folded as
// it is read. The fields of one version of the history never change (FoldedFields): a search may
// keep reading them while a newer one is made.
class FoldedFields {
public:
    // A case-folded term as it is searched in the fields.
    class Term {
    public:
        explicit Term(const QString& foldedTerm);
        bool isEmpty() const { return m_utf16.isEmpty(); }

    private:
        friend class FoldedFields;
        QString m_utf16;     // the separators made harmless
        QByteArray m_latin1; // the same, one byte a character, when it has that form
        bool m_hasLatin1 = false;
        QString m_trimmed; // for picture labels
    };

    // The entries of one chunk of the history, folded. Holds the chunk (copies of the history's
    // entries share their parts), so a later history that still holds the same chunk, unchanged,
    // is known by it.
    struct Chunk;

    FoldedFields() = default;
    qsizetype size() const { return m_size; }
    quint64 version() const { return m_version; }

    // Whether the entry at `row` holds the term in one of its fields or picture labels.
    bool matches(qsizetype row, const Term& term) const;
    // The rows of `rows` that hold the term, in their order; every row when `rows` is null.
    QList<qsizetype> search(const Term& term, const QList<qsizetype>* rows = nullptr) const;

    // Searches that stop early, for a list shown before its search is through. Each appends the
    // rows holding the term to `out` in order, a chunk of the history at a time, and stops after
    // the chunk where `enough` rows were found or `budget` rows were tested.
    // Every row from `from` on; returns the row it got to (every row before it was tested): size()
    // when it went through.
    qsizetype searchFrom(const Term& term, qsizetype from, qsizetype enough, qsizetype budget,
                         QList<qsizetype>& out) const;
    // The rows of `rows` (ascending) from index `at` on; returns the index it got to.
    qsizetype searchRowsFrom(const Term& term, const QList<qsizetype>& rows, qsizetype at, qsizetype enough,
                             qsizetype budget, QList<qsizetype>& out) const;

    // Whether one entry (not necessarily in the history) holds the term (not yet folded), as
    // matches() tells for an entry in it.
    static bool entryMatches(const ClipItem& item, const QString& term);

    // The fields of `history`, taking the folded chunks of `old` (if any) that `history` still holds
    // and folding the others here. Reads only its arguments: safe on any thread.
    static std::shared_ptr<const FoldedFields> make(const QList<QList<ClipItem>>& history, const FoldedFields* old,
                                                    quint64 version);

    // For tests and measurements: the bytes the folded copies take (Latin-1 and UTF-16), how many
    // entries are searched one byte a character, and how many of those have their text searched
    // where the history keeps it (not copied).
    qsizetype textBytes() const;
    qsizetype latin1Entries() const;
    qsizetype inPlaceEntries() const;

private:
    friend class FoldedHistory;
    qsizetype chunkOf(qsizetype row) const;

    std::vector<std::shared_ptr<const Chunk>> m_chunks;
    std::vector<qsizetype> m_starts{0}; // the row of each chunk's first entry, and the size at the end
    qsizetype m_size = 0;
    quint64 m_version = 0;
};

// The one set of folded fields of a store, kept current with its row signals. Main thread only
// (its fields may be read on any thread).
class FoldedHistory : public QObject {
    Q_OBJECT

public:
    // The folded fields of `store`, made on first use; lives as long as the store.
    static FoldedHistory& of(const ClipboardStore& store);
    ~FoldedHistory() override;

    // Raised on every change of the history.
    quint64 version() const { return m_version; }
    // The fields of the current history. When they are not made yet, waits for the fold that is
    // making them (started now when none is), which folds only the chunks that changed, on the
    // global thread pool's threads (the calling thread folds one or two changed chunks itself, and
    // takes a share when the pool is busy).
    std::shared_ptr<const FoldedFields> current();
    // The last fields made, current or not.
    const std::shared_ptr<const FoldedFields>& last() const { return m_fields; }
    bool isCurrent() const { return m_fields->version() == m_version; }

Q_SIGNALS:
    // New fields were made (current, or of a history that changed again meanwhile).
    void folded();

private:
    struct Fold;
    explicit FoldedHistory(const ClipboardStore& store);

    void historyChanged();
    void scheduleFold();
    // Starts folding the current history off this thread, unless that is done or under way;
    // `waited`: a search waits for it (then a few chunks are folded here at once).
    void startFold(bool waited);
    void publish(const std::shared_ptr<Fold>& fold);

    const ClipboardStore& m_store;
    quint64 m_version = 1;
    std::shared_ptr<const FoldedFields> m_fields;
    std::shared_ptr<Fold> m_fold; // the fold under way, if any
    // Tells this thread when the fold under way ends. Going, it takes that word with it: no end
    // of a fold reaches this object once it is gone.
    QFutureWatcher<void> m_foldEnd;
    bool m_scheduled = false;
};

} // namespace larkspan
