#include "search/Retriever.h"

#include "search/Lemmatizer.h"
#include "search/WordKey.h"
#include "base/TextUnits.h"

#include <QHash>
#include <QMutex>
#include <QReadWriteLock>
#include <QTextBoundaryFinder>
#include <QtConcurrent>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace larkspan {

namespace {

constexpr qsizetype kTextLimit = 5000;
constexpr double kK1 = 1.4;
constexpr double kB = 0.75;
constexpr double kQueryWeight = 1.0;
constexpr double kFixWeight = 0.8;
constexpr double kRelatedWeight = 0.4;
constexpr qsizetype kParallelFrom = 256; // entries to lemmatise before the pool is worth it

bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

qsizetype characterCount(const QString& s)
{
    if (s.size() < 2 || isAscii(s))
        return s.size();
    return TextUnits::graphemeCount(s);
}

// The user-perceived characters of a word.
QList<QStringView> characters(const QString& s)
{
    QList<QStringView> out;
    if (isAscii(s)) {
        out.reserve(s.size());
        for (qsizetype i = 0; i < s.size(); ++i)
            out << QStringView(s).mid(i, 1);
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        out << QStringView(s).mid(start, end - start);
        start = end;
    }
    return out;
}

QString firstCharacter(const QString& s)
{
    if (s.isEmpty())
        return {};
    if (isAscii(s.left(2)))
        return s.left(1);
    return TextUnits::graphemePrefix(s, 1);
}

// The English stemmer of the calling thread, with a bounded memory of words it has seen.
class CachedStemmer final : public Lemmatizer {
public:
    QString lemma(const QString& word) override
    {
        if (const auto it = m_seen.constFind(word); it != m_seen.constEnd())
            return *it;
        if (m_seen.size() > 100'000)
            m_seen.clear();
        const QString stem = m_stemmer.lemma(word);
        m_seen.insert(word, stem);
        return stem;
    }

private:
    SnowballLemmatizer m_stemmer;
    QHash<QString, QString> m_seen;
};

CachedStemmer& threadStemmer()
{
    thread_local CachedStemmer stemmer;
    return stemmer;
}

icu::BreakIterator* threadWordBreaker()
{
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return breaker.get();
}

QString joinedDocument(const ClipItem& item)
{
    return item.text + u' ' + item.note.value_or(QString()) + u' ' + item.collection.value_or(QString()) + u' '
           + item.sourceApp.value_or(QString());
}

qint64 signatureOf(const QString& joined)
{
    return qint64(qHash(QStringView(joined), 0));
}

bool sameData(const QString& a, const QString& b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}
bool sameOptional(const QString& held, const std::optional<QString>& value)
{
    return value ? sameData(held, *value) : held.isNull();
}

// Terms an entry lacks in the cache, computed outside the lock.
struct PendingTerms {
    qsizetype item;
    qint64 signature = 0;
    QStringList terms;
};

// Lemmatises the pending entries, on the thread pool when there are many.
void computePending(std::vector<PendingTerms>& pending, const QList<ClipItem>& items,
                    const std::function<QStringList(const QString&)>& termsOf)
{
    auto compute = [&](PendingTerms& m) {
        const QString joined = joinedDocument(items[m.item]);
        m.signature = signatureOf(joined);
        m.terms = termsOf(joined);
    };
    if (qsizetype(pending.size()) >= kParallelFrom)
        QtConcurrent::blockingMap(pending, compute);
    else
        std::for_each(pending.begin(), pending.end(), compute);
}

double termScore(double idf, double weight, int tf, double dl, double averageLength)
{
    return idf * weight * tf * (kK1 + 1) / (tf + kK1 * ((1 - kB) + kB * dl / averageLength));
}

double idfOf(qsizetype n, qsizetype df)
{
    return std::log((n - df + 0.5) / (df + 0.5) + 1);
}

// Q, R and the weight of each term, sorted by term text so that scores sum in a fixed order.
struct QueryTerms {
    QSet<QString> query;
    QSet<QString> related;
};

QueryTerms queryTerms(const QString& query, const QStringList& expansion,
                      const std::function<QStringList(const QString&)>& termsOf)
{
    QueryTerms q;
    for (const QString& t : termsOf(query))
        q.query.insert(t);
    for (const QString& text : expansion)
        for (const QString& t : termsOf(text))
            if (!q.query.contains(t))
                q.related.insert(t);
    return q;
}

std::vector<std::pair<QString, double>> weightedTerms(const QueryTerms& q, const QSet<QString>& fixes)
{
    std::map<QString, double> weights;
    for (const QString& t : q.query)
        weights[t] = kQueryWeight;
    for (const QString& t : q.related)
        weights[t] = kRelatedWeight;
    for (const QString& t : fixes)
        weights.emplace(t, kFixWeight);
    return {weights.begin(), weights.end()};
}

QList<Retriever::Hit> topHits(std::vector<std::pair<qsizetype, double>>& scored, const QList<ClipItem>& items,
                              const std::vector<qsizetype>& eligible, qsizetype limit)
{
    // Equal scores keep the order of the given items.
    std::sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
        return a.second > b.second || (a.second == b.second && eligible[a.first] < eligible[b.first]);
    });
    QList<Retriever::Hit> hits;
    const qsizetype count = std::min<qsizetype>(limit, qsizetype(scored.size()));
    hits.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        hits.append({items[eligible[scored[i].first]], scored[i].second});
    return hits;
}

} // namespace

// The cache of term lists with its inverted index: every held entry (a slot) has its term ids;
// every term has its postings (slot, frequency) and sits in the vocabulary by first character and
// length. Slots of replaced or forgotten entries die in place and are swept when they outnumber
// the living.
struct Retriever::Index {
    struct Doc {
        QUuid id;
        qint64 signature = 0;
        QString text, note, collection, app; // shared with the entry they came from
        std::vector<int> terms;              // term ids, in order, with repeats
        bool live = true;
    };
    struct Posting {
        int slot;
        int tf;
    };
    struct Term {
        QString text;
        int length = 0; // characters
        std::vector<Posting> postings;
    };

    mutable QReadWriteLock lock;
    std::vector<Doc> docs;
    QHash<QUuid, int> slotOf;
    QHash<QString, int> termIds;
    std::vector<Term> terms;
    QHash<std::pair<QString, int>, std::vector<int>> vocabulary; // (first character, length) → term ids
    quint64 version = 0; // changes whenever an entry's terms are stored or dropped

    // Which slot holds each eligible entry of one list, valid for one version of the index.
    struct Resolution {
        QList<ClipItem> items; // held, so that a caller who edits the list gets a new one
        quint64 version = 0;
        std::vector<qsizetype> eligible; // positions in `items`
        std::vector<int> positionOf;     // slot → position among the eligible, or -1
        double totalLength = 0;
    };
    mutable QMutex resolutionLock;
    mutable std::shared_ptr<const Resolution> lastResolution;

    std::shared_ptr<const Resolution> cachedResolution(const QList<ClipItem>& items) const
    {
        QMutexLocker locker(&resolutionLock);
        if (lastResolution && lastResolution->version == version && lastResolution->items.size() == items.size()
            && lastResolution->items.constData() == items.constData())
            return lastResolution;
        return nullptr;
    }
    void keepResolution(std::shared_ptr<const Resolution> resolution) const
    {
        QMutexLocker locker(&resolutionLock);
        lastResolution = std::move(resolution);
    }
    qsizetype livePostings = 0;
    qsizetype deadPostings = 0;
    qsizetype liveDocs = 0;

    bool isCurrent(const Doc& doc, const ClipItem& item, bool* shared) const
    {
        if (sameData(doc.text, item.text) && sameOptional(doc.note, item.note)
            && sameOptional(doc.collection, item.collection) && sameOptional(doc.app, item.sourceApp)) {
            *shared = true;
            return true;
        }
        *shared = false;
        return doc.signature == signatureOf(joinedDocument(item));
    }

    int intern(const QString& text)
    {
        if (const auto it = termIds.constFind(text); it != termIds.constEnd())
            return *it;
        const int id = int(terms.size());
        terms.push_back({text, int(characterCount(text)), {}});
        termIds.insert(text, id);
        vocabulary[{firstCharacter(text), int(characterCount(text))}].push_back(id);
        return id;
    }

    void kill(int slot)
    {
        Doc& doc = docs[size_t(slot)];
        if (!doc.live)
            return;
        doc.live = false;
        --liveDocs;
        std::vector<int> unique = doc.terms;
        std::sort(unique.begin(), unique.end());
        const auto n = qsizetype(std::unique(unique.begin(), unique.end()) - unique.begin());
        livePostings -= n;
        deadPostings += n;
    }

    void addPostings(int slot)
    {
        std::map<int, int> counts;
        for (int t : docs[size_t(slot)].terms)
            ++counts[t];
        for (const auto& [t, tf] : counts)
            terms[size_t(t)].postings.push_back({slot, tf});
        livePostings += qsizetype(counts.size());
    }

    void store(const ClipItem& item, qint64 signature, const QStringList& list)
    {
        if (const auto it = slotOf.constFind(item.id); it != slotOf.constEnd())
            kill(*it);
        Doc doc;
        doc.id = item.id;
        doc.signature = signature;
        doc.text = item.text;
        doc.note = item.note.value_or(QString());
        doc.collection = item.collection.value_or(QString());
        doc.app = item.sourceApp.value_or(QString());
        doc.terms.reserve(size_t(list.size()));
        for (const QString& t : list)
            doc.terms.push_back(intern(t));
        const int slot = int(docs.size());
        ++version;
        docs.push_back(std::move(doc));
        slotOf.insert(item.id, slot);
        ++liveDocs;
        addPostings(slot);
        sweepIfWorthIt();
    }

    void forget(const QSet<QUuid>& keeping)
    {
        for (auto it = slotOf.begin(); it != slotOf.end();) {
            if (keeping.contains(it.key())) {
                ++it;
                continue;
            }
            kill(it.value());
            it = slotOf.erase(it);
            ++version;
        }
        sweepIfWorthIt();
    }

    void sweepIfWorthIt()
    {
        if (deadPostings > 4096 && deadPostings > livePostings)
            sweep();
        else if (liveDocs == 0 && !docs.empty())
            sweep();
    }

    // Rebuilds slots, terms and postings from the living entries.
    void sweep()
    {
        ++version;
        std::vector<Doc> kept;
        kept.reserve(size_t(liveDocs));
        std::vector<Term> oldTerms;
        oldTerms.swap(terms);
        termIds.clear();
        vocabulary.clear();
        slotOf.clear();
        livePostings = deadPostings = 0;
        for (Doc& doc : docs) {
            if (!doc.live)
                continue;
            for (int& t : doc.terms)
                t = intern(oldTerms[size_t(t)].text);
            slotOf.insert(doc.id, int(kept.size()));
            kept.push_back(std::move(doc));
        }
        docs.swap(kept);
        for (int slot = 0; slot < int(docs.size()); ++slot)
            addPostings(slot);
        liveDocs = qsizetype(docs.size());
    }
};

Retriever::Retriever(LemmatizerFactory lemmatizers)
    : m_lemmatizers(std::move(lemmatizers)), m_index(std::make_unique<Index>())
{ }

Retriever::~Retriever() = default;

const QSet<QString>& Retriever::stopwords()
{
    static const QSet<QString> words = {
        u"the"_s,  u"a"_s,     u"an"_s,   u"and"_s,   u"or"_s,    u"of"_s,     u"to"_s,   u"in"_s,   u"on"_s,
        u"at"_s,   u"for"_s,   u"with"_s, u"is"_s,    u"are"_s,   u"was"_s,    u"were"_s, u"be"_s,   u"been"_s,
        u"it"_s,   u"this"_s,  u"that"_s, u"these"_s, u"those"_s, u"i"_s,      u"me"_s,   u"my"_s,   u"you"_s,
        u"your"_s, u"we"_s,    u"our"_s,  u"do"_s,    u"did"_s,   u"does"_s,   u"have"_s, u"has"_s,  u"had"_s,
        u"what"_s, u"which"_s, u"who"_s,  u"when"_s,  u"where"_s, u"how"_s,    u"why"_s,  u"from"_s, u"by"_s,
        u"as"_s,   u"about"_s, u"any"_s,  u"some"_s,  u"there"_s, u"copied"_s, u"copy"_s, u"send"_s, u"sent"_s,
        u"get"_s,  u"got"_s,   u"find"_s, u"show"_s,  u"tell"_s};
    return words;
}

bool Retriever::isEligible(const ClipItem& item)
{
    return !item.sensitiveReason && !item.imageHash && !item.fileURLs && !item.text.isEmpty();
}

QStringList Retriever::terms(const QString& text)
{
    return terms(text, threadStemmer());
}

QStringList Retriever::terms(const QString& text, Lemmatizer& lemmatizer)
{
    QString prefix = text.size() <= kTextLimit ? text : TextUnits::graphemePrefix(text, kTextLimit);
    if (prefix.isEmpty())
        return {};
    if (!isAscii(prefix))
        prefix = prefix.normalized(QString::NormalizationForm_C);
    icu::BreakIterator* breaker = threadWordBreaker();
    if (!breaker)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(prefix.utf16()), prefix.size(), &status);
    if (U_FAILURE(status))
        return {};
    breaker->setText(ut, status);
    QStringList out;
    auto add = [&](const QString& candidate) {
        if (characterCount(candidate) >= 2 && !stopwords().contains(candidate))
            out << candidate;
    };
    if (U_SUCCESS(status)) {
        int32_t start = breaker->first();
        for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; start = end, end = breaker->next()) {
            if (breaker->getRuleStatus() < UBRK_WORD_NONE_LIMIT)
                continue; // spaces, punctuation and other non-words
            const QString word = wordKey(prefix.mid(start, end - start));
            if (word.isEmpty())
                continue;
            const QString lemma = wordKey(lemmatizer.lemma(word));
            if (lemma.isEmpty() || lemma == word) {
                add(word);
            } else {
                add(lemma);
                add(word);
            }
        }
    }
    utext_close(ut);
    return out;
}

QStringList Retriever::termsOf(const QString& text) const
{
    if (!m_lemmatizers)
        return terms(text);
    std::unique_ptr<Lemmatizer> lemmatizer = m_lemmatizers();
    return terms(text, *lemmatizer);
}

namespace {
// Optimal string alignment over two sequences, keeping three rows of the table.
template <typename Seq> int osaDistance(const Seq& s, qsizetype m, const Seq& t, qsizetype n)
{
    if (m == 0)
        return int(n);
    if (n == 0)
        return int(m);
    const size_t width = size_t(n) + 1;
    thread_local std::vector<int> rows;
    rows.assign(width * 3, 0);
    int* beforeLast = rows.data();
    int* last = beforeLast + width;
    int* current = last + width;
    for (size_t j = 0; j < width; ++j)
        last[j] = int(j);
    for (qsizetype i = 1; i <= m; ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= n; ++j) {
            const int cost = s[i - 1] == t[j - 1] ? 0 : 1;
            int best = std::min({last[j] + 1, current[j - 1] + 1, last[j - 1] + cost});
            if (i > 1 && j > 1 && s[i - 1] == t[j - 2] && s[i - 2] == t[j - 1])
                best = std::min(best, beforeLast[j - 2] + 1);
            current[j] = best;
        }
        std::swap(beforeLast, last);
        std::swap(last, current);
    }
    return last[n];
}
} // namespace

int Retriever::editDistance(const QString& a, const QString& b)
{
    if (isAscii(a) && isAscii(b))
        return osaDistance(a.constData(), a.size(), b.constData(), b.size());
    const QList<QStringView> s = characters(a);
    const QList<QStringView> t = characters(b);
    return osaDistance(s, s.size(), t, t.size());
}

namespace {
int allowedDistance(qsizetype length)
{
    return length < 7 ? 1 : 2;
}
} // namespace

QSet<QString> Retriever::misspellings(const QSet<QString>& queryTerms, const QSet<QString>& vocabulary)
{
    QSet<QString> fixes;
    for (const QString& q : queryTerms) {
        const qsizetype length = characterCount(q);
        if (length < 4)
            continue;
        const int allowed = allowedDistance(length);
        const QString first = firstCharacter(q);
        for (const QString& v : vocabulary) {
            if (v == q || queryTerms.contains(v))
                continue;
            if (std::abs(characterCount(v) - length) > allowed || firstCharacter(v) != first)
                continue;
            if (editDistance(q, v) <= allowed)
                fixes.insert(v);
        }
    }
    return fixes;
}

QStringList Retriever::documentTerms(const ClipItem& item) const
{
    const QString joined = joinedDocument(item);
    const qint64 signature = signatureOf(joined);
    {
        QReadLocker locker(&m_index->lock);
        if (const auto it = m_index->slotOf.constFind(item.id); it != m_index->slotOf.constEnd()) {
            const Index::Doc& doc = m_index->docs[size_t(*it)];
            if (doc.signature == signature) {
                QStringList list;
                list.reserve(qsizetype(doc.terms.size()));
                for (int t : doc.terms)
                    list << m_index->terms[size_t(t)].text;
                return list;
            }
        }
    }
    const QStringList list = termsOf(joined);
    QWriteLocker locker(&m_index->lock);
    m_index->store(item, signature, list);
    return list;
}

QList<Retriever::Hit> Retriever::rank(const QString& query, const QStringList& expansion, const QList<ClipItem>& items,
                                      qsizetype limit) const
{
    if (limit <= 0)
        return {};
    const QueryTerms q = queryTerms(query, expansion, [this](const QString& t) { return termsOf(t); });
    if (q.query.isEmpty() && q.related.isEmpty())
        return {};

    using Missing = PendingTerms;
    const auto lemmatise = [this](const QString& text) { return termsOf(text); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<Missing> missing;
        std::vector<qsizetype> refresh; // entries whose cached texts are equal but not shared
        QReadLocker locker(&m_index->lock);
        const Index& index = *m_index;
        std::shared_ptr<const Index::Resolution> resolution = index.cachedResolution(items);
        if (!resolution) {
            // Where each eligible entry's terms are held. Typing the next letter ranks the same
            // list again, so the answer is kept while neither the list nor the index changes.
            auto fresh = std::make_shared<Index::Resolution>();
            fresh->items = items;
            fresh->version = index.version;
            fresh->positionOf.assign(index.docs.size(), -1);
            bool duplicate = false;
            for (qsizetype i = 0; i < items.size() && !duplicate; ++i) {
                const ClipItem& item = items[i];
                if (!isEligible(item))
                    continue;
                const auto it = index.slotOf.constFind(item.id);
                bool shared = false;
                if (it == index.slotOf.constEnd() || !index.isCurrent(index.docs[size_t(*it)], item, &shared)) {
                    missing.push_back({i, 0, {}});
                    continue;
                }
                if (!shared)
                    refresh.push_back(i);
                if (fresh->positionOf[size_t(*it)] >= 0)
                    duplicate = true; // one id twice in the list: rank the plain way
                fresh->positionOf[size_t(*it)] = int(fresh->eligible.size());
                fresh->eligible.push_back(i);
                fresh->totalLength += double(index.docs[size_t(*it)].terms.size());
            }
            if (duplicate)
                break;
            if (!missing.empty()) {
                // Lemmatise what the cache lacks, outside the lock, then store it and look again.
                locker.unlock();
                computePending(missing, items, lemmatise);
                QWriteLocker writer(&m_index->lock);
                const quint64 before = m_index->version;
                for (const Missing& m : missing)
                    m_index->store(items[m.item], m.signature, m.terms);
                // When nothing else changed the index meanwhile (and no sweep renumbered it), the
                // new entries join the list's resolution instead of a second pass over the list.
                if (before == fresh->version && m_index->version == before + quint64(missing.size())) {
                    fresh->positionOf.resize(m_index->docs.size(), -1);
                    for (const Missing& m : missing) {
                        const int slot = m_index->slotOf.value(items[m.item].id);
                        if (fresh->positionOf[size_t(slot)] >= 0) {
                            fresh.reset(); // the same entry twice among the new ones
                            break;
                        }
                        fresh->positionOf[size_t(slot)] = int(fresh->eligible.size());
                        fresh->eligible.push_back(m.item);
                        fresh->totalLength += double(m.terms.size());
                    }
                    if (fresh) {
                        fresh->version = m_index->version;
                        m_index->keepResolution(fresh);
                    }
                }
                continue;
            }
            resolution = fresh;
            index.keepResolution(resolution);
        }

        const std::vector<qsizetype>& eligible = resolution->eligible;
        const std::vector<int>& positionOf = resolution->positionOf;
        const qsizetype n = qsizetype(eligible.size());
        if (n == 0)
            return {};
        const double averageLength = std::max(1.0, resolution->totalLength / double(n));
        auto eligibleSlot = [&](int slot) { return size_t(slot) < positionOf.size() && positionOf[size_t(slot)] >= 0; };
        auto inVocabulary = [&](int term) {
            for (const Index::Posting& posting : index.terms[size_t(term)].postings)
                if (eligibleSlot(posting.slot))
                    return true;
            return false;
        };
        // Spelling fixes from the vocabulary of the eligible entries, less related words.
        QSet<QString> fixes;
        for (const QString& word : q.query) {
            const qsizetype length = characterCount(word);
            if (length < 4)
                continue;
            const int allowed = allowedDistance(length);
            const QString first = firstCharacter(word);
            for (qsizetype l = length - allowed; l <= length + allowed; ++l) {
                const auto bucket = index.vocabulary.constFind({first, int(l)});
                if (bucket == index.vocabulary.constEnd())
                    continue;
                for (int term : *bucket) {
                    const QString& v = index.terms[size_t(term)].text;
                    if (v == word || q.query.contains(v) || q.related.contains(v) || fixes.contains(v))
                        continue;
                    if (editDistance(word, v) <= allowed && inVocabulary(term))
                        fixes.insert(v);
                }
            }
        }
        std::vector<double> scores(static_cast<size_t>(n), 0.0);
        std::vector<qsizetype> touched;
        for (const auto& [text, weight] : weightedTerms(q, fixes)) {
            const auto id = index.termIds.constFind(text);
            if (id == index.termIds.constEnd())
                continue;
            const auto& postings = index.terms[size_t(*id)].postings;
            qsizetype df = 0;
            for (const Index::Posting& posting : postings)
                df += eligibleSlot(posting.slot) ? 1 : 0;
            if (df == 0)
                continue;
            const double idf = idfOf(n, df);
            for (const Index::Posting& posting : postings) {
                if (!eligibleSlot(posting.slot))
                    continue;
                const int p = positionOf[size_t(posting.slot)];
                const double dl = double(index.docs[size_t(posting.slot)].terms.size());
                if (scores[size_t(p)] == 0.0)
                    touched.push_back(p);
                scores[size_t(p)] += termScore(idf, weight, posting.tf, dl, averageLength);
            }
        }
        std::vector<std::pair<qsizetype, double>> scored;
        scored.reserve(touched.size());
        for (qsizetype p : touched)
            scored.emplace_back(p, scores[size_t(p)]);
        QList<Hit> hits = topHits(scored, items, eligible, limit);
        locker.unlock();
        if (!refresh.empty()) {
            // Equal texts from another copy of the entry: share them, so the next list is
            // recognised without hashing its texts.
            QWriteLocker writer(&m_index->lock);
            for (qsizetype i : refresh) {
                const ClipItem& item = items[i];
                const auto it = m_index->slotOf.constFind(item.id);
                if (it == m_index->slotOf.constEnd())
                    continue;
                Index::Doc& doc = m_index->docs[size_t(*it)];
                bool shared = false;
                if (m_index->isCurrent(doc, item, &shared) && !shared) {
                    doc.text = item.text;
                    doc.note = item.note.value_or(QString());
                    doc.collection = item.collection.value_or(QString());
                    doc.app = item.sourceApp.value_or(QString());
                }
            }
        }
        return hits;
    }

    // The plain computation, for lists that name one entry twice or a cache that keeps changing
    // under this query.
    std::vector<qsizetype> eligible;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (isEligible(items[i]))
            eligible.push_back(i);
    const qsizetype n = qsizetype(eligible.size());
    if (n == 0)
        return {};
    std::vector<QStringList> lists;
    lists.reserve(size_t(n));
    QSet<QString> vocabulary;
    double totalLength = 0;
    for (qsizetype i : eligible) {
        lists.push_back(documentTerms(items[i]));
        totalLength += double(lists.back().size());
        for (const QString& t : lists.back())
            vocabulary.insert(t);
    }
    QSet<QString> fixes = misspellings(q.query, vocabulary);
    fixes.subtract(q.related);
    const double averageLength = std::max(1.0, totalLength / double(n));
    const auto weighted = weightedTerms(q, fixes);
    std::vector<QHash<QString, int>> frequencies(static_cast<size_t>(n));
    QHash<QString, qsizetype> df;
    for (qsizetype p = 0; p < n; ++p) {
        for (const QString& t : lists[size_t(p)])
            ++frequencies[size_t(p)][t];
        for (const auto& [text, weight] : weighted)
            if (frequencies[size_t(p)].contains(text))
                ++df[text];
    }
    std::vector<std::pair<qsizetype, double>> scored;
    for (qsizetype p = 0; p < n; ++p) {
        double score = 0;
        bool any = false;
        for (const auto& [text, weight] : weighted) {
            const int tf = frequencies[size_t(p)].value(text);
            if (tf == 0)
                continue;
            any = true;
            score += termScore(idfOf(n, df.value(text)), weight, tf, double(lists[size_t(p)].size()), averageLength);
        }
        if (any)
            scored.emplace_back(p, score);
    }
    return topHits(scored, items, eligible, limit);
}

void Retriever::warm(const QList<ClipItem>& items)
{
    using Missing = PendingTerms;
    std::vector<Missing> missing;
    QSet<QUuid> ids;
    ids.reserve(items.size());
    {
        QReadLocker locker(&m_index->lock);
        for (qsizetype i = 0; i < items.size(); ++i) {
            const ClipItem& item = items[i];
            ids.insert(item.id);
            if (item.sensitiveReason || item.imageHash || item.fileURLs)
                continue;
            const auto it = m_index->slotOf.constFind(item.id);
            bool shared = false;
            if (it == m_index->slotOf.constEnd() || !m_index->isCurrent(m_index->docs[size_t(*it)], item, &shared))
                missing.push_back({i, 0, {}});
        }
    }
    computePending(missing, items, [this](const QString& text) { return termsOf(text); });
    {
        QWriteLocker locker(&m_index->lock);
        for (const Missing& m : missing)
            m_index->store(items[m.item], m.signature, m.terms);
    }
    forget(ids);
}

QFuture<void> Retriever::warmInBackground(QList<ClipItem> items)
{
    return QtConcurrent::run([this, items = std::move(items)] { warm(items); });
}

void Retriever::forget(const QSet<QUuid>& keeping)
{
    QWriteLocker locker(&m_index->lock);
    m_index->forget(keeping);
}

qsizetype Retriever::cachedCount() const
{
    QReadLocker locker(&m_index->lock);
    return m_index->liveDocs;
}

} // namespace larkspan
