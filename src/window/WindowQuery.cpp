/*
 * Collects everything that narrows or orders the window's list and has the filter pipeline answer
 * for it. Setters ignore equal values, store new ones and emit signals; resultChanged marks those
 * that feed the pipeline, and the work waits until result() is read. The search by meaning is a
 * loop around this: startRelatedSearch() takes its term from the result, and takeRelated() puts
 * the rows found back in as another input.
 */
#include "window/WindowQuery.h"

#include "base/Clock.h"
#include "search/MeaningIndex.h"
#include "search/Retriever.h"
#include "search/SearchCoordinator.h"
#include "search/SpotlightIndex.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"

#include <QPointer>

namespace larkspan {

WindowQuery::WindowQuery(ClipboardStore& store, const AppSettings& settings, Clock& clock,
                         std::shared_ptr<Retriever> retriever, MeaningIndex* meaning, WordEmbedding* words,
                         QObject* parent)
    : QObject(parent), m_store(store), m_settings(settings), m_clock(clock), m_retriever(std::move(retriever)),
      m_meaning(meaning), m_pipeline(std::make_unique<FilterPipeline>(store))
{
    std::shared_ptr<const Retriever> ranking = m_retriever;
    // The coordinator is given a default Retriever when none was passed, while m_retriever stays
    // null; startRelatedSearch() tests that member to turn smart search off.
    if (!ranking)
        ranking = std::make_shared<Retriever>();
    m_searcher = std::make_unique<SearchCoordinator>(ranking, words, clock);
    // A keystroke lists the first matches at once; the rest join them as the search goes on.
    m_pipeline->setProgressive(true);
    // Further matches change the answer without any input changing, so readers are told through
    // the same signal.
    connect(m_pipeline.get(), &FilterPipeline::grown, this, &WindowQuery::resultChanged);
    // Every change of the history ends with itemsChanged, once the row signals (and the models
    // that follow them) are through.
    connect(&store, &ClipboardStore::itemsChanged, this, [this] {
        // Only a change of the history announces the names too; the setters for query and filters
        // emit resultChanged alone.
        Q_EMIT resultChanged();
        Q_EMIT namesChanged();
    });
}

WindowQuery::~WindowQuery()
{
    // Cancelled in the body, while both futures are still held; the members are destroyed only
    // afterwards.
    m_similarTask.cancel();
}

void WindowQuery::setAskTest(FilterPipeline::AskTest test)
{
    // Functions can't be compared, so every call counts as a change and emits.
    m_pipeline->setAskTest(std::move(test));
    Q_EMIT resultChanged();
}

void WindowQuery::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    Q_EMIT resultChanged();
}

void WindowQuery::setCollectionFilter(const std::optional<QString>& name)
{
    if (m_collectionFilter == name)
        return;
    m_collectionFilter = name;
    Q_EMIT collectionFilterChanged();
    Q_EMIT resultChanged();
}

void WindowQuery::setCollectionFilterText(const QString& name)
{
    setCollectionFilter(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
}

void WindowQuery::setItemFilter(const ItemFilter& filter)
{
    if (m_itemFilter == filter)
        return;
    m_itemFilter = filter;
    Q_EMIT itemFilterChanged();
    Q_EMIT resultChanged();
}

int WindowQuery::filterKind() const
{
    return m_itemFilter.kind ? int(*m_itemFilter.kind) : -1;
}

void WindowQuery::setFilterKind(int kind)
{
    // Starts from a copy so that the app and age stay as they were, and setItemFilter() compares
    // the whole filter. The number is an index into the list: with three kinds, 0 to 2 choose one,
    // while -1 and 3 both clear the kind. filterKind() returns the enum's value instead, so the
    // two agree only while the list follows the enum's order from 0.
    ItemFilter filter = m_itemFilter;
    const QList<ItemFilter::Kind> kinds = allItemFilterKinds();
    filter.kind = kind >= 0 && kind < kinds.size() ? std::optional(kinds.at(kind)) : std::nullopt;
    setItemFilter(filter);
}

void WindowQuery::setFilterApp(const QString& app)
{
    ItemFilter filter = m_itemFilter;
    filter.app = app.isEmpty() ? std::nullopt : std::optional<QString>(app);
    setItemFilter(filter);
}

int WindowQuery::filterAge() const
{
    return m_itemFilter.age ? int(*m_itemFilter.age) : -1;
}

void WindowQuery::setFilterAge(int age)
{
    ItemFilter filter = m_itemFilter;
    const QList<ItemFilter::Age> ages = allItemFilterAges();
    // Bounds are checked before at(), which requires a valid index; any number outside the list
    // means no age limit.
    filter.age = age >= 0 && age < ages.size() ? std::optional(ages.at(age)) : std::nullopt;
    setItemFilter(filter);
}

void WindowQuery::setLiteralSearch(bool on)
{
    if (m_literalSearch == on)
        return;
    m_literalSearch = on;
    Q_EMIT literalSearchChanged();
    Q_EMIT resultChanged();
}

// --- The similar listing -------------------------------------------------------------------------

void WindowQuery::setSimilarTo(const std::optional<ClipItem>& item)
{
    // Only the ids are compared, but the item is stored either way. A newer copy of the same entry
    // thus replaces the old one silently, which is enough because result() passes on only its id.
    const std::optional<QUuid> before = m_similarTo ? std::optional(m_similarTo->id) : std::nullopt;
    m_similarTo = item;
    const std::optional<QUuid> after = item ? std::optional(item->id) : std::nullopt;
    if (before == after)
        return;
    if (!after) {
        // The order matters: cancel while the continuation's future is held, then let go of the
        // task, and of the continuation last.
        m_similarTask.cancel();
        m_similarTask = QFuture<void>();
        m_similarContinuation = QFuture<void>();
    }
    Q_EMIT similarToChanged();
    Q_EMIT resultChanged();
}

QString WindowQuery::similarToText() const
{
    return m_similarTo ? m_similarTo->id.toString(QUuid::WithoutBraces) : QString();
}

void WindowQuery::setSimilarOrder(const QList<QUuid>& order)
{
    // Lists compare in sequence, so the same ids in another order count as a change.
    if (m_similarOrder == order)
        return;
    m_similarOrder = order;
    Q_EMIT similarOrderChanged();
    Q_EMIT resultChanged();
}

void WindowQuery::setSimilarLooking(bool on)
{
    if (m_similarLooking == on)
        return;
    // Not an input of the pipeline, hence no resultChanged.
    m_similarLooking = on;
    Q_EMIT similarLookingChanged();
}

void WindowQuery::setSimilarTask(QFuture<void> task, QFuture<void> continuation)
{
    m_similarTask.cancel();
    // The task first: its continuation's future goes only once nothing can cancel the task.
    m_similarTask = std::move(task);
    m_similarContinuation = std::move(continuation);
}

void WindowQuery::leaveSimilarListing()
{
    // Clearing the entry also cancels its search, so this goes before the order is emptied.
    setSimilarTo(std::nullopt);
    setSimilarOrder({});
}

// --- Related rows --------------------------------------------------------------------------------

void WindowQuery::startRelatedSearch()
{
    // The old rows belong to the previous term. They are cleared before searchTerm() is read,
    // because reading it evaluates the pipeline with m_relatedOrder among the inputs.
    if (!m_relatedOrder.isEmpty()) {
        m_relatedOrder.clear();
        Q_EMIT relatedOrderChanged();
        Q_EMIT resultChanged();
    }
    const QString term = searchTerm();
    // Smart search needs both the setting and a retriever. With it off, or with an empty term,
    // start() is still called, but with an empty snapshot.
    const bool smart = m_settings.smartSearch() && m_retriever;
    // The ranking gets the history's chunks (a reference each) and joins them off the main thread.
    const HistorySequence::Snapshot items =
        (smart && !term.isEmpty()) ? m_store.items().snapshot() : HistorySequence::Snapshot();
    // The callbacks may run after either object is gone; the guarded pointers then give no
    // snapshot or drop the answer.
    QPointer<MeaningIndex> index(m_meaning);
    QPointer<WindowQuery> self(this);
    m_searcher->start(
        term, items, smart, relatedLimit,
        [index]() -> std::optional<MeaningSnapshot> {
            if (!index)
                return std::nullopt;
            return index->snapshot();
        },
        [self](const QStringList&, const QList<QUuid>& ids) {
            if (self)
                self->takeRelated(ids);
        });
}

void WindowQuery::takeRelated(const QList<QUuid>& ids)
{
    // Since startRelatedSearch() empties the order, the first answer after it counts as changed
    // exactly when it holds rows: [A, B] does, even if the same two were listed before, and an
    // empty answer does not.
    const bool changed = m_relatedOrder != ids;
    m_relatedOrder = ids;
    if (changed) {
        Q_EMIT relatedOrderChanged();
        Q_EMIT resultChanged();
    }
    // Also when unchanged: the window checks its selection against the list each time.
    Q_EMIT relatedDelivered(changed);
}

// --- The pipeline's answer -----------------------------------------------------------------------

const FilterPipeline::Result& WindowQuery::result() const
{
    FilterPipeline::Inputs inputs;
    inputs.collectionFilter = m_collectionFilter;
    inputs.itemFilter = m_itemFilter;
    inputs.query = m_query;
    inputs.literalSearch = m_literalSearch;
    if (m_similarTo)
        inputs.similarTo = m_similarTo->id;
    inputs.similarOrder = m_similarOrder;
    inputs.relatedOrder = m_relatedOrder;
    // Read on every call, so the inputs carry the time of reading, not that of the last change.
    inputs.now = m_clock.now();
    return m_pipeline->evaluate(inputs);
}

QString WindowQuery::intentSummary() const
{
    const std::optional<SearchIntent> parsed = intent();
    return parsed ? parsed->summary() : QString();
}

QStringList WindowQuery::sourceApps() const
{
    return m_pipeline->sourceApps();
}

QStringList WindowQuery::collections() const
{
    return m_pipeline->collections();
}

// At most one of the two fields is set. Matches come first, text before labels; failing both, the
// hint falls back to the first line of the text, then to the last label. For a picture without
// text, labelled "animal" and "dog", a term that matches neither gives "dog". Entries that aren't
// pictures, and an empty term, give no hint.
WindowQuery::PictureHint WindowQuery::pictureHint(const ClipItem& item) const
{
    if (!item.imageHash())
        return {};
    const QString term = searchTerm();
    if (term.isEmpty())
        return {};
    if (auto excerpt = ClipboardStore::pictureMatch(item.imageText(), term, 60))
        return {std::move(excerpt), std::nullopt};
    if (auto labels = ClipboardStore::labelMatch(item.imageLabels(), term))
        return {std::nullopt, std::move(labels)};
    if (item.imageText()) {
        const QString first = SpotlightIndex::firstLine(*item.imageText());
        if (!first.isEmpty())
            return {first, std::nullopt};
    }
    // The emptiness check is needed because last() requires a list with at least one element.
    if (item.imageLabels() && !item.imageLabels()->isEmpty())
        return {std::nullopt, item.imageLabels()->last()};
    return {};
}

} // namespace larkspan
