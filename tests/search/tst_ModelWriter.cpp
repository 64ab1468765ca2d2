// The checkpoint converter: a BERT-style safetensors file and vocab.txt in, a search model file out
// whose vectors equal those of the same weights written directly.
#include "search/EmbeddingModel.h"

#include "ModelFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace larkspan;
using namespace larkspan::searchmodel;
using larkspan::test::writeFile;

namespace {

// Writes one set of random weights down two paths and checks that both give the same search model.
// Each tensor goes into a Checkpoint, serialised as safetensors for the converter process, and
// into a direct tensor list written straight to a model file. The test then embeds the same texts
// with both models and compares the vectors, once for F32 and once for F16 input. Both paths must
// receive the same drawn values, so each vector is drawn once and handed to both. A last run feeds
// a tensor of the wrong width and expects failure.
struct Checkpoint {
    std::map<QString, std::pair<std::vector<int64_t>, std::vector<float>>> tensors;

    // Assigning by key means a repeated name replaces the earlier tensor. Nothing checks that the
    // shape's product equals the number of values.
    void add(const QString& name, std::vector<int64_t> shape, std::vector<float> values)
    {
        tensors[name] = {std::move(shape), std::move(values)};
    }
    // safetensors: 8-byte header length, JSON header, then the data; F16 when `half`.
    QByteArray serialise(bool half) const
    {
        QJsonObject header;
        QByteArray data;
        for (const auto& [name, t] : tensors) {
            // Offsets count from the start of the data section, not of the file, so they don't
            // depend on the header's length, which is unknown until the loop ends.
            const qint64 begin = data.size();
            for (float v : t.second) {
                if (half) {
                    // Values here are exact in half precision (multiples of 1/1024 below 1).
                    const uint32_t bits = std::bit_cast<uint32_t>(v);
                    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
                    // Moves the exponent from single-precision bias 127 to half-precision bias 15.
                    // For 0.25 the stored 125 becomes 13, and with an empty mantissa h is 0x3400.
                    int exp = int((bits >> 23) & 0xFF) - 127 + 15;
                    uint16_t h = sign;
                    // Zero stays out of this formula: its stored exponent 0 would become -112,
                    // which has no half-precision encoding. The smallest other magnitude, 1/1024,
                    // gives exponent 5, so no subnormals arise.
                    if ((bits & 0x7FFFFFFF) != 0)
                        h = uint16_t(sign | (exp << 10) | ((bits >> 13) & 0x3FF));
                    data.append(reinterpret_cast<const char*>(&h), 2);
                } else {
                    data.append(reinterpret_cast<const char*>(&v), 4);
                }
            }
            QJsonArray shape;
            for (int64_t s : t.first)
                shape.append(qint64(s));
            // The prefix is added only here, so the converter has to find the tensors under
            // "bert." names.
            header.insert(QStringLiteral("bert.") + name,
                          QJsonObject{{"dtype", half ? "F16" : "F32"},
                                      {"shape", shape},
                                      {"data_offsets", QJsonArray{begin, qint64(data.size())}}});
        }
        const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
        QByteArray out(8, '\0');
        const quint64 n = quint64(json.size());
        std::memcpy(out.data(), &n, 8);
        return out + json + data;
    }
};

// With mean 1 the values run from 0.75 to 1.25. Half precision still steps by 1/1024 between 1 and
// 2, so these stay exact too.
std::vector<float> randomValues(std::mt19937& rng, int64_t n, float mean = 0)
{
    // Multiples of 1/1024 in [-0.25, 0.25] (+ mean): exact in half precision as well.
    std::uniform_int_distribution<int> d(-256, 256);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = mean + float(d(rng)) / 1024.0f;
    return v;
}

// Turns a row-major rows x cols matrix into cols x rows. With 2 rows and 3 columns, element (0, 2)
// moves from index 2 to index 4.
std::vector<float> transposed(const std::vector<float>& w, int64_t rows, int64_t cols)
{
    std::vector<float> t(w.size());
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c)
            t[size_t(c * rows + r)] = w[size_t(r * cols + c)];
    return t;
}

} // namespace

TEST(ModelWriter, ConvertsACheckpoint)
{
    QTemporaryDir dir;
    std::mt19937 rng(3);
    const int64_t d = 384, F = 96, V = 120, P = 40;
    QStringList vocab = defaultVocabulary().mid(0, int(V));
    Checkpoint ck;
    std::vector<Tensor> direct;
    addVocabulary(direct, vocab);
    auto table = [&](const QString& kind, const QString& source, int64_t rows) {
        std::vector<float> t = randomValues(rng, rows * d);
        ck.add(source, {rows, d}, t);
        addTable(direct, kind, t, rows, d);
    };
    table("word", "embeddings.word_embeddings.weight", V);
    table("position", "embeddings.position_embeddings.weight", P);
    table("type", "embeddings.token_type_embeddings.weight", 2);
    // Scales are drawn around 1 and biases around 0.
    auto norm = [&](const QString& target, const QString& source) {
        std::vector<float> g = randomValues(rng, d, 1), b = randomValues(rng, d);
        ck.add(source + ".weight", {d}, g);
        ck.add(source + ".bias", {d}, b);
        addFloats(direct, target + ".weight", g);
        addFloats(direct, target + ".bias", b);
    };
    norm("embed.ln", "embeddings.LayerNorm");
    const std::pair<const char*, const char*> linear[] = {
        {"q", "attention.self.query"},   {"k", "attention.self.key"},  {"v", "attention.self.value"},
        {"o", "attention.output.dense"}, {"up", "intermediate.dense"}, {"down", "output.dense"}};
    for (const auto& [m, source] : linear) {
        // Only "up" and "down" change width: "up" goes from 384 to 96 and "down" from 96 back to
        // 384. The other four are 384 x 384.
        const int64_t in = QLatin1String(m) == QLatin1String("down") ? F : d;
        const int64_t out = QLatin1String(m) == QLatin1String("up") ? F : d;
        const std::vector<float> w = randomValues(rng, in * out); // [in][out]
        const std::vector<float> b = randomValues(rng, out);
        // The checkpoint holds weights as [out][in], while addDense takes the [in][out] matrix. A
        // converter that skipped the transposition would still read the right number of values,
        // but in the wrong places.
        ck.add(QStringLiteral("encoder.layer.0.") + source + ".weight", {out, in}, transposed(w, in, out));
        ck.add(QStringLiteral("encoder.layer.0.") + source + ".bias", {out}, b);
        addDense(direct, 0, QLatin1String(m), w, in, out, b);
    }
    norm("layer.0.ln1", "encoder.layer.0.attention.output.LayerNorm");
    norm("layer.0.ln2", "encoder.layer.0.output.LayerNorm");

    Header h;
    // One layer, matching the single encoder.layer.0 above. Heads and epsilon must equal those in
    // config.json below, or the two models would compute different vectors.
    h.layers = 1;
    h.heads = 6;
    h.intermediate = F;
    h.maxPositions = P;
    h.layerNormEpsilon = 1e-12f;
    h.vocabSize = vocab.size();
    EmbeddingModel expected(writeFile(dir, "direct.lminilm", serialise(h, direct)));

    writeFile(dir, "vocab.txt", vocab.join('\n').toUtf8() + "\n");
    // Gives only the head count and epsilon. The 40 positions checked later are not in it; they
    // show in the position table's row count.
    writeFile(dir, "config.json", R"({"num_attention_heads": 6, "layer_norm_eps": 1e-12})");
    for (bool half : {false, true}) {
        writeFile(dir, "model.safetensors", ck.serialise(half));
        QProcess tool;
        tool.start(QStringLiteral(LARKSPAN_MODEL_WRITER),
                   {"--weights", dir.filePath("model.safetensors"), "--vocab", dir.filePath("vocab.txt"), "--config",
                    dir.filePath("config.json"), "--out", dir.filePath("out.lminilm")});
        // An exit code means something only once the process has finished, so a failed start or a
        // timeout ends the test here.
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        EmbeddingModel converted(dir.filePath("out.lminilm"));
        EXPECT_EQ(converted.table().heads, 6);
        EXPECT_EQ(converted.table().maxPositions, P);
        EXPECT_EQ(converted.table().vocabSize, V);
        // Exact equality is possible because each weight survives half precision unchanged, so
        // both passes start from identical floats. The printed flag tells which pass failed.
        for (const QString& text : {QStringLiteral("hello world"), QStringLiteral("the quick brown fox!")})
            EXPECT_EQ(converted.embed(text), expected.embed(text)) << half;
    }

    // A checkpoint that is not 384 wide is refused with a message, and nothing is written.
    Checkpoint narrow;
    narrow.add("embeddings.word_embeddings.weight", {V, 256}, std::vector<float>(size_t(V * 256), 0.0f));
    writeFile(dir, "narrow.safetensors", narrow.serialise(false));
    QProcess tool;
    tool.start(QStringLiteral(LARKSPAN_MODEL_WRITER),
               {"--weights", dir.filePath("narrow.safetensors"), "--vocab", dir.filePath("vocab.txt"), "--out",
                dir.filePath("narrow.lminilm")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("narrow.lminilm")));
}
