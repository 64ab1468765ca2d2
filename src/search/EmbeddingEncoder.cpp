// The sentence encoder: token ids → quantised embedding sum → post-normalisation transformer layers →
// mean pooling → unit length.
#include "search/EmbeddingModel.h"
#include "search/EncoderKernels.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace larkspan {

namespace {

void layerNormRows(float* x, int64_t rows, int64_t m, const EmbeddingModel::Norm& norm, float eps)
{
    EncoderKernels::layerNorm(x, rows, m, norm.first.data(), norm.second.data(), eps);
}

// Makes v at least n long; what it holds is left as it was.
void grow(std::vector<float>& v, int64_t n)
{
    if (int64_t(v.size()) < n)
        v.resize(size_t(n));
}

void addInPlace(float* a, const float* b, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        a[i] = a[i] + b[i];
}

} // namespace

struct EmbeddingModel::Work {
    std::vector<float> x, q, k, v, c, a, u, qkv;
    EncoderKernels::TileRows split, splitU;
    int threads = 1;
};

void EmbeddingModel::apply(const Dense& dense, const float* x, int64_t rows, float* y, Work& work) const
{
    // Without expanded weights (the vector kernels were there at load) the int8 kernels serve.
    if (dense.weights.empty()) {
        EncoderKernels::denseInt8(x, rows, dense.inputs, dense.q, dense.packed.empty() ? nullptr : dense.packed.data(),
                                  dense.zeroPoint.data(), dense.scale.data(), dense.bias.data(), dense.outputs, y,
                                  work.threads);
        return;
    }
    EncoderKernels::setMatrixThreads(work.threads);
    for (int64_t r = 0; r < rows; ++r)
        std::memcpy(y + r * dense.outputs, dense.bias.data(), size_t(dense.outputs) * sizeof(float));
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(rows), int(dense.outputs), int(dense.inputs), 1.0f, x,
                int(dense.inputs), dense.weights.data(), int(dense.outputs), 1.0f, y, int(dense.outputs));
}

// Encodes every sequence; the rows of all sequences go through each dense layer together, attention
// stays within each sequence.
void EmbeddingModel::encode(const std::vector<Sequence>& sequences, std::vector<std::vector<float>>& out, int threads)
{
    const int64_t d = m_table.hidden;
    const int64_t h = m_table.heads;
    const int64_t dh = d / h;
    const float eps = m_table.layerNormEpsilon;
    int64_t total = 0;
    int64_t longest = 0;
    for (const Sequence& s : sequences) {
        total += s.count;
        longest = std::max(longest, s.count);
    }
    out.assign(sequences.size(), std::vector<float>(size_t(d), 0.0f));
    if (total == 0)
        return;

    // Embedding sum, read in place from the file's tables.
    auto scalarOf = [&](const char* name) { return floats(QString::fromLatin1(name)).front(); };
    auto byteOf = [&](const char* name) { return int(bytes(QString::fromLatin1(name)).first[0]); };
    const float sw = scalarOf("embed.word.scale"), sp = scalarOf("embed.position.scale"),
                st = scalarOf("embed.type.scale");
    const int zw = byteOf("embed.word.zp"), zp = byteOf("embed.position.zp"), zt = byteOf("embed.type.zp");
    const uchar* word = bytes(QStringLiteral("embed.word.q")).first;
    const uchar* position = bytes(QStringLiteral("embed.position.q")).first;
    const uchar* type = bytes(QStringLiteral("embed.type.q")).first;

    // The work buffers stay with the model until it unloads, and only grow: no page of them is
    // cleared or faulted in again for the next text.
    if (!m_work)
        m_work = std::make_shared<Work>();
    Work& w = *m_work;
    w.threads = std::max(1, threads);
    std::vector<int64_t> starts;
    for (int64_t first = 0; const Sequence& s : sequences) {
        starts.push_back(first);
        first += s.count;
    }
    grow(w.x, total * d);
    {
        int64_t row = 0;
        for (const Sequence& s : sequences) {
            for (int64_t j = 0; j < s.count; ++j, ++row) {
                const uchar* wr = word + int64_t(s.ids[j]) * d;
                const uchar* pr = position + j * d;
                float* xr = w.x.data() + row * d;
                for (int64_t k = 0; k < d; ++k)
                    xr[k] = (sw * float(int(wr[k]) - zw) + sp * float(int(pr[k]) - zp)) + st * float(int(type[k]) - zt);
            }
        }
    }
    layerNormRows(w.x.data(), total, d, m_embedLN, eps);

    // On the tile units each layer's products read rows split once, queries, keys and values come out
    // of one product side by side, and GELU and the residual sums are done as the products' outputs
    // are written.
    const bool onTiles = !m_layers.empty() && !m_layers.front().qkv.tiles.empty();
    const float alpha = 1.0f / std::sqrt(float(dh));
    grow(w.a, total * d);
    if (!onTiles) {
        grow(w.q, total * d);
        grow(w.k, total * d);
        grow(w.v, total * d);
        grow(w.c, total * d);
    }
    if (onTiles)
        grow(w.qkv, total * 3 * d);
    for (const Layer& L : m_layers) {
        if (onTiles) {
            EncoderKernels::TileRows& split = w.split;
            EncoderKernels::splitForTiles(w.x.data(), total, d, d, split);
            EncoderKernels::denseTiles(split, L.qkv.tiles.data(), L.qkv.scale.data(), L.qkv.bias.data(), 3 * d,
                                       w.qkv.data(), w.threads);
            // Each head's context is written over its queries.
            EncoderKernels::parallelFor(int64_t(sequences.size()) * h, total >= 64 ? threads : 1,
                                        [&](int64_t b, int64_t e) {
                                            thread_local std::vector<float> scratch;
                                            scratch.resize(size_t(longest * longest + dh * longest));
                                            for (int64_t t = b; t < e; ++t) {
                                                const int64_t si = t / h, a = t % h;
                                                const int64_t n = sequences[size_t(si)].count;
                                                float* base = w.qkv.data() + starts[size_t(si)] * 3 * d + a * dh;
                                                EncoderKernels::attentionHead(base, base + d, base + 2 * d, base, n, dh,
                                                                              3 * d, alpha, scratch.data());
                                            }
                                        });
            EncoderKernels::splitForTiles(w.qkv.data(), total, d, 3 * d, split);
            EncoderKernels::denseTiles(split, L.o.tiles.data(), L.o.scale.data(), L.o.bias.data(), d, w.a.data(),
                                       w.threads, EncoderKernels::TileFinish::AddRows, w.x.data()); // H1 = A + X
            layerNormRows(w.a.data(), total, d, L.ln1, eps);
            EncoderKernels::splitForTiles(w.a.data(), total, d, d, split);
            EncoderKernels::denseTilesGelu(split, L.up.tiles.data(), L.up.scale.data(), L.up.bias.data(), L.up.outputs,
                                           w.splitU, w.threads);
            EncoderKernels::denseTiles(w.splitU, L.down.tiles.data(), L.down.scale.data(), L.down.bias.data(), d,
                                       w.x.data(), w.threads, EncoderKernels::TileFinish::AddRows,
                                       w.a.data()); // H2 = D + H1
            layerNormRows(w.x.data(), total, d, L.ln2, eps);
            continue;
        }
        apply(L.q, w.x.data(), total, w.q.data(), w);
        apply(L.k, w.x.data(), total, w.k.data(), w);
        apply(L.v, w.x.data(), total, w.v.data(), w);
        std::fill_n(w.c.begin(), total * d, 0.0f);
        // Every head of every sequence on its own; they share nothing but the inputs.
        EncoderKernels::parallelFor(
            int64_t(sequences.size()) * h, total >= 64 ? threads : 1, [&](int64_t b, int64_t e) {
                thread_local std::vector<float> scratch;
                scratch.resize(size_t(longest * longest + dh * longest));
                for (int64_t t = b; t < e; ++t) {
                    const int64_t si = t / h, a = t % h;
                    const int64_t n = sequences[size_t(si)].count;
                    const int64_t off = starts[size_t(si)] * d + a * dh;
                    EncoderKernels::attentionHead(w.q.data() + off, w.k.data() + off, w.v.data() + off,
                                                  w.c.data() + off, n, dh, d, alpha, scratch.data());
                }
            });
        apply(L.o, w.c.data(), total, w.a.data(), w);
        addInPlace(w.a.data(), w.x.data(), total * d); // H1 = A + X
        layerNormRows(w.a.data(), total, d, L.ln1, eps);
        const int64_t F = L.up.outputs;
        grow(w.u, total * F);
        apply(L.up, w.a.data(), total, w.u.data(), w);
        EncoderKernels::gelu(w.u.data(), total * F);
        apply(L.down, w.u.data(), total, w.x.data(), w); // D
        addInPlace(w.x.data(), w.a.data(), total * d);   // H2 = D + H1
        layerNormRows(w.x.data(), total, d, L.ln2, eps);
    }

    // Mean pooling over every token, then unit length.
    int64_t first = 0;
    for (size_t i = 0; i < sequences.size(); ++i) {
        const int64_t n = sequences[i].count;
        std::vector<float>& p = out[i];
        std::fill(p.begin(), p.end(), 0.0f);
        for (int64_t j = 0; j < n; ++j) { // each component summed over the tokens in order
            const float* row = w.x.data() + (first + j) * d;
            for (int64_t k = 0; k < d; ++k)
                p[size_t(k)] += row[k];
        }
        for (int64_t k = 0; k < d; ++k)
            p[size_t(k)] = p[size_t(k)] / std::max(float(n), 1.0f);
        float ss = 0;
        for (int64_t k = 0; k < d; ++k)
            ss += p[size_t(k)] * p[size_t(k)];
        float r = std::sqrt(ss);
        if (r <= 1e-12f)
            r = 1e-12f;
        for (int64_t k = 0; k < d; ++k)
            p[size_t(k)] = p[size_t(k)] / r;
        first += n;
    }
}

// Sequences go through the layers together up to about 256 rows at a time: enough rows to reuse
// every weight many times, few enough that a block of them stays in the core's cache. Vectors do not
// depend on the grouping.
void EmbeddingModel::encodeInChunks(const std::vector<Sequence>& sequences, std::vector<std::vector<float>>& out,
                                    int threads)
{
    constexpr int64_t kChunkRows = 256;
    out.clear();
    out.reserve(sequences.size());
    std::vector<Sequence> chunk;
    int64_t rows = 0;
    auto flush = [&] {
        if (chunk.empty())
            return;
        std::vector<std::vector<float>> part;
        encode(chunk, part, threads);
        for (auto& v : part)
            out.push_back(std::move(v));
        chunk.clear();
        rows = 0;
    };
    for (const Sequence& s : sequences) {
        if (!chunk.empty() && rows + s.count > kChunkRows)
            flush();
        chunk.push_back(s);
        rows += s.count;
    }
    flush();
}

std::vector<float> EmbeddingModel::embed(QStringView text)
{
    std::lock_guard guard(lock);
    loadIfNeeded();
    const std::vector<int32_t> ids = m_tokenizer.encode(text, tokenLimit());
    std::vector<std::vector<float>> out;
    encode({Sequence{ids.data(), int64_t(ids.size())}}, out);
    return std::move(out.front());
}

std::vector<std::vector<float>> EmbeddingModel::embedBatch(const QStringList& texts, int threads)
{
    std::lock_guard guard(lock);
    loadIfNeeded();
    std::vector<std::vector<int32_t>> ids;
    ids.reserve(size_t(texts.size()));
    for (const QString& t : texts)
        ids.push_back(m_tokenizer.encode(t, tokenLimit()));
    std::vector<Sequence> sequences;
    for (const auto& s : ids)
        sequences.push_back(Sequence{s.data(), int64_t(s.size())});
    std::vector<std::vector<float>> out;
    encodeInChunks(sequences, out, threads);
    return out;
}

std::vector<float> EmbeddingModel::embedIds(const std::vector<int32_t>& ids)
{
    std::vector<std::vector<float>> out = embedIdsBatch({ids});
    return out.empty() ? std::vector<float>() : std::move(out.front());
}

std::vector<std::vector<float>> EmbeddingModel::embedIdsBatch(const std::vector<std::vector<int32_t>>& sequences,
                                                              int threads)
{
    std::lock_guard guard(lock);
    const int64_t rows = bytes(QStringLiteral("embed.word.q")).second / m_table.hidden;
    const int64_t positions = bytes(QStringLiteral("embed.position.q")).second / m_table.hidden;
    std::vector<Sequence> list;
    for (const std::vector<int32_t>& ids : sequences) {
        if (ids.empty() || int64_t(ids.size()) > positions)
            return {};
        for (int32_t id : ids)
            if (id < 0 || id >= rows)
                return {};
        list.push_back(Sequence{ids.data(), int64_t(ids.size())});
    }
    loadIfNeeded();
    std::vector<std::vector<float>> out;
    encodeInChunks(list, out, threads);
    return out;
}

} // namespace larkspan
