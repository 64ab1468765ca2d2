// Converts a BERT-style sentence-embedding checkpoint of width 384 (for example a MiniLM sentence
// model) into a Larkspan search model file:
//   larkspan-model-writer --weights model.safetensors --vocab vocab.txt [--config config.json]
//                         --out search-model.lminilm
// The layer matrices are stored as int8 with a scale and zero point per output column, the
// embedding tables as uint8 with one scale and zero point each. Weights may be F32, F16 or BF16.
#include "SearchModelFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

using namespace larkspan::searchmodel;

namespace {

// A safetensors file held whole in memory. base is where the tensor bytes begin, and the
// data_offsets in header count from there; tensor() adds the two.
struct Source {
    QByteArray data;
    int64_t base = 0;
    QJsonObject header;
    QString prefix; // text before "embeddings.word_embeddings.weight"
};

// Widens an IEEE half to a float without loss: the exponent bias goes from 15 to 127 and the 10
// mantissa bits move up by 13 to the top of 23. 0x3C00, with exponent 15, gets exponent 127 and is
// 1.0.
float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31;
    int32_t exp = (h >> 10) & 0x1F;
    uint32_t mant = h & 0x3FF;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // A subnormal half is a normal float, so the mantissa is shifted until its leading 1
            // reaches bit 10, which is then dropped as implied. 0x0001 takes ten shifts, leaving
            // exponent -9, stored as 103, which is 2^-24.
            exp = 1;
            while (!(mant & 0x400)) {
                mant <<= 1;
                --exp;
            }
            mant &= 0x3FF;
            bits = sign | uint32_t(exp + 127 - 15) << 23 | mant << 13;
        }
    } else if (exp == 31) {
        // Infinity and NaN keep an exponent of all ones; the mantissa bits tell them apart.
        bits = sign | 0x7F800000u | mant << 13;
    } else {
        bits = sign | uint32_t(exp + 127 - 15) << 23 | mant << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Finds a tensor by its name without the prefix and returns its values as floats in the stored
// order. A missing tensor, a range outside the file or a size that does not fit the shape throws,
// and main turns that into the error message. shape receives the dimensions when given.
std::vector<float> tensor(const Source& s, const QString& shortName, std::vector<int64_t>* shape = nullptr)
{
    QJsonObject e = s.header.value(s.prefix + shortName).toObject();
    if (e.isEmpty()) {
        // LayerNorm weights are called gamma/beta in older checkpoints.
        QString alt = shortName;
        // For a name without LayerNorm nothing is replaced, so the second lookup fails like the
        // first and the tensor is reported missing.
        alt.replace(QLatin1String("LayerNorm.weight"), QLatin1String("LayerNorm.gamma"));
        alt.replace(QLatin1String("LayerNorm.bias"), QLatin1String("LayerNorm.beta"));
        e = s.header.value(s.prefix + alt).toObject();
    }
    if (e.isEmpty())
        throw std::runtime_error((QLatin1String("missing tensor ") + shortName).toStdString());
    const QString dtype = e.value(QLatin1String("dtype")).toString();
    const auto offsets = e.value(QLatin1String("data_offsets")).toArray();
    const int64_t from = offsets.at(0).toInteger(), to = offsets.at(1).toInteger();
    // The end offset is exclusive, so a tensor may finish exactly at the end of the file.
    if (from < 0 || to < from || s.base + to > s.data.size())
        throw std::runtime_error((QLatin1String("tensor outside the file: ") + shortName).toStdString());
    // Starting at 1 makes an empty shape a single value.
    int64_t count = 1;
    std::vector<int64_t> dims;
    for (const auto& d : e.value(QLatin1String("shape")).toArray()) {
        dims.push_back(d.toInteger());
        count *= dims.back();
    }
    if (shape)
        *shape = dims;
    const char* p = s.data.constData() + s.base + from;
    std::vector<float> out(static_cast<size_t>(count));
    const int width = dtype == QLatin1String("F32")                                       ? 4
                      : (dtype == QLatin1String("F16") || dtype == QLatin1String("BF16")) ? 2
                                                                                          : 0;
    // An unknown dtype has width 0 and ends here. Otherwise the byte range must match the shape
    // exactly: [2, 3] in F16 needs 12 bytes.
    if (!width || to - from != count * width)
        throw std::runtime_error(
            (QLatin1String("unsupported or inconsistent tensor ") + shortName + QLatin1Char(' ') + dtype)
                .toStdString());
    for (int64_t i = 0; i < count; ++i) {
        if (width == 4) {
            // memcpy because p points into raw file bytes and need not be aligned for a float.
            std::memcpy(&out[size_t(i)], p + 4 * i, 4);
        } else {
            uint16_t h;
            std::memcpy(&h, p + 2 * i, 2);
            if (dtype == QLatin1String("BF16")) {
                // BF16 is the upper half of a float, so the lower bits are filled with zeros:
                // 0x3F80 becomes 0x3F800000, which is 1.0.
                const uint32_t bits = uint32_t(h) << 16;
                std::memcpy(&out[size_t(i)], &bits, 4);
            } else {
                out[size_t(i)] = halfToFloat(h);
            }
        }
    }
    return out;
}

// PyTorch stores a linear layer as [outputs][inputs]; the file wants [inputs][outputs].
std::vector<float> transposed(const std::vector<float>& w, int64_t outputs, int64_t inputs)
{
    // With 2 outputs and 3 inputs, output 1 and input 1 move from index 4 to index 3. Each column
    // then belongs to one output, which is what quantiseColumns scales by.
    std::vector<float> t(w.size());
    for (int64_t o = 0; o < outputs; ++o)
        for (int64_t i = 0; i < inputs; ++i)
            t[size_t(i * outputs + o)] = w[size_t(o * inputs + i)];
    return t;
}

// Collects the whole model in memory before it opens the output, so a bad checkpoint never touches
// the target. Failures are thrown; the only value returned is 0.
int run(const QCommandLineParser& parser)
{
    QFile wf(parser.value(QStringLiteral("weights")));
    if (!wf.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the weights file");
    Source s;
    s.data = wf.readAll();
    if (s.data.size() < 8)
        throw std::runtime_error("the weights file is too short");
    // The file starts with an 8-byte header length, then the JSON header, then the tensor bytes.
    uint64_t headerLength = 0;
    std::memcpy(&headerLength, s.data.constData(), 8);
    // The size is at least 8 here, so the subtraction cannot go below zero. Comparing unsigned
    // rejects a huge length before it is cast to a signed number.
    if (headerLength > uint64_t(s.data.size() - 8))
        throw std::runtime_error("the weights file is damaged");
    s.base = 8 + int64_t(headerLength);
    // A header that does not parse becomes an empty object and ends as a missing word table
    // further down.
    s.header = QJsonDocument::fromJson(s.data.mid(8, qsizetype(headerLength))).object();
    // The word table shows how the checkpoint prefixes its names:
    // "bert.embeddings.word_embeddings.weight" gives "bert.". With no such key the prefix stays
    // empty.
    for (auto it = s.header.begin(); it != s.header.end(); ++it)
        if (it.key().endsWith(QLatin1String("embeddings.word_embeddings.weight")))
            s.prefix = it.key().chopped(int(strlen("embeddings.word_embeddings.weight")));
    // The layer count is the highest index plus one, so names up to encoder.layer.5 give 6. A gap
    // in the numbering shows up later as a missing tensor. The prefix is escaped because its dots
    // would match any character.
    int64_t layers = 0;
    const QRegularExpression layerName(QRegularExpression::escape(s.prefix)
                                       + QStringLiteral("encoder\\.layer\\.(\\d+)\\."));
    for (auto it = s.header.begin(); it != s.header.end(); ++it) {
        const auto m = layerName.match(it.key());
        if (m.hasMatch())
            layers = std::max<int64_t>(layers, m.captured(1).toLongLong() + 1);
    }

    int64_t heads = 12;
    float eps = 1e-12f;
    if (parser.isSet(QStringLiteral("config"))) {
        QFile cf(parser.value(QStringLiteral("config")));
        if (!cf.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the config file");
        const QJsonObject c = QJsonDocument::fromJson(cf.readAll()).object();
        // A key the config lacks leaves the default in place.
        heads = c.value(QLatin1String("num_attention_heads")).toInteger(heads);
        eps = float(c.value(QLatin1String("layer_norm_eps")).toDouble(double(eps)));
    }

    QFile vf(parser.value(QStringLiteral("vocab")));
    if (!vf.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the vocabulary");
    QString vocabText = QString::fromUtf8(vf.readAll());
    // Lists with Windows line ends give the same tokens as others. Then a single final newline
    // goes, so that it does not become an empty token.
    vocabText.remove(QLatin1Char('\r'));
    if (vocabText.endsWith(QLatin1Char('\n')))
        vocabText.chop(1);
    const QStringList vocab = vocabText.split(QLatin1Char('\n'));
    // Used for the header's count alone; the stored list keeps duplicates, so that line n still
    // belongs to row n of the word table.
    QStringList distinct = vocab;
    distinct.removeDuplicates();

    std::vector<int64_t> shape;
    const std::vector<float> word = tensor(s, QStringLiteral("embeddings.word_embeddings.weight"), &shape);
    if (shape.size() != 2 || shape[1] != 384)
        throw std::runtime_error("the checkpoint is not 384 wide");
    const int64_t d = 384, wordRows = shape[0];
    // More rows than lines is fine, and the spare rows are written too; fewer would leave tokens
    // without an embedding.
    if (wordRows < vocab.size())
        throw std::runtime_error("the word table has fewer rows than the vocabulary has lines");
    const std::vector<float> position = tensor(s, QStringLiteral("embeddings.position_embeddings.weight"), &shape);
    // shape is reused by each call, so the row count is taken before the next one overwrites it.
    // This one becomes the header's maxPositions.
    const int64_t positions = shape[0];
    const std::vector<float> type = tensor(s, QStringLiteral("embeddings.token_type_embeddings.weight"), &shape);
    const int64_t types = shape[0];

    std::vector<Tensor> t;
    addVocabulary(t, vocab);
    addTable(t, QStringLiteral("word"), word, wordRows, d);
    addTable(t, QStringLiteral("position"), position, positions, d);
    addTable(t, QStringLiteral("type"), type, types, d);
    addFloats(t, QStringLiteral("embed.ln.weight"), tensor(s, QStringLiteral("embeddings.LayerNorm.weight")));
    addFloats(t, QStringLiteral("embed.ln.bias"), tensor(s, QStringLiteral("embeddings.LayerNorm.bias")));
    int64_t intermediate = 0;
    // Maps the matrix names of the model file to those of the checkpoint. The list in the loop
    // below, not the map's sorting, sets the order of the tensors.
    const std::map<QString, QString> linear = {
        {QStringLiteral("q"), QStringLiteral("attention.self.query")},
        {QStringLiteral("k"), QStringLiteral("attention.self.key")},
        {QStringLiteral("v"), QStringLiteral("attention.self.value")},
        {QStringLiteral("o"), QStringLiteral("attention.output.dense")},
        {QStringLiteral("up"), QStringLiteral("intermediate.dense")},
        {QStringLiteral("down"), QStringLiteral("output.dense")},
    };
    for (int64_t i = 0; i < layers; ++i) {
        const QString p = QStringLiteral("encoder.layer.%1.").arg(i);
        for (const char* m : {"q", "k", "v", "o", "up", "down"}) {
            const QString source = p + linear.at(QLatin1String(m));
            const std::vector<float> w = tensor(s, source + QStringLiteral(".weight"), &shape);
            if (shape.size() != 2)
                throw std::runtime_error("a linear layer is not a matrix");
            const int64_t outputs = shape[0], inputs = shape[1];
            // The feed-forward width is not read from the config but from this matrix: a stored
            // shape of [1536, 384] gives 1536. Without layers it stays 0.
            if (QLatin1String(m) == QLatin1String("up"))
                intermediate = outputs;
            addDense(t, i, QLatin1String(m), transposed(w, outputs, inputs), inputs, outputs,
                     tensor(s, source + QStringLiteral(".bias")));
        }
        // ln1 is the norm of the attention output, ln2 that of the feed-forward output.
        addFloats(t, QStringLiteral("layer.%1.ln1.weight").arg(i),
                  tensor(s, p + QStringLiteral("attention.output.LayerNorm.weight")));
        addFloats(t, QStringLiteral("layer.%1.ln1.bias").arg(i),
                  tensor(s, p + QStringLiteral("attention.output.LayerNorm.bias")));
        addFloats(t, QStringLiteral("layer.%1.ln2.weight").arg(i),
                  tensor(s, p + QStringLiteral("output.LayerNorm.weight")));
        addFloats(t, QStringLiteral("layer.%1.ln2.bias").arg(i),
                  tensor(s, p + QStringLiteral("output.LayerNorm.bias")));
    }
    Header h;
    h.layers = layers;
    h.hidden = d;
    h.heads = heads;
    h.intermediate = intermediate;
    h.maxPositions = positions;
    h.layerNormEpsilon = eps;
    h.vocabSize = distinct.size();
    QSaveFile out(parser.value(QStringLiteral("out")));
    // Reaches commit only after open and write have succeeded; until then the target keeps its old
    // content.
    if (!out.open(QIODevice::WriteOnly) || out.write(serialise(h, t)) < 0 || !out.commit())
        throw std::runtime_error("cannot write the model file");
    std::printf("%lld layers, %lld heads, %lld tokens written\n", (long long)layers, (long long)heads,
                (long long)h.vocabSize);
    return 0;
}

} // namespace

// Returns 2 when a required option is missing, naming the first one, and 1 for anything run
// throws.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a Larkspan search model file from a BERT-style checkpoint."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("weights"), QStringLiteral("model.safetensors of the checkpoint."), QStringLiteral("file")},
        {QStringLiteral("vocab"), QStringLiteral("vocab.txt of the checkpoint."), QStringLiteral("file")},
        {QStringLiteral("config"), QStringLiteral("config.json (heads, epsilon); default 12 heads, 1e-12."),
         QStringLiteral("file")},
        {QStringLiteral("out"), QStringLiteral("The search model file to write."), QStringLiteral("file")},
    });
    parser.process(app);
    for (const char* required : {"weights", "vocab", "out"}) {
        if (!parser.isSet(QLatin1String(required))) {
            std::fprintf(stderr, "--%s is required\n", required);
            return 2;
        }
    }
    try {
        return run(parser);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
