#include "search/MeaningVectors.h"

#include <algorithm>
#include <cstring>

namespace larkspan {

float MeaningVectors::dot(const float* a, const float* b)
{
    // Sixteen independent sums, so the compiler keeps them in vector registers.
    float lanes[16] = {};
    for (qsizetype i = 0; i < kDimensions; i += 16)
        for (int l = 0; l < 16; ++l)
            lanes[l] += a[i + l] * b[i + l];
    float sum = 0;
    for (float l : lanes)
        sum += l;
    return sum;
}
static_assert(MeaningVectors::kDimensions % 16 == 0);

const float* MeaningVectors::vector(qsizetype row) const
{
    return m_blocks[size_t(row / kBlockRows)]->values.data() + (row % kBlockRows) * kDimensions;
}

float* MeaningVectors::writableRow(qsizetype row)
{
    std::shared_ptr<Block>& block = m_blocks[size_t(row / kBlockRows)];
    if (block.use_count() > 1) {
        // Another copy reads this block: it keeps the old one.
        auto copy = std::make_shared<Block>();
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
    m_hashes[size_t(row)] = textHash;
    float* out = writableRow(row);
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
    if (row != last) {
        std::memcpy(writableRow(row), vector(last), size_t(kDimensions) * sizeof(float));
        m_ids[size_t(row)] = m_ids[size_t(last)];
        m_hashes[size_t(row)] = m_hashes[size_t(last)];
        m_rowOf.insert(m_ids[size_t(row)], row);
    }
    m_rowOf.remove(id);
    m_ids.pop_back();
    m_hashes.pop_back();
    writableRow(last);
    std::vector<float>& tail = m_blocks.back()->values;
    tail.resize(tail.size() - size_t(kDimensions));
    if (tail.empty())
        m_blocks.pop_back();
    return true;
}

void MeaningVectors::clear()
{
    m_blocks.clear();
    m_ids.clear();
    m_hashes.clear();
    m_rowOf.clear();
}

std::vector<float> MeaningVectors::scores(const float* query) const
{
    std::vector<float> out(static_cast<size_t>(size()));
    float* score = out.data();
    for (const std::shared_ptr<Block>& block : m_blocks) {
        const float* v = block->values.data();
        const float* end = v + block->values.size();
        for (; v < end; v += kDimensions)
            *score++ = dot(query, v);
    }
    return out;
}

} // namespace larkspan
