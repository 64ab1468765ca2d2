/*
 * Scores a query against packed rows of floats and keeps those rows packed as entries come and go.
 * Both scans and dot() go through scoreRows() with the kernel bestKernel() picked, and each kernel
 * sums sixteen lanes and folds them in the same order. Rows are found by arithmetic on the row
 * number, so every block but the last must be full and the ids, hashes and id map must change
 * together with the floats. set() and remove() keep this true, and both call writableRow() before
 * they touch a block, because a copy of the object may hold the same one.
 */
#include "search/MeaningVectors.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Defined only on x86-64; elsewhere the name is undefined, which #if reads as 0, so only the
// portable kernel is built.
#define LARKSPAN_X86 1
#endif

namespace larkspan {

namespace {

constexpr qsizetype kDims = MeaningVectors::kDimensions;
// The kernels step sixteen floats at a time and have no loop for a remainder: 384 / 16 = 24 full
// steps.
static_assert(kDims % 16 == 0);

// The order every kernel sums in: lane l (0..15) adds a[i + l] × b[i + l] for i = 0, 16, 32, …;
// then lanes l and l + 8 are added, then l and l + 4, then l and l + 2, then the last two. The
// vector kernels fuse each multiply with its add (one rounding instead of two), so they agree with
// each other bit for bit and with the portable kernel within single-precision rounding.
float foldLanes(const float* lanes)
{
    float t[8];
    for (int l = 0; l < 8; ++l)
        t[l] = lanes[l] + lanes[l + 8];
    float u[4];
    for (int l = 0; l < 4; ++l)
        u[l] = t[l] + t[l + 4];
    return (u[0] + u[2]) + (u[1] + u[3]);
}

float dotPortable(const float* a, const float* b)
{
    // Sixteen independent sums, so the compiler keeps them in vector registers.
    float lanes[16] = {};
    for (qsizetype i = 0; i < kDims; i += 16)
        for (int l = 0; l < 16; ++l)
            lanes[l] += a[i + l] * b[i + l];
    return foldLanes(lanes);
}

void scoreRowsPortable(const float* query, const float* rows, qsizetype count, float* out)
{
    for (qsizetype r = 0; r < count; ++r)
        out[r] = dotPortable(query, rows + r * kDims);
}

#if LARKSPAN_X86
// Several rows at once, so each piece of the query is loaded once for all of them and the rows'
// sums run side by side; the memory is still read front to back.

__attribute__((target("avx2,fma"))) inline float foldEight(__m256 t) // t[l] = lanes[l] + lanes[l + 8]
{
    // Adds the upper four lanes to the lower four, giving the u of foldLanes. The movehl then
    // brings u[2] and u[3] under u[0] and u[1], and the last shuffle brings the second sum to lane
    // 0.
    const __m128 u = _mm_add_ps(_mm256_castps256_ps128(t), _mm256_extractf128_ps(t, 1));
    const __m128 w = _mm_add_ps(u, _mm_movehl_ps(u, u));
    return _mm_cvtss_f32(_mm_add_ss(w, _mm_shuffle_ps(w, w, 1)));
}

template <int R>
__attribute__((target("avx2,fma"), always_inline)) inline void rowsAvx2(const float* query, const float* rows,
                                                                        float* out)
{
    // R is a compile-time constant, so these arrays have a fixed size. Each row has its own sums,
    // which is why grouping rows does not alter a score.
    __m256 low[R], high[R]; // lanes 0–7 and 8–15 of each row
    for (int j = 0; j < R; ++j)
        low[j] = high[j] = _mm256_setzero_ps();
    for (qsizetype i = 0; i < kDims; i += 16) {
        const __m256 q0 = _mm256_loadu_ps(query + i);
        const __m256 q1 = _mm256_loadu_ps(query + i + 8);
        for (int j = 0; j < R; ++j) {
            const float* v = rows + j * kDims + i;
            low[j] = _mm256_fmadd_ps(q0, _mm256_loadu_ps(v), low[j]);
            high[j] = _mm256_fmadd_ps(q1, _mm256_loadu_ps(v + 8), high[j]);
        }
    }
    for (int j = 0; j < R; ++j)
        out[j] = foldEight(_mm256_add_ps(low[j], high[j]));
}

__attribute__((target("avx2,fma"))) void scoreRowsAvx2(const float* query, const float* rows, qsizetype count,
                                                       float* out)
{
    qsizetype r = 0;
    // Four rows at a time, then singly: for a count of 10, groups start at 0 and 4, and rows 8 and
    // 9 go alone.
    for (; r + 4 <= count; r += 4)
        rowsAvx2<4>(query, rows + r * kDims, out + r);
    for (; r < count; ++r)
        rowsAvx2<1>(query, rows + r * kDims, out + r);
}

template <int R>
__attribute__((target("avx512f,fma"), always_inline)) inline void rowsAvx512(const float* query, const float* rows,
                                                                             float* out)
{
    __m512 lanes[R];
    for (int j = 0; j < R; ++j)
        lanes[j] = _mm512_setzero_ps();
    for (qsizetype i = 0; i < kDims; i += 16) {
        const __m512 q = _mm512_loadu_ps(query + i);
        for (int j = 0; j < R; ++j)
            lanes[j] = _mm512_fmadd_ps(q, _mm512_loadu_ps(rows + j * kDims + i), lanes[j]);
    }
    // The fold of foldLanes; the zero-masked shuffles set every lane (no undefined inputs).
    constexpr __mmask16 all = 0xFFFF;
    for (int j = 0; j < R; ++j) {
        // Brings lanes 8–15 down onto 0–7. The next steps bring 4–7 onto 0–3, then 2–3 onto 0–1,
        // then lane 1 onto lane 0. The upper lanes hold leftovers, and only lane 0 is read.
        const __m512 t =
            _mm512_add_ps(lanes[j], _mm512_maskz_shuffle_f32x4(all, lanes[j], lanes[j], _MM_SHUFFLE(3, 2, 3, 2)));
        const __m512 u = _mm512_add_ps(t, _mm512_maskz_shuffle_f32x4(all, t, t, _MM_SHUFFLE(1, 1, 1, 1)));
        const __m512 w = _mm512_add_ps(u, _mm512_maskz_permute_ps(all, u, _MM_SHUFFLE(1, 0, 3, 2)));
        out[j] = _mm512_cvtss_f32(_mm512_add_ps(w, _mm512_maskz_permute_ps(all, w, _MM_SHUFFLE(2, 3, 0, 1))));
    }
}

__attribute__((target("avx512f,fma"))) void scoreRowsAvx512(const float* query, const float* rows, qsizetype count,
                                                            float* out)
{
    qsizetype r = 0;
    for (; r + 4 <= count; r += 4)
        rowsAvx512<4>(query, rows + r * kDims, out + r);
    for (; r < count; ++r)
        rowsAvx512<1>(query, rows + r * kDims, out + r);
}
#endif

MeaningVectors::Kernel bestKernel()
{
    // Processor detection runs once, on first use. back() is valid because the list holds at least
    // Portable.
    static const MeaningVectors::Kernel best = MeaningVectors::availableKernels().back();
    return best;
}

} // namespace

std::vector<MeaningVectors::Kernel> MeaningVectors::availableKernels()
{
    std::vector<Kernel> kernels{Kernel::Portable};
#if LARKSPAN_X86
    __builtin_cpu_init();
    // Both vector kernels use fused multiply-add, so neither is offered without it. Avx512 is
    // pushed after Avx2 because bestKernel() takes the last element.
    if (__builtin_cpu_supports("fma")) {
        if (__builtin_cpu_supports("avx2"))
            kernels.push_back(Kernel::Avx2);
        if (__builtin_cpu_supports("avx512f"))
            kernels.push_back(Kernel::Avx512);
    }
#endif
    return kernels;
}

// The processor is not checked here, so `kernel` must be one that availableKernels() returned; a
// vector kernel would otherwise execute instructions the processor lacks.
void MeaningVectors::scoreRows(Kernel kernel, const float* query, const float* rows, qsizetype count, float* out)
{
    switch (kernel) {
#if LARKSPAN_X86
    case Kernel::Avx2: scoreRowsAvx2(query, rows, count, out); return;
    case Kernel::Avx512: scoreRowsAvx512(query, rows, count, out); return;
#endif
    default: scoreRowsPortable(query, rows, count, out);
    }
}

float MeaningVectors::dot(const float* a, const float* b)
{
    float out;
    scoreRows(bestKernel(), a, b, 1, &out);
    return out;
}

const float* MeaningVectors::vector(qsizetype row) const
{
    // Row 5000 is in block 2 (5000 / 2048) at position 904. There is no range check: `row` must be
    // at least 0 and below size().
    return m_blocks[size_t(row / kBlockRows)]->values.data() + (row % kBlockRows) * kDimensions;
}

float* MeaningVectors::writableRow(qsizetype row)
{
    std::shared_ptr<Block>& block = m_blocks[size_t(row / kBlockRows)];
    if (block.use_count() > 1) {
        // Another copy reads this block: it keeps the old one.
        auto copy = std::make_shared<Block>();
        // Reserved before the assignment, which keeps the capacity, so later appends to this block
        // need no reallocation.
        copy->values.reserve(size_t(kBlockRows * kDimensions));
        copy->values = block->values;
        block = std::move(copy);
    }
    return block->values.data() + (row % kBlockRows) * kDimensions;
}

void MeaningVectors::set(const QUuid& id, quint64 textHash, const std::vector<float>& values)
{
    qsizetype row = rowOf(id);
    if (row < 0) {
        row = size();
        // Rows 0, 2048, 4096 and so on each open a new block.
        if (row % kBlockRows == 0) {
            auto block = std::make_shared<Block>();
            block->values.reserve(size_t(kBlockRows * kDimensions));
            m_blocks.push_back(std::move(block));
        }
        m_ids.push_back(id);
        m_hashes.push_back(textHash);
        m_rowOf.insert(id, row);
        writableRow(row); // unshares the last block before it grows
        m_blocks.back()->values.resize(m_blocks.back()->values.size() + size_t(kDimensions));
    }
    // Needed for an id that was already stored: its row stays and only the hash and floats are
    // replaced.
    m_hashes[size_t(row)] = textHash;
    float* out = writableRow(row);
    // A list of 100 values fills the first 100 floats and zeroes the other 284; values past 384
    // are ignored.
    const size_t n = std::min(values.size(), size_t(kDimensions));
    std::memcpy(out, values.data(), n * sizeof(float));
    std::fill(out + n, out + kDimensions, 0.0f);
}

bool MeaningVectors::remove(QUuid id)
{
    const qsizetype row = rowOf(id);
    if (row < 0)
        return false;
    const qsizetype last = size() - 1;
    // Removing B from A, B, C, D copies D into row 1 and points D's id there, then the old last
    // row is cut off. When the row removed is itself the last, nothing moves.
    if (row != last) {
        std::memcpy(writableRow(row), vector(last), size_t(kDimensions) * sizeof(float));
        m_ids[size_t(row)] = m_ids[size_t(last)];
        m_hashes[size_t(row)] = m_hashes[size_t(last)];
        m_rowOf.insert(m_ids[size_t(row)], row);
    }
    m_rowOf.remove(id);
    m_ids.pop_back();
    m_hashes.pop_back();
    // Unshares the last block before it shrinks, so another holder keeps its full rows. The
    // reference below is taken afterwards because this call may replace the block.
    writableRow(last);
    std::vector<float>& tail = m_blocks.back()->values;
    tail.resize(tail.size() - size_t(kDimensions));
    // An emptied block has to go: set() opens a new block at each multiple of 2048 and grows the
    // last one, so a leftover empty block would put row numbers and blocks out of step.
    if (tail.empty())
        m_blocks.pop_back();
    return true;
}

void MeaningVectors::clear()
{
    // Drops only this object's hold on the blocks; a copy that shares them keeps its rows.
    m_blocks.clear();
    m_ids.clear();
    m_hashes.clear();
    m_rowOf.clear();
}

std::vector<float> MeaningVectors::scores(const float* query) const
{
    std::vector<float> out(static_cast<size_t>(size()));
    const Kernel kernel = bestKernel();
    float* score = out.data();
    for (const std::shared_ptr<Block>& block : m_blocks) {
        // Taken from the stored floats because the last block may be partly filled.
        const qsizetype rows = qsizetype(block->values.size()) / kDimensions;
        scoreRows(kernel, query, block->values.data(), rows, score);
        score += rows;
    }
    return out;
}

std::vector<MeaningVectors::ScoredRow>
MeaningVectors::rowsScoringAtLeast(const float* query, float floor,
                                   const std::function<void(qsizetype scored)>& alongside) const
{
    // Scored a slice at a time into a buffer that stays in the first-level cache.
    constexpr qsizetype kSlice = 256;
    // A full block divides into exactly 8 slices, so only the last block can end in a short one.
    static_assert(kBlockRows % kSlice == 0);
    float buffer[kSlice];
    const Kernel kernel = bestKernel();
    std::vector<ScoredRow> out;
    qsizetype first = 0; // row of the block's first vector
    for (const std::shared_ptr<Block>& block : m_blocks) {
        const qsizetype rows = qsizetype(block->values.size()) / kDimensions;
        for (qsizetype r = 0; r < rows; r += kSlice) {
            const qsizetype n = std::min(kSlice, rows - r);
            scoreRows(kernel, query, block->values.data() + r * kDimensions, n, buffer);
            // A NaN score fails the comparison and is left out. With first = 2048, r = 256 and k =
            // 3, the row reported is 2307.
            for (qsizetype k = 0; k < n; ++k)
                if (buffer[k] >= floor)
                    out.push_back({first + r + k, buffer[k]});
            // Runs on the calling thread, with a running total over all blocks: 2300 rows give
            // 256, 512 and so on to 2048, then 2300. With no rows it is not called.
            if (alongside)
                alongside(first + r + n);
        }
        first += rows;
    }
    return out;
}

} // namespace larkspan
