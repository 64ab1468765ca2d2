#pragma once

#include "base/SystemZone.h"

#include "search/FoldedHistory.h"
#include "search/ItemFilter.h"
#include "search/SearchIntent.h"
#include "store/ClipItem.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimer>
#include <QTimeZone>
#include <QUuid>

#include <unicode/calendar.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace larkspan {

class ClipboardStore;

// Which entries the window lists, and in which order: the store's history narrowed by the
// collection chip and the filter menu (scope), by the filters read out of the query (intent, base),
// by the search term (exact matches), followed by the entries found by meaning (related), or the
// similar listing instead. Rows are the store's rows.
//
// Every read reflects the current state, but nothing is worked out twice: the case-folded search
// fields of every entry are kept for all pipelines over the store (FoldedHistory), each step's result is
// kept under the inputs it came from, and a term that extends the previous one searches only the
// previous matches. The pipeline follows the store's row signals: while the inputs stay the same, a
// copy, a removal or a move updates the last result in place (the new entry alone is tested)
// instead of filtering the history again.
//
// A progressive pipeline (the window's) answers a new term at once with its first matches in list
// order (a screenful and more; all of them where the history is small) and searches on in slices
// while the program is idle, announcing each step with grown(): the rows found stay at their places
// and later ones join after them, so the list's first rows never change while the search goes on.
// Once through, the rows are those a search in one go finds. Main thread only.
class FilterPipeline : public QObject {
    Q_OBJECT

public:
    struct Inputs {
        std::optional<QString> collectionFilter;
        ItemFilter itemFilter;
        QString query;
        bool literalSearch = false;
        std::optional<QUuid> similarTo;
        QList<QUuid> similarOrder;
        QList<QUuid> relatedOrder;
        QDateTime now;
        QTimeZone zone = SystemZone::zone();
        bool operator==(const Inputs&) const = default;
    };

    struct Result {
        QList<qsizetype> rows;    // store rows, in list order
        qsizetype exactCount = 0; // the first rows are the exact matches, the rest related
        std::optional<SearchIntent> intent;
        QString term; // the search term: the intent's words, else the query as typed
        bool showsHeadings = true;
        // False while a progressive search goes on: the rows are the first matches (the rows
        // found by meaning follow once it is through).
        bool complete = true;
    };

    // Whether a query is a question or an instruction for the clipboard assistant (then it is
    // never read as filters). None: nothing is.
    using AskTest = std::function<bool(const QString& query)>;

    // `store` must outlive the pipeline.
    explicit FilterPipeline(const ClipboardStore& store, QObject* parent = nullptr);
    ~FilterPipeline() override;

    // Raised on every change of the history.
    quint64 version() const { return m_version; }
    void setAskTest(AskTest test);

    const Result& evaluate(const Inputs& inputs);

    // How a progressive search goes: first until `firstMatches` matches were found or about
    // `firstBudget` entries were tested, then `sliceBudget` entries at a time (a search stops
    // only between chunks of the history, a few hundred entries each).
    struct Slices {
        qsizetype firstMatches = 256; // a few screenfuls
        qsizetype firstBudget = 4096;
        qsizetype sliceBudget = 16384; // about a millisecond
        // After a new term's first matches, the search goes on this much later: after the frame
        // that shows them (a window draws a few milliseconds after it is changed).
        int firstSliceDelayMs = 8;
    };
    // Whether a new term is answered with its first matches and searched on in slices.
    void setProgressive(bool on, Slices slices);
    void setProgressive(bool on);
    // Searches the current term through, if a progressive search is under way (grown() follows).
    void finishSearch();
    // For tests: searches on by one slice, as the program does when idle; false when nothing was
    // left to search.
    bool searchOn();

    // The distinct source applications and collections of the history, sorted ignoring case.
    const QStringList& sourceApps();
    const QStringList& collections();

    // Whether the entry at store row `row` matches the (case-folded) term by its text (not for
    // secrets), application, collection, note, picture text or picture labels.
    bool matchesTerm(qsizetype row, const QString& foldedTerm);
    // The same for any entry (not necessarily in the history).
    static bool entryMatches(const ClipItem& item, const QString& term);

    // How terms and fields are compared: both are case-folded, then searched as plain text.
    static QString fold(const QString& text);

    // Drops the kept matches of earlier terms (the folded fields stay), so the next term is searched
    // from scratch.
    void forgetSearches();

    // Waits for the search fields of the current history, if they are not current (a search does it
    // when it needs them). They are folded off the main thread soon after the first pipeline over
    // the store is made and after every change of the history, so a first term finds them ready.
    void prepare();
    // For tests and benchmarks: whether the folded fields are those of the current history.
    bool isPrepared() const;

    // For tests and benchmarks: how many entries were searched by the last evaluation, and whether
    // it only brought the last result up to date with the history.
    qsizetype lastSearched() const { return m_lastSearched; }
    bool lastWasIncremental() const { return m_lastIncremental; }

Q_SIGNALS:
    // A progressive search found more rows, or went through: the last result changed.
    void grown();

private:
    // A change of the history since the last result, as the store announced it.
    struct Change {
        enum class Kind { inserted, removed, moved, changed } kind;
        qsizetype row = 0;
        qsizetype count = 1; // inserted, removed
        qsizetype to = 0;    // moved
    };

    struct ScopeKey {
        quint64 version = 0;
        std::optional<QString> collectionFilter;
        ItemFilter itemFilter;
        QDateTime cutoff; // the age filter's cut-off; null without one
        bool operator==(const ScopeKey&) const = default;
    };
    struct IntentKey {
        ScopeKey scope;
        QString query;
        bool literalSearch = false;
        qint64 nowSecond = 0;
        bool operator==(const IntentKey&) const = default;
    };
    struct BaseKey {
        ScopeKey scope;
        std::optional<SearchIntent> intent;
        bool operator==(const BaseKey&) const = default;
    };

    void historyChanged();
    void note(Change change);
    // Applies the changes noted since the last result to it, when they can be applied without
    // filtering the history again; false when they cannot (nothing is changed then).
    bool applyChanges(const Inputs& inputs);
    // Whether the entry at store row `row` is listed for the inputs the last result came from.
    bool accepts(qsizetype row, const Inputs& inputs) const;
    void refreshFolded();
    void refreshNames();
    // Every row of the history, in order (kept, shared).
    const QList<qsizetype>& everyRow();
    const QList<qsizetype>& scope(const ScopeKey& key);
    const std::optional<SearchIntent>& intent(const IntentKey& key, const Inputs& inputs);
    const QList<qsizetype>& base(const BaseKey& key);
    const QList<qsizetype>& exact(const BaseKey& key, const QString& foldedTerm);
    QList<qsizetype> search(const QList<qsizetype>& rows, const QString& foldedTerm);
    void appendRelated(Result& result, const BaseKey& key, const Inputs& inputs);

    // A progressive search of a term not yet through: the candidates are the rows of `below` (the
    // matches of a shorter term it holds, all under `split`), then the base's rows from `split` on.
    struct Scan {
        BaseKey base;
        quint64 version = 0;
        QString term;
        QList<qsizetype> below;
        qsizetype split = 0;
        qsizetype belowAt = 0; // the next candidate of `below`
        QList<qsizetype> baseRows;
        bool everyRow = false; // the base is the whole history (baseRows is not used)
        qsizetype baseAt = 0;  // the next candidate of the base: an index, or a row when everyRow
        QList<qsizetype> found;
        // Every candidate under this row was tested.
        qsizetype decidedTo(qsizetype historySize) const;
    };
    Scan makeScan(const BaseKey& key, const QString& foldedTerm, std::optional<Scan> previous);
    // Tests candidates until `enough` more matches were found or about `budget` were tested;
    // true when it went through.
    bool advance(Scan& scan, qsizetype enough, qsizetype budget);
    // Takes the scan's rows into the result, and ends it when it went through.
    void takeScan(bool through);
    void continueScan();

    const ClipboardStore& m_store;
    quint64 m_version = 1;
    AskTest m_askTest;

    // The case-folded search fields of the history, shared with every pipeline over the store, and
    // those the last search read.
    FoldedHistory& m_folded;
    std::shared_ptr<const FoldedFields> m_fields;

    quint64 m_namesVersion = 0;
    QStringList m_sourceApps;
    QStringList m_collections;
    std::unique_ptr<icu::Calendar> m_calendar;
    QByteArray m_calendarZone;

    QList<qsizetype> m_everyRow;
    std::optional<ScopeKey> m_scopeKey;
    QList<qsizetype> m_scopeRows;
    std::optional<IntentKey> m_intentKey;
    std::optional<SearchIntent> m_intent;
    std::optional<BaseKey> m_baseKey;
    QList<qsizetype> m_baseRows;
    // Exact matches of recent terms over the current base, most recent last.
    struct Exact {
        QString term;
        QList<qsizetype> rows;
    };
    QList<Exact> m_exacts;

    std::optional<Inputs> m_lastInputs;
    quint64 m_lastVersion = 0;
    Result m_result;
    std::optional<ScopeKey> m_resultScope; // the scope the last result was made within
    std::vector<Change> m_changes;         // since the last result
    bool m_changesLost = false;            // a reset, or too many changes to apply one by one
    quint64 m_announcedVersion = 0;        // the version the store's last itemsChanged() saw
    qsizetype m_lastSearched = 0;
    bool m_lastIncremental = false;

    bool m_progressive = false;
    Slices m_slices;
    std::optional<Scan> m_scan;
    QTimer m_continuation; // the next slice
};

} // namespace larkspan
