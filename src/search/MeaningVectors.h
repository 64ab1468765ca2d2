#pragma once

#include <QHash>
#include <QUuid>

#include <memory>
#include <vector>

namespace larkspan {

// The stored meaning vectors: rows of 384 floats packed side by side in large blocks, with each
// row's entry id and text hash, and the row of every id. A search reads the blocks front to back
// (no lookup per vector), so scoring every vector costs about a streaming read of their bytes.
//
// A copy shares the blocks; a block is copied only when a holder changes it while another still
// reads it (a search's snapshot and the index's next batch). Removing a row moves the last row into
// its place, so rows stay packed and the id ↔ row mapping changes for that one moved entry only.
class MeaningVectors {
public:
    static constexpr qsizetype kDimensions = 384;
    static constexpr qsizetype kBlockRows = 2048; // 3 MiB of floats per block

    qsizetype size() const { return qsizetype(m_ids.size()); }
    bool isEmpty() const { return m_ids.empty(); }
    bool contains(const QUuid& id) const { return m_rowOf.contains(id); }
    // The row holding `id`, or -1.
    qsizetype rowOf(const QUuid& id) const { return m_rowOf.value(id, -1); }
    const QUuid& id(qsizetype row) const { return m_ids[size_t(row)]; }
    quint64 textHash(qsizetype row) const { return m_hashes[size_t(row)]; }
    // kDimensions floats.
    const float* vector(qsizetype row) const;

    // Stores (or replaces) the vector of `id`: the first kDimensions values of `values`, the rest
    // of a shorter list zero.
    void set(const QUuid& id, quint64 textHash, const std::vector<float>& values);
    bool remove(QUuid id); // by value: the caller may pass one of the ids held here
    // Removes every row whose id `drop` says; returns how many went.
    template <typename Predicate> qsizetype removeIf(Predicate drop)
    {
        std::vector<QUuid> gone;
        for (const QUuid& id : m_ids)
            if (drop(id))
                gone.push_back(id);
        for (const QUuid& id : gone)
            remove(id);
        return qsizetype(gone.size());
    }
    void clear();

    // The dot product of `query` (kDimensions floats) with every row, in row order.
    std::vector<float> scores(const float* query) const;

    static float dot(const float* a, const float* b);

private:
    struct Block {
        std::vector<float> values;
    };
    float* writableRow(qsizetype row);

    std::vector<std::shared_ptr<Block>> m_blocks;
    std::vector<QUuid> m_ids;
    std::vector<quint64> m_hashes;
    QHash<QUuid, qsizetype> m_rowOf;
};

} // namespace larkspan
