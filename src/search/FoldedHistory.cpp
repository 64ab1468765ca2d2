#include "search/FoldedHistory.h"

#include "store/ClipboardStore.h"

#include <QHash>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace larkspan {

namespace {

// In UTF-16, between two fields of an entry and after its last field: noncharacters, which a term
// never holds (they are replaced in texts and terms alike), so a match never spans two fields or two
// entries. In Latin-1 a NUL ends every field: entries with a NUL in a field are kept in UTF-16, and
// a term holding one is not searched in Latin-1.
constexpr QChar kFieldEnd(0xFFFF);
constexpr QChar kEntryEnd(0xFFFE);
constexpr char kLatin1End = '\0';

// How many chunks (of at most a few hundred entries) a search that waits for the fields folds on
// its own thread: a fraction of a millisecond, less than waking other threads costs.
constexpr size_t kFoldedHere = 2;

QString withoutSeparators(QString text)
{
    if (text.contains(kFieldEnd) || text.contains(kEntryEnd)) {
        text.replace(kFieldEnd, QChar::ReplacementCharacter);
        text.replace(kEntryEnd, QChar::ReplacementCharacter);
    }
    return text;
}

// The case fold of each Latin-1 character, where it is a Latin-1 character other than NUL (as
// QString::toCaseFolded makes it); 0 where it is not (NUL itself, and 'µ', which folds to a Greek
// letter). `other`: for a folded character, the one other Latin-1 character that folds to it ('A'
// for 'a'), or the character itself when none does (no folded Latin-1 character has two others).
struct Latin1Folds {
    std::array<uchar, 256> to{};
    std::array<uchar, 256> other{};
    Latin1Folds()
    {
        for (int c = 0; c < 256; ++c)
            other[size_t(c)] = uchar(c);
        for (int c = 1; c < 256; ++c) {
            const QString folded = QString(QChar(c)).toCaseFolded();
            if (folded.size() == 1 && folded.at(0).unicode() < 256) {
                to[size_t(c)] = uchar(folded.at(0).unicode());
                if (to[size_t(c)] != c)
                    other[to[size_t(c)]] = uchar(c);
            }
        }
    }
};

const Latin1Folds& latin1Folds()
{
    static const Latin1Folds folds;
    return folds;
}

// Appends the fold of `text` to `out`, one byte a character; false (with part of it appended) when
// it has no such form.
template <class Unit> bool appendLatin1Fold(QByteArray& out, const Unit* text, qsizetype size)
{
    const std::array<uchar, 256>& to = latin1Folds().to;
    const qsizetype at = out.size();
    out.resize(at + size);
    char* dst = out.data() + at;
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = std::make_unsigned_t<Unit>(text[i]);
        if (c >= 256)
            return false;
        const uchar folded = to[c];
        if (!folded)
            return false;
        dst[i] = char(folded);
    }
    return true;
}

bool appendLatin1Fold(QByteArray& out, QLatin1StringView text)
{
    return appendLatin1Fold(out, text.data(), text.size());
}

// Whether a text kept one byte a character can be searched where it lies, folding as it is read:
// every character folds to a Latin-1 character other than NUL (as in a folded copy of it).
bool foldsInPlace(QLatin1StringView text)
{
    const std::array<uchar, 256>& to = latin1Folds().to;
    return std::all_of(text.begin(), text.end(), [&](char c) { return to[uchar(c)] != 0; });
}

// Whether `text` (Latin-1, not folded, every character folding to a nonzero Latin-1 one) holds the
// folded Latin-1 `term` once folded: what a search for the term in the text's folded copy finds.
// Positions whose first and last character fold to the term's first and last are picked sixteen
// at a time, then the characters between are compared.
bool holdsFolded(QLatin1StringView text, QByteArrayView term)
{
    const auto* s = reinterpret_cast<const uchar*>(text.data());
    const auto* t = reinterpret_cast<const uchar*>(term.data());
    const size_t n = size_t(text.size());
    const size_t m = size_t(term.size());
    if (m == 0)
        return true;
    if (n < m)
        return false;
    const Latin1Folds& folds = latin1Folds();
    const uchar first = t[0];
    const uchar last = t[m - 1];
    const auto between = [&](const uchar* at) {
        for (size_t j = 1; j + 1 < m; ++j) {
            if (folds.to[at[j]] != t[j])
                return false;
        }
        return true;
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first0 = _mm_set1_epi8(char(first));
    const __m128i first1 = _mm_set1_epi8(char(folds.other[first]));
    const __m128i last0 = _mm_set1_epi8(char(last));
    const __m128i last1 = _mm_set1_epi8(char(folds.other[last]));
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
        const __m128i both = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, first0), _mm_cmpeq_epi8(a, first1)),
                                           _mm_or_si128(_mm_cmpeq_epi8(b, last0), _mm_cmpeq_epi8(b, last1)));
        for (auto mask = unsigned(_mm_movemask_epi8(both)); mask != 0; mask &= mask - 1) {
            if (between(s + i + size_t(__builtin_ctz(mask))))
                return true;
        }
    }
#endif
    for (; i + m <= n; ++i) {
        if (folds.to[s[i]] == first && folds.to[s[i + m - 1]] == last && between(s + i))
            return true;
    }
    return false;
}

bool appendLatin1Fold(QByteArray& out, QStringView text)
{
    return appendLatin1Fold(out, text.utf16(), text.size());
}

// A field and its end.
bool appendLatin1Field(QByteArray& out, const SharedOptional<QString>& field)
{
    if (field && !appendLatin1Fold(out, QStringView(*field)))
        return false;
    out.append(kLatin1End);
    return true;
}

void appendField(QString& buffer, const SharedOptional<QString>& field)
{
    if (field)
        buffer.append(withoutSeparators(field->toCaseFolded()));
    buffer.append(kFieldEnd);
}

// Appends the entry's fields, folded, to `buffer`, in UTF-16.
void writeUtf16(QString& buffer, const ClipItem& item)
{
    if (!item.sensitiveReason())
        buffer.append(withoutSeparators(item.text.toString().toCaseFolded())); // folded in place
    buffer.append(kFieldEnd);
    appendField(buffer, item.sourceApp());
    appendField(buffer, item.collection());
    appendField(buffer, item.note());
    appendField(buffer, item.imageText());
    buffer.append(kEntryEnd);
}

// Appends the entry's fields, folded, to `buffer` one byte a character; false (with part of them
// appended) when they have no such form. `textInPlace`: the text is searched where it lies and
// left out (its field is empty).
bool writeLatin1(QByteArray& buffer, const ClipItem& item, bool textInPlace)
{
    if (!item.sensitiveReason() && !textInPlace) {
        if (!item.text.visit([&](auto text) { return appendLatin1Fold(buffer, text); }))
            return false;
    }
    buffer.append(kLatin1End);
    return appendLatin1Field(buffer, item.sourceApp()) && appendLatin1Field(buffer, item.collection())
           && appendLatin1Field(buffer, item.note()) && appendLatin1Field(buffer, item.imageText());
}

// The first position at or after `from` where `needle` stands in `haystack`; -1 when none.
qsizetype findBytes(QByteArrayView haystack, qsizetype from, const QByteArray& needle)
{
    if (from >= haystack.size())
        return -1;
    const void* at =
        memmem(haystack.data() + from, size_t(haystack.size() - from), needle.constData(), size_t(needle.size()));
    return at ? static_cast<const char*>(at) - haystack.data() : -1;
}

} // namespace

// --- One chunk ----------------------------------------------------------------------------------

// The entries of a chunk are kept in one of two buffers, each entry's fields one after another; the
// entries of each buffer stand in chunk order. where[i] tells entry i's buffer (bit 0: UTF-16),
// whether its text is searched where it lies (bit 1) and its place among that buffer's entries (the
// other bits).
//
// Most texts are kept one byte a character by the history and fold to Latin-1 without a NUL: such
// a text is not copied (its field in the buffer is empty) but searched in the history's own bytes,
// folded as they are read, which finds what a search of its folded copy finds.
struct FoldedFields::Chunk {
    static constexpr quint32 kUtf16 = 1;
    static constexpr quint32 kInPlace = 2;
    static constexpr int kPlaceShift = 2;
    // How far ahead the texts searched where they lie are asked for, and how much of each (64-byte
    // lines: most texts whole). Without it a first character typed at 100,000 entries took twice
    // as long as a search of folded copies.
    static constexpr size_t kPrefetchAhead = 20;
    static constexpr int kPrefetchLines = 4;

    QList<ClipItem> source;
    QByteArray latin1;
    QString utf16;
    std::vector<qsizetype> latin1Starts{0}; // where each Latin-1 entry starts, and the end
    std::vector<qsizetype> utf16Starts{0};
    std::vector<quint32> latin1Items; // the entries of each buffer, by their place in the chunk
    std::vector<quint32> utf16Items;
    std::vector<quint32> inPlaceItems; // the entries whose text is searched where it lies
    std::vector<quint32> where;
    // Entries with picture labels, by their place in the chunk, and the labels folded.
    std::vector<std::pair<quint32, QStringList>> labels;

    static std::shared_ptr<const Chunk> make(const QList<ClipItem>& items)
    {
        auto chunk = std::make_shared<Chunk>();
        chunk->source = items;
        chunk->where.reserve(size_t(items.size()));
        qsizetype latin1Size = 0;
        for (const ClipItem& item : items)
            latin1Size += item.text.size() + 8;
        chunk->latin1.reserve(latin1Size);
        QString folded;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const ClipItem& item = items.at(i);
            const qsizetype mark = chunk->latin1.size();
            const bool inPlace = !item.sensitiveReason() && item.text.isLatin1() && foldsInPlace(item.text.latin1());
            const bool copiedAsIs = writeLatin1(chunk->latin1, item, inPlace);
            bool latin1 = copiedAsIs;
            if (!latin1) {
                chunk->latin1.truncate(mark);
                // A text outside Latin-1 may still fold into it ('Ÿ' to 'ÿ').
                folded.clear();
                writeUtf16(folded, item);
                latin1 = std::none_of(folded.cbegin(), folded.cend() - 1, [](QChar c) {
                    return c.unicode() == 0 || (c.unicode() >= 256 && c != kFieldEnd);
                });
                if (latin1) {
                    for (qsizetype k = 0; k + 1 < folded.size(); ++k)
                        chunk->latin1.append(folded.at(k) == kFieldEnd ? kLatin1End : char(folded.at(k).unicode()));
                } else {
                    chunk->utf16.append(folded);
                }
            }
            if (latin1) {
                const bool textApart = copiedAsIs && inPlace && item.text.size() > 0;
                chunk->where.push_back(quint32(chunk->latin1Items.size()) << kPlaceShift | (textApart ? kInPlace : 0));
                chunk->latin1Items.push_back(quint32(i));
                chunk->latin1Starts.push_back(chunk->latin1.size());
                if (textApart)
                    chunk->inPlaceItems.push_back(quint32(i));
            } else {
                chunk->where.push_back(quint32(chunk->utf16Items.size()) << kPlaceShift | kUtf16);
                chunk->utf16Items.push_back(quint32(i));
                chunk->utf16Starts.push_back(chunk->utf16.size());
            }
            if (item.imageLabels() && !item.imageLabels()->isEmpty()) {
                QStringList labels;
                labels.reserve(item.imageLabels()->size());
                for (const QString& label : *item.imageLabels())
                    labels.append(label.toCaseFolded());
                chunk->labels.emplace_back(quint32(i), std::move(labels));
            }
        }
        chunk->latin1.squeeze();
        chunk->utf16.squeeze();
        chunk->latin1Starts.shrink_to_fit();
        chunk->utf16Starts.shrink_to_fit();
        chunk->latin1Items.shrink_to_fit();
        chunk->utf16Items.shrink_to_fit();
        chunk->inPlaceItems.shrink_to_fit();
        return chunk;
    }

    // Whether the text of entry i, searched where it lies, holds the term.
    bool textHolds(quint32 i, const Term& term) const { return holdsFolded(source.at(i).text.latin1(), term.m_latin1); }

    qsizetype size() const { return qsizetype(where.size()); }
    bool holds(const QList<ClipItem>& items) const
    {
        return items.size() == source.size() && (items.isEmpty() || items.constData() == source.constData());
    }

    const QStringList* labelsOf(quint32 i) const
    {
        const auto it = std::lower_bound(labels.begin(), labels.end(), i,
                                         [](const auto& entry, quint32 item) { return entry.first < item; });
        return it != labels.end() && it->first == i ? &it->second : nullptr;
    }

    static bool labelsMatch(const QStringList& labels, const QString& trimmed)
    {
        return std::any_of(labels.begin(), labels.end(), [&](const QString& label) { return label.contains(trimmed); });
    }

    bool matches(quint32 i, const Term& term) const
    {
        const quint32 w = where[i];
        const size_t k = w >> kPlaceShift;
        bool found = false;
        if (w & kUtf16) {
            const qsizetype start = utf16Starts[k];
            found = QStringView(utf16).mid(start, utf16Starts[k + 1] - start).contains(term.m_utf16);
        } else if (term.m_hasLatin1) {
            const qsizetype start = latin1Starts[k];
            found =
                ((w & kInPlace) && textHolds(i, term))
                || findBytes(QByteArrayView(latin1).sliced(start, latin1Starts[k + 1] - start), 0, term.m_latin1) >= 0;
        }
        if (found)
            return true;
        if (term.m_trimmed.isEmpty() || labels.empty())
            return false;
        const QStringList* folded = labelsOf(i);
        return folded && labelsMatch(*folded, term.m_trimmed);
    }

    // Appends the rows (the chunk's first being `first`) of every entry holding the term, in order.
    void search(const Term& term, qsizetype first, QList<qsizetype>& out, std::vector<quint32>& scratch) const
    {
        scratch.clear();
        if (term.m_hasLatin1 && !latin1Items.empty()) {
            size_t k = 0;
            qsizetype from = 0;
            while (k < latin1Items.size()) {
                const qsizetype at = findBytes(latin1, from, term.m_latin1);
                if (at < 0)
                    break;
                while (latin1Starts[k + 1] <= at)
                    ++k;
                scratch.push_back(latin1Items[k]);
                ++k;
                from = latin1Starts[k];
            }
            // The texts searched where they lie, of the entries not found by their other fields.
            const size_t byFields = scratch.size();
            size_t f = 0;
            for (size_t k = 0; k < inPlaceItems.size(); ++k) {
                const quint32 i = inPlaceItems[k];
                // The texts lie apart from one another: the one a few entries on is asked for now.
                if (k + kPrefetchAhead < inPlaceItems.size()) {
                    const auto* ahead =
                        static_cast<const char*>(source.at(inPlaceItems[k + kPrefetchAhead]).text.identity());
                    for (int line = 0; line < kPrefetchLines; ++line)
                        __builtin_prefetch(ahead + line * 64);
                }
                while (f < byFields && scratch[f] < i)
                    ++f;
                if ((f == byFields || scratch[f] != i) && textHolds(i, term))
                    scratch.push_back(i);
            }
            std::inplace_merge(scratch.begin(), scratch.begin() + qsizetype(byFields), scratch.end());
        }
        const size_t fromLatin1 = scratch.size();
        if (!utf16Items.empty()) {
            const QStringView buffer(utf16);
            size_t k = 0;
            qsizetype from = 0;
            while (k < utf16Items.size()) {
                const qsizetype at = buffer.indexOf(term.m_utf16, from);
                if (at < 0)
                    break;
                while (utf16Starts[k + 1] <= at)
                    ++k;
                scratch.push_back(utf16Items[k]);
                ++k;
                from = utf16Starts[k];
            }
        }
        std::inplace_merge(scratch.begin(), scratch.begin() + qsizetype(fromLatin1), scratch.end());
        // Picture labels are searched with the trimmed term, apart.
        if (!term.m_trimmed.isEmpty() && !labels.empty()) {
            const size_t found = scratch.size();
            for (const auto& [i, folded] : labels) {
                if (!std::binary_search(scratch.begin(), scratch.begin() + qsizetype(found), i)
                    && labelsMatch(folded, term.m_trimmed))
                    scratch.push_back(i);
            }
            std::inplace_merge(scratch.begin(), scratch.begin() + qsizetype(found), scratch.end());
        }
        for (const quint32 i : scratch)
            out.push_back(first + qsizetype(i));
    }
};

// --- The fields ---------------------------------------------------------------------------------

FoldedFields::Term::Term(const QString& foldedTerm)
    : m_utf16(withoutSeparators(foldedTerm)), m_trimmed(foldedTerm.trimmed())
{
    m_hasLatin1 =
        std::none_of(m_utf16.cbegin(), m_utf16.cend(), [](QChar c) { return c.unicode() == 0 || c.unicode() >= 256; });
    if (m_hasLatin1)
        m_latin1 = m_utf16.toLatin1();
}

qsizetype FoldedFields::chunkOf(qsizetype row) const
{
    return qsizetype(std::upper_bound(m_starts.begin(), m_starts.end(), row) - m_starts.begin()) - 1;
}

bool FoldedFields::matches(qsizetype row, const Term& term) const
{
    if (row < 0 || row >= m_size)
        return false;
    const qsizetype c = chunkOf(row);
    return m_chunks[size_t(c)]->matches(quint32(row - m_starts[size_t(c)]), term);
}

QList<qsizetype> FoldedFields::search(const Term& term, const QList<qsizetype>* rows) const
{
    QList<qsizetype> kept;
    if (!rows) {
        std::vector<quint32> scratch;
        for (size_t c = 0; c < m_chunks.size(); ++c)
            m_chunks[c]->search(term, m_starts[c], kept, scratch);
        return kept;
    }
    // Many rows in order (the matches of a shorter term): one pass over all fields is faster than a
    // search in each row's, and gives the same rows.
    if (rows->size() * 4 >= m_size
        && std::adjacent_find(rows->begin(), rows->end(), std::greater_equal<>()) == rows->end()) {
        const QList<qsizetype> all = search(term);
        std::set_intersection(all.begin(), all.end(), rows->begin(), rows->end(), std::back_inserter(kept));
        return kept;
    }
    // The rows are mostly in order: the chunk of the last row is tried first.
    size_t c = 0;
    for (const qsizetype row : *rows) {
        if (row < 0 || row >= m_size)
            continue;
        if (row < m_starts[c] || row >= m_starts[c + 1])
            c = size_t(chunkOf(row));
        if (m_chunks[c]->matches(quint32(row - m_starts[c]), term))
            kept.push_back(row);
    }
    return kept;
}

qsizetype FoldedFields::searchFrom(const Term& term, qsizetype from, qsizetype enough, qsizetype budget,
                                   QList<qsizetype>& out) const
{
    from = std::max<qsizetype>(from, 0);
    if (from >= m_size)
        return m_size;
    const qsizetype had = out.size();
    qsizetype tested = 0;
    std::vector<quint32> scratch;
    QList<qsizetype> part;
    for (auto c = size_t(chunkOf(from)); c < m_chunks.size(); ++c) {
        const qsizetype start = m_starts[c];
        if (from > start) {
            // The rest of a chunk.
            part.clear();
            m_chunks[c]->search(term, start, part, scratch);
            std::copy_if(part.cbegin(), part.cend(), std::back_inserter(out),
                         [from](qsizetype row) { return row >= from; });
        } else {
            m_chunks[c]->search(term, start, out, scratch);
        }
        tested += m_starts[c + 1] - std::max(from, start);
        if (out.size() - had >= enough || tested >= budget)
            return m_starts[c + 1];
    }
    return m_size;
}

qsizetype FoldedFields::searchRowsFrom(const Term& term, const QList<qsizetype>& rows, qsizetype at, qsizetype enough,
                                       qsizetype budget, QList<qsizetype>& out) const
{
    const qsizetype had = out.size();
    qsizetype tested = 0;
    std::vector<quint32> scratch;
    QList<qsizetype> dense;
    at = std::max<qsizetype>(at, 0);
    while (at < rows.size()) {
        const qsizetype row = rows.at(at);
        if (row < 0 || row >= m_size) {
            ++at;
            continue;
        }
        // The rows in this chunk.
        const auto c = size_t(chunkOf(row));
        const qsizetype start = m_starts[c];
        const qsizetype end =
            qsizetype(std::lower_bound(rows.cbegin() + at, rows.cend(), m_starts[c + 1]) - rows.cbegin());
        const Chunk& chunk = *m_chunks[c];
        if ((end - at) * 4 >= chunk.size()) {
            // Many of its rows: one pass over the chunk's fields.
            dense.clear();
            chunk.search(term, start, dense, scratch);
            std::set_intersection(dense.cbegin(), dense.cend(), rows.cbegin() + at, rows.cbegin() + end,
                                  std::back_inserter(out));
        } else {
            for (qsizetype k = at; k < end; ++k) {
                if (chunk.matches(quint32(rows.at(k) - start), term))
                    out.push_back(rows.at(k));
            }
        }
        tested += end - at;
        at = end;
        if (out.size() - had >= enough || tested >= budget)
            break;
    }
    return at;
}

bool FoldedFields::entryMatches(const ClipItem& item, const QString& term)
{
    QString fields;
    writeUtf16(fields, item);
    if (fields.contains(withoutSeparators(term.toCaseFolded())))
        return true;
    const QString trimmed = term.trimmed().toCaseFolded();
    if (trimmed.isEmpty() || !item.imageLabels())
        return false;
    return std::any_of(item.imageLabels()->begin(), item.imageLabels()->end(),
                       [&](const QString& label) { return label.toCaseFolded().contains(trimmed); });
}

std::shared_ptr<const FoldedFields> FoldedFields::make(const QList<QList<ClipItem>>& history, const FoldedFields* old,
                                                       quint64 version)
{
    auto fields = std::make_shared<FoldedFields>();
    fields->m_chunks.reserve(size_t(history.size()));
    fields->m_starts.clear();
    fields->m_starts.reserve(size_t(history.size()) + 1);
    QHash<const ClipItem*, std::shared_ptr<const Chunk>> kept;
    if (old) {
        for (const auto& chunk : old->m_chunks)
            kept.insert(chunk->source.constData(), chunk);
    }
    qsizetype row = 0;
    for (const QList<ClipItem>& items : history) {
        std::shared_ptr<const Chunk> chunk = kept.value(items.constData());
        if (!chunk || !chunk->holds(items))
            chunk = Chunk::make(items);
        fields->m_starts.push_back(row);
        row += chunk->size();
        fields->m_chunks.push_back(std::move(chunk));
    }
    fields->m_starts.push_back(row);
    fields->m_size = row;
    fields->m_version = version;
    return fields;
}

qsizetype FoldedFields::textBytes() const
{
    qsizetype bytes = 0;
    for (const auto& chunk : m_chunks)
        bytes += chunk->latin1.size() + chunk->utf16.size() * 2;
    return bytes;
}

qsizetype FoldedFields::latin1Entries() const
{
    qsizetype entries = 0;
    for (const auto& chunk : m_chunks)
        entries += qsizetype(chunk->latin1Items.size());
    return entries;
}

qsizetype FoldedFields::inPlaceEntries() const
{
    qsizetype entries = 0;
    for (const auto& chunk : m_chunks)
        entries += qsizetype(chunk->inPlaceItems.size());
    return entries;
}

// --- Kept current ---------------------------------------------------------------------------------

// A fold under way: the history it folds, the chunks it keeps, those it folds on the pool's
// threads (each task writes its own slot), and the future of those tasks.
struct FoldedHistory::Fold {
    QList<QList<ClipItem>> history;
    std::vector<std::shared_ptr<const FoldedFields::Chunk>> chunks;
    std::vector<qsizetype> toFold;
    quint64 version = 0;
    QFuture<void> future;
};

FoldedHistory& FoldedHistory::of(const ClipboardStore& store)
{
    if (auto* existing = store.findChild<FoldedHistory*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new FoldedHistory(store);
}

FoldedHistory::FoldedHistory(const ClipboardStore& store)
    // A child of the store: it lives as long as the store (whose contents it never changes).
    : QObject(const_cast<ClipboardStore*>(&store)), m_store(store), m_fields(std::make_shared<const FoldedFields>())
{
    // The store announces every change with row signals or a reset, and ends each with itemsChanged.
    connect(&store, &ClipboardStore::inserted, this, &FoldedHistory::historyChanged);
    connect(&store, &ClipboardStore::removed, this, &FoldedHistory::historyChanged);
    connect(&store, &ClipboardStore::moved, this, &FoldedHistory::historyChanged);
    connect(&store, &ClipboardStore::changed, this, &FoldedHistory::historyChanged);
    connect(&store, &ClipboardStore::wasReset, this, &FoldedHistory::historyChanged);
    connect(&store, &ClipboardStore::itemsChanged, this, &FoldedHistory::historyChanged);
    // The fold under way ends here, on this object's thread (unless a search took it first).
    connect(&m_foldEnd, &QFutureWatcher<void>::finished, this, [this] {
        if (const std::shared_ptr<Fold> fold = m_fold; fold && fold->future.isFinished())
            publish(fold);
    });
    // The fields are folded ahead of the first term, while nobody waits for them.
    scheduleFold();
}

FoldedHistory::~FoldedHistory()
{
    // Nobody reads this fold any more: the chunks not begun are left undone (the tasks that run
    // hold the fold; it goes with the last of them).
    if (m_fold)
        m_fold->future.cancel();
}

void FoldedHistory::historyChanged()
{
    ++m_version;
    scheduleFold();
}

void FoldedHistory::scheduleFold()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A burst of changes (an import, a removal of many entries) is folded once, after it.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        startFold(false);
    });
}

void FoldedHistory::startFold(bool waited)
{
    if (isCurrent() || (m_fold && m_fold->version == m_version))
        return;
    if (m_fold)
        return; // the fold under way ends first; its chunks are kept by the next one
    auto fold = std::make_shared<Fold>();
    fold->history = m_store.items().snapshot();
    fold->version = m_version;
    fold->chunks.resize(size_t(fold->history.size()));
    QHash<const ClipItem*, std::shared_ptr<const FoldedFields::Chunk>> kept;
    for (const auto& chunk : m_fields->m_chunks)
        kept.insert(chunk->source.constData(), chunk);
    for (qsizetype i = 0; i < fold->history.size(); ++i) {
        const QList<ClipItem>& items = fold->history.at(i);
        std::shared_ptr<const FoldedFields::Chunk> chunk = kept.value(items.constData());
        if (chunk && chunk->holds(items))
            fold->chunks[size_t(i)] = std::move(chunk);
        else
            fold->toFold.push_back(i);
    }
    m_fold = fold;
    if (waited && fold->toFold.size() <= kFoldedHere) {
        // Little to fold (a copy, an edit): done here rather than woken threads waited for.
        for (const qsizetype i : fold->toFold)
            fold->chunks[size_t(i)] = FoldedFields::Chunk::make(fold->history.at(i));
        publish(fold);
        return;
    }
    // The tasks hold the fold: it outlives them even when this object goes first.
    fold->future = QtConcurrent::map(fold->toFold.begin(), fold->toFold.end(), [fold](qsizetype i) {
        fold->chunks[size_t(i)] = FoldedFields::Chunk::make(fold->history.at(i));
    });
    // Watched rather than continued with this object as context: a continuation posts its call
    // from the pool's thread, which may race this object's deletion on its own thread (and reach it
    // once it is gone); the watcher's word is dropped under the future's lock when it goes.
    m_foldEnd.setFuture(fold->future);
}

void FoldedHistory::publish(const std::shared_ptr<Fold>& fold)
{
    if (m_fold != fold)
        return; // published already (a search waited for it)
    m_fold.reset();
    auto fields = std::make_shared<FoldedFields>();
    fields->m_starts.clear();
    fields->m_starts.reserve(fold->chunks.size() + 1);
    qsizetype row = 0;
    for (auto& chunk : fold->chunks) {
        fields->m_starts.push_back(row);
        row += chunk->size();
    }
    fields->m_starts.push_back(row);
    fields->m_chunks = std::move(fold->chunks);
    fields->m_size = row;
    fields->m_version = fold->version;
    m_fields = std::move(fields);
    if (!isCurrent())
        scheduleFold();
    Q_EMIT folded();
}

std::shared_ptr<const FoldedFields> FoldedHistory::current()
{
    while (!isCurrent()) {
        startFold(true);
        // A fold with nothing to do was published as it started.
        if (const std::shared_ptr<Fold> fold = m_fold) {
            fold->future.waitForFinished();
            publish(fold);
        }
    }
    return m_fields;
}

} // namespace larkspan
