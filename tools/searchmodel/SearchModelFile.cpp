/*
 * Builds search model files in memory, from tensors a caller has prepared or from seeded random
 * weights. The add functions quantise or pack a group of values and append named tensors to the
 * caller's list; serialise then lays that list out and describes it in the JSON header. No state
 * is kept between calls, so the list carries everything and its order becomes the order in the
 * file. The header's numbers are not compared with the tensors, so the caller has to keep the two
 * in step.
 */
#include "SearchModelFile.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace larkspan::searchmodel {

// Copies the floats in the machine's own byte order, four bytes each; the result owns its bytes,
// so the vector may go away afterwards.
QByteArray floatBytes(const std::vector<float>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(float)));
}

// Works in two passes: offsets are settled first, because the JSON has to list them, and the bytes
// are copied once the JSON's length is known. Offsets count from the start of the tensor area, so
// a longer or shorter header does not change them.
QByteArray serialise(const Header& header, const std::vector<Tensor>& tensors, const QJsonObject& extra)
{
    QJsonArray directory;
    int64_t offset = 0;
    std::vector<int64_t> offsets;
    for (const Tensor& t : tensors) {
        // Rounds up to the next multiple of 64: a tensor ending at 100 puts the next one at 128,
        // while one ending at 128 leaves no gap.
        offset = (offset + 63) & ~int64_t(63);
        offsets.push_back(offset);
        QJsonArray shape;
        for (int64_t s : t.shape)
            shape.append(qint64(s));
        directory.append(QJsonObject{{QStringLiteral("name"), t.name},
                                     {QStringLiteral("dtype"), t.dtype},
                                     {QStringLiteral("shape"), shape},
                                     {QStringLiteral("offset"), qint64(offset)},
                                     {QStringLiteral("length"), qint64(t.bytes.size())}});
        offset += t.bytes.size();
    }
    QJsonObject o{{QStringLiteral("layers"), qint64(header.layers)},
                  {QStringLiteral("hidden"), qint64(header.hidden)},
                  {QStringLiteral("heads"), qint64(header.heads)},
                  {QStringLiteral("intermediate"), qint64(header.intermediate)},
                  {QStringLiteral("maxPositions"), qint64(header.maxPositions)},
                  {QStringLiteral("layerNormEpsilon"), double(header.layerNormEpsilon)},
                  {QStringLiteral("vocabSize"), qint64(header.vocabSize)},
                  {QStringLiteral("tensors"), directory}};
    // An extra key with a standard name replaces the standard value, "tensors" included.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // 12 bytes of magic and length come before the JSON, and 15 more make the mask round up to 16:
    // 100 bytes of JSON give 112, 101 give 128.
    const int64_t base = (int64_t(json.size()) + 27) & ~int64_t(15);
    // After the loop offset is the end of the last tensor, so the file has no tail padding. Zero
    // filling covers the gaps that are never written.
    QByteArray out(qsizetype(base + offset), '\0');
    std::memcpy(out.data(), "LKSMLM01", 8);
    // The JSON's length goes out lowest byte first whatever the machine's byte order, and excludes
    // the padding after it.
    const uint32_t h = uint32_t(json.size());
    for (int i = 0; i < 4; ++i)
        out[8 + i] = char((h >> (8 * i)) & 0xFF);
    std::memcpy(out.data() + 12, json.constData(), size_t(json.size()));
    for (size_t i = 0; i < tensors.size(); ++i)
        if (!tensors[i].bytes.isEmpty())
            std::memcpy(out.data() + base + offsets[i], tensors[i].bytes.constData(), size_t(tensors[i].bytes.size()));
    return out;
}

// Takes w row by row, one row per input, and needs inputs * outputs values. Each column gets its
// own range, so an output with large weights does not coarsen the steps of the others.
ColumnQuantised quantiseColumns(const std::vector<float>& w, int64_t inputs, int64_t outputs)
{
    ColumnQuantised out;
    out.q.resize(size_t(inputs * outputs));
    out.scale.resize(size_t(outputs));
    out.zeroPoint.resize(size_t(outputs));
    for (int64_t c = 0; c < outputs; ++c) {
        // Starting both ends at 0 keeps 0 inside the range, so a weight of 0 is stored as exactly
        // the zero point.
        float lo = 0, hi = 0;
        for (int64_t r = 0; r < inputs; ++r) {
            lo = std::min(lo, w[size_t(r * outputs + c)]);
            hi = std::max(hi, w[size_t(r * outputs + c)]);
        }
        // A column from -1 to 1.55 gives scale 0.01 and zero point -128 + 100 = -28; its ends then
        // become -128 and 127. A column of zeros has no range and takes scale 1, which avoids a
        // division by zero.
        float s = (hi - lo) / 255.0f;
        int z = 0;
        if (s > 0)
            z = int(std::clamp(std::lround(-128.0 - double(lo) / double(s)), -128L, 127L));
        else
            s = 1;
        out.scale[size_t(c)] = s;
        out.zeroPoint[size_t(c)] = int8_t(z);
        for (int64_t r = 0; r < inputs; ++r) {
            // The value and the zero point are rounded separately and can overshoot by one: with
            // scale 1 and a minimum of -100.5 the zero point is -28 and the minimum becomes -101 -
            // 28 = -129, hence the clamp.
            const long v = std::lround(double(w[size_t(r * outputs + c)]) / double(s)) + z;
            out.q[size_t(r * outputs + c)] = int8_t(std::clamp(v, -128L, 127L));
        }
    }
    return out;
}

// Same scheme as the columns but shifted to 0..255: values from -0.5 to 2.05 give scale 0.01 and
// zero point 50, so the ends become 0 and 255. Empty or all-zero input gives scale 1 and zero
// point 0.
TableQuantised quantiseTable(const std::vector<float>& values)
{
    TableQuantised out;
    float lo = 0, hi = 0;
    for (float v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    float s = (hi - lo) / 255.0f;
    if (!(s > 0))
        s = 1;
    out.scale = s;
    out.zeroPoint = uint8_t(std::clamp(std::lround(double(-lo) / double(s)), 0L, 255L));
    out.q.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        out.q[i] = uint8_t(std::clamp(std::lround(double(values[i]) / double(s)) + out.zeroPoint, 0L, 255L));
    return out;
}

void addFloats(std::vector<Tensor>& tensors, const QString& name, const std::vector<float>& values)
{
    tensors.push_back({name, QStringLiteral("float32"), {int64_t(values.size())}, floatBytes(values)});
}

// The values must hold rows * hidden numbers, row after row; the shape is written as given.
void addTable(std::vector<Tensor>& tensors, const QString& kind, const std::vector<float>& values, int64_t rows,
              int64_t hidden)
{
    const TableQuantised t = quantiseTable(values);
    const QString p = QStringLiteral("embed.") + kind;
    tensors.push_back({p + QStringLiteral(".q"),
                       QStringLiteral("uint8"),
                       {rows, hidden},
                       QByteArray(reinterpret_cast<const char*>(t.q.data()), qsizetype(t.q.size()))});
    addFloats(tensors, p + QStringLiteral(".scale"), {t.scale});
    tensors.push_back({p + QStringLiteral(".zp"), QStringLiteral("uint8"), {1}, QByteArray(1, char(t.zeroPoint))});
}

// For layer 0 and matrix "q" the names are "layer.0.q.q", "layer.0.q.scale" and so on. Scale and
// zero point have one entry per output, and bias is stored unquantised.
void addDense(std::vector<Tensor>& tensors, int64_t layer, const QString& matrix, const std::vector<float>& weights,
              int64_t inputs, int64_t outputs, const std::vector<float>& bias)
{
    const ColumnQuantised c = quantiseColumns(weights, inputs, outputs);
    const QString p = QStringLiteral("layer.%1.%2").arg(layer).arg(matrix);
    tensors.push_back({p + QStringLiteral(".q"),
                       QStringLiteral("int8"),
                       {inputs, outputs},
                       QByteArray(reinterpret_cast<const char*>(c.q.data()), qsizetype(c.q.size()))});
    addFloats(tensors, p + QStringLiteral(".scale"), c.scale);
    tensors.push_back({p + QStringLiteral(".zp"),
                       QStringLiteral("int8"),
                       {outputs},
                       QByteArray(reinterpret_cast<const char*>(c.zeroPoint.data()), qsizetype(c.zeroPoint.size()))});
    addFloats(tensors, p + QStringLiteral(".bias"), bias);
}

// The shape is the number of lines, duplicates included, and the text has no newline at the end. A
// token must not contain a newline, or the count no longer fits the text.
void addVocabulary(std::vector<Tensor>& tensors, const QStringList& lines)
{
    tensors.push_back({QStringLiteral("vocab"),
                       QStringLiteral("utf8"),
                       {int64_t(lines.size())},
                       lines.join(QLatin1Char('\n')).toUtf8()});
}

// A token's position is its id, so the order matters: the 99 unused entries put [UNK], [CLS],
// [SEP] and [MASK] at 100 to 103, as in the common uncased BERT vocabulary.
QStringList defaultVocabulary()
{
    QStringList v;
    v << QStringLiteral("[PAD]");
    for (int i = 0; i < 99; ++i)
        v << QStringLiteral("[unused%1]").arg(i);
    v << QStringLiteral("[UNK]") << QStringLiteral("[CLS]") << QStringLiteral("[SEP]") << QStringLiteral("[MASK]");
    for (char c = '!'; c <= '~'; ++c) {
        // Capitals are left out; the remaining 68 characters each appear alone and as a "##"
        // continuation, so the words begin at 104 + 136 = 240.
        if (c >= 'A' && c <= 'Z')
            continue;
        v << QString(QLatin1Char(c));
        v << QStringLiteral("##") + QLatin1Char(c);
    }
    const char* words[] = {"the",     "of",      "and",     "to",     "in",      "is",     "for",      "on",
                           "with",    "meeting", "invoice", "report", "project", "budget", "password", "email",
                           "address", "phone",   "number",  "quick",  "brown",   "fox",    "jumps",    "lazy",
                           "dog",     "hello",   "world",   "cat",    "cats",    "kitten", "car",      "train",
                           "travel",  "ticket",  "lunch",   "dinner", "pizza",   "pasta",  "code",     "function",
                           "return",  "error",   "##ing",   "##ed",   "##s",     "un",     "##want",   "##able"};
    for (const char* w : words)
        v << QString::fromLatin1(w);
    // "##s" is already there from the characters; the first copy stays, so earlier ids do not
    // move.
    v.removeDuplicates();
    return v;
}

// All arrays are drawn from one generator, so adding, dropping or moving a draw changes the
// weights that follow it.
std::vector<Tensor> syntheticTensors(const SyntheticOptions& o, Header* header)
{
    const int64_t d = 384;
    const QStringList vocab = o.vocabulary.isEmpty() ? defaultVocabulary() : o.vocabulary;
    std::mt19937_64 rng(o.seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    auto normals = [&](int64_t n, float std, float mean = 0) {
        std::vector<float> a(static_cast<size_t>(n));
        for (float& v : a)
            v = mean + std * normal(rng);
        return a;
    };
    std::vector<Tensor> t;
    addVocabulary(t, vocab);
    // The header counts distinct tokens, while the vocabulary tensor keeps every line.
    QStringList distinct = vocab;
    distinct.removeDuplicates();
    // At least 103 rows, so that row 102, [SEP] in the default list, exists even with a shorter
    // vocabulary.
    const int64_t rows = std::max<int64_t>(vocab.size(), 103);
    addTable(t, QStringLiteral("word"), normals(rows * d, 0.05f), rows, d);
    const int64_t positions = std::max<int64_t>(2, o.maxPositions);
    addTable(t, QStringLiteral("position"), normals(positions * d, 0.05f), positions, d);
    addTable(t, QStringLiteral("type"), normals(2 * d, 0.05f), 2, d);
    // Layer norm weights multiply, so they are drawn around 1; the biases are added and drawn
    // around 0.
    addFloats(t, QStringLiteral("embed.ln.weight"), normals(d, 0.05f, 1));
    addFloats(t, QStringLiteral("embed.ln.bias"), normals(d, 0.05f));
    const int64_t F = o.intermediate;
    for (int64_t i = 0; i < o.layers; ++i) {
        for (const char* m : {"q", "k", "v", "o"})
            addDense(t, i, QLatin1String(m), normals(d * d, 0.05f), d, d, normals(d, 0.02f));
        addFloats(t, QStringLiteral("layer.%1.ln1.weight").arg(i), normals(d, 0.05f, 1));
        addFloats(t, QStringLiteral("layer.%1.ln1.bias").arg(i), normals(d, 0.05f));
        addDense(t, i, QStringLiteral("up"), normals(d * F, 0.05f), d, F, normals(F, 0.02f));
        addDense(t, i, QStringLiteral("down"), normals(F * d, 0.05f), F, d, normals(d, 0.02f));
        addFloats(t, QStringLiteral("layer.%1.ln2.weight").arg(i), normals(d, 0.05f, 1));
        addFloats(t, QStringLiteral("layer.%1.ln2.bias").arg(i), normals(d, 0.05f));
    }
    // The header is optional: with null the caller gets just the tensors.
    if (header) {
        header->layers = o.layers;
        header->hidden = d;
        header->heads = o.heads;
        header->intermediate = F;
        header->maxPositions = o.maxPositions;
        header->layerNormEpsilon = o.layerNormEpsilon;
        header->vocabSize = distinct.size();
    }
    return t;
}

QByteArray synthetic(const SyntheticOptions& options)
{
    Header header;
    const std::vector<Tensor> t = syntheticTensors(options, &header);
    return serialise(header, t);
}

} // namespace larkspan::searchmodel
