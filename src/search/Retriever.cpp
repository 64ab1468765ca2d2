#include "search/Retriever.h"

#include "search/Lemmatizer.h"
#include "search/WordKey.h"
#include "base/BackgroundPriority.h"
#include "base/HeapTrim.h"
#include "base/ParallelFor.h"
#include "base/StringHash.h"
#include "base/TextUnits.h"

#include <QHash>
#include <QMutex>
#include <QReadWriteLock>
#include <QStringMatcher>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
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

// Ands `also` into `held` (when given) and counts the bits left set. The x86-64 baseline has no
// population count instruction (each word is a call into the compiler's runtime): the loop is built
// twice, and the form with the instruction is the one taken on a processor that has it.
#if defined(__x86_64__) && defined(__ELF__)
#define LARKSPAN_POPCOUNT_FORMS __attribute__((target_clones("popcnt", "default")))
#else
#define LARKSPAN_POPCOUNT_FORMS
#endif
LARKSPAN_POPCOUNT_FORMS qsizetype andAndCount(quint64* held, const quint64* also, size_t words)
{
    qsizetype count = 0;
    for (size_t w = 0; w < words; ++w) {
        if (also)
            held[w] &= also[w];
        count += std::popcount(held[w]);
    }
    return count;
}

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
        const TextKey key{word};
        if (const auto it = m_seen.constFind(key); it != m_seen.constEnd())
            return *it;
        if (m_seen.size() > 20'000) // per thread: a bound on memory, not a cache of the language
            m_seen.clear();
        const QString stem = m_stemmer.lemma(word);
        m_seen.insert(key, stem);
        return stem;
    }

private:
    SnowballLemmatizer m_stemmer;
    QHash<TextKey, QString> m_seen;
};

// The stemmers of one warm-up: Snowball stemmers (one per thread at work, lent one text at a time)
// over one memory of the words already stemmed, shared by them all in sixteen parts with a lock
// each, and dropped with the warm-up. A thread's own stemmer would keep its memory, much the same
// words as every other thread's, for as long as the thread lives.
class WarmStemmers {
public:
    class Stemmer final : public Lemmatizer {
    public:
        explicit Stemmer(WarmStemmers& owner) : m_owner(owner) { }
        QString lemma(const QString& word) override
        {
            // The part by a hash of its own seed: the parts' tables, seeded by QHash, spread a
            // part's words over all their buckets.
            Part& part = m_owner.m_parts[size_t(stringHash(QStringView(word), kPartSeed)) % kParts];
            const TextKey key{word};
            {
                QMutexLocker locker(&part.lock);
                if (const auto it = part.seen.constFind(key); it != part.seen.constEnd())
                    return *it;
            }
            const QString stem = m_stemmer.lemma(word);
            QMutexLocker locker(&part.lock);
            if (part.seen.size() > kBound / qsizetype(kParts)) // a bound on memory, not a cache of the language
                part.seen.clear();
            part.seen.insert(key, stem);
            return stem;
        }

    private:
        WarmStemmers& m_owner;
        SnowballLemmatizer m_stemmer;
    };

    std::unique_ptr<Stemmer> take()
    {
        QMutexLocker locker(&m_lock);
        if (m_free.empty())
            return std::make_unique<Stemmer>(*this);
        std::unique_ptr<Stemmer> stemmer = std::move(m_free.back());
        m_free.pop_back();
        return stemmer;
    }
    void give(std::unique_ptr<Stemmer> stemmer)
    {
        QMutexLocker locker(&m_lock);
        m_free.push_back(std::move(stemmer));
    }
    // Forgets the stemmers and their memory (none may be lent).
    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_free.clear();
        for (Part& part : m_parts)
            part.seen = {};
    }

private:
    static constexpr size_t kParts = 16;
    static constexpr size_t kPartSeed = 0x5be0cd19137e2179ull;
    static constexpr qsizetype kBound = 20'000;
    struct Part {
        QMutex lock;
        QHash<TextKey, QString> seen;
    };
    std::array<Part, kParts> m_parts;
    QMutex m_lock;
    std::vector<std::unique_ptr<Stemmer>> m_free;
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
    const QString none;
    const QString& note = item.note() ? *item.note() : none;
    const QString& collection = item.collection() ? *item.collection() : none;
    const QString& sourceApp = item.sourceApp() ? *item.sourceApp() : none;
    QString out;
    out.reserve(item.text.size() + note.size() + collection.size() + sourceApp.size() + 3);
    item.text.visit([&](auto text) { out.append(text); });
    out.append(u' ').append(note).append(u' ').append(collection).append(u' ').append(sourceApp);
    return out;
}

bool sameData(const QString& a, const QString& b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}
bool sameOptional(const QString& held, const std::optional<QString>& value)
{
    return value ? sameData(held, *value) : held.isNull();
}

// An entry's terms in text order, packed into one array of exactly their size: each term's length
// (one unit below 0x8000, else two), then its characters. Thousands of entries wait in this form
// between being lemmatised and being stored, where a list would hold a string block for every term.
class PackedTerms {
public:
    // Starts a new list in the calling thread's scratch array; finish() keeps it.
    static std::vector<char16_t>& scratch()
    {
        thread_local std::vector<char16_t> units;
        return units;
    }
    static void append(std::vector<char16_t>& units, QStringView term)
    {
        const size_t n = size_t(term.size());
        if (n >= 0x8000)
            units.push_back(char16_t(0x8000 | (n >> 16)));
        units.push_back(char16_t(n & (n >= 0x8000 ? 0xFFFF : 0x7FFF)));
        units.insert(units.end(), term.utf16(), term.utf16() + term.size());
    }
    void finish(const std::vector<char16_t>& units, qsizetype count)
    {
        m_units.reset(units.empty() ? nullptr : new char16_t[units.size()]);
        std::copy(units.begin(), units.end(), m_units.get());
        m_size = units.size();
        m_count = count;
    }
    qsizetype count() const { return m_count; }
    // Calls f(QStringView) for every term, in order.
    template <typename F> void forEach(F&& f) const
    {
        const char16_t* p = m_units.get();
        const char16_t* end = p + m_size;
        while (p < end) {
            size_t n = *p++;
            if (n & 0x8000)
                n = ((n & 0x7FFF) << 16) | *p++;
            f(QStringView(p, qsizetype(n)));
            p += n;
        }
    }

private:
    std::unique_ptr<char16_t[]> m_units;
    size_t m_size = 0;
    qsizetype m_count = 0;
};

// Terms an entry lacks in the cache, computed outside the lock.
struct PendingTerms {
    qsizetype item;
    PackedTerms terms;
};

using TermPacker = std::function<void(const QString& text, PackedTerms& out)>;

// Lemmatises the pending entries, also on threads of a pool (`pool`, or the shared one) when there
// are many. Callers run on the pool's threads themselves (ranking from the connector's requests).
void computePending(std::vector<PendingTerms>& pending, const QList<ClipItem>& items, const TermPacker& pack,
                    QThreadPool* pool)
{
    auto compute = [&](PendingTerms& m) { pack(joinedDocument(items[m.item]), m.terms); };
    if (qsizetype(pending.size()) < kParallelFrom)
        std::for_each(pending.begin(), pending.end(), compute);
    else
        parallelFor(pool ? *pool : *QThreadPool::globalInstance(), qsizetype(pending.size()),
                    [&](qsizetype i) { compute(pending[size_t(i)]); });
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
    // Equal scores keep the order of the given items: a total order, so sorting only the first
    // `limit` gives the same hits as sorting all.
    const qsizetype count = std::min<qsizetype>(limit, qsizetype(scored.size()));
    const auto before = [&](const auto& a, const auto& b) {
        return a.second > b.second || (a.second == b.second && eligible[a.first] < eligible[b.first]);
    };
    if (count < qsizetype(scored.size()) / 2)
        std::partial_sort(scored.begin(), scored.begin() + count, scored.end(), before);
    else
        std::sort(scored.begin(), scored.end(), before);
    QList<Retriever::Hit> hits;
    hits.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        hits.append({items[eligible[scored[i].first]], scored[i].second});
    return hits;
}

// A term of a query as it is scored: its id in the index, its idf and its weight. Most entries
// are short and hold a term once or twice, so its scores for small frequencies and lengths are
// kept as they are first computed (the same values, without a division each time).
struct ScoredTerm {
    static constexpr int kKeptFrequencies = 4;
    static constexpr int kKeptLengths = 256;
    int id;
    double idf;
    double weight;
    std::vector<double> kept = {}; // [tf − 1][dl]; 0 until computed (a score is always above 0)

    // Inlined into the merge of postings, where it is called for every posting.
    [[gnu::always_inline]] double score(int tf, int dl, double averageLength)
    {
        if (tf <= kKeptFrequencies && dl < kKeptLengths && !kept.empty()) [[likely]] {
            const double held = kept[size_t((tf - 1) * kKeptLengths + dl)];
            if (held != 0) [[likely]]
                return held;
        }
        return computed(tf, dl, averageLength);
    }

private:
    double computed(int tf, int dl, double averageLength)
    {
        const double value = termScore(idf, weight, tf, double(dl), averageLength);
        if (tf > kKeptFrequencies || dl >= kKeptLengths)
            return value;
        if (kept.empty())
            kept.assign(size_t(kKeptFrequencies * kKeptLengths), 0.0);
        kept[size_t((tf - 1) * kKeptLengths + dl)] = value;
        return value;
    }
};

// The best `limit` of entries offered one at a time with their scores (positions among the
// eligible entries of a list, whose order they keep): the same hits as topHits gives for all of
// them, while holding no more than `limit`.
class BestHits {
public:
    explicit BestHits(qsizetype limit) : m_limit(limit) { }
    [[gnu::always_inline]] void offer(qsizetype position, double score)
    {
        // Most offers are worse than the worst kept: turned away before the heap is touched.
        if (qsizetype(m_kept.size()) == m_limit && score < m_kept.front().second)
            return;
        place(position, score);
    }
    // Whether `limit` hits are kept; then the worst of them scores worst().
    bool full() const { return qsizetype(m_kept.size()) == m_limit; }
    double worst() const { return m_kept.front().second; }
    QList<Retriever::Hit> take(const QList<ClipItem>& items, const std::vector<qsizetype>& eligible)
    {
        std::sort_heap(m_kept.begin(), m_kept.end(), before);
        QList<Retriever::Hit> hits;
        hits.reserve(qsizetype(m_kept.size()));
        for (const auto& [position, score] : m_kept)
            hits.append({items[eligible[size_t(position)]], score});
        return hits;
    }

private:
    void place(qsizetype position, double score)
    {
        if (qsizetype(m_kept.size()) < m_limit) {
            m_kept.emplace_back(position, score);
            std::push_heap(m_kept.begin(), m_kept.end(), before);
        } else if (before({position, score}, m_kept.front())) {
            std::pop_heap(m_kept.begin(), m_kept.end(), before);
            m_kept.back() = {position, score};
            std::push_heap(m_kept.begin(), m_kept.end(), before);
        }
    }
    // Better first; equal scores in the order of the list (positions are distinct).
    static bool before(const std::pair<qsizetype, double>& a, const std::pair<qsizetype, double>& b)
    {
        return a.second > b.second || (a.second == b.second && a.first < b.first);
    }
    qsizetype m_limit;
    std::vector<std::pair<qsizetype, double>> m_kept; // a heap with the worst kept on top
};

} // namespace

// Variable-length unsigned integers: seven bits a byte, low bits first. Writes at `out` unless it
// is null; answers the number of bytes.
size_t putVarint(quint8* out, quint32 v)
{
    size_t n = 0;
    while (v >= 0x80) {
        if (out)
            out[n] = quint8(v | 0x80);
        ++n;
        v >>= 7;
    }
    if (out)
        out[n] = quint8(v);
    return n + 1;
}

inline quint32 getVarint(const quint8*& p)
{
    quint32 v = 0;
    for (int shift = 0;; shift += 7) {
        const quint8 b = *p++;
        v |= quint32(b & 0x7F) << shift;
        if (!(b & 0x80))
            return v;
    }
}

// The words of the index, each stored once: their characters back to back in one array, found
// through an open-addressing table of term ids.
class TermTable {
public:
    qsizetype size() const { return qsizetype(m_offsets.size()) - 1; }
    QStringView view(int term) const
    {
        const quint32 from = m_offsets[size_t(term)];
        return QStringView(m_chars.data() + from, qsizetype(m_offsets[size_t(term) + 1] - from));
    }
    // The id of `text`, or -1.
    int find(QStringView text) const
    {
        if (m_table.empty())
            return -1;
        const size_t mask = m_table.size() - 1;
        for (size_t i = hashOf(text) & mask;; i = (i + 1) & mask) {
            const qint32 t = m_table[i];
            if (t < 0)
                return -1;
            if (view(t) == text)
                return t;
        }
    }
    // The id of `text`, added when new (`added` tells).
    int intern(QStringView text, bool* added)
    {
        *added = false;
        if (const int t = find(text); t >= 0)
            return t;
        *added = true;
        if (size_t(size() + 1) * 2 > m_table.size())
            grow();
        const int id = int(size());
        m_chars.insert(m_chars.end(), text.utf16(), text.utf16() + text.size());
        m_offsets.push_back(quint32(m_chars.size()));
        place(id);
        addPairs(id);
        return id;
    }
    void shrinkToFit()
    {
        m_chars.shrink_to_fit();
        m_offsets.shrink_to_fit();
        for (std::vector<quint8>& codes : m_pairTerms)
            codes.shrink_to_fit();
    }
    qsizetype characters() const { return qsizetype(m_chars.size()); }
    // Every term holding `part` as a run of its units (case counts), ascending. A part of lower-case
    // ASCII letters and digits is looked for only in the terms holding its rarest pair of adjacent
    // characters; any other part in one pass over all the words' characters.
    std::vector<int> holding(QStringView part) const
    {
        std::vector<int> found;
        if (const int pair = rarestPair(part); pair >= 0) {
            const std::vector<quint8>& codes = m_pairTerms[size_t(pair)];
            const quint8* p = codes.data();
            const quint8* const end = p + codes.size();
            for (qint64 term = -1; p < end;) {
                term += qint64(getVarint(p)) + 1;
                if (view(int(term)).contains(part))
                    found.push_back(int(term));
            }
            return found;
        }
        const qsizetype length = part.size();
        qsizetype from = 0;
        while (from < characters()) {
            const qsizetype at = TextUnits::findUnits(m_chars.data(), from, characters(), part);
            if (at < 0)
                break;
            const auto next = std::upper_bound(m_offsets.begin(), m_offsets.end(), quint32(at));
            if (next == m_offsets.end())
                break;
            if (quint64(at) + quint64(length) <= *next) {
                found.push_back(int(next - m_offsets.begin()) - 1);
                from = qsizetype(*next);
            } else {
                from = at + 1;
            }
        }
        return found;
    }

private:
    // Lower-case ASCII letters and digits as 0..35; -1 for every other unit.
    static int pairCode(char16_t c)
    {
        if (c >= u'a' && c <= u'z')
            return c - u'a';
        if (c >= u'0' && c <= u'9')
            return 26 + (c - u'0');
        return -1;
    }
    static constexpr int kPairCodes = 36;
    // Files `term` under each pair of adjacent lower-case letters or digits it holds (once a pair).
    void addPairs(int term)
    {
        const QStringView word = view(term);
        for (qsizetype i = 1; i < word.size(); ++i) {
            const int a = pairCode(word[i - 1].unicode());
            const int b = pairCode(word[i].unicode());
            if (a < 0 || b < 0)
                continue;
            const size_t pair = size_t(a * kPairCodes + b);
            const qint64 last = m_pairLast[pair];
            if (last == term)
                continue;
            std::vector<quint8>& codes = m_pairTerms[pair];
            const quint32 gap = quint32(term - last - 1);
            const size_t at = codes.size();
            codes.resize(at + putVarint(nullptr, gap));
            putVarint(codes.data() + at, gap);
            m_pairLast[pair] = term;
            ++m_pairCount[pair];
        }
    }
    // The pair of `part` held by the fewest terms, or -1 when `part` is shorter than a pair or
    // holds another unit (every term holding `part` holds each of its pairs).
    int rarestPair(QStringView part) const
    {
        if (part.size() < 2)
            return -1;
        int rarest = -1;
        for (qsizetype i = 1; i < part.size(); ++i) {
            const int a = pairCode(part[i - 1].unicode());
            const int b = pairCode(part[i].unicode());
            if (a < 0 || b < 0)
                return -1;
            const int pair = a * kPairCodes + b;
            if (rarest < 0 || m_pairCount[size_t(pair)] < m_pairCount[size_t(rarest)])
                rarest = pair;
        }
        return rarest;
    }

    // Seeded per process: the words are outside data, and the table probes linearly.
    static size_t hashOf(QStringView text) { return size_t(stringHash(text, processSeed())); }
    void place(int term)
    {
        const size_t mask = m_table.size() - 1;
        size_t i = hashOf(view(term)) & mask;
        while (m_table[i] >= 0)
            i = (i + 1) & mask;
        m_table[i] = term;
    }
    void grow()
    {
        m_table.assign(std::max<size_t>(64, m_table.size() * 2), -1);
        for (int t = 0; t < int(size()); ++t)
            place(t);
    }

    std::vector<char16_t> m_chars;
    std::vector<quint32> m_offsets{0};
    std::vector<qint32> m_table; // power-of-two size, at most half full; -1: empty
    // For each pair of lower-case letters or digits (first × 36 + second), the terms holding it
    // side by side, ascending, as variable-length gaps (each less one) from the one before; the
    // last of them (-1: none yet) and how many.
    std::vector<std::vector<quint8>> m_pairTerms = std::vector<std::vector<quint8>>(kPairCodes * kPairCodes);
    std::vector<qint32> m_pairLast = std::vector<qint32>(kPairCodes * kPairCodes, -1);
    std::vector<quint32> m_pairCount = std::vector<quint32>(kPairCodes * kPairCodes, 0);
};

// The cache of term lists as an inverted index, kept compact: each word once in a term table;
// each term's postings (slot, frequency) as one run of variable-length codes (the gap to the
// previous slot, and the frequency when it is not 1) in one byte array, ordered by term and slot,
// plus a short tail of postings stored since that array was last rebuilt. An entry (a slot) keeps
// its id, its document length and references to its texts, nothing more. Slots of replaced or
// forgotten entries die in place and are swept when they outnumber the living.
struct Retriever::Index {
    struct Doc {
        CompactText text; // shared with the entry it came from
        QUuid id;
        quint32 length = 0; // its terms with repeats: the document length
        quint32 extra = 0;  // its note, collection and application in `extras`; 0: it has none
    };
    struct TailPosting {
        qint32 term;
        qint32 slot;
        quint32 tf;
    };

    mutable QReadWriteLock lock;
    std::vector<Doc> docs;
    std::vector<quint8> live; // per slot
    // Note, collection and application of the slots that have any (shared with their entries);
    // element 0 stands for none.
    std::vector<std::array<QString, 3>> extras{1};
    // The living slot of each id: open addressing over slot numbers (the ids are the slots' own),
    // a power-of-two size at most half full; -1: empty.
    std::vector<qint32> slotTable;
    qsizetype slotCount = 0;

    TermTable terms;
    QHash<quint64, std::vector<int>> vocabulary; // (first character, length) → term ids
    std::vector<int> termIds;                    // store()'s scratch

    // Postings of terms [0, postingStart.size() − 1): those of term t are coded in
    // [postingStart[t], postingStart[t + 1]) of postingBytes, ascending by slot. A term whose
    // codes would take at least as many bytes as a bit per slot is held as a bitmap over the slots
    // instead (its number in denseOf, its words in denseBits), and only its postings with a
    // frequency other than 1 are coded there.
    std::vector<quint32> postingStart;
    std::vector<quint8> postingBytes;
    std::vector<qint32> denseOf;    // per term with packed postings: its bitmap's number, or -1
    std::vector<quint64> denseBits; // the bitmaps, denseWords words each
    size_t denseWords = 0;          // of a bitmap: the slots when the array was built, 64 a word
    std::vector<TailPosting> tail;  // stored since the array was built, in slot order
    qsizetype builtPostings = 0;

    quint64 version = 0; // changes whenever an entry's terms are stored or dropped
    qsizetype liveDocs = 0;
    qsizetype deadDocs = 0;

    // Which slot holds each eligible entry of one list, valid for one version of the index. The list
    // is recognised by a fingerprint of its ids and of where its texts lie (a held entry keeps its
    // texts alive, so their addresses cannot be reused for other texts while it is held); the list
    // itself is not kept, so a caller's copy of the history is freed when the caller is done. A list
    // handed over shared and unchanging is recognised as that very list, without a pass over it: the
    // weak reference keeps its control block, so no other list can take its place while it is held.
    struct Resolution {
        quint64 fingerprint = 0;
        mutable std::weak_ptr<const QList<ClipItem>> list; // read and written under resolutionLock
        qsizetype size = 0;
        quint64 version = 0;
        std::vector<qsizetype> eligible; // positions in the list
        std::vector<int> positionOf;     // slot → position among the eligible, or -1
        double totalLength = 0;

        // Made on first use by ranking and kept with the resolution (which is valid for one version
        // of the index only): each slot's document length when it is eligible (−1 for the others),
        // packed for a pass in slot order, the eligible slots as bits, and for the terms asked for
        // their document frequency among the eligible entries and the shortest of those holding
        // them once. The lengths and bits are made once and never changed after, so they are read
        // without the lock.
        struct TermCounts {
            qsizetype documents = 0;
            qint32 shortestOnce = std::numeric_limits<qint32>::max(); // the maximum: none
        };
        mutable QMutex cacheLock;
        mutable std::vector<qint32> lengths;
        mutable std::vector<quint64> eligibleBits;
        mutable QHash<int, TermCounts> termCounts;
    };
    mutable QMutex resolutionLock;
    mutable std::shared_ptr<const Resolution> lastResolution;

    // Where each entry of one history stands in the index, for one version of the index. The
    // history's chunks are held, so a chunk the store changes later is copied first, never changed
    // in place: chunks at the same addresses are the same entries.
    struct Placement {
        HistorySequence::Snapshot chunks;
        quint64 version = 0;
        std::vector<qint32> positionOf;    // slot → position in the history, or -1
        std::vector<qsizetype> unanswered; // positions of entries without current terms of ASCII texts here
    };
    mutable QMutex placementLock;
    mutable std::shared_ptr<const Placement> lastPlacement;

    static bool sameChunks(const HistorySequence::Snapshot& a, const HistorySequence::Snapshot& b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].constData() != b[i].constData() || a[i].size() != b[i].size())
                return false;
        return true;
    }

    // Whether the terms of `item` were made from all of its texts (not from a cut prefix) by the
    // ASCII word rules: texts of ASCII characters only.
    static bool isWholeAscii(const ClipItem& item)
    {
        const qsizetype joined = item.text.size() + (item.note() ? item.note()->size() : 0)
                                 + (item.collection() ? item.collection()->size() : 0)
                                 + (item.sourceApp() ? item.sourceApp()->size() : 0) + 3;
        if (joined > kTextLimit)
            return false;
        const auto ascii = [](auto text) {
            for (qsizetype i = 0; i < text.size(); ++i)
                if (text.at(i).unicode() >= 0x80)
                    return false;
            return true;
        };
        const auto asciiField = [&](const std::optional<QString>& field) {
            return !field || ascii(QStringView(*field));
        };
        return item.text.visit(ascii) && asciiField(item.note()) && asciiField(item.collection())
               && asciiField(item.sourceApp());
    }

    // Called with the lock held for reading.
    std::shared_ptr<const Placement> placementOf(const HistorySequence::Snapshot& chunks) const
    {
        {
            QMutexLocker locker(&placementLock);
            if (lastPlacement && lastPlacement->version == version && sameChunks(lastPlacement->chunks, chunks))
                return lastPlacement;
        }
        auto placement = std::make_shared<Placement>();
        placement->chunks = chunks;
        placement->version = version;
        placement->positionOf.assign(docs.size(), -1);
        qsizetype position = 0;
        for (const QList<ClipItem>& chunk : chunks) {
            for (const ClipItem& item : chunk) {
                const int slot = slotOf(item.id);
                bool shared = false;
                if (slot >= 0 && placement->positionOf[size_t(slot)] < 0 && isWholeAscii(item)
                    && isCurrent(docs[size_t(slot)], item, &shared))
                    placement->positionOf[size_t(slot)] = qint32(position);
                else
                    placement->unanswered.push_back(position);
                ++position;
            }
        }
        QMutexLocker locker(&placementLock);
        lastPlacement = placement;
        return placement;
    }

    static quint64 fingerprintOf(const QList<ClipItem>& items)
    {
        quint64 h = 14695981039346656037ull;
        auto mix = [&h](quint64 v) { h = (h ^ v) * 1099511628211ull; };
        auto mixText = [&](const QString& s) {
            mix(quint64(quintptr(s.constData())));
            mix(quint64(s.size()));
        };
        auto mixEntryText = [&](const CompactText& s) {
            mix(quint64(quintptr(s.identity())));
            mix(quint64(s.size()));
        };
        for (const ClipItem& item : items) {
            quint64 tail;
            std::memcpy(&tail, item.id.data4, 8);
            mix((quint64(item.id.data1) << 32) | (quint64(item.id.data2) << 16) | item.id.data3);
            mix(tail);
            mix(isEligible(item) ? 1 : 0);
            mixEntryText(item.text);
            mixText(item.note() ? *item.note() : QString());
            mixText(item.collection() ? *item.collection() : QString());
            mixText(item.sourceApp() ? *item.sourceApp() : QString());
        }
        return h;
    }

    // The resolution of the shared list `list` when it is the last one made, at this version.
    std::shared_ptr<const Resolution> cachedResolution(const std::shared_ptr<const QList<ClipItem>>& list) const
    {
        QMutexLocker locker(&resolutionLock);
        if (lastResolution && lastResolution->version == version && lastResolution->size == list->size()
            && !lastResolution->list.owner_before(list) && !list.owner_before(lastResolution->list))
            return lastResolution;
        return nullptr;
    }
    // The last resolution made when it is that of a list with this fingerprint, at this version;
    // the shared list `list`, when given, is recognised as that list from now on.
    std::shared_ptr<const Resolution> cachedResolution(quint64 fingerprint, qsizetype size,
                                                       const std::shared_ptr<const QList<ClipItem>>* list) const
    {
        QMutexLocker locker(&resolutionLock);
        if (!lastResolution || lastResolution->version != version || lastResolution->size != size
            || lastResolution->fingerprint != fingerprint)
            return nullptr;
        if (list)
            lastResolution->list = *list;
        return lastResolution;
    }
    void keepResolution(std::shared_ptr<const Resolution> resolution) const
    {
        QMutexLocker locker(&resolutionLock);
        lastResolution = std::move(resolution);
    }

    size_t homeOf(const QUuid& id) const { return size_t(qHash(id, 0)) & (slotTable.size() - 1); }

    // The living slot of `id`, or -1.
    int slotOf(const QUuid& id) const
    {
        if (slotTable.empty())
            return -1;
        const size_t mask = slotTable.size() - 1;
        for (size_t i = homeOf(id);; i = (i + 1) & mask) {
            const qint32 slot = slotTable[i];
            if (slot < 0 || docs[size_t(slot)].id == id)
                return slot;
        }
    }

    // Makes `slot` (already in docs) the living slot of its id.
    void setSlot(int slot)
    {
        if (size_t(slotCount + 1) * 2 > slotTable.size()) {
            std::vector<qint32> old(std::max<size_t>(64, slotTable.size() * 2), -1);
            old.swap(slotTable);
            slotCount = 0;
            for (qint32 s : old)
                if (s >= 0)
                    setSlot(s);
        }
        const QUuid& id = docs[size_t(slot)].id;
        const size_t mask = slotTable.size() - 1;
        for (size_t i = homeOf(id);; i = (i + 1) & mask) {
            if (slotTable[i] < 0) {
                slotTable[i] = slot;
                ++slotCount;
                return;
            }
            if (docs[size_t(slotTable[i])].id == id) {
                slotTable[i] = slot;
                return;
            }
        }
    }

    // Removes the id of `slot` from the table (backward-shift deletion: no tombstones).
    void unsetSlot(int slot)
    {
        const size_t mask = slotTable.size() - 1;
        size_t i = homeOf(docs[size_t(slot)].id);
        while (slotTable[i] != slot) {
            if (slotTable[i] < 0)
                return;
            i = (i + 1) & mask;
        }
        slotTable[i] = -1;
        --slotCount;
        for (size_t j = (i + 1) & mask; slotTable[j] >= 0; j = (j + 1) & mask) {
            const size_t home = homeOf(docs[size_t(slotTable[j])].id);
            // The entry at j stays when its home lies cyclically in (i, j].
            const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (!stays) {
                slotTable[i] = slotTable[j];
                slotTable[j] = -1;
                i = j;
            }
        }
    }

    static bool hasExtras(const ClipItem& item) { return item.note() || item.collection() || item.sourceApp(); }

    // Whether the slot's terms are those of the entry's texts; `shared` tells whether it holds the
    // very same texts (then a list of entries is recognised by where its texts lie).
    bool isCurrent(const Doc& doc, const ClipItem& item, bool* shared) const
    {
        const std::array<QString, 3>& held = extras[doc.extra];
        if (doc.text.sharesWith(item.text) && sameOptional(held[0], item.note())
            && sameOptional(held[1], item.collection()) && sameOptional(held[2], item.sourceApp())
            && (doc.extra != 0 || !hasExtras(item))) {
            *shared = true;
            return true;
        }
        *shared = false;
        return doc.text == item.text && held[0] == item.note().value_or(QString())
               && held[1] == item.collection().value_or(QString()) && held[2] == item.sourceApp().value_or(QString());
    }

    // Makes the slot hold the entry's own texts (equal to those it holds).
    void share(int slot, const ClipItem& item)
    {
        Doc& doc = docs[size_t(slot)];
        doc.text = item.text;
        if (doc.extra == 0 && hasExtras(item)) {
            doc.extra = quint32(extras.size());
            extras.emplace_back();
        }
        if (doc.extra != 0)
            extras[doc.extra] = {item.note().value_or(QString()), item.collection().value_or(QString()),
                                 item.sourceApp().value_or(QString())};
    }

    // Calls f(slot, tf) for every packed posting of `term` (the tail aside), dead slots included,
    // until f returns false; answers false when f stopped it.
    template <typename F> bool forEachPackedPosting(int term, F&& f) const
    {
        if (size_t(term) + 1 >= postingStart.size())
            return true;
        const quint8* p = postingBytes.data() + postingStart[size_t(term)];
        const quint8* end = postingBytes.data() + postingStart[size_t(term) + 1];
        qint64 slot = -1;
        if (const quint64* bits = bitmapOf(term)) {
            // The frequencies other than 1 read alongside the bits.
            qint64 odd = -1;
            quint32 oddTf = 1;
            auto nextOdd = [&] {
                if (p >= end) {
                    odd = std::numeric_limits<qint64>::max();
                    return;
                }
                const quint32 code = getVarint(p);
                odd += qint64(code >> 1) + 1;
                oddTf = (code & 1) ? getVarint(p) : 1;
            };
            nextOdd();
            for (size_t w = 0; w < denseWords; ++w)
                for (quint64 b = bits[w]; b; b &= b - 1) {
                    slot = qint64(w * 64 + size_t(std::countr_zero(b)));
                    int tf = 1;
                    if (slot == odd) {
                        tf = int(oddTf);
                        nextOdd();
                    }
                    if (!f(int(slot), tf))
                        return false;
                }
            return true;
        }
        while (p < end) {
            const quint32 code = getVarint(p);
            slot += qint64(code >> 1) + 1;
            const quint32 tf = (code & 1) ? getVarint(p) : 1;
            if (!f(int(slot), int(tf)))
                return false;
        }
        return true;
    }

    // The bitmap of a term held as one, or null.
    const quint64* bitmapOf(int term) const
    {
        if (size_t(term) >= denseOf.size() || denseOf[size_t(term)] < 0)
            return nullptr;
        return denseBits.data() + size_t(denseOf[size_t(term)]) * denseWords;
    }

    // Calls f(slot, tf) for every posting of `term` in the tail, in slot order.
    template <typename F> void forEachTailPosting(int term, F&& f) const
    {
        for (const TailPosting& posting : tail)
            if (posting.term == term)
                f(int(posting.slot), int(posting.tf));
    }

    // The postings of `term`, dead slots included, as a bitmap over the slots below words × 64
    // (written whole) and, in slot order, those whose frequency is not 1 (slot, frequency).
    void spread(int term, quint64* bits, size_t words, std::vector<std::pair<int, int>>& odd) const
    {
        std::fill_n(bits, words, quint64(0));
        odd.clear();
        const auto put = [&](int slot, int tf) {
            if (size_t(slot) >= words * 64)
                return;
            bits[size_t(slot) / 64] |= quint64(1) << (slot % 64);
            if (tf != 1)
                odd.emplace_back(slot, tf);
        };
        if (const quint64* dense = bitmapOf(term)) {
            std::copy_n(dense, std::min(words, denseWords), bits);
            const quint8* p = postingBytes.data() + postingStart[size_t(term)];
            const quint8* const end = postingBytes.data() + postingStart[size_t(term) + 1];
            for (qint64 slot = -1; p < end;) {
                const quint32 code = getVarint(p);
                slot += qint64(code >> 1) + 1;
                const int tf = (code & 1) ? int(getVarint(p)) : 1;
                if (tf != 1 && size_t(slot) < words * 64)
                    odd.emplace_back(int(slot), tf);
            }
            forEachTailPosting(term, put);
            return;
        }
        for (PostingCursor postings(*this, term); postings.next();)
            put(postings.slot, postings.tf);
    }

    // Calls f(slot, tf) for every posting of `term`, dead slots included, until f returns false.
    template <typename F> void forEachPosting(int term, F&& f) const
    {
        if (!forEachPackedPosting(term, f))
            return;
        for (const TailPosting& posting : tail)
            if (posting.term == term && !f(int(posting.slot), int(posting.tf)))
                return;
    }

    // The postings of one term one at a time, dead slots included, in ascending slot order: the
    // packed ones, then the tail's (stored later, so in later slots).
    // About the work of reading the postings of `terms`: their coded bytes, and a pass over the
    // tail for each.
    qsizetype postingWork(const std::vector<int>& ofTerms) const
    {
        qsizetype work = 0;
        for (const int term : ofTerms) {
            if (size_t(term) + 1 < postingStart.size())
                work += qsizetype(postingStart[size_t(term) + 1] - postingStart[size_t(term)]);
            if (bitmapOf(term))
                work += qsizetype(denseWords);
            work += qsizetype(tail.size()) / 4;
        }
        return work;
    }

    class PostingCursor {
    public:
        PostingCursor(const Index& index, int term) : m_term(term)
        {
            if (size_t(term) + 1 < index.postingStart.size()) {
                const quint8* from = index.postingBytes.data() + index.postingStart[size_t(term)];
                const quint8* to = index.postingBytes.data() + index.postingStart[size_t(term) + 1];
                if (const quint64* bits = index.bitmapOf(term)) {
                    m_bits = bits;
                    m_words = index.denseWords;
                    m_odd = from;
                    m_oddEnd = to;
                    nextOdd();
                } else {
                    m_packed = from;
                    m_packedEnd = to;
                }
            }
            m_tail = index.tail.data();
            m_tailEnd = m_tail + index.tail.size();
        }
        // Moves to the next posting; false when there is none.
        [[gnu::always_inline]] bool next()
        {
            if (m_packed < m_packedEnd) [[likely]] {
                quint32 code = *m_packed;
                if (code < 0x80) [[likely]]
                    ++m_packed;
                else
                    code = getVarint(m_packed);
                m_slot += qint64(code >> 1) + 1;
                tf = (code & 1) ? int(getVarint(m_packed)) : 1;
                slot = int(m_slot);
                return true;
            }
            if (m_bits)
                return nextInBits();
            return nextInTail();
        }
        int slot = -1;
        int tf = 0;

    private:
        bool nextInBits()
        {
            while (m_word == 0) {
                if (m_at >= m_words) {
                    m_bits = nullptr;
                    return nextInTail();
                }
                m_base = qint64(m_at) * 64;
                m_word = m_bits[m_at++];
            }
            slot = int(m_base + std::countr_zero(m_word));
            m_word &= m_word - 1;
            tf = 1;
            if (slot == m_oddSlot) {
                tf = m_oddTf;
                nextOdd();
            }
            return true;
        }
        // The next posting whose frequency is not 1 of a term held as a bitmap.
        void nextOdd()
        {
            if (m_odd >= m_oddEnd) {
                m_oddSlot = std::numeric_limits<qint64>::max();
                return;
            }
            const quint32 code = getVarint(m_odd);
            m_oddSlot += qint64(code >> 1) + 1;
            m_oddTf = (code & 1) ? int(getVarint(m_odd)) : 1;
        }
        bool nextInTail()
        {
            for (; m_tail < m_tailEnd; ++m_tail) {
                if (m_tail->term != m_term)
                    continue;
                slot = m_tail->slot;
                tf = int(m_tail->tf);
                ++m_tail;
                return true;
            }
            return false;
        }

        int m_term;
        const quint8* m_packed = nullptr;
        const quint8* m_packedEnd = nullptr;
        qint64 m_slot = -1;
        // A term held as a bitmap: the word read (its bits not yet met), its first slot, and the
        // next of its postings with another frequency.
        const quint64* m_bits = nullptr;
        size_t m_words = 0;
        size_t m_at = 0; // the next word to read
        quint64 m_word = 0;
        qint64 m_base = 0;
        const quint8* m_odd = nullptr;
        const quint8* m_oddEnd = nullptr;
        qint64 m_oddSlot = -1;
        int m_oddTf = 1;
        const TailPosting* m_tail = nullptr;
        const TailPosting* m_tailEnd = nullptr;
    };

    // Codes one posting at `out` (or only counts its bytes when `out` is null); answers its size.
    static size_t putPosting(quint8* out, qint64& previous, qint64 slot, quint32 tf)
    {
        size_t n = putVarint(out, (quint32(slot - previous - 1) << 1) | (tf != 1 ? 1u : 0u));
        if (tf != 1)
            n += putVarint(out ? out + n : nullptr, tf);
        previous = slot;
        return n;
    }

    static quint64 bucketOf(const QString& text, qsizetype length)
    {
        return (quint64(qHash(firstCharacter(text), 0)) << 20) ^ quint64(length);
    }

    int intern(QStringView text)
    {
        bool added = false;
        const int id = terms.intern(text, &added);
        if (added) {
            const QString word = text.toString();
            vocabulary[bucketOf(word, characterCount(word))].push_back(id);
        }
        return id;
    }

    void kill(int slot)
    {
        if (!live[size_t(slot)])
            return;
        live[size_t(slot)] = 0;
        --liveDocs;
        ++deadDocs;
        Doc& doc = docs[size_t(slot)];
        doc.text = CompactText(); // the index keeps no text of an entry it no longer ranks
        if (doc.extra != 0)
            extras[doc.extra] = {};
    }

    // Stores an entry's terms; settle() folds them into the posting array when worth it.
    void store(const ClipItem& item, const PackedTerms& list)
    {
        if (const int old = slotOf(item.id); old >= 0) {
            bool shared = false;
            if (isCurrent(docs[size_t(old)], item, &shared))
                return; // stored meanwhile (a warm-up and a query met the same entry)
            kill(old);
        }
        const int slot = int(docs.size());
        Doc doc;
        doc.id = item.id;
        doc.length = quint32(list.count());
        std::vector<int>& ids = termIds;
        ids.clear();
        list.forEach([&](QStringView t) { ids.push_back(intern(t)); });
        std::sort(ids.begin(), ids.end());
        for (size_t i = 0; i < ids.size();) {
            size_t j = i;
            while (j < ids.size() && ids[j] == ids[i])
                ++j;
            tail.push_back({ids[i], slot, quint32(std::min<size_t>(j - i, 0xFFFF))});
            i = j;
        }
        docs.push_back(std::move(doc));
        live.push_back(1);
        share(slot, item);
        setSlot(slot);
        ++liveDocs;
        ++version;
    }

    void forget(const QSet<QUuid>& keeping)
    {
        for (int slot = 0; slot < int(docs.size()); ++slot) {
            if (!live[size_t(slot)] || keeping.contains(docs[size_t(slot)].id))
                continue;
            unsetSlot(slot);
            kill(slot);
            ++version;
        }
        settle();
    }

    // Drops every entry whose id is not among those of the chunks.
    void keepOnly(const HistorySequence::Snapshot& chunks)
    {
        std::vector<quint8> kept(docs.size(), 0);
        for (const QList<ClipItem>& chunk : chunks)
            for (const ClipItem& item : chunk)
                if (const int slot = slotOf(item.id); slot >= 0)
                    kept[size_t(slot)] = 1;
        for (int slot = 0; slot < int(docs.size()); ++slot) {
            if (!live[size_t(slot)] || kept[size_t(slot)])
                continue;
            unsetSlot(slot);
            kill(slot);
            ++version;
        }
        settle();
    }

    // Makes room for `count` more entries.
    void reserve(qsizetype count)
    {
        docs.reserve(docs.size() + size_t(count));
        live.reserve(live.size() + size_t(count));
        size_t table = std::max<size_t>(64, slotTable.size());
        while (size_t(slotCount + count) * 2 > table)
            table *= 2;
        if (table == slotTable.size())
            return;
        std::vector<qint32> old(table, -1);
        old.swap(slotTable);
        slotCount = 0;
        for (qint32 s : old)
            if (s >= 0)
                setSlot(s);
    }

    // Gives back the room kept for growth (once a warm-up is done).
    void shrinkToFit()
    {
        docs.shrink_to_fit();
        live.shrink_to_fit();
        extras.shrink_to_fit();
        terms.shrinkToFit();
    }

    // Sweeps dead slots when they outnumber the living, or folds the tail into the posting array
    // when it has grown to a fair part of it (so that the work stays proportional to what is stored).
    void settle()
    {
        if ((deadDocs > 1024 && deadDocs > liveDocs) || (liveDocs == 0 && !docs.empty()))
            rebuild(true);
        else if (qsizetype(tail.size()) > std::max<qsizetype>(4096, builtPostings / 8))
            rebuild(false);
    }

    // The posting array from the array and the tail, without dead slots. Sweeping also renumbers
    // the living slots in order and drops the terms no living slot uses.
    void rebuild(bool sweeping)
    {
        std::sort(tail.begin(), tail.end(), [](const TailPosting& a, const TailPosting& b) {
            return a.term < b.term || (a.term == b.term && a.slot < b.slot);
        });
        std::vector<qint32> slotMap;
        if (sweeping) {
            slotMap.assign(docs.size(), -1);
            qint32 next = 0;
            for (size_t s = 0; s < docs.size(); ++s)
                if (live[s])
                    slotMap[s] = next++;
        }
        const int termCount = int(terms.size());
        // The slots after the rebuild, and the words of a bitmap over them.
        const size_t slots = sweeping ? size_t(liveDocs) : docs.size();
        const size_t wordsPerBitmap = (slots + 63) / 64;
        // Two passes over the same merge: the first counts the bytes and the kept terms and chooses
        // the terms held as bitmaps, the second writes them into arrays of exactly that size (the
        // old arrays are read until the end, so nothing beyond the two is alive at once).
        std::vector<quint32> start;
        std::vector<quint8> bytes;
        std::vector<quint8> dense(size_t(termCount), 0);
        std::vector<qint32> keptDenseOf;
        std::vector<quint64> keptDenseBits;
        size_t denseCount = 0;
        TermTable keptTerms;
        qsizetype count = 0;
        size_t byteCount = 0;
        size_t termsKept = 0;
        for (const bool writing : {false, true}) {
            if (writing) {
                start.reserve(termsKept + 1);
                keptDenseOf.reserve(termsKept);
                bytes.resize(byteCount);
                keptDenseBits.assign(denseCount * wordsPerBitmap, 0);
                denseCount = 0;
            }
            quint8* out = bytes.data();
            size_t written = 0;
            size_t t = 0; // into the tail
            for (int term = 0; term < termCount; ++term) {
                const size_t from = written;
                const bool asBits = writing && dense[size_t(term)];
                quint64* bits = asBits ? keptDenseBits.data() + denseCount * wordsPerBitmap : nullptr;
                qint64 previous = -1;
                qint64 previousOdd = -1;
                size_t oddBytes = 0;
                qsizetype postings = 0;
                auto keep = [&](int slot, quint32 tf) {
                    if (!live[size_t(slot)])
                        return;
                    const qint64 renumbered = sweeping ? slotMap[size_t(slot)] : slot;
                    ++postings;
                    count += writing ? 1 : 0;
                    if (!writing) {
                        written += putPosting(nullptr, previous, renumbered, tf);
                        if (tf != 1)
                            oddBytes += putPosting(nullptr, previousOdd, renumbered, tf);
                    } else if (bits) {
                        bits[size_t(renumbered) / 64] |= quint64(1) << (renumbered % 64);
                        if (tf != 1)
                            written += putPosting(out + written, previousOdd, renumbered, tf);
                    } else {
                        written += putPosting(out + written, previous, renumbered, tf);
                    }
                };
                forEachPackedPosting(term, [&](int slot, int tf) {
                    keep(slot, quint32(tf));
                    return true;
                });
                for (; t < tail.size() && tail[t].term == term; ++t)
                    keep(tail[t].slot, tail[t].tf);
                const bool kept = !sweeping || postings > 0;
                if (!writing) {
                    termsKept += kept ? 1 : 0;
                    // A bit per slot costs no more than the codes: the bitmap, and the codes of
                    // the other frequencies only.
                    if (kept && postings > 0 && written - from >= wordsPerBitmap * 8) {
                        dense[size_t(term)] = 1;
                        ++denseCount;
                        written = from + oddBytes;
                    }
                    continue;
                }
                if (kept) {
                    start.push_back(quint32(from));
                    keptDenseOf.push_back(asBits ? qint32(denseCount) : -1);
                    denseCount += asBits ? 1 : 0;
                }
                if (sweeping && kept) {
                    bool added = false;
                    keptTerms.intern(terms.view(term), &added);
                }
            }
            byteCount = written;
        }
        start.push_back(quint32(bytes.size()));
        postingStart = std::move(start);
        postingBytes = std::move(bytes);
        denseOf = std::move(keptDenseOf);
        denseBits = std::move(keptDenseBits);
        denseWords = wordsPerBitmap;
        builtPostings = count;
        tail.clear();
        tail.shrink_to_fit();
        if (!sweeping)
            return;

        ++version;
        std::vector<Doc> keptDocs;
        keptDocs.reserve(size_t(liveDocs));
        std::vector<std::array<QString, 3>> keptExtras(1);
        for (size_t s = 0; s < docs.size(); ++s) {
            if (!live[s])
                continue;
            Doc& doc = docs[s];
            if (doc.extra != 0) {
                keptExtras.push_back(std::move(extras[doc.extra]));
                doc.extra = quint32(keptExtras.size() - 1);
            }
            keptDocs.push_back(std::move(doc));
        }
        docs = std::move(keptDocs);
        slotTable.clear();
        slotCount = 0;
        for (int slot = 0; slot < int(docs.size()); ++slot)
            setSlot(slot);
        extras = std::move(keptExtras);
        live.assign(docs.size(), 1);
        liveDocs = qsizetype(docs.size());
        deadDocs = 0;
        keptTerms.shrinkToFit();
        terms = std::move(keptTerms);
        vocabulary.clear();
        for (int term = 0; term < int(terms.size()); ++term) {
            const QString word = terms.view(term).toString();
            vocabulary[bucketOf(word, characterCount(word))].push_back(term);
        }
    }
};

Retriever::Retriever(LemmatizerFactory lemmatizers)
    : m_lemmatizers(std::move(lemmatizers)), m_index(std::make_unique<Index>())
{ }

Retriever::~Retriever()
{
    cancelWarming();
    QMutexLocker locker(&m_warmingLock);
    for (QFuture<void>& f : m_warming)
        f.waitForFinished();
}

namespace {
const QStringList& stopwordList()
{
    static const QStringList list = {
        u"the"_s,  u"a"_s,     u"an"_s,   u"and"_s,   u"or"_s,    u"of"_s,     u"to"_s,   u"in"_s,   u"on"_s,
        u"at"_s,   u"for"_s,   u"with"_s, u"is"_s,    u"are"_s,   u"was"_s,    u"were"_s, u"be"_s,   u"been"_s,
        u"it"_s,   u"this"_s,  u"that"_s, u"these"_s, u"those"_s, u"i"_s,      u"me"_s,   u"my"_s,   u"you"_s,
        u"your"_s, u"we"_s,    u"our"_s,  u"do"_s,    u"did"_s,   u"does"_s,   u"have"_s, u"has"_s,  u"had"_s,
        u"what"_s, u"which"_s, u"who"_s,  u"when"_s,  u"where"_s, u"how"_s,    u"why"_s,  u"from"_s, u"by"_s,
        u"as"_s,   u"about"_s, u"any"_s,  u"some"_s,  u"there"_s, u"copied"_s, u"copy"_s, u"send"_s, u"sent"_s,
        u"get"_s,  u"got"_s,   u"find"_s, u"show"_s,  u"tell"_s};
    return list;
}
} // namespace

bool Retriever::isStopword(const QString& word)
{
    static const QSet<TextKey> words = [] {
        QSet<TextKey> set;
        for (const QString& w : stopwordList())
            set.insert(TextKey{w});
        return set;
    }();
    return words.contains(TextKey{word});
}

bool Retriever::isEligible(const ClipItem& item)
{
    return !item.sensitiveReason() && !item.imageHash() && !item.fileURLs() && !item.text.isEmpty();
}

QStringList Retriever::terms(const QString& text)
{
    return terms(text, threadStemmer());
}

namespace {

// Word boundaries of ASCII text, the same as the Unicode word-boundary rules (as ICU applies them
// for the root locale, with @ a letter) give: letters, digits and underscores join one another; a full stop or an
// apostrophe between two letters, and a comma, semicolon, full stop or apostrophe between two
// digits, stay inside the word. Calls f(start, end) for each run of letters, digits and underscores
// so joined; everything else is no word.
enum class AsciiClass : quint8 { other, letter, digit, underscore, midLetterOrNumber, midNumber };

AsciiClass asciiClass(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'@') // ICU counts @ as a letter
        return AsciiClass::letter;
    if (c >= u'0' && c <= u'9')
        return AsciiClass::digit;
    switch (c) {
    case u'_': return AsciiClass::underscore;
    case u'.':
    case u'\'': return AsciiClass::midLetterOrNumber;
    case u',':
    case u';': return AsciiClass::midNumber;
    default: return AsciiClass::other;
    }
}

template <typename F> void forEachAsciiWord(QStringView text, F&& f)
{
    const qsizetype n = text.size();
    auto joins = [](AsciiClass c) {
        return c == AsciiClass::letter || c == AsciiClass::digit || c == AsciiClass::underscore;
    };
    qsizetype i = 0;
    while (i < n) {
        AsciiClass previous = asciiClass(text[i].unicode());
        if (!joins(previous)) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n) {
            const AsciiClass c = asciiClass(text[j].unicode());
            if (joins(c)) {
                previous = c;
                ++j;
                continue;
            }
            if (j + 1 < n && (c == AsciiClass::midLetterOrNumber || c == AsciiClass::midNumber)) {
                const AsciiClass next = asciiClass(text[j + 1].unicode());
                const bool betweenLetters =
                    previous == AsciiClass::letter && next == AsciiClass::letter && c == AsciiClass::midLetterOrNumber;
                const bool betweenDigits = previous == AsciiClass::digit && next == AsciiClass::digit;
                if (betweenLetters || betweenDigits) {
                    previous = next;
                    j += 2;
                    continue;
                }
            }
            break;
        }
        f(i, j);
        i = j;
    }
}

} // namespace

namespace {

// Calls emit(const QString&) for each of the text's terms, in order (see Retriever::terms).
template <typename Emit> void forEachTerm(const QString& text, Lemmatizer& lemmatizer, Emit&& emit)
{
    QString prefix = text.size() <= kTextLimit ? text : TextUnits::graphemePrefix(text, kTextLimit);
    if (prefix.isEmpty())
        return;
    auto add = [&](const QString& candidate) {
        if (characterCount(candidate) >= 2 && !Retriever::isStopword(candidate))
            emit(candidate);
    };
    auto take = [&](qsizetype start, qsizetype end) {
        const QString word = wordKey(prefix.mid(start, end - start));
        if (word.isEmpty())
            return;
        const QString lemma = wordKey(lemmatizer.lemma(word));
        if (lemma.isEmpty() || lemma == word) {
            add(word);
        } else {
            add(lemma);
            add(word);
        }
    };
    if (isAscii(prefix)) {
        // Most texts: the same words as below without the general break iterator, at a fraction
        // of its cost.
        forEachAsciiWord(prefix, take);
        return;
    }
    prefix = prefix.normalized(QString::NormalizationForm_C);
    icu::BreakIterator* breaker = threadWordBreaker();
    if (!breaker)
        return;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(prefix.utf16()), prefix.size(), &status);
    if (U_FAILURE(status))
        return;
    breaker->setText(ut, status);
    if (U_SUCCESS(status)) {
        int32_t start = breaker->first();
        for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; start = end, end = breaker->next()) {
            if (breaker->getRuleStatus() < UBRK_WORD_NONE_LIMIT)
                continue; // spaces, punctuation and other non-words
            take(start, end);
        }
    }
    utext_close(ut);
}

// The text's terms, packed.
void packTerms(const QString& text, Lemmatizer& lemmatizer, PackedTerms& out)
{
    std::vector<char16_t>& units = PackedTerms::scratch();
    units.clear();
    qsizetype count = 0;
    forEachTerm(text, lemmatizer, [&](const QString& term) {
        PackedTerms::append(units, term);
        ++count;
    });
    out.finish(units, count);
    if (units.capacity() > 64 * 1024)
        std::vector<char16_t>().swap(units); // a rare long text: keep no big scratch per thread
}

// Packs a text's terms with the given lemmatizers (one made per text), else with a stemmer from
// `shelf` (the warm-up's) when given, else with the thread's stemmer.
TermPacker packerFor(const Retriever::LemmatizerFactory& lemmatizers, WarmStemmers* shelf = nullptr)
{
    return [&lemmatizers, shelf](const QString& text, PackedTerms& out) {
        if (lemmatizers) {
            const std::unique_ptr<Lemmatizer> lemmatizer = lemmatizers();
            packTerms(text, *lemmatizer, out);
        } else if (shelf) {
            std::unique_ptr<WarmStemmers::Stemmer> stemmer = shelf->take();
            packTerms(text, *stemmer, out);
            shelf->give(std::move(stemmer));
        } else {
            packTerms(text, threadStemmer(), out);
        }
    };
}

} // namespace

QStringList Retriever::terms(const QString& text, Lemmatizer& lemmatizer)
{
    QStringList out;
    forEachTerm(text, lemmatizer, [&](const QString& term) { out << term; });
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

Retriever::Counted Retriever::documentTerms(const ClipItem& item) const
{
    Counted out;
    const QStringList list = termsOf(joinedDocument(item));
    for (const QString& t : list)
        ++out.frequencies[t];
    out.length = list.size();
    return out;
}

QList<Retriever::Hit> Retriever::rank(const QString& query, const QStringList& expansion, const QList<ClipItem>& items,
                                      qsizetype limit) const
{
    return rankList(query, expansion, items, nullptr, limit);
}

QList<Retriever::Hit> Retriever::rank(const QString& query, const QStringList& expansion,
                                      const std::shared_ptr<const QList<ClipItem>>& items, qsizetype limit) const
{
    if (!items)
        return {};
    return rankList(query, expansion, *items, &items, limit);
}

QList<Retriever::Hit> Retriever::rankList(const QString& query, const QStringList& expansion,
                                          const QList<ClipItem>& items,
                                          const std::shared_ptr<const QList<ClipItem>>* shared, qsizetype limit) const
{
    if (limit <= 0)
        return {};
    const QueryTerms q = queryTerms(query, expansion, [this](const QString& t) { return termsOf(t); });
    if (q.query.isEmpty() && q.related.isEmpty())
        return {};

    using Missing = PendingTerms;
    const TermPacker lemmatise = packerFor(m_lemmatizers);
    // A pass over the list, made only when the list is not recognised as the shared one last ranked.
    std::optional<quint64> fingerprint;
    const auto fingerprintOfItems = [&] {
        if (!fingerprint)
            fingerprint = Index::fingerprintOf(items);
        return *fingerprint;
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<Missing> missing;
        std::vector<qsizetype> refresh; // entries whose cached texts are equal but not shared
        QReadLocker locker(&m_index->lock);
        const Index& index = *m_index;
        std::shared_ptr<const Index::Resolution> resolution = shared ? index.cachedResolution(*shared) : nullptr;
        if (!resolution)
            resolution = index.cachedResolution(fingerprintOfItems(), items.size(), shared);
        if (!resolution) {
            // Where each eligible entry's terms are held. Typing the next letter ranks the same
            // list again, so the answer is kept while neither the list nor the index changes.
            auto fresh = std::make_shared<Index::Resolution>();
            fresh->fingerprint = fingerprintOfItems();
            if (shared)
                fresh->list = *shared;
            fresh->size = items.size();
            fresh->version = index.version;
            fresh->positionOf.assign(index.docs.size(), -1);
            bool duplicate = false;
            for (qsizetype i = 0; i < items.size() && !duplicate; ++i) {
                const ClipItem& item = items[i];
                if (!isEligible(item))
                    continue;
                const int slot = index.slotOf(item.id);
                bool shared = false;
                if (slot < 0 || !index.isCurrent(index.docs[size_t(slot)], item, &shared)) {
                    missing.push_back({i, {}});
                    continue;
                }
                if (!shared)
                    refresh.push_back(i);
                if (fresh->positionOf[size_t(slot)] >= 0)
                    duplicate = true; // one id twice in the list: rank the plain way
                fresh->positionOf[size_t(slot)] = int(fresh->eligible.size());
                fresh->eligible.push_back(i);
                fresh->totalLength += double(index.docs[size_t(slot)].length);
            }
            if (duplicate)
                break;
            if (!missing.empty()) {
                // Lemmatise what the cache lacks, outside the lock, then store it and look again.
                locker.unlock();
                computePending(missing, items, lemmatise, nullptr);
                QWriteLocker writer(&m_index->lock);
                for (const Missing& m : missing)
                    m_index->store(items[m.item], m.terms);
                m_index->settle();
                continue;
            }
            if (!refresh.empty()) {
                // Equal texts from another copy of the entry: share them, so that the next list is
                // recognised without hashing its texts, and look again.
                locker.unlock();
                QWriteLocker writer(&m_index->lock);
                for (qsizetype i : refresh) {
                    const ClipItem& item = items[i];
                    const int slot = m_index->slotOf(item.id);
                    if (slot < 0)
                        continue;
                    bool shared = false;
                    if (m_index->isCurrent(m_index->docs[size_t(slot)], item, &shared) && !shared)
                        m_index->share(slot, item);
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
            bool found = false;
            index.forEachPosting(term, [&](int slot, int) {
                found = eligibleSlot(slot);
                return !found;
            });
            return found;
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
                const auto bucket = index.vocabulary.constFind(Index::bucketOf(first, l));
                if (bucket == index.vocabulary.constEnd())
                    continue;
                for (int term : *bucket) {
                    const QStringView view = index.terms.view(term);
                    if (view.size() < first.size() || !view.startsWith(first))
                        continue; // another character that shares the bucket
                    const QString v = view.toString();
                    if (v == word || q.query.contains(v) || q.related.contains(v) || fixes.contains(v))
                        continue;
                    if (!v.startsWith(first) || firstCharacter(v) != first || characterCount(v) != l)
                        continue; // another character or length that shares the bucket
                    if (editDistance(word, v) <= allowed && inVocabulary(term))
                        fixes.insert(v);
                }
            }
        }
        // Each eligible slot's length, made once for the resolution: a posting then costs no
        // lookup in the entries' records.
        {
            QMutexLocker cached(&resolution->cacheLock);
            if (resolution->lengths.empty()) {
                std::vector<qint32> made(positionOf.size(), -1);
                std::vector<quint64> bits((positionOf.size() + 63) / 64, 0);
                for (size_t slot = 0; slot < positionOf.size(); ++slot)
                    if (positionOf[slot] >= 0) {
                        made[slot] = qint32(std::min<quint32>(index.docs[slot].length, 0x7FFFFFFF));
                        bits[slot / 64] |= quint64(1) << (slot % 64);
                    }
                resolution->lengths = std::move(made);
                resolution->eligibleBits = std::move(bits);
            }
        }
        const std::vector<qint32>& lengths = resolution->lengths;
        const std::vector<quint64>& eligibleBits = resolution->eligibleBits;
        const auto lengthOf = [&](int slot) { return size_t(slot) < lengths.size() ? lengths[size_t(slot)] : -1; };
        // The terms' postings merged in slot order: each entry met is scored at once, its terms
        // summed in the terms' order (the order of a term-by-term sum), and only the best `limit`
        // are kept. Nothing is held per entry of the list, so a query costs its terms' postings.
        std::vector<ScoredTerm> scoredTerms;
        std::vector<qint32> shortestOnce; // per scored term
        for (const auto& [text, weight] : weightedTerms(q, fixes)) {
            const int id = index.terms.find(text);
            if (id < 0)
                continue;
            // A term's counts among these entries are made once for the resolution.
            std::optional<Index::Resolution::TermCounts> known;
            {
                QMutexLocker cached(&resolution->cacheLock);
                if (const auto it = resolution->termCounts.constFind(id); it != resolution->termCounts.constEnd())
                    known = it.value();
            }
            if (!known) {
                Index::Resolution::TermCounts counts;
                for (Index::PostingCursor postings(index, id); postings.next();) {
                    const int length = lengthOf(postings.slot);
                    if (length < 0)
                        continue;
                    ++counts.documents;
                    if (postings.tf == 1)
                        counts.shortestOnce = std::min(counts.shortestOnce, qint32(length));
                }
                known = counts;
                QMutexLocker cached(&resolution->cacheLock);
                resolution->termCounts.insert(id, counts);
            }
            if (known->documents > 0) {
                scoredTerms.push_back({id, idfOf(n, known->documents), weight});
                shortestOnce.push_back(known->shortestOnce);
            }
        }
        std::vector<Index::PostingCursor> cursors;
        cursors.reserve(scoredTerms.size());
        BestHits best(limit);
        // A few terms (the usual query): each term's postings spread as bits over the slots, and the
        // entries taken 64 slots at a time, in slot order. Once `limit` entries are kept, an entry
        // holding at most p of the terms, each once, cannot score above the worst kept when the p
        // highest scores a term held once can give sum to less: such entries are passed over a
        // word at a time, unscored (offered, they would be turned away). Those scored sum their
        // terms in the terms' order, as the merge of many terms below does.
        constexpr size_t kFewTerms = 8;
        if (scoredTerms.size() <= kFewTerms) {
            const size_t count = scoredTerms.size();
            const size_t words = eligibleBits.size();
            // Scratch kept by the thread (reached once: each reach of a thread's own may cost a call).
            thread_local std::vector<quint64> threadBits;
            thread_local std::array<std::vector<std::pair<int, int>>, kFewTerms> threadOdd;
            std::vector<quint64>& spreadBits = threadBits;
            std::array<std::vector<std::pair<int, int>>, kFewTerms>& odd = threadOdd;
            spreadBits.resize(count * words);
            std::array<const quint64*, kFewTerms> bits{};
            std::array<size_t, kFewTerms> oddSeen{};  // the next posting of another frequency to mark
            std::array<size_t, kFewTerms> oddFound{}; // the next to look up for a score
            // The highest score of each term held once (by its shortest holder: a score falls as
            // the length grows), and the sums of the p highest of them.
            std::array<double, kFewTerms> once{};
            for (size_t c = 0; c < count; ++c) {
                index.spread(scoredTerms[c].id, spreadBits.data() + c * words, words, odd[c]);
                bits[c] = spreadBits.data() + c * words;
                if (shortestOnce[c] != std::numeric_limits<qint32>::max())
                    once[c] = scoredTerms[c].score(1, shortestOnce[c], averageLength);
            }
            std::sort(once.begin(), once.begin() + qsizetype(count), std::greater<>());
            std::array<double, kFewTerms + 1> highest{};
            for (size_t p = 0; p < count; ++p)
                highest[p + 1] = highest[p] + once[p];
            // Entries holding at most this many terms, each once, are passed over. The bound is
            // widened far beyond the rounding of the sums.
            size_t passed = 0;
            constexpr double kRounding = 1 + 1e-9;
            // The slots of one word wanted for scoring: those holding more than `passed` of the
            // terms, counted a bit of the count at a time for all 64 slots at once (at most 8
            // terms: four bits), and those holding a term more than once.
            const auto wantedIn = [&](size_t w, quint64& oddHere) {
                const int first = int(w * 64);
                const int end = first + 64;
                oddHere = 0;
                for (size_t c = 0; c < count; ++c)
                    for (; oddSeen[c] < odd[c].size() && odd[c][oddSeen[c]].first < end; ++oddSeen[c])
                        if (odd[c][oddSeen[c]].first >= first)
                            oddHere |= quint64(1) << (odd[c][oddSeen[c]].first % 64);
                quint64 wanted = 0;
                if (passed == 0) {
                    for (size_t c = 0; c < count; ++c)
                        wanted |= bits[c][w];
                } else {
                    std::array<quint64, 4> held{}; // the count's bits, lowest first
                    for (size_t c = 0; c < count; ++c) {
                        quint64 carry = bits[c][w];
                        for (quint64& digit : held) {
                            const quint64 next = digit & carry;
                            digit ^= carry;
                            carry = next;
                        }
                    }
                    // count ≥ passed + 1, compared from the highest bit down.
                    const size_t least = passed + 1;
                    quint64 greater = 0;
                    quint64 equal = ~quint64(0);
                    for (int digit = 3; digit >= 0; --digit) {
                        if ((least >> digit) & 1) {
                            equal &= held[size_t(digit)];
                        } else {
                            greater |= equal & held[size_t(digit)];
                            equal &= ~held[size_t(digit)];
                        }
                    }
                    wanted = greater | equal | oddHere;
                }
                return wanted & eligibleBits[w];
            };
            // Words are taken a few at a time: the records of all their wanted slots are asked for
            // at once, so that their fetches from memory overlap.
            constexpr size_t kAhead = 8;
            std::array<quint64, kAhead> ahead{};
            std::array<quint64, kAhead> aheadOdd{};
            for (size_t w0 = 0; w0 < words; w0 += kAhead) {
                const size_t n = std::min(kAhead, words - w0);
                for (size_t k = 0; k < n; ++k) {
                    ahead[k] = wantedIn(w0 + k, aheadOdd[k]);
                    for (quint64 m = ahead[k]; m; m &= m - 1) {
                        const size_t slot = (w0 + k) * 64 + size_t(std::countr_zero(m));
                        __builtin_prefetch(&lengths[slot]);
                        __builtin_prefetch(&positionOf[slot]);
                    }
                }
                for (size_t k = 0; k < n; ++k) {
                    const size_t w = w0 + k;
                    for (quint64 wanted = ahead[k]; wanted; wanted &= wanted - 1) {
                        const int bit = std::countr_zero(wanted);
                        const int slot = int(w * 64) + bit;
                        const int length = lengths[size_t(slot)];
                        const bool oddSlot = (aheadOdd[k] >> bit) & 1;
                        quint32 holding = 0; // the terms the slot holds, a bit each
                        for (size_t c = 0; c < count; ++c)
                            holding |= quint32((bits[c][w] >> bit) & 1) << c;
                        double score = 0;
                        for (; holding; holding &= holding - 1) {
                            const size_t c = size_t(std::countr_zero(holding));
                            int tf = 1;
                            if (oddSlot) {
                                const std::vector<std::pair<int, int>>& others = odd[c];
                                size_t& at = oddFound[c];
                                while (at < others.size() && others[at].first < slot)
                                    ++at;
                                if (at < others.size() && others[at].first == slot)
                                    tf = others[at].second;
                            }
                            score += scoredTerms[c].score(tf, length, averageLength);
                        }
                        best.offer(positionOf[size_t(slot)], score);
                    }
                    // Words already read were read with fewer passed over: they score a little more.
                    if (best.full())
                        while (passed < count && highest[passed + 1] * kRounding < best.worst())
                            ++passed;
                }
            }
            if (spreadBits.capacity() > (size_t(1) << 20)) // a rare huge history: keep no big scratch per thread
                std::vector<quint64>().swap(spreadBits);
            return best.take(items, eligible);
        }
        // Cursors by their slot, then by their term's place: the first is the next posting to read.
        std::vector<int> waiting;
        const auto later = [&](int a, int b) {
            return cursors[size_t(a)].slot > cursors[size_t(b)].slot
                   || (cursors[size_t(a)].slot == cursors[size_t(b)].slot && a > b);
        };
        for (const ScoredTerm& term : scoredTerms) {
            cursors.emplace_back(index, term.id);
            if (cursors.back().next()) {
                waiting.push_back(int(cursors.size()) - 1);
                std::push_heap(waiting.begin(), waiting.end(), later);
            }
        }
        while (!waiting.empty()) {
            const int slot = cursors[size_t(waiting.front())].slot;
            const int length = lengthOf(slot);
            const bool counted = length >= 0;
            double score = 0;
            while (!waiting.empty() && cursors[size_t(waiting.front())].slot == slot) {
                std::pop_heap(waiting.begin(), waiting.end(), later);
                const int c = waiting.back();
                Index::PostingCursor& cursor = cursors[size_t(c)];
                if (counted)
                    score += scoredTerms[size_t(c)].score(cursor.tf, length, averageLength);
                if (cursor.next())
                    std::push_heap(waiting.begin(), waiting.end(), later);
                else
                    waiting.pop_back();
            }
            if (counted)
                best.offer(positionOf[size_t(slot)], score);
        }
        return best.take(items, eligible);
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
    std::vector<Counted> lists;
    lists.reserve(size_t(n));
    QSet<QString> vocabulary;
    double totalLength = 0;
    for (qsizetype i : eligible) {
        lists.push_back(documentTerms(items[i]));
        totalLength += double(lists.back().length);
        for (auto it = lists.back().frequencies.constBegin(); it != lists.back().frequencies.constEnd(); ++it)
            vocabulary.insert(it.key());
    }
    QSet<QString> fixes = misspellings(q.query, vocabulary);
    fixes.subtract(q.related);
    const double averageLength = std::max(1.0, totalLength / double(n));
    const auto weighted = weightedTerms(q, fixes);
    QHash<QString, qsizetype> df;
    for (const Counted& list : lists)
        for (const auto& [text, weight] : weighted)
            if (list.frequencies.contains(text))
                ++df[text];
    std::vector<std::pair<qsizetype, double>> scored;
    for (qsizetype p = 0; p < n; ++p) {
        double score = 0;
        bool any = false;
        for (const auto& [text, weight] : weighted) {
            const int tf = lists[size_t(p)].frequencies.value(text);
            if (tf == 0)
                continue;
            any = true;
            score += termScore(idfOf(n, df.value(text)), weight, tf, double(lists[size_t(p)].length), averageLength);
        }
        if (any)
            scored.emplace_back(p, score);
    }
    return topHits(scored, items, eligible, limit);
}

namespace {

// A thousand entries are lemmatised and stored at a time, so that the term lists waiting to be
// stored stay small and a cancelled warm-up stops soon.
constexpr qsizetype kWarmStep = 1024;

// Warming runs on threads of the lowest scheduling class (backgroundPriority), so that it only uses
// a processor that nothing else wants: start-up and the first requests are not slowed by it.
QThreadPool& warmPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // One thread hands out the steps and waits for them, so at least one more.
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() - 1));
        p->setThreadPriority(backgroundPriority());
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

} // namespace

bool Retriever::warmChunks(const HistorySequence::Snapshot& chunks, QThreadPool* pool, quint64 generation)
{
    auto cancelled = [&] { return generation != 0 && m_warmGeneration.load() != generation; };
    const auto indexed = [](const ClipItem& item) {
        return !item.sensitiveReason() && !item.imageHash() && !item.fileURLs();
    };
    {
        // Room for all of them at once: the slot arrays are not regrown (and copied) as they fill.
        qsizetype count = 0;
        for (const QList<ClipItem>& chunk : chunks)
            count += std::count_if(chunk.begin(), chunk.end(), indexed);
        QWriteLocker locker(&m_index->lock);
        m_index->reserve(count);
    }
    WarmStemmers stemmers;
    const TermPacker pack = packerFor(m_lemmatizers, &stemmers);
    QList<ClipItem> step;
    auto warmStep = [&]() -> bool {
        if (cancelled())
            return false;
        std::vector<PendingTerms> missing;
        {
            QReadLocker locker(&m_index->lock);
            for (qsizetype i = 0; i < step.size(); ++i) {
                const ClipItem& item = step[i];
                if (!indexed(item))
                    continue;
                const int slot = m_index->slotOf(item.id);
                bool shared = false;
                if (slot < 0 || !m_index->isCurrent(m_index->docs[size_t(slot)], item, &shared))
                    missing.push_back({i, {}});
            }
        }
        computePending(missing, step, pack, pool);
        {
            QWriteLocker locker(&m_index->lock);
            for (const PendingTerms& m : missing)
                m_index->store(step[m.item], m.terms);
            m_index->settle();
        }
        step.clear();
        return true;
    };
    for (const QList<ClipItem>& chunk : chunks) {
        for (const ClipItem& item : chunk) {
            step.append(item);
            if (step.size() >= kWarmStep && !warmStep())
                return false;
        }
    }
    if (!warmStep() || cancelled())
        return false;
    step = {};
    stemmers.clear();
    QWriteLocker locker(&m_index->lock);
    m_index->keepOnly(chunks);
    if (!m_index->tail.empty())
        m_index->rebuild(false);
    m_index->shrinkToFit();
    locker.unlock();
    // The warm-up's temporaries (term lists and stemmers' memories, made on several threads) are
    // freed by now, but the allocator keeps their pages in each thread's arena: give them back.
    if (generation != 0)
        trimHeap();
    return true;
}

void Retriever::warm(const QList<ClipItem>& items)
{
    warmChunks({items}, nullptr, 0);
}

QFuture<void> Retriever::warmInBackground(QList<ClipItem> items)
{
    return warmInBackground(HistorySequence::Snapshot{std::move(items)});
}

QFuture<void> Retriever::warmInBackground(HistorySequence::Snapshot chunks)
{
    const quint64 generation = ++m_warmGeneration;
    QFuture<void> future = QtConcurrent::run(
        &warmPool(), [this, generation, chunks = std::move(chunks)] { warmChunks(chunks, &warmPool(), generation); });
    QMutexLocker locker(&m_warmingLock);
    m_warming.append(future);
    m_warming.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    return future;
}

void Retriever::cancelWarming()
{
    ++m_warmGeneration;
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

// Which words of the index hold a part of the query, and why that is enough.
//
// The index answers only for entries whose texts are all ASCII and short enough to be read whole:
// their terms come from the ASCII word rules, which never part two letters or digits, lower-cased
// and trimmed of punctuation; words of one character and stop words are left out, and a word is
// kept beside its lemma. The literal test folds text and query a character at a time (simple case
// folding), which maps ASCII to ASCII only: an ASCII text holds the query only when every character
// of the query folds to ASCII, and then holds each run of letters and digits of the folded query
// inside one of its words. So a run of two or more that lies in no stop word is looked up among
// the terms (ignoring case), and an entry lacking it is left out. A query with a character that
// folds outside ASCII can be held by no ASCII text at all. Every other entry (other texts, longer
// texts, entries the index holds no current terms for) is always tested. Texts in other scripts go
// through normal form C and the Unicode word rules, whose words need not contain the runs they
// hold, so the index is not asked about them.
QStringList Retriever::lookupPieces(const QString& query)
{
    static const QStringList& stops = stopwordList();
    QStringList pieces;
    QString piece;
    auto finish = [&] {
        const bool inStopword =
            std::any_of(stops.begin(), stops.end(), [&](const QString& w) { return w.contains(piece); });
        if (piece.size() >= 2 && !inStopword && !pieces.contains(piece))
            pieces.append(piece);
        piece.clear();
    };
    const qsizetype n = query.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = query.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && query.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(query.at(i), query.at(i + 1));
            width = 2;
        }
        i += width;
        const char32_t folded = QChar::toCaseFolded(c);
        if (folded >= 0x80)
            return {}; // held by no ASCII text
        const bool alnum = (folded >= U'a' && folded <= U'z') || (folded >= U'0' && folded <= U'9');
        if (alnum)
            piece.append(QChar(char16_t(folded)));
        else if (!piece.isEmpty())
            finish();
    }
    if (!piece.isEmpty())
        finish();
    return pieces;
}

std::optional<std::vector<qsizetype>> Retriever::literalCandidates(const HistorySequence::Snapshot& chunks,
                                                                   const QString& query) const
{
    const bool asciiQuery = std::all_of(query.cbegin(), query.cend(), [](QChar c) {
        return c.isSurrogate() ? false : QChar::toCaseFolded(c.unicode()) < 0x80;
    });
    QStringList pieces = lookupPieces(query);
    if (pieces.isEmpty() && asciiQuery)
        return std::nullopt;
    // The longest few pieces, which tend to narrow the most, are enough (a long query is bounded).
    constexpr qsizetype kMostPieces = 8;
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    if (pieces.size() > kMostPieces)
        pieces.resize(kMostPieces);
    // About the cost of testing one entry, in bytes of postings read: an entry tested is met cold
    // (its record, then its text widened), while a posting read costs a byte or two decoded and a
    // bit set, in order.
    constexpr qsizetype kPostingBytesPerTest = 64;
    QReadLocker locker(&m_index->lock);
    const Index& index = *m_index;
    const std::shared_ptr<const Index::Placement> placement = index.placementOf(chunks);
    if (!asciiQuery)
        return placement->unanswered; // ascending, as made
    const std::vector<qint32>& positionOf = placement->positionOf;
    // The words holding each piece, found through the pairs of letters of the words (the words of
    // the entries answered for are lower case ASCII: the folded piece is searched as it is; a word
    // of other characters belongs to an entry that is always tested). The pieces whose words have
    // the fewest postings narrow the most for the least reading: they go first.
    struct Lookup {
        std::vector<int> terms;
        qsizetype work = 0;
    };
    std::vector<Lookup> lookups;
    lookups.reserve(size_t(pieces.size()));
    for (const QString& piece : pieces) {
        Lookup lookup{index.terms.holding(piece)};
        lookup.work = index.postingWork(lookup.terms);
        lookups.push_back(std::move(lookup));
    }
    std::stable_sort(lookups.begin(), lookups.end(), [](const Lookup& a, const Lookup& b) { return a.work < b.work; });
    // held: the slots found to hold every piece so far, a bit each.
    const size_t words = (positionOf.size() + 63) / 64;
    std::vector<quint64> held;
    std::vector<quint64> holding;
    qsizetype count = 0;
    for (size_t k = 0; k < lookups.size(); ++k) {
        // Testing the entries left costs less than reading another piece's postings: they are the
        // candidates (each is tested in the end anyway).
        if (k > 0 && (count == 0 || lookups[k].work > count * kPostingBytesPerTest))
            break;
        std::vector<quint64>& bits = k == 0 ? held : holding;
        bits.assign(words, 0);
        const auto set = [&](int slot, int) {
            if (size_t(slot) < positionOf.size())
                bits[size_t(slot) / 64] |= quint64(1) << (slot % 64);
        };
        for (const int term : lookups[k].terms) {
            if (const quint64* dense = index.bitmapOf(term)) {
                for (size_t w = 0, n = std::min(words, index.denseWords); w < n; ++w)
                    bits[w] |= dense[w];
                index.forEachTailPosting(term, set);
                continue;
            }
            for (Index::PostingCursor postings(index, term); postings.next();)
                set(postings.slot, postings.tf);
        }
        count = andAndCount(held.data(), k > 0 ? holding.data() : nullptr, words);
    }
    std::vector<qsizetype> positions = placement->unanswered;
    for (size_t w = 0; w < words; ++w)
        for (quint64 bits = held[w]; bits; bits &= bits - 1) {
            const size_t slot = w * 64 + size_t(std::countr_zero(bits));
            if (positionOf[slot] >= 0)
                positions.push_back(positionOf[slot]);
        }
    std::sort(positions.begin(), positions.end());
    return positions;
}

} // namespace larkspan
