#pragma once

#include "search/FilterPipeline.h"
#include "search/ItemFilter.h"
#include "search/SearchIntent.h"
#include "store/ClipItem.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;
class ClipboardStore;
class Clock;
class MeaningIndex;
class Retriever;
class SearchCoordinator;
class WordEmbedding;

// What the window's list is asked for: the query typed, the collection chip and the filter menu,
// literal search, the related rows found by meaning and the similar listing, and the filter
// pipeline's answer for them (which entries, in which order, and how the query was understood).
// Every setter only changes its value and says so; what follows in the window (the selection, the
// preview) is the window's reaction. Main thread only.
class WindowQuery : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(
        QString collectionFilter READ collectionFilterText WRITE setCollectionFilterText NOTIFY collectionFilterChanged)
    Q_PROPERTY(int filterKind READ filterKind WRITE setFilterKind NOTIFY itemFilterChanged)  // -1: any
    Q_PROPERTY(QString filterApp READ filterApp WRITE setFilterApp NOTIFY itemFilterChanged) // "": any
    Q_PROPERTY(int filterAge READ filterAge WRITE setFilterAge NOTIFY itemFilterChanged)     // -1: any
    Q_PROPERTY(QString filterSummary READ filterSummary NOTIFY itemFilterChanged)
    Q_PROPERTY(bool literalSearch READ literalSearch WRITE setLiteralSearch NOTIFY literalSearchChanged)
    Q_PROPERTY(QString intentSummary READ intentSummary NOTIFY resultChanged) // "": no intent
    Q_PROPERTY(QStringList sourceApps READ sourceApps NOTIFY namesChanged)
    Q_PROPERTY(QStringList collections READ collections NOTIFY namesChanged)
    Q_PROPERTY(QString similarTo READ similarToText NOTIFY similarToChanged)
    Q_PROPERTY(bool similarLooking READ similarLooking WRITE setSimilarLooking NOTIFY similarLookingChanged)

public:
    // At most this many related rows are asked of the search by meaning.
    static constexpr int relatedLimit = 40;

    // The services must outlive the query; `retriever` and `meaning` may be null (no related rows),
    // and `words` too (searches use the query's own words).
    WindowQuery(ClipboardStore& store, const AppSettings& settings, Clock& clock, std::shared_ptr<Retriever> retriever,
                MeaningIndex* meaning, WordEmbedding* words = nullptr, QObject* parent = nullptr);
    ~WindowQuery() override;

    // Whether a query is a question or an instruction for the clipboard assistant (never read as
    // filters then). None: nothing is.
    void setAskTest(FilterPipeline::AskTest test);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    Q_INVOKABLE void clearQuery() { setQuery(QString()); }
    std::optional<QString> collectionFilter() const { return m_collectionFilter; }
    void setCollectionFilter(const std::optional<QString>& name);
    const ItemFilter& itemFilter() const { return m_itemFilter; }
    void setItemFilter(const ItemFilter& filter);
    QString filterSummary() const { return m_itemFilter.summary(); }
    bool literalSearch() const { return m_literalSearch; }
    void setLiteralSearch(bool on);

    // The similar listing: the entry it is for, its order, and whether the search still looks.
    std::optional<ClipItem> similarTo() const { return m_similarTo; }
    void setSimilarTo(const std::optional<ClipItem>& item);
    const QList<QUuid>& similarOrder() const { return m_similarOrder; }
    void setSimilarOrder(const QList<QUuid>& order);
    bool similarLooking() const { return m_similarLooking; }
    void setSimilarLooking(bool on);
    // The running search for similar pictures and the future of the continuation that takes its
    // result; setting a new one cancels the one held, and leaving the listing cancels it. Both are
    // held as long as the task may be cancelled: cancelling a QFuture (Qt 6.4), also a finished
    // one, writes into its continuations' state through plain pointers, which would be freed
    // once the continuation ran if nothing held its future.
    void setSimilarTask(QFuture<void> task, QFuture<void> continuation = {});
    bool hasSimilarTask() const { return m_similarTask.isValid() && !m_similarTask.isFinished(); }
    // Leaves the similar listing (the entry and its order).
    void leaveSimilarListing();

    // The rows found by meaning for the current term.
    const QList<QUuid>& relatedOrder() const { return m_relatedOrder; }
    // Runs the debounced search by meaning for the current term (clears the related rows first).
    void startRelatedSearch();

    // Nothing narrows the history: no query, chip, filter or similar listing. The list is then the
    // whole history as it stands, without asking the pipeline.
    bool listsWholeHistory() const
    {
        return m_query.isEmpty() && !m_collectionFilter && m_itemFilter == ItemFilter() && !m_similarTo;
    }

    // --- The pipeline's answer ---------------------------------------------------------------
    // For the state now and the history now (worked out when first read after a change).
    const FilterPipeline::Result& result() const;
    // Whether the list shows the first matches of a term still searched (in slices while the
    // program is idle); finishSearch() searches it through now.
    bool searching() const { return !listsWholeHistory() && !result().complete; }
    void finishSearch() const { m_pipeline->finishSearch(); }
    // An empty query is read as nothing, without asking the pipeline.
    std::optional<SearchIntent> intent() const { return m_query.isEmpty() ? std::nullopt : result().intent; }
    // The term the text search uses: the intent's remaining words, else the query as typed.
    QString searchTerm() const { return m_query.isEmpty() ? QString() : result().term; }
    QString intentSummary() const;
    bool showsHeadings() const { return m_query.isEmpty() && !m_similarTo; }
    QStringList sourceApps() const;
    QStringList collections() const;
    // Which part of a picture entry matched the term: the text excerpt, or the labels.
    struct PictureHint {
        std::optional<QString> text;
        std::optional<QString> labels;
        bool operator==(const PictureHint&) const = default;
    };
    PictureHint pictureHint(const ClipItem& item) const;
    FilterPipeline& pipeline() const { return *m_pipeline; }
    SearchCoordinator& searcher() const { return *m_searcher; }

    // QML-facing forms of the state above.
    QString collectionFilterText() const { return m_collectionFilter.value_or(QString()); }
    void setCollectionFilterText(const QString& name);
    int filterKind() const;
    void setFilterKind(int kind);
    QString filterApp() const { return m_itemFilter.app.value_or(QString()); }
    void setFilterApp(const QString& app);
    int filterAge() const;
    void setFilterAge(int age);
    QString similarToText() const;

Q_SIGNALS:
    void queryChanged();
    void collectionFilterChanged();
    void itemFilterChanged();
    void literalSearchChanged();
    void similarToChanged();
    void similarOrderChanged();
    void similarLookingChanged();
    void relatedOrderChanged();
    // The search by meaning answered (`changed`: with other rows than before).
    void relatedDelivered(bool changed);
    // The pipeline's answer may differ: an input or the history changed.
    void resultChanged();
    void namesChanged();

private:
    void takeRelated(const QList<QUuid>& ids);

    ClipboardStore& m_store;
    const AppSettings& m_settings;
    Clock& m_clock;
    std::shared_ptr<Retriever> m_retriever;
    MeaningIndex* m_meaning;
    std::unique_ptr<FilterPipeline> m_pipeline;
    std::unique_ptr<SearchCoordinator> m_searcher;

    QString m_query;
    std::optional<QString> m_collectionFilter;
    ItemFilter m_itemFilter;
    bool m_literalSearch = false;
    std::optional<ClipItem> m_similarTo;
    QList<QUuid> m_similarOrder;
    bool m_similarLooking = false;
    QFuture<void> m_similarTask;
    QFuture<void> m_similarContinuation;
    QList<QUuid> m_relatedOrder;
};

} // namespace larkspan
