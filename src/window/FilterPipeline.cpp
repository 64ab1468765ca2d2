/*
 * Turns a query and its filters into an ordered list of store row numbers. evaluate is the way in
 * and works in stages: scope applies the collection and item filters, intent reads conditions out
 * of the query, base narrows the scope by them, and exact searches what is left for the remaining
 * text. Each stage keeps its answer under a key, so a change redoes only the stages whose key it
 * touches. Kept rows are positions in the store and hold for one m_version, so historyChanged has
 * to follow a change to the store before the next evaluate.
 */
#include "window/FilterPipeline.h"

#include "store/ClipboardStore.h"

#include <QCollator>
#include <QSet>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>

namespace larkspan {

namespace {

// Terms kept with their matches for the current base (typing back and forth reuses them).
constexpr qsizetype kKeptTerms = 16;

// Needs ascending rows. Base and exact rows are, because scope walks the store from row 0 and
// later stages only drop rows.
bool sortedContains(const std::vector<qsizetype>& rows, qsizetype row)
{
    return std::binary_search(rows.begin(), rows.end(), row);
}

std::optional<QString> folded(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return FilterPipeline::fold(*text);
}

} // namespace

// The search fields of one entry, case-folded, with the values they were made from (held, so the
// store cannot change them in place while they are compared).
struct FilterPipeline::Folded {
    QString source; // the entry's text
    std::optional<QString> sourceApp, collection, note, imageText;
    std::optional<QStringList> imageLabels;
    bool secret = false;

    QString text; // empty for a secret: its text is never searched
    std::optional<QString> foldedApp, foldedCollection, foldedNote, foldedImageText;
    QStringList foldedLabels;

    static std::shared_ptr<const Folded> make(const ClipItem& item)
    {
        auto f = std::make_shared<Folded>();
        f->source = item.text;
        f->sourceApp = item.sourceApp;
        f->collection = item.collection;
        f->note = item.note;
        f->imageText = item.imageText;
        f->imageLabels = item.imageLabels;
        f->secret = item.sensitiveReason.has_value();
        // Only the text is held back for a secret; its app, collection, note and picture fields
        // stay searchable.
        if (!f->secret)
            f->text = fold(item.text);
        f->foldedApp = folded(item.sourceApp);
        f->foldedCollection = folded(item.collection);
        f->foldedNote = folded(item.note);
        f->foldedImageText = folded(item.imageText);
        if (item.imageLabels) {
            for (const QString& label : *item.imageLabels)
                f->foldedLabels.append(fold(label));
        }
        return f;
    }

    // Compares the text by buffer address and length, not by content, so a long text costs nothing
    // here. The address is proof because `source` shares the buffer: it cannot be freed and reused
    // while held, and a writer would detach to a new one. Equal text in another buffer counts as
    // changed, which costs only one more folding.
    bool isFor(const ClipItem& item) const
    {
        return source.constData() == item.text.constData() && source.size() == item.text.size()
               && secret == item.sensitiveReason.has_value() && sourceApp == item.sourceApp
               && collection == item.collection && note == item.note && imageText == item.imageText
               && imageLabels == item.imageLabels;
    }
};

FilterPipeline::FilterPipeline(const ClipboardStore& store) : m_store(store) { }

FilterPipeline::~FilterPipeline() = default;

// Both sides of a comparison have to pass through here. Only case is levelled: accents still
// count, so "e" does not find "é".
QString FilterPipeline::fold(const QString& text)
{
    return text.toCaseFolded();
}

// Makes the next evaluate search afresh, while the kept scope, intent, base and folded entries
// stay usable.
void FilterPipeline::forgetSearches()
{
    m_exacts.clear();
    m_lastInputs.reset();
}

void FilterPipeline::historyChanged()
{
    ++m_version;
}

// Tests a single entry without the caches, folding all of it on each call. The rules are those of
// foldedMatches, so a change to one has to be made in the other.
bool FilterPipeline::entryMatches(const ClipItem& item, const QString& term)
{
    const auto f = Folded::make(item);
    const QString foldedTerm = fold(term);
    const QString trimmed = fold(term.trimmed());
    if (!f->secret && f->text.contains(foldedTerm))
        return true;
    if ((f->foldedApp && f->foldedApp->contains(foldedTerm))
        || (f->foldedCollection && f->foldedCollection->contains(foldedTerm))
        || (f->foldedNote && f->foldedNote->contains(foldedTerm))
        || (f->foldedImageText && f->foldedImageText->contains(foldedTerm)))
        return true;
    if (trimmed.isEmpty())
        return false;
    return std::any_of(f->foldedLabels.begin(), f->foldedLabels.end(),
                       [&](const QString& label) { return label.contains(trimmed); });
}

// Expects folded arguments. The term keeps its outer spaces for the text fields but not for
// labels: "cat " misses the text "cat" yet finds the label "cat".
bool FilterPipeline::foldedMatches(const Folded& f, const QString& foldedTerm, const QString& trimmedTerm) const
{
    if (!f.secret && f.text.contains(foldedTerm))
        return true;
    if (f.foldedApp && f.foldedApp->contains(foldedTerm))
        return true;
    if (f.foldedCollection && f.foldedCollection->contains(foldedTerm))
        return true;
    if (f.foldedNote && f.foldedNote->contains(foldedTerm))
        return true;
    if (f.foldedImageText && f.foldedImageText->contains(foldedTerm))
        return true;
    // contains() is true for an empty string, so a term of spaces alone would otherwise match each
    // labelled entry.
    if (trimmedTerm.isEmpty())
        return false;
    for (const QString& label : f.foldedLabels) {
        if (label.contains(trimmedTerm))
            return true;
    }
    return false;
}

bool FilterPipeline::matchesTerm(qsizetype row, const QString& foldedTerm)
{
    refreshFolded();
    if (row < 0 || row >= qsizetype(m_folded.size()))
        return false;
    return foldedMatches(*m_folded[size_t(row)], foldedTerm, foldedTerm.trimmed());
}

// Lines m_folded up with the store's rows, one element per entry. Entries found by id and
// unchanged keep their folding, so adding one entry to 10,000 folds just that one. The map is
// replaced whole, which lets go of the foldings of deleted entries.
void FilterPipeline::refreshFolded()
{
    if (m_foldedVersion == m_version)
        return;
    const HistorySequence& items = m_store.items();
    std::vector<std::shared_ptr<const Folded>> rows;
    rows.reserve(size_t(items.size()));
    QHash<QUuid, std::shared_ptr<const Folded>> byId;
    byId.reserve(items.size());
    for (const ClipItem& item : items) {
        std::shared_ptr<const Folded> f = m_foldedById.value(item.id);
        if (!f || !f->isFor(item))
            f = Folded::make(item);
        rows.push_back(f);
        byId.insert(item.id, f);
    }
    m_folded = std::move(rows);
    m_foldedById = std::move(byId);
    m_foldedVersion = m_version;
}

void FilterPipeline::refreshNames()
{
    if (m_namesVersion == m_version)
        return;
    QSet<QString> seen;
    QStringList apps;
    for (const ClipItem& item : m_store.items()) {
        if (item.sourceApp && !seen.contains(*item.sourceApp)) {
            seen.insert(*item.sourceApp);
            apps.append(*item.sourceApp);
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    m_sourceApps = apps;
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

// The returned reference is to the one kept list, which is overwritten at the next call with
// another key.
const std::vector<qsizetype>& FilterPipeline::scope(const ScopeKey& key)
{
    if (m_scopeKey == key)
        return m_scopeRows;
    const HistorySequence& items = m_store.items();
    std::vector<qsizetype> rows;
    rows.reserve(size_t(items.size()));
    const ItemFilter& filter = key.itemFilter;
    const bool filtered = filter.kind || filter.app || filter.age;
    qsizetype row = 0;
    for (const ClipItem& item : items) {
        // Counted before a filter can skip the entry, or the numbers would drift from the store's
        // rows.
        const qsizetype current = row++;
        if (key.collectionFilter && item.collection != key.collectionFilter)
            continue;
        if (filtered) {
            if (filter.kind && !ItemFilter::kindMatches(*filter.kind, item))
                continue;
            if (filter.app && item.sourceApp != filter.app)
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

// Parses the query against the known apps, the collections and the present time, but adopts the
// parse only if at least one entry in scope meets its conditions and holds the rest of the text.
// Otherwise there is no intent and the whole query is searched as typed.
const std::optional<SearchIntent>& FilterPipeline::intent(const IntentKey& key, const Inputs& inputs)
{
    if (m_intentKey == key)
        return m_intent;
    // Stored first, with no intent, so that each early return below is itself a kept answer for
    // this key.
    m_intentKey = key;
    m_intent.reset();
    if (key.query.isEmpty() || key.literalSearch || (m_askTest && m_askTest(key.query)))
        return m_intent;

    const QByteArray zoneId = inputs.zone.id();
    if (!m_calendar || m_calendarZone != zoneId) {
        UErrorCode status = U_ZERO_ERROR;
        icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.toStdString()));
        // createInstance adopts the zone, so it is not deleted here.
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
    const std::vector<qsizetype>& rows = scope(key.scope);
    const QString term = fold(parsed.text);
    const QString trimmed = fold(parsed.text.trimmed());
    const HistorySequence& items = m_store.items();
    for (const qsizetype row : rows) {
        if (!parsed.matches(items.at(row)))
            continue;
        if (term.isEmpty() || foldedMatches(*m_folded[size_t(row)], term, trimmed)) {
            m_intent = std::move(parsed);
            break;
        }
    }
    return m_intent;
}

const std::vector<qsizetype>& FilterPipeline::base(const BaseKey& key)
{
    if (m_baseKey == key)
        return m_baseRows;
    const std::vector<qsizetype>& rows = scope(key.scope);
    std::vector<qsizetype> kept;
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
    // The kept searches are subsets of the old base and hold its row numbers, so they go when it
    // does.
    m_exacts.clear();
    return m_baseRows;
}

// Reads m_folded directly, so refreshFolded has to have run for this version. The order of the
// given rows is kept.
std::vector<qsizetype> FilterPipeline::search(const std::vector<qsizetype>& rows, const QString& foldedTerm)
{
    const QString trimmed = foldedTerm.trimmed();
    std::vector<qsizetype> kept;
    for (const qsizetype row : rows) {
        if (foldedMatches(*m_folded[size_t(row)], foldedTerm, trimmed))
            kept.push_back(row);
    }
    m_lastSearched += qsizetype(rows.size());
    return kept;
}

// Calls base first, as a new key empties m_exacts. The list runs from least to most recently used:
// a term found again moves to the end, and at 16 kept terms the first one leaves. The returned
// reference holds only until the list next changes.
const std::vector<qsizetype>& FilterPipeline::exact(const BaseKey& key, const QString& foldedTerm)
{
    const std::vector<qsizetype>& rows = base(key);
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
    const std::vector<qsizetype>* from = &rows;
    for (const Exact& kept : std::as_const(m_exacts)) {
        if (foldedTerm.contains(kept.term) && kept.rows.size() < from->size())
            from = &kept.rows;
    }
    // The search finishes before the list is altered, since `from` may point at the rows of a kept
    // term.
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

    Result result;
    result.showsHeadings = inputs.query.isEmpty() && !inputs.similarTo;

    ScopeKey scopeKey{m_version, inputs.collectionFilter, inputs.itemFilter, {}};
    if (inputs.itemFilter.age) {
        switch (*inputs.itemFilter.age) {
        case ItemFilter::Age::today: {
            const QDateTime local = inputs.now.toTimeZone(inputs.zone);
            // Midnight in the given zone, so this cutoff and the scope kept under it last all day.
            // The week and month cutoffs lie 7 and 30 times 86,400 seconds back and move with each
            // second.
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
        const std::vector<qsizetype>& exactRows = exact(baseKey, foldedTerm);
        result.rows = QList<qsizetype>(exactRows.begin(), exactRows.end());
        result.exactCount = result.rows.size();
        if (!result.term.isEmpty() && !inputs.relatedOrder.isEmpty()) {
            // This is the key exact has just used, so the kept base comes back; another key would
            // empty m_exacts and leave exactRows dangling.
            const std::vector<qsizetype>& baseRows = base(baseKey);
            QSet<qsizetype> added;
            // Related rows have to lie in the base, so the filters and the intent bind them too.
            // With exact rows 2 and 5, base rows 2, 5, 7 and 9, and related ids at 9, 5, 7 and 9,
            // the result is 2, 5, 9, 7 with an exactCount of 2.
            for (const QUuid& id : std::as_const(inputs.relatedOrder)) {
                const qsizetype row = m_store.row(id);
                if (row < 0 || !sortedContains(baseRows, row) || sortedContains(exactRows, row) || added.contains(row))
                    continue;
                added.insert(row);
                result.rows.append(row);
            }
        }
    }

    m_result = std::move(result);
    m_lastInputs = inputs;
    m_lastVersion = m_version;
    return m_result;
}

} // namespace larkspan
