#pragma once

#include "store/ClipItem.h"
#include "store/CompactMultiHash.h"

#include <QList>
#include <QThreadPool>
#include <QUuid>

#include <iterator>
#include <memory>
#include <vector>

namespace larkspan {

// The history's entries in their order, kept in chunks of a few hundred with the row each chunk
// starts at, and an index from id to chunk. Inserting, removing or moving one entry costs a
// shift inside one chunk plus a pass over the chunk starts, so it stays flat as the history grows
// to 100,000 entries, and every entry still has a row number for a list model.
//
// Not a sorted container: the order is whatever its users make it (the file's order on load).
// Ids are expected to be unique; a duplicate is tolerated and found at its first row.
class HistorySequence {
public:
    // Chunks are split above kMaxChunk entries and merged with a neighbour below kMinChunk.
    static constexpr int kMaxChunk = 512;
    static constexpr int kMinChunk = 64;

    // A copy of the whole sequence that costs one reference per chunk; chunks are implicitly
    // shared, so later changes copy only the chunks they touch.
    using Snapshot = QList<QList<ClipItem>>;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = ClipItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const ClipItem*;
        using reference = const ClipItem&;

        const_iterator() = default;
        reference operator*() const { return m_seq->m_chunks[m_chunk]->items.at(m_pos); }
        pointer operator->() const { return &**this; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        const_iterator& operator--();
        const_iterator operator--(int)
        {
            const_iterator old = *this;
            --*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return m_chunk == other.m_chunk && m_pos == other.m_pos; }

    private:
        friend class HistorySequence;
        const_iterator(const HistorySequence* seq, qsizetype chunk, qsizetype pos)
            : m_seq(seq), m_chunk(chunk), m_pos(pos)
        { }
        const HistorySequence* m_seq = nullptr;
        qsizetype m_chunk = 0;
        qsizetype m_pos = 0;
    };
    using iterator = const_iterator;
    using value_type = ClipItem;
    using size_type = qsizetype;

    HistorySequence() = default;
    explicit HistorySequence(const QList<ClipItem>& items) { assign(items); }
    HistorySequence(const HistorySequence& other);
    HistorySequence& operator=(const HistorySequence& other);
    HistorySequence(HistorySequence&&) noexcept = default;
    HistorySequence& operator=(HistorySequence&&) noexcept = default;
    ~HistorySequence() = default;

    // --- Reading --------------------------------------------------------------------------------
    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const ClipItem& at(qsizetype row) const;
    const ClipItem& operator[](qsizetype row) const { return at(row); }
    const ClipItem& first() const { return at(0); }
    const ClipItem& last() const { return at(m_size - 1); }
    const ClipItem& constFirst() const { return first(); }
    const ClipItem& constLast() const { return last(); }
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, qsizetype(m_chunks.size()), 0); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    // The row of the entry with this id; -1 when none has it.
    qsizetype row(const QUuid& id) const;
    bool contains(const QUuid& id) const { return m_chunkOf.contains(id); }
    // The entry with this id, or null.
    const ClipItem* find(const QUuid& id) const;

    // Every entry in order, as one list (costs a reference count per entry).
    QList<ClipItem> toList() const;
    Snapshot snapshot() const;

    // --- Changing -------------------------------------------------------------------------------
    void insert(qsizetype row, ClipItem item);
    void append(ClipItem item) { insert(m_size, std::move(item)); }
    ClipItem take(qsizetype row);
    // Removes `count` entries from `row` on.
    void remove(qsizetype row, qsizetype count = 1);
    // Puts `item` in place of the entry at `row` (its id may differ).
    void replace(qsizetype row, ClipItem item);
    // Moves the entry at `from` so that it stands at row `to` afterwards.
    void move(qsizetype from, qsizetype to);
    void assign(const QList<ClipItem>& items);
    // The same, moving the entries out of `items` (left empty) when no other list shares them.
    void assign(QList<ClipItem>&& items);
    // The entries of consecutive lists, in order, taken out of `lists` (left empty): a list of up
    // to kMaxChunk / 2 entries becomes a chunk as it is, a longer one is cut as above. With a pool,
    // the id index is filled on up to `threads` threads, the caller's one of them.
    void assign(std::vector<QList<ClipItem>>&& lists, QThreadPool* pool = nullptr, int threads = 0);
    void clear();

private:
    struct Chunk {
        QList<ClipItem> items;
        qsizetype start = 0; // row of the chunk's first entry
        qsizetype index = 0; // position in m_chunks
    };

    // The chunk holding `row` (row < m_size), found by the chunk starts.
    qsizetype chunkAt(qsizetype row) const;
    qsizetype positionIn(const Chunk& chunk, const QUuid& id) const;
    void renumberFrom(qsizetype chunkIndex);
    void noteId(const QUuid& id, Chunk* chunk);
    void forgetId(const QUuid& id, Chunk* chunk);
    void splitIfLarge(qsizetype chunkIndex);
    void mergeIfSmall(qsizetype chunkIndex);
    void moveItemsIndex(Chunk* from, Chunk* to, qsizetype first, qsizetype last);

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    // One pair per chunk that holds an entry with the id (one pair per id unless ids repeat).
    CompactMultiHash<QUuid, Chunk*> m_chunkOf;
    qsizetype m_size = 0;
};

} // namespace larkspan
