/*
 * Edits and searches a chunked list of entries while keeping three things in agreement: the
 * chunks' own lists, the start row and index stored in each chunk, and the id index of raw chunk
 * pointers. A row leads to its chunk by binary search over the starts; an id leads through the
 * index to its chunks and then to a scan inside them. An insertion or removal changes one chunk's
 * list, updates the index, renumbers the chunks behind it and only then splits or merges. Bulk
 * loads cut the chunks directly and number them once. No chunk may stay empty between calls.
 */
#include "store/HistorySequence.h"

#include "base/ParallelFor.h"

#include <algorithm>
#include <array>

namespace larkspan {

HistorySequence::const_iterator& HistorySequence::const_iterator::operator++()
{
    // Stepping past the last entry gives position 0 of the chunk after the last, which is exactly
    // what end() builds. An empty chunk would break this, as its position 0 holds no entry.
    if (++m_pos >= m_seq->m_chunks[m_chunk]->items.size()) {
        ++m_chunk;
        m_pos = 0;
    }
    return *this;
}

HistorySequence::const_iterator& HistorySequence::const_iterator::operator--()
{
    // Also the way back from end(), whose position is 0, to the last entry of the last chunk.
    // Stepping back from begin() is not allowed.
    if (m_pos == 0) {
        --m_chunk;
        m_pos = m_seq->m_chunks[m_chunk]->items.size() - 1;
    } else {
        --m_pos;
    }
    return *this;
}

HistorySequence::HistorySequence(const HistorySequence& other)
{
    *this = other;
}

HistorySequence& HistorySequence::operator=(const HistorySequence& other)
{
    if (this == &other)
        return *this;
    // Empties the index along with the chunks, since its pointers lead to the chunks being
    // replaced.
    clear();
    m_chunks.reserve(other.m_chunks.size());
    for (const auto& chunk : other.m_chunks) {
        // The copied start and index stay valid because the chunk order is the same. The id index
        // can't be copied, as its pointers lead to the other sequence's chunks, so the ids are
        // noted again for the new ones.
        auto copy = std::make_unique<Chunk>(*chunk);
        for (const ClipItem& item : std::as_const(copy->items))
            noteId(item.id, copy.get());
        m_chunks.push_back(std::move(copy));
    }
    m_size = other.m_size;
    return *this;
}

qsizetype HistorySequence::chunkAt(qsizetype row) const
{
    Q_ASSERT(row >= 0 && row < m_size);
    // Finds the first chunk starting after the row and steps back one. With starts 0, 256 and 512,
    // row 300 stops at chunk 2 and gives chunk 1.
    auto it = std::upper_bound(m_chunks.cbegin(), m_chunks.cend(), row,
                               [](qsizetype r, const std::unique_ptr<Chunk>& c) { return r < c->start; });
    return qsizetype(it - m_chunks.cbegin()) - 1;
}

const ClipItem& HistorySequence::at(qsizetype row) const
{
    const Chunk& chunk = *m_chunks[size_t(chunkAt(row))];
    return chunk.items.at(row - chunk.start);
}

qsizetype HistorySequence::positionIn(const Chunk& chunk, const QUuid& id) const
{
    const ClipItem* data = chunk.items.constData();
    for (qsizetype i = 0, n = chunk.items.size(); i < n; ++i)
        if (data[i].id == id)
            return i;
    return -1;
}

qsizetype HistorySequence::row(const QUuid& id) const
{
    // An id repeated in several chunks has a pair for each, visited in no order this code relies
    // on, so the lowest row is kept. Within one chunk the scan already stops at the first match.
    qsizetype best = -1;
    m_chunkOf.forEach(id, [&](const Chunk* chunk) {
        const qsizetype pos = positionIn(*chunk, id);
        if (pos >= 0 && (best < 0 || chunk->start + pos < best))
            best = chunk->start + pos;
    });
    return best;
}

const ClipItem* HistorySequence::find(const QUuid& id) const
{
    const qsizetype r = row(id);
    return r < 0 ? nullptr : &at(r);
}

QList<ClipItem> HistorySequence::toList() const
{
    QList<ClipItem> out;
    out.reserve(m_size);
    for (const auto& chunk : m_chunks)
        out.append(chunk->items);
    return out;
}

HistorySequence::Snapshot HistorySequence::snapshot() const
{
    Snapshot out;
    out.reserve(qsizetype(m_chunks.size()));
    for (const auto& chunk : m_chunks)
        out.append(chunk->items);
    return out;
}

void HistorySequence::renumberFrom(qsizetype chunkIndex)
{
    // The start and size of the chunk before chunkIndex must already be right. An index equal to
    // the number of chunks is fine and changes nothing.
    qsizetype start = 0;
    if (chunkIndex > 0) {
        const Chunk& before = *m_chunks[size_t(chunkIndex - 1)];
        start = before.start + before.items.size();
    }
    for (size_t i = size_t(chunkIndex); i < m_chunks.size(); ++i) {
        m_chunks[i]->index = qsizetype(i);
        m_chunks[i]->start = start;
        start += m_chunks[i]->items.size();
    }
}

void HistorySequence::noteId(const QUuid& id, Chunk* chunk)
{
    m_chunkOf.insertUnique(id, chunk);
}

void HistorySequence::forgetId(const QUuid& id, Chunk* chunk)
{
    // Call this after the entry has left the chunk's list. If another entry there has the same id,
    // the pair has to stay, or that entry could no longer be found.
    if (positionIn(*chunk, id) < 0)
        m_chunkOf.removeOne(id, chunk);
}

// Re-indexes the ids of `to->items[first..last)` after they moved there from `from`.
void HistorySequence::moveItemsIndex(Chunk* from, Chunk* to, qsizetype first, qsizetype last)
{
    for (qsizetype i = first; i < last; ++i)
        noteId(to->items.at(i).id, to);
    for (qsizetype i = first; i < last; ++i)
        forgetId(to->items.at(i).id, from);
}

void HistorySequence::splitIfLarge(qsizetype chunkIndex)
{
    Chunk* chunk = m_chunks[size_t(chunkIndex)].get();
    const qsizetype n = chunk->items.size();
    if (n <= kMaxChunk)
        return;
    // 513 entries leave 256 here and put 257 in the new chunk.
    const qsizetype half = n / 2;
    auto next = std::make_unique<Chunk>();
    next->items = chunk->items.mid(half);
    chunk->items.resize(half);
    Chunk* added = next.get();
    // Chunks are held by pointer, so shifting the vector leaves their addresses, and with them the
    // index, valid.
    m_chunks.insert(m_chunks.begin() + chunkIndex + 1, std::move(next));
    moveItemsIndex(chunk, added, 0, added->items.size());
    renumberFrom(chunkIndex);
}

void HistorySequence::mergeIfSmall(qsizetype chunkIndex)
{
    if (chunkIndex >= qsizetype(m_chunks.size()))
        return;
    Chunk* chunk = m_chunks[size_t(chunkIndex)].get();
    // The ids of an emptied chunk were forgotten as its entries were taken, so no pair still leads
    // to it when it is destroyed.
    if (chunk->items.isEmpty()) {
        m_chunks.erase(m_chunks.begin() + chunkIndex);
        renumberFrom(chunkIndex);
        return;
    }
    // A small chunk with no neighbour that has room stays as it is: 63 entries fit beside 449,
    // making 512, but not beside 450.
    if (chunk->items.size() >= kMinChunk || m_chunks.size() < 2)
        return;
    // Into the chunk before it when that has room, else the one after takes it in front.
    qsizetype into = -1, from = -1;
    if (chunkIndex > 0 && m_chunks[size_t(chunkIndex - 1)]->items.size() + chunk->items.size() <= kMaxChunk) {
        into = chunkIndex - 1;
        from = chunkIndex;
    } else if (chunkIndex + 1 < qsizetype(m_chunks.size())
               && m_chunks[size_t(chunkIndex + 1)]->items.size() + chunk->items.size() <= kMaxChunk) {
        into = chunkIndex;
        from = chunkIndex + 1;
    }
    if (into < 0)
        return;
    Chunk* a = m_chunks[size_t(into)].get();
    Chunk* b = m_chunks[size_t(from)].get();
    const qsizetype first = a->items.size();
    a->items.append(b->items);
    // The pairs for b must go before b is destroyed. forgetId() would keep them, because b's list
    // still holds the entries that were appended to a.
    for (qsizetype i = first; i < a->items.size(); ++i) {
        noteId(a->items.at(i).id, a);
        m_chunkOf.removeOne(a->items.at(i).id, b);
    }
    m_chunks.erase(m_chunks.begin() + from);
    renumberFrom(into);
}

void HistorySequence::insert(qsizetype row, ClipItem item)
{
    Q_ASSERT(row >= 0 && row <= m_size);
    if (m_chunks.empty()) {
        m_chunks.push_back(std::make_unique<Chunk>());
        m_chunks.front()->items.reserve(kMaxChunk / 2);
    }
    // Appending has no chunk to look up, since chunkAt() takes only rows below m_size, so it goes
    // to the last one.
    const qsizetype c = row == m_size ? qsizetype(m_chunks.size()) - 1 : chunkAt(row);
    Chunk* chunk = m_chunks[size_t(c)].get();
    // Kept apart because the item is moved into the list before its id is noted.
    const QUuid id = item.id;
    chunk->items.insert(row - chunk->start, std::move(item));
    noteId(id, chunk);
    ++m_size;
    renumberFrom(c + 1);
    splitIfLarge(c);
}

ClipItem HistorySequence::take(qsizetype row)
{
    const qsizetype c = chunkAt(row);
    Chunk* chunk = m_chunks[size_t(c)].get();
    ClipItem item = chunk->items.takeAt(row - chunk->start);
    forgetId(item.id, chunk);
    --m_size;
    // Done before merging, as mergeIfSmall() may return without renumbering anything.
    renumberFrom(c + 1);
    mergeIfSmall(c);
    return item;
}

void HistorySequence::remove(qsizetype row, qsizetype count)
{
    // From the back of the range, so that the chunks after it are renumbered once per chunk
    // emptied rather than once per entry when the range reaches the end.
    for (qsizetype r = row + count - 1; r >= row; --r)
        take(r);
}

void HistorySequence::replace(qsizetype row, ClipItem item)
{
    Chunk* chunk = m_chunks[size_t(chunkAt(row))].get();
    // Non-const access detaches a list that a snapshot shares, so the snapshot keeps the old
    // entry. No row shifts, so nothing is renumbered.
    ClipItem& slot = chunk->items[row - chunk->start];
    const QUuid oldId = slot.id;
    slot = std::move(item);
    if (slot.id != oldId) {
        noteId(slot.id, chunk);
        forgetId(oldId, chunk);
    }
}

void HistorySequence::move(qsizetype from, qsizetype to)
{
    if (from == to)
        return;
    // The target counts rows after the removal: moving row 2 to 5 takes the entry out, then
    // inserts it at row 5 of the shortened sequence.
    ClipItem item = take(from);
    insert(to, std::move(item));
}

void HistorySequence::assign(const QList<ClipItem>& items)
{
    clear();
    // Loaded chunks are half full, so that the first insertions split nothing.
    constexpr qsizetype fill = kMaxChunk / 2;
    m_chunkOf.reserve(items.size());
    // 600 entries become chunks of 256, 256 and 88.
    for (qsizetype at = 0; at < items.size(); at += fill) {
        auto chunk = std::make_unique<Chunk>();
        chunk->items = items.mid(at, fill);
        for (const ClipItem& item : std::as_const(chunk->items))
            noteId(item.id, chunk.get());
        m_chunks.push_back(std::move(chunk));
    }
    m_size = items.size();
    renumberFrom(0);
}

void HistorySequence::assign(QList<ClipItem>&& items)
{
    // Non-const access to a shared list would first copy all of it, so such a list takes the
    // copying path instead.
    if (!items.isDetached()) {
        assign(std::as_const(items));
        items.clear();
        return;
    }
    clear();
    constexpr qsizetype fill = kMaxChunk / 2;
    m_chunkOf.reserve(items.size());
    for (qsizetype at = 0; at < items.size(); at += fill) {
        auto chunk = std::make_unique<Chunk>();
        const qsizetype end = std::min(items.size(), at + fill);
        chunk->items.reserve(end - at);
        for (qsizetype i = at; i < end; ++i) {
            // The id is read before the entry is moved from.
            noteId(items[i].id, chunk.get());
            chunk->items.append(std::move(items[i]));
        }
        m_chunks.push_back(std::move(chunk));
    }
    m_size = items.size();
    items.clear();
    renumberFrom(0);
}

void HistorySequence::assign(std::vector<QList<ClipItem>>&& lists, QThreadPool* pool, int threads)
{
    clear();
    constexpr qsizetype fill = kMaxChunk / 2;
    qsizetype total = 0;
    for (const QList<ClipItem>& list : lists)
        total += list.size();
    for (QList<ClipItem>& list : lists) {
        if (list.isEmpty())
            continue;
        const bool whole = list.size() <= fill;
        // Asked once, before any entry is moved; a shared list longer than one chunk is cut with
        // mid(), leaving its other holders' entries untouched.
        const bool own = list.isDetached();
        for (qsizetype at = 0; at < list.size(); at += fill) {
            auto chunk = std::make_unique<Chunk>();
            const qsizetype n = std::min(fill, list.size() - at);
            if (whole) {
                chunk->items = std::move(list);
            } else if (own) {
                chunk->items.reserve(n);
                for (qsizetype i = at; i < at + n; ++i)
                    chunk->items.append(std::move(list[i]));
            } else {
                chunk->items = list.mid(at, n);
            }
            m_chunks.push_back(std::move(chunk));
            // The list has been moved from, so its size no longer says anything about the entries.
            if (whole)
                break;
        }
        list = QList<ClipItem>();
    }
    lists.clear();
    m_size = total;
    renumberFrom(0);

    // The id index part by part, each part taking its ids chunk by chunk in order (as noting every
    // entry in order leaves it), sized first so that nothing grows.
    // Each part's entries as (chunk, position) in order, a chunk holding at most `fill` entries here.
    using ChunkOf = decltype(m_chunkOf);
    constexpr int positionBits = 9;
    static_assert(fill <= (1 << positionBits));
    std::array<std::vector<quint32>, ChunkOf::kParts> places;
    // An even share for each part plus some slack, because ids needn't spread evenly.
    for (std::vector<quint32>& part : places)
        part.reserve(size_t(total / ChunkOf::kParts + total / 32 + 16));
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        const QList<ClipItem>& items = m_chunks[c]->items;
        // Packs the chunk number above nine bits of position: chunk 3, position 5 gives 3 * 512 +
        // 5 = 1541, which unpacks as 1541 >> 9 = 3 and 1541 & 511 = 5.
        for (qsizetype i = 0; i < items.size(); ++i)
            places[size_t(ChunkOf::partOf(items[i].id))].push_back(quint32(c << positionBits) | quint32(i));
    }
    // Each call writes only the index part it is given and otherwise just reads, which lets the
    // parts be filled at the same time.
    const auto fillPart = [&](qsizetype part) {
        const std::vector<quint32>& in = places[size_t(part)];
        m_chunkOf.reservePart(int(part), qsizetype(in.size()));
        for (const quint32 place : in) {
            Chunk* chunk = m_chunks[place >> positionBits].get();
            // Read without detaching: the parts run at once over the same chunks, and a list the
            // caller still shares would be copied by each of them, freeing what the others read.
            m_chunkOf.insertUniqueIn(int(part), chunk->items.at(place & ((1u << positionBits) - 1)).id, chunk);
        }
    };
    if (pool) {
        parallelFor(*pool, ChunkOf::kParts, fillPart, 1, threads);
    } else {
        for (qsizetype part = 0; part < ChunkOf::kParts; ++part)
            fillPart(part);
    }
}

void HistorySequence::clear()
{
    // The index points into the chunks, so neither may be emptied without the other.
    m_chunks.clear();
    m_chunkOf.clear();
    m_size = 0;
}

} // namespace larkspan
