#pragma once

#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

namespace larkspan {

// The stored meaning vectors: rows of 384 floats packed side by side in large blocks, with each
// row's entry id and text hash, and the row of every id. A search reads the blocks front to back
// (no lookup per vector), so scoring every vector costs about a streaming read of their bytes.
//
// Scores are dot products summed in one fixed order (sixteen running sums, then folded in halves)
// by the fastest kernel the processor has, so a vector's score never depends on whether it was
// scored alone or with its neighbours.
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
    // The rows whose dot product with `query` is at least `floor` (never a NaN), with that score,
    // in row order. One pass over the blocks; nothing is kept for the rows below.
    struct ScoredRow {
        qsizetype row;
        float score;
    };
    // `alongside`, when set, is called between slices of the pass with how many rows are scored so
    // far, for other memory-bound work that should overlap the pass instead of following it.
    std::vector<ScoredRow> rowsScoringAtLeast(const float* query, float floor,
                                              const std::function<void(qsizetype scored)>& alongside = {}) const;

    // The dot product of two kDimensions-float vectors, as the scans above compute it.
    static float dot(const float* a, const float* b);

    // The processor kernels that score rows. The vector kernels give the same floats as each other,
    // and Portable's within rounding (they fuse multiply and add).
    enum class Kernel { Portable, Avx2, Avx512 };
    static std::vector<Kernel> availableKernels(); // Portable first, the one in use last
    // out[r] = dot(query, rows + r × kDimensions) for r < count.
    static void scoreRows(Kernel kernel, const float* query, const float* rows, qsizetype count, float* out);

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
