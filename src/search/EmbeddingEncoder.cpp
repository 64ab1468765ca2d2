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

// Inputs of at most this many rows multiply the quantised weights directly; longer ones use the
// expanded float weights through the matrix library.
constexpr int64_t kInt8RowLimit = 24;

void layerNormRows(float* x, int64_t rows, int64_t m, const EmbeddingModel::Norm& norm, float eps)
{
    const float* g = norm.first.data();
    const float* b = norm.second.data();
    const float count = float(m);
    for (int64_t j = 0; j < rows; ++j) {
        float* row = x + j * m;
        float sum = 0;
        for (int64_t k = 0; k < m; ++k)
            sum += row[k];
        const float mu = sum / count;
        float var = 0;
        for (int64_t k = 0; k < m; ++k) {
            const float c = row[k] - mu;
            var += c * c;
        }
        const float sigma2 = var / count;
        const float r = 1.0f / std::sqrt(eps + sigma2);
        for (int64_t k = 0; k < m; ++k)
            row[k] = b[k] + g[k] * (r * (row[k] - mu));
    }
}

void softmaxRows(float* s, int64_t rows, int64_t cols)
{
    for (int64_t i = 0; i < rows; ++i) {
        float* row = s + i * cols;
        float m = row[0];
        for (int64_t j = 1; j < cols; ++j)
            if (m < row[j])
                m = row[j];
        float sum = 0;
        for (int64_t j = 0; j < cols; ++j) {
            row[j] = std::exp(row[j] - m);
            sum += row[j];
        }
        for (int64_t j = 0; j < cols; ++j)
            row[j] = row[j] / sum;
    }
}

void addInPlace(float* a, const float* b, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        a[i] = a[i] + b[i];
}

} // namespace

struct EmbeddingModel::Work {
    std::vector<float> x, q, k, v, c, a, u, s;
};

void EmbeddingModel::apply(const Dense& dense, const float* x, int64_t rows, float* y, Work&) const
{
    if (rows <= kInt8RowLimit && EncoderKernels::hasVectorDenseInt8()) {
        EncoderKernels::denseInt8(x, rows, dense.inputs, dense.q, dense.zeroPoint.data(), dense.scale.data(),
                                  dense.bias.data(), dense.outputs, y);
        return;
    }
    for (int64_t r = 0; r < rows; ++r)
        std::memcpy(y + r * dense.outputs, dense.bias.data(), size_t(dense.outputs) * sizeof(float));
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(rows), int(dense.outputs), int(dense.inputs), 1.0f,
                x, int(dense.inputs), dense.weights.data(), int(dense.outputs), 1.0f, y, int(dense.outputs));
}

// Encodes every sequence; the rows of all sequences go through each dense layer together, attention
// stays within each sequence.
void EmbeddingModel::encode(const std::vector<Sequence>& sequences, std::vector<std::vector<float>>& out)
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

    // Embedding sum, read in place from the mapped tables.
    auto scalarOf = [&](const char* name) { return floats(QString::fromLatin1(name)).front(); };
    auto byteOf = [&](const char* name) { return int(bytes(QString::fromLatin1(name)).first[0]); };
    const float sw = scalarOf("embed.word.scale"), sp = scalarOf("embed.position.scale"),
                st = scalarOf("embed.type.scale");
    const int zw = byteOf("embed.word.zp"), zp = byteOf("embed.position.zp"), zt = byteOf("embed.type.zp");
    const uchar* word = bytes(QStringLiteral("embed.word.q")).first;
    const uchar* position = bytes(QStringLiteral("embed.position.q")).first;
    const uchar* type = bytes(QStringLiteral("embed.type.q")).first;

    Work w;
    w.x.resize(size_t(total * d));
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

    const float alpha = 1.0f / std::sqrt(float(dh));
    w.q.resize(size_t(total * d));
    w.k.resize(size_t(total * d));
    w.v.resize(size_t(total * d));
    w.c.resize(size_t(total * d));
    w.a.resize(size_t(total * d));
    w.s.resize(size_t(longest * longest));
    for (const Layer& L : m_layers) {
        apply(L.q, w.x.data(), total, w.q.data(), w);
        apply(L.k, w.x.data(), total, w.k.data(), w);
        apply(L.v, w.x.data(), total, w.v.data(), w);
        std::fill(w.c.begin(), w.c.end(), 0.0f);
        int64_t first = 0;
        for (const Sequence& s : sequences) {
            const int64_t n = s.count;
            const int64_t off = first * d;
            for (int64_t a = 0; a < h; ++a) {
                const int64_t col = a * dh;
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(n), int(n), int(dh), alpha,
                            w.q.data() + off + col, int(d), w.k.data() + off + col, int(d), 0.0f, w.s.data(), int(n));
                softmaxRows(w.s.data(), n, n);
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(n), int(dh), int(n), 1.0f, w.s.data(),
                            int(n), w.v.data() + off + col, int(d), 0.0f, w.c.data() + off + col, int(d));
            }
            first += n;
        }
        apply(L.o, w.c.data(), total, w.a.data(), w);
        addInPlace(w.a.data(), w.x.data(), total * d); // H1 = A + X
        layerNormRows(w.a.data(), total, d, L.ln1, eps);
        const int64_t F = L.up.outputs;
        w.u.resize(size_t(total * F));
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
        for (int64_t k = 0; k < d; ++k) {
            float sum = 0;
            for (int64_t j = 0; j < n; ++j)
                sum += w.x[size_t((first + j) * d + k)];
            p[size_t(k)] = sum / std::max(float(n), 1.0f);
        }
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

std::vector<float> EmbeddingModel::embed(QStringView text)
{
    std::lock_guard guard(lock);
    loadIfNeeded();
    const std::vector<int32_t> ids = m_tokenizer.encode(text, tokenLimit());
    std::vector<std::vector<float>> out;
    encode({Sequence{ids.data(), int64_t(ids.size())}}, out);
    return std::move(out.front());
}

std::vector<std::vector<float>> EmbeddingModel::embedBatch(const QStringList& texts)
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
    encode(sequences, out);
    return out;
}

std::vector<float> EmbeddingModel::embedIds(const std::vector<int32_t>& ids)
{
    std::lock_guard guard(lock);
    const int64_t rows = bytes(QStringLiteral("embed.word.q")).second / m_table.hidden;
    const int64_t positions = bytes(QStringLiteral("embed.position.q")).second / m_table.hidden;
    if (ids.empty() || int64_t(ids.size()) > positions)
        return {};
    for (int32_t id : ids)
        if (id < 0 || id >= rows)
            return {};
    loadIfNeeded();
    std::vector<std::vector<float>> out;
    encode({Sequence{ids.data(), int64_t(ids.size())}}, out);
    return std::move(out.front());
}

} // namespace larkspan
