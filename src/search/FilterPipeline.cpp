#include "search/FilterPipeline.h"

#include "store/ClipboardStore.h"

#include <QCollator>
#include <QSet>
#include <QTimer>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <limits>
#include <numeric>

namespace larkspan {

namespace {

// Terms kept with their matches for the current base (typing back and forth reuses them).
constexpr qsizetype kKeptTerms = 16;
// Past this many changes of the history since the last result, it is made again from the history.
constexpr size_t kChangesApplied = 64;

// While the history's fields are being folded, entries are tested one by one from the history
// itself (each folded there and then), this many at most before the fields are waited for.
constexpr qsizetype kUnfoldedBudget = 512;

bool sortedContains(const QList<qsizetype>& rows, qsizetype row)
{
    return std::binary_search(rows.begin(), rows.end(), row);
}

} // namespace

FilterPipeline::FilterPipeline(const ClipboardStore& store, QObject* parent)
    : QObject(parent), m_store(store), m_folded(FoldedHistory::of(store)), m_fields(m_folded.last())
{
    m_continuation.setSingleShot(true);
    connect(&m_continuation, &QTimer::timeout, this, &FilterPipeline::continueScan);

    connect(&store, &ClipboardStore::inserted, this, [this](int row, int count) {
        note({Change::Kind::inserted, row, count, 0});
    });
    connect(&store, &ClipboardStore::removed, this, [this](int row, int count) {
        note({Change::Kind::removed, row, count, 0});
    });
    connect(&store, &ClipboardStore::moved, this, [this](int from, int to) {
        note({Change::Kind::moved, from, 1, to});
    });
    connect(&store, &ClipboardStore::changed, this, [this](int row) { note({Change::Kind::changed, row, 1, 0}); });
    // A search that waits for the fields goes on once they are made.
    connect(&m_folded, &FoldedHistory::folded, this, [this] {
        // Made while the program is idle, not by the next keystroke.
        everyRow();
        if (m_scan && !m_continuation.isActive())
            m_continuation.start(0);
    });
    connect(&store, &ClipboardStore::wasReset, this, [this] {
        m_changesLost = true;
        historyChanged();
    });
    // Some changes (a whole history saved back after a failed import, say) announce no rows.
    connect(&store, &ClipboardStore::itemsChanged, this, [this] {
        if (m_version == m_announcedVersion) {
            m_changesLost = true;
            historyChanged();
        }
        m_announcedVersion = m_version;
    });
}

FilterPipeline::~FilterPipeline() = default;

void FilterPipeline::setAskTest(AskTest test)
{
    m_askTest = std::move(test);
    m_intentKey.reset();
    m_lastInputs.reset();
}

QString FilterPipeline::fold(const QString& text)
{
    return text.toCaseFolded();
}

void FilterPipeline::forgetSearches()
{
    m_exacts.clear();
    m_lastInputs.reset();
    m_scan.reset();
}

void FilterPipeline::setProgressive(bool on)
{
    setProgressive(on, Slices());
}

void FilterPipeline::setProgressive(bool on, Slices slices)
{
    m_slices = slices;
    if (m_progressive == on)
        return;
    m_progressive = on;
    if (!on)
        finishSearch();
}

void FilterPipeline::historyChanged()
{
    ++m_version;
}

void FilterPipeline::prepare()
{
    refreshFolded();
}

bool FilterPipeline::isPrepared() const
{
    return m_folded.isCurrent();
}

void FilterPipeline::note(Change change)
{
    if (m_changes.size() >= kChangesApplied)
        m_changesLost = true;
    else
        m_changes.push_back(change);
    historyChanged();
}

bool FilterPipeline::accepts(qsizetype row, const Inputs& inputs) const
{
    const ClipItem& item = m_store.items().at(row);
    const ScopeKey& scope = *m_resultScope;
    if (scope.collectionFilter && item.collection() != scope.collectionFilter)
        return false;
    const ItemFilter& filter = inputs.itemFilter;
    if (filter.kind && !ItemFilter::kindMatches(*filter.kind, item))
        return false;
    if (filter.app && item.sourceApp() != filter.app)
        return false;
    if (scope.cutoff.isValid() && item.date < scope.cutoff)
        return false;
    if (m_result.intent && !m_result.intent->matches(item))
        return false;
    return m_result.term.isEmpty() || entryMatches(item, m_result.term);
}

bool FilterPipeline::applyChanges(const Inputs& inputs)
{
    if (m_changesLost || !m_resultScope)
        return false;
    if (inputs.similarTo) {
        // The similar listing is its own order of ids: new entries never join it.
        m_result.rows.clear();
        for (const QUuid& id : std::as_const(inputs.similarOrder)) {
            const qsizetype row = m_store.row(id);
            if (row >= 0)
                m_result.rows.append(row);
        }
        m_result.exactCount = m_result.rows.size();
        return true;
    }
    // A query read as filters depends on the names in the history and on what they find: it is
    // read again from the history. A plain term is tested on the changed entries alone.
    if (!inputs.query.isEmpty() && !inputs.literalSearch)
        return false;

    // The exact matches are changed in place; the few rows found by meaning are set aside.
    const bool hadRelated = m_result.rows.size() > m_result.exactCount;
    QList<qsizetype>& exact = m_result.rows;
    if (hadRelated)
        exact.resize(m_result.exactCount);
    const auto position = [&exact](qsizetype row) { return std::lower_bound(exact.cbegin(), exact.cend(), row); };
    const auto shift = [&exact](qsizetype from, qsizetype to, qsizetype by) {
        // Rows in [from, to) move by `by`: one run of the list, which stays in order.
        const auto first = std::lower_bound(exact.begin(), exact.end(), from);
        const auto last = std::lower_bound(first, exact.end(), to);
        for (auto it = first; it != last; ++it)
            *it += by;
    };
    for (const Change& change : m_changes) {
        switch (change.kind) {
        case Change::Kind::inserted: {
            // One pass into a new list (the one given out may be shared): the rows before the new
            // entries, those of them that are listed, and the rows after, moved down.
            const auto split = position(change.row);
            QList<qsizetype> rows(exact.size() + change.count);
            qsizetype* out = std::copy(exact.cbegin(), split, rows.data());
            for (qsizetype row = change.row; row < change.row + change.count; ++row) {
                if (accepts(row, inputs))
                    *out++ = row;
            }
            out = std::transform(split, exact.cend(), out, [&](qsizetype row) { return row + change.count; });
            rows.resize(out - rows.data());
            exact = std::move(rows);
            break;
        }
        case Change::Kind::removed: {
            const auto first = position(change.row);
            const auto last = position(change.row + change.count);
            QList<qsizetype> rows(exact.size() - (last - first));
            qsizetype* out = std::copy(exact.cbegin(), first, rows.data());
            std::transform(last, exact.cend(), out, [&](qsizetype row) { return row - change.count; });
            exact = std::move(rows);
            break;
        }
        case Change::Kind::moved: {
            // Changed in place: the list is made its own first, so the positions found stay valid.
            exact.detach();
            const auto at = position(change.row);
            const bool listed = at != exact.cend() && *at == change.row;
            if (listed)
                exact.erase(at);
            if (change.row < change.to)
                shift(change.row + 1, change.to + 1, -1);
            else
                shift(change.to, change.row, 1);
            if (listed)
                exact.insert(position(change.to), change.to);
            break;
        }
        case Change::Kind::changed: {
            exact.detach();
            const auto at = position(change.row);
            const bool listed = at != exact.cend() && *at == change.row;
            const bool wanted = accepts(change.row, inputs);
            if (listed && !wanted)
                exact.erase(at);
            else if (!listed && wanted)
                exact.insert(at, change.row);
            break;
        }
        }
    }
    // Rows found by meaning stay while their entries are still listed by the scope and not among
    // the exact matches (only a non-empty term has them, and a literal one here).
    const qsizetype exactCount = exact.size();
    if (hadRelated) {
        QSet<qsizetype> added;
        for (const QUuid& id : std::as_const(inputs.relatedOrder)) {
            const qsizetype row = m_store.row(id);
            if (row < 0 || std::binary_search(exact.cbegin(), exact.cend(), row) || added.contains(row))
                continue;
            const ClipItem& item = m_store.items().at(row);
            const ScopeKey& scope = *m_resultScope;
            if ((scope.collectionFilter && item.collection() != scope.collectionFilter)
                || (inputs.itemFilter.kind && !ItemFilter::kindMatches(*inputs.itemFilter.kind, item))
                || (inputs.itemFilter.app && item.sourceApp() != inputs.itemFilter.app)
                || (scope.cutoff.isValid() && item.date < scope.cutoff))
                continue;
            added.insert(row);
            exact.append(row);
        }
    }
    m_result.exactCount = exactCount;
    return true;
}

bool FilterPipeline::entryMatches(const ClipItem& item, const QString& term)
{
    return FoldedFields::entryMatches(item, term);
}

bool FilterPipeline::matchesTerm(qsizetype row, const QString& foldedTerm)
{
    refreshFolded();
    return m_fields->matches(row, FoldedFields::Term(foldedTerm));
}

void FilterPipeline::refreshFolded()
{
    if (m_fields->version() != m_folded.version())
        m_fields = m_folded.current();
}

void FilterPipeline::refreshNames()
{
    if (m_namesVersion == m_version)
        return;
    m_sourceApps = m_store.sourceApps();
    m_collections = m_store.collections();
    m_namesVersion = m_version;
}

const QStringList& FilterPipeline::sourceApps()
{
    refreshNames();
    return m_sourceApps;
}

const QStringList& FilterPipeline::collections()
{
    refreshNames();
    return m_collections;
}

const QList<qsizetype>& FilterPipeline::everyRow()
{
    // The history's size rarely changes once it reached its limit (a copy in, the oldest out).
    const qsizetype size = m_store.count();
    if (m_everyRow.size() != size) {
        m_everyRow.resize(size);
        std::iota(m_everyRow.begin(), m_everyRow.end(), qsizetype(0));
    }
    return m_everyRow;
}

const QList<qsizetype>& FilterPipeline::scope(const ScopeKey& key)
{
    if (m_scopeKey == key)
        return m_scopeRows;
    const HistorySequence& items = m_store.items();
    QList<qsizetype> rows;
    const ItemFilter& filter = key.itemFilter;
    const bool filtered = filter.kind || filter.app || filter.age;
    if (!key.collectionFilter && !filtered) {
        // Every entry: no entry needs reading.
        m_scopeRows = everyRow();
        m_scopeKey = key;
        return m_scopeRows;
    }
    rows.reserve(size_t(items.size()));
    qsizetype row = 0;
    for (const ClipItem& item : items) {
        const qsizetype current = row++;
        if (key.collectionFilter && item.collection() != key.collectionFilter)
            continue;
        if (filtered) {
            if (filter.kind && !ItemFilter::kindMatches(*filter.kind, item))
                continue;
            if (filter.app && item.sourceApp() != filter.app)
                continue;
            if (key.cutoff.isValid() && item.date < key.cutoff)
                continue;
        }
        rows.push_back(current);
    }
    m_scopeRows = std::move(rows);
    m_scopeKey = key;
    return m_scopeRows;
}

const std::optional<SearchIntent>& FilterPipeline::intent(const IntentKey& key, const Inputs& inputs)
{
    if (m_intentKey == key)
        return m_intent;
    m_intentKey = key;
    m_intent.reset();
    if (key.query.isEmpty() || key.literalSearch || (m_askTest && m_askTest(key.query)))
        return m_intent;

    const QByteArray zoneId = inputs.zone.id();
    if (!m_calendar || m_calendarZone != zoneId) {
        UErrorCode status = U_ZERO_ERROR;
        icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.toStdString()));
        m_calendar.reset(icu::Calendar::createInstance(zone, icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) {
            m_calendar.reset();
            return m_intent;
        }
        m_calendarZone = zoneId;
    }
    refreshNames();
    SearchIntent parsed = SearchIntent::parse(key.query, m_sourceApps, m_collections, inputs.now, *m_calendar);
    if (!parsed.isActive())
        return m_intent;
    refreshFolded();
    const QList<qsizetype>& rows = scope(key.scope);
    const FoldedFields::Term term(fold(parsed.text));
    const HistorySequence& items = m_store.items();
    for (const qsizetype row : rows) {
        if (!parsed.matches(items.at(row)))
            continue;
        if (term.isEmpty() || m_fields->matches(row, term)) {
            m_intent = std::move(parsed);
            break;
        }
    }
    return m_intent;
}

const QList<qsizetype>& FilterPipeline::base(const BaseKey& key)
{
    if (m_baseKey == key)
        return m_baseRows;
    const QList<qsizetype>& rows = scope(key.scope);
    QList<qsizetype> kept;
    if (!key.intent) {
        kept = rows;
    } else {
        const HistorySequence& items = m_store.items();
        kept.reserve(rows.size());
        for (const qsizetype row : rows) {
            if (key.intent->matches(items.at(row)))
                kept.push_back(row);
        }
    }
    m_baseRows = std::move(kept);
    m_baseKey = key;
    m_exacts.clear();
    return m_baseRows;
}

QList<qsizetype> FilterPipeline::search(const QList<qsizetype>& rows, const QString& foldedTerm)
{
    m_lastSearched += qsizetype(rows.size());
    const FoldedFields::Term term(foldedTerm);
    // Every entry: one pass over the fields of all.
    if (qsizetype(rows.size()) >= m_fields->size())
        return m_fields->search(term);
    return m_fields->search(term, &rows);
}

const QList<qsizetype>& FilterPipeline::exact(const BaseKey& key, const QString& foldedTerm)
{
    const QList<qsizetype>& rows = base(key);
    if (foldedTerm.isEmpty())
        return rows;
    refreshFolded();
    for (qsizetype i = m_exacts.size() - 1; i >= 0; --i) {
        if (m_exacts[i].term == foldedTerm) {
            if (i != m_exacts.size() - 1)
                m_exacts.move(i, m_exacts.size() - 1);
            return m_exacts.last().rows;
        }
    }
    // A term that holds a term searched before can only match entries that one matched: search
    // the smallest such result instead of the whole base.
    const QList<qsizetype>* from = &rows;
    for (const Exact& kept : std::as_const(m_exacts)) {
        if (foldedTerm.contains(kept.term) && kept.rows.size() < from->size())
            from = &kept.rows;
    }
    Exact result{foldedTerm, search(*from, foldedTerm)};
    if (m_exacts.size() >= kKeptTerms)
        m_exacts.removeFirst();
    m_exacts.append(std::move(result));
    return m_exacts.last().rows;
}

const FilterPipeline::Result& FilterPipeline::evaluate(const Inputs& given)
{
    Inputs inputs = given;
    // The clock matters only to an age filter and to time words in a query, and only by the second:
    // an unchanged window with an empty query is answered from what was kept, however late.
    const bool timed = inputs.itemFilter.age || (!inputs.query.isEmpty() && !inputs.literalSearch);
    inputs.now =
        timed ? QDateTime::fromSecsSinceEpoch(given.now.toSecsSinceEpoch(), given.now.timeZone()) : QDateTime();
    if (m_lastInputs == inputs && m_lastVersion == m_version)
        return m_result;
    m_lastSearched = 0;
    m_lastIncremental = false;
    // A new term (or the clock's next second) is searched progressively; the same inputs after a
    // change of the history are answered whole (the list does not shrink back to its first rows).
    const bool fresh = !(m_lastInputs == inputs);
    if (!fresh && m_result.complete && applyChanges(inputs)) {
        m_changes.clear();
        m_lastVersion = m_version;
        m_lastIncremental = true;
        return m_result;
    }
    m_changes.clear();
    m_changesLost = false;

    Result result;
    result.showsHeadings = inputs.query.isEmpty() && !inputs.similarTo;
    // A search under way is for the inputs before: a term extending its term goes on from it.
    std::optional<Scan> previous = std::move(m_scan);
    m_scan.reset();

    ScopeKey scopeKey{m_version, inputs.collectionFilter, inputs.itemFilter, {}};
    if (inputs.itemFilter.age) {
        switch (*inputs.itemFilter.age) {
        case ItemFilter::Age::today: {
            const QDateTime local = inputs.now.toTimeZone(inputs.zone);
            scopeKey.cutoff = QDateTime(local.date(), QTime(0, 0), inputs.zone);
            break;
        }
        case ItemFilter::Age::week: scopeKey.cutoff = inputs.now.addSecs(-604800); break;
        case ItemFilter::Age::month: scopeKey.cutoff = inputs.now.addSecs(-2592000); break;
        }
    }
    const IntentKey intentKey{scopeKey, inputs.query, inputs.literalSearch, inputs.now.toSecsSinceEpoch()};
    result.intent = intent(intentKey, inputs);
    result.term = result.intent ? result.intent->text : inputs.query;

    if (inputs.similarTo) {
        for (const QUuid& id : std::as_const(inputs.similarOrder)) {
            const qsizetype row = m_store.row(id);
            if (row >= 0)
                result.rows.append(row);
        }
        result.exactCount = result.rows.size();
    } else {
        const BaseKey baseKey{scopeKey, result.intent};
        const QString foldedTerm = fold(result.term);
        const QList<qsizetype>& baseRows = base(baseKey);
        const bool kept = std::any_of(m_exacts.cbegin(), m_exacts.cend(),
                                      [&](const Exact& exact) { return exact.term == foldedTerm; });
        if (m_progressive && fresh && !foldedTerm.isEmpty() && !kept && baseRows.size() > m_slices.firstMatches) {
            Scan scan = makeScan(baseKey, foldedTerm, std::move(previous));
            const bool through = advance(scan, m_slices.firstMatches, m_slices.firstBudget);
            result.rows = scan.found;
            result.exactCount = result.rows.size();
            if (through) {
                if (m_exacts.size() >= kKeptTerms)
                    m_exacts.removeFirst();
                m_exacts.append({foldedTerm, scan.found});
                appendRelated(result, baseKey, inputs);
            } else {
                result.complete = false;
                m_scan = std::move(scan);
                // The first matches are drawn before the search goes on: a slice run now would
                // come before the frame that shows them, and delay it the more, the longer the
                // history.
                m_continuation.start(m_slices.firstSliceDelayMs);
            }
        } else {
            result.rows = exact(baseKey, foldedTerm);
            result.exactCount = result.rows.size();
            appendRelated(result, baseKey, inputs);
        }
    }

    m_result = std::move(result);
    m_resultScope = scopeKey;
    m_lastInputs = inputs;
    m_lastVersion = m_version;
    return m_result;
}

void FilterPipeline::appendRelated(Result& result, const BaseKey& key, const Inputs& inputs)
{
    if (result.term.isEmpty() || inputs.relatedOrder.isEmpty())
        return;
    const QList<qsizetype>& baseRows = base(key);
    const QList<qsizetype> exactRows = result.rows.first(result.exactCount);
    QSet<qsizetype> added;
    for (const QUuid& id : std::as_const(inputs.relatedOrder)) {
        const qsizetype row = m_store.row(id);
        if (row < 0 || !sortedContains(baseRows, row) || sortedContains(exactRows, row) || added.contains(row))
            continue;
        added.insert(row);
        result.rows.append(row);
    }
}

// --- Progressive searches -------------------------------------------------------------------------

qsizetype FilterPipeline::Scan::decidedTo(qsizetype historySize) const
{
    if (belowAt < below.size())
        return below.at(belowAt);
    if (everyRow)
        return std::max(split, baseAt);
    return baseAt < baseRows.size() ? baseRows.at(baseAt) : historySize;
}

FilterPipeline::Scan FilterPipeline::makeScan(const BaseKey& key, const QString& foldedTerm,
                                              std::optional<Scan> previous)
{
    const qsizetype size = m_store.count();
    const bool sameBase = previous && previous->version == m_version && previous->base == key;
    // The same term (the clock moved on): the search goes on where it was.
    if (sameBase && previous->term == foldedTerm)
        return std::move(*previous);

    Scan scan;
    scan.base = key;
    scan.version = m_version;
    scan.term = foldedTerm;
    scan.baseRows = base(key);
    scan.everyRow = scan.baseRows.size() == size;
    // A term that holds a term searched before can only match entries that one matched: the
    // smallest such result, else the matches so far of the search it extends and the rest of the
    // base after them.
    const QList<qsizetype>* from = nullptr;
    for (const Exact& kept : std::as_const(m_exacts)) {
        if (foldedTerm.contains(kept.term) && kept.rows.size() < (from ? from->size() : scan.baseRows.size()))
            from = &kept.rows;
    }
    if (from) {
        scan.below = *from;
        scan.split = size;
    } else if (sameBase && foldedTerm.contains(previous->term)) {
        scan.split = previous->decidedTo(size);
        scan.below = std::move(previous->found);
    }
    scan.baseAt = scan.everyRow ? scan.split
                                : qsizetype(std::lower_bound(scan.baseRows.cbegin(), scan.baseRows.cend(), scan.split)
                                            - scan.baseRows.cbegin());
    return scan;
}

bool FilterPipeline::advance(Scan& scan, qsizetype enough, qsizetype budget)
{
    const qsizetype size = m_store.count();
    const qsizetype baseEnd = scan.everyRow ? size : scan.baseRows.size();
    const auto through = [&] { return scan.belowAt >= scan.below.size() && scan.baseAt >= baseEnd; };
    if (!m_folded.isCurrent()) {
        // The fields are being folded: a few entries are tested from the history itself, so the
        // list shows its first rows without waiting; the rest waits for the fields.
        const HistorySequence& items = m_store.items();
        const qsizetype had = scan.found.size();
        for (qsizetype tested = 0; tested < std::min(budget, kUnfoldedBudget) && scan.found.size() - had < enough;
             ++tested) {
            qsizetype row = -1;
            if (scan.belowAt < scan.below.size())
                row = scan.below.at(scan.belowAt++);
            else if (scan.baseAt < baseEnd)
                row = scan.everyRow ? scan.baseAt++ : scan.baseRows.at(scan.baseAt++);
            else
                break;
            if (row >= 0 && row < size && FoldedFields::entryMatches(items.at(row), scan.term))
                scan.found.append(row);
            ++m_lastSearched;
        }
        return through();
    }
    refreshFolded();
    const FoldedFields::Term term(scan.term);
    const qsizetype had = scan.found.size();
    if (scan.belowAt < scan.below.size()) {
        const qsizetype at = scan.belowAt;
        scan.belowAt = m_fields->searchRowsFrom(term, scan.below, at, enough, budget, scan.found);
        m_lastSearched += scan.belowAt - at;
        budget -= scan.belowAt - at;
        if (scan.belowAt < scan.below.size())
            return false;
    }
    enough -= scan.found.size() - had;
    if (enough <= 0 || budget <= 0)
        return through();
    const qsizetype at = scan.baseAt;
    scan.baseAt = scan.everyRow ? m_fields->searchFrom(term, at, enough, budget, scan.found)
                                : m_fields->searchRowsFrom(term, scan.baseRows, at, enough, budget, scan.found);
    m_lastSearched += scan.baseAt - at;
    return through();
}

void FilterPipeline::takeScan(bool through)
{
    Scan& scan = *m_scan;
    m_result.rows = scan.found;
    m_result.exactCount = m_result.rows.size();
    if (!through)
        return;
    m_result.complete = true;
    if (m_baseKey == scan.base) {
        if (m_exacts.size() >= kKeptTerms)
            m_exacts.removeFirst();
        m_exacts.append({scan.term, scan.found});
    }
    const BaseKey key = scan.base;
    m_scan.reset();
    if (m_lastInputs)
        appendRelated(m_result, key, *m_lastInputs);
}

void FilterPipeline::continueScan()
{
    // Without the fields the search waits for them (folded() posts it again), never blocking here.
    if (m_folded.isCurrent())
        searchOn();
}

bool FilterPipeline::searchOn()
{
    // A change of the history since: the next evaluation searches afresh.
    if (!m_scan || m_scan->version != m_version || m_lastVersion != m_version)
        return false;
    refreshFolded();
    const bool through = advance(*m_scan, std::numeric_limits<qsizetype>::max(), m_slices.sliceBudget);
    takeScan(through);
    if (!through && !m_continuation.isActive())
        m_continuation.start(0);
    Q_EMIT grown();
    return true;
}

void FilterPipeline::finishSearch()
{
    if (!m_scan || m_scan->version != m_version || m_lastVersion != m_version)
        return;
    refreshFolded();
    takeScan(advance(*m_scan, std::numeric_limits<qsizetype>::max(), std::numeric_limits<qsizetype>::max()));
    Q_EMIT grown();
}

} // namespace larkspan
