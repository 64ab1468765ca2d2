#include "search/EmbeddingModel.h"

#include "search/EncoderKernels.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace larkspan {

namespace {

const char* const kMatrices[] = {"q", "k", "v", "o", "up", "down"};

[[noreturn]] void damaged()
{
    throw EmbeddingModel::LoadError(EmbeddingModel::damagedMessage());
}

[[noreturn]] void badHeader(const QString& what)
{
    throw EmbeddingModel::DecodingError(QStringLiteral("The search model header can't be read: %1.").arg(what));
}

// A JSON number that is an integer (within what a double holds exactly enough), or nullopt.
std::optional<int64_t> integerOf(const QJsonValue& v)
{
    const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18)
        return std::nullopt;
    return v.toInteger(int64_t(d));
}

int64_t integerValue(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        badHeader(QStringLiteral("the key “%1” is missing").arg(QLatin1String(key)));
    const std::optional<int64_t> i = integerOf(v);
    if (!i)
        badHeader(QStringLiteral("“%1” is not an integer").arg(QLatin1String(key)));
    return *i;
}

QString textValue(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        badHeader(QStringLiteral("“%1” is missing or not a text").arg(QLatin1String(key)));
    return v.toString();
}

double largestMagnitude(const std::vector<float>& values, size_t count)
{
    double m = 0;
    for (size_t i = 0; i < count && i < values.size(); ++i)
        m = std::max(m, std::fabs(double(values[i])));
    return m;
}

bool allFinite(const std::vector<float>& values, size_t count)
{
    for (size_t i = 0; i < count && i < values.size(); ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

} // namespace

const QString& EmbeddingModel::notAModelMessage()
{
    static const QString s = QStringLiteral("That isn't a Larkspan search model file.");
    return s;
}

const QString& EmbeddingModel::damagedMessage()
{
    static const QString s = QStringLiteral("The search model file is damaged.");
    return s;
}

const QString& EmbeddingModel::mismatchMessage()
{
    static const QString s = QStringLiteral("The search model file doesn't match this version of Larkspan.");
    return s;
}

EmbeddingModel::Table EmbeddingModel::Table::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        badHeader(error.errorString());
    if (!doc.isObject())
        badHeader(QStringLiteral("it is not an object"));
    const QJsonObject o = doc.object();
    Table t;
    t.layers = integerValue(o, "layers");
    t.hidden = integerValue(o, "hidden");
    t.heads = integerValue(o, "heads");
    t.intermediate = integerValue(o, "intermediate");
    t.maxPositions = integerValue(o, "maxPositions");
    const QJsonValue eps = o.value(QLatin1String("layerNormEpsilon"));
    if (!eps.isDouble())
        badHeader(QStringLiteral("“layerNormEpsilon” is missing or not a number"));
    t.layerNormEpsilon = float(eps.toDouble());
    t.vocabSize = integerValue(o, "vocabSize");
    const QJsonValue tensors = o.value(QLatin1String("tensors"));
    if (!tensors.isArray())
        badHeader(QStringLiteral("“tensors” is missing or not a list"));
    const QJsonArray list = tensors.toArray();
    t.tensors.reserve(size_t(list.size()));
    for (const QJsonValue& item : list) {
        if (!item.isObject())
            badHeader(QStringLiteral("a tensor entry is not an object"));
        const QJsonObject e = item.toObject();
        Entry entry;
        entry.name = textValue(e, "name");
        entry.dtype = textValue(e, "dtype");
        const QJsonValue shape = e.value(QLatin1String("shape"));
        if (!shape.isArray())
            badHeader(QStringLiteral("“shape” of “%1” is missing or not a list").arg(entry.name));
        for (const QJsonValue& dim : shape.toArray()) {
            const std::optional<int64_t> i = integerOf(dim);
            if (!i)
                badHeader(QStringLiteral("“shape” of “%1” holds a value that is not an integer").arg(entry.name));
            entry.shape.push_back(*i);
        }
        entry.offset = integerValue(e, "offset");
        entry.length = integerValue(e, "length");
        t.tensors.push_back(std::move(entry));
    }
    return t;
}

EmbeddingModel::EmbeddingModel(const QString& path)
{
    // Read whole rather than mapped: a mapping reads the file's pages on demand, and a file that is
    // replaced or cut short on disk while the program runs (cp over it) would then take the program
    // down with SIGBUS at the next vector.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The file “%1” couldn't be opened.").arg(QFileInfo(path).fileName()));
    const qint64 size = file.size();
    if (size > kMaxFileSize)
        damaged();
    m_bytes.resize(qsizetype(size));
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(m_bytes.data() + got, size - got);
        if (n < 0)
            throw Error(QStringLiteral("The file “%1” couldn't be read.").arg(QFileInfo(path).fileName()));
        if (n == 0)
            break; // cut short while being read: checked below like any short file
        got += n;
    }
    m_bytes.truncate(qsizetype(got));
    m_bytes.squeeze();
    m_size = m_bytes.size();
    m_data = reinterpret_cast<const uchar*>(m_bytes.constData());
    if (m_size < 13 || std::memcmp(m_data, kMagic, 8) != 0)
        throw LoadError(notAModelMessage());
    uint32_t headerLength = 0;
    for (int i = 0; i < 4; ++i)
        headerLength |= uint32_t(m_data[8 + i]) << (8 * i);
    if (m_size < int64_t(headerLength) + 12)
        damaged();
    m_table = Table::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(m_data + 12), int(headerLength)));
    m_base = (int64_t(headerLength) + 27) & ~int64_t(15);

    for (const Table::Entry& e : m_table.tensors) {
        if (m_entries.contains(e.name))
            damaged(); // two tensors of one name
        m_entries.insert(e.name, e);
    }
    const auto vocab = m_entries.constFind(QStringLiteral("vocab"));
    if (m_entries.isEmpty() || vocab == m_entries.constEnd())
        damaged();
    const auto [vocabBytes, vocabLength] = bytes(QStringLiteral("vocab"));
    if (!vocabBytes)
        damaged();
    const QString vocabText = QString::fromUtf8(reinterpret_cast<const char*>(vocabBytes), qsizetype(vocabLength));
    m_tokenizer = WordPieceTokenizer(vocabText.split(QLatin1Char('\n')));

    if (m_table.hidden != 384 || m_table.vocabSize != m_tokenizer.distinctTokenCount())
        throw LoadError(mismatchMessage());
    validate();
}

EmbeddingModel::~EmbeddingModel() = default;

qsizetype EmbeddingModel::tokenLimit() const
{
    return qsizetype(std::min<int64_t>(m_table.maxPositions, 256));
}

std::pair<const uchar*, int64_t> EmbeddingModel::bytes(const QString& name) const
{
    const auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd())
        return {nullptr, 0};
    const Table::Entry& e = it.value();
    // Entirely inside the tensor area and the file, without overflow.
    if (e.offset < 0 || e.length < 0 || m_base > m_size || e.offset > m_size - m_base
        || e.length > m_size - m_base - e.offset)
        return {nullptr, 0};
    return {m_data + m_base + e.offset, e.length};
}

std::vector<float> EmbeddingModel::floats(const QString& name) const
{
    const auto [data, length] = bytes(name);
    std::vector<float> out(data ? size_t(length / 4) : 0);
    if (!out.empty())
        std::memcpy(out.data(), data, out.size() * sizeof(float)); // little-endian host
    return out;
}

// Checks everything the encoder relies on, so that a file that passed the header checks but is
// inconsistent is refused here instead of read outside its bounds later.
void EmbeddingModel::validate() const
{
    const int64_t d = m_table.hidden;
    if (m_table.heads < 1 || d % m_table.heads != 0 || m_table.layers < 0)
        damaged();
    for (const Table::Entry& e : m_table.tensors) {
        // Every tensor lies wholly inside the file.
        if (e.offset < 0 || e.length < 0 || m_base > m_size || e.offset > m_size - m_base
            || e.length > m_size - m_base - e.offset)
            damaged();
    }
    auto need = [&](const QString& name, int64_t minimumBytes) {
        const auto [data, length] = bytes(name);
        if (!data || length < minimumBytes)
            damaged();
    };
    auto needFloats = [&](const QString& name, int64_t count) {
        need(name, count * 4);
        if (!allFinite(floats(name), size_t(count)))
            damaged();
    };
    const int64_t wordRows = int64_t(m_tokenizer.largestId()) + 1;
    const int64_t positionRows = std::max<int64_t>(2, tokenLimit());
    need(QStringLiteral("embed.word.q"), wordRows * d);
    need(QStringLiteral("embed.position.q"), positionRows * d);
    need(QStringLiteral("embed.type.q"), d);
    for (const char* t : {"word", "position", "type"}) {
        needFloats(QStringLiteral("embed.%1.scale").arg(QLatin1String(t)), 1);
        need(QStringLiteral("embed.%1.zp").arg(QLatin1String(t)), 1);
    }
    needFloats(QStringLiteral("embed.ln.weight"), d);
    needFloats(QStringLiteral("embed.ln.bias"), d);
    if (!std::isfinite(m_table.layerNormEpsilon))
        damaged();

    for (int64_t i = 0; i < m_table.layers; ++i) {
        const QString prefix = QStringLiteral("layer.%1.").arg(i);
        int64_t feedForward = -1;
        for (const char* m : kMatrices) {
            const QString p = prefix + QLatin1String(m);
            const auto it = m_entries.constFind(p + QLatin1String(".q"));
            if (it == m_entries.constEnd() || it->shape.size() < 2)
                damaged();
            const int64_t inputs = it->shape[0];
            const int64_t outputs = it->shape[1];
            const QLatin1String name(m);
            if (inputs < 1 || outputs < 1 || inputs > (int64_t(1) << 24) || outputs > (int64_t(1) << 24))
                damaged();
            if (name == QLatin1String("up")) {
                if (inputs != d)
                    damaged();
                feedForward = outputs;
            } else if (name == QLatin1String("down")) {
                if (outputs != d || inputs != feedForward)
                    damaged();
            } else if (inputs != d || outputs != d) {
                damaged();
            }
            need(p + QLatin1String(".q"), inputs * outputs);
            needFloats(p + QLatin1String(".scale"), outputs);
            need(p + QLatin1String(".zp"), outputs);
            needFloats(p + QLatin1String(".bias"), outputs);
        }
        for (const char* n : {"ln1", "ln2"}) {
            needFloats(prefix + QLatin1String(n) + QLatin1String(".weight"), d);
            needFloats(prefix + QLatin1String(n) + QLatin1String(".bias"), d);
        }
    }
    checkMagnitudes();
}

// Follows the largest magnitude any value can reach through the encoder, from the scales, biases
// and norms of the file. Finite scales can still overflow single precision (an embedding scale of
// 1e37, say), and the vectors would then hold NaN: such an entry never gets a usable vector and
// is embedded again at every refresh. A file where any step could overflow is refused instead.
// The bounds are loose (every product at its worst), far above what a trained model reaches.
void EmbeddingModel::checkMagnitudes() const
{
    // Before a normalisation a row's variance sums d squared differences: with values below this
    // the sum stays below the largest float.
    constexpr double kLimit = 1e17;
    constexpr double kQuantised = 255; // the largest |q − zp| of 8-bit values
    const int64_t d = m_table.hidden;
    if (!(m_table.layerNormEpsilon > 0))
        damaged(); // 1 / sqrt(ε + 0) over a constant row is infinite, times 0 is NaN
    auto scalar = [&](const QString& name) { return std::fabs(double(floats(name).front())); };
    auto norm = [&](const QString& prefix) {
        return largestMagnitude(floats(prefix + QLatin1String(".bias")), size_t(d))
               + largestMagnitude(floats(prefix + QLatin1String(".weight")), size_t(d)) * std::sqrt(double(d));
    };
    auto check = [](double bound) {
        if (!(bound <= kLimit))
            damaged();
        return bound;
    };
    // A layer matrix applied to inputs of magnitude x: its sums of (q − zp) · x, then scaled.
    auto dense = [&](int64_t layer, const char* matrix, double x) {
        const QString p = QStringLiteral("layer.%1.%2").arg(layer).arg(QLatin1String(matrix));
        const double inputs = double(m_entries[p + QLatin1String(".q")].shape[0]);
        const int64_t outputs = m_entries[p + QLatin1String(".q")].shape[1];
        const double sum = check(inputs * kQuantised * x);
        return check(largestMagnitude(floats(p + QLatin1String(".bias")), size_t(outputs))
                     + sum * largestMagnitude(floats(p + QLatin1String(".scale")), size_t(outputs)));
    };
    check(kQuantised
          * (scalar(QStringLiteral("embed.word.scale")) + scalar(QStringLiteral("embed.position.scale"))
             + scalar(QStringLiteral("embed.type.scale"))));
    double x = check(norm(QStringLiteral("embed.ln")));
    const double headWidth = double(d / m_table.heads);
    const double alpha = 1.0 / std::sqrt(headWidth);
    for (int64_t i = 0; i < m_table.layers; ++i) {
        const double q = dense(i, "q", x), k = dense(i, "k", x), v = dense(i, "v", x);
        // Attention scores only need to stay finite: the softmax subtracts the row's largest and
        // keeps the mix of the values within |v|.
        if (!(alpha * headWidth * q * k <= 1e37))
            damaged();
        check(dense(i, "o", v) + x);
        const double x1 = check(norm(QStringLiteral("layer.%1.ln1").arg(i)));
        const double u = dense(i, "up", x1); // GELU never grows a value
        check(dense(i, "down", u) + x1);
        x = check(norm(QStringLiteral("layer.%1.ln2").arg(i)));
    }
}

EmbeddingModel::Dense EmbeddingModel::dense(int64_t layer, const char* matrix) const
{
    const QString p = QStringLiteral("layer.%1.%2").arg(layer).arg(QLatin1String(matrix));
    const Table::Entry& e = m_entries[p + QLatin1String(".q")];
    Dense out;
    out.inputs = e.shape[0];
    out.outputs = e.shape[1];
    const auto q = reinterpret_cast<const int8_t*>(bytes(p + QLatin1String(".q")).first);
    const auto zp = reinterpret_cast<const int8_t*>(bytes(p + QLatin1String(".zp")).first);
    std::vector<float> scale = floats(p + QLatin1String(".scale"));
    scale.resize(size_t(out.outputs));
    if (!EncoderKernels::hasVectorKernels())
        out.weights.resize(size_t(out.inputs * out.outputs));
    for (int64_t r = 0; r < out.inputs && !out.weights.empty(); ++r) {
        float* row = out.weights.data() + r * out.outputs;
        const int8_t* qrow = q + r * out.outputs;
        for (int64_t c = 0; c < out.outputs; ++c)
            row[c] = scale[size_t(c)] * float(int(qrow[c]) - int(zp[c]));
    }
    out.bias = floats(p + QLatin1String(".bias"));
    out.bias.resize(size_t(out.outputs));
    out.q = q;
    out.zeroPoint.resize(size_t(out.outputs));
    for (int64_t c = 0; c < out.outputs; ++c)
        out.zeroPoint[size_t(c)] = int32_t(zp[c]);
    // The tile units take every product where they run (the query, key and value matrices as one,
    // joinedTiles), so that a text's vector does not depend on the texts it is embedded with.
    const bool joined = std::strcmp(matrix, "q") == 0 || std::strcmp(matrix, "k") == 0 || std::strcmp(matrix, "v") == 0;
    if (EncoderKernels::hasTileKernels()) {
        if (!joined)
            out.tiles = EncoderKernels::packTiles(q, out.zeroPoint.data(), out.inputs, out.outputs);
    } else if (EncoderKernels::hasVectorKernels()) {
        out.packed = EncoderKernels::packHalfPanels(q, out.zeroPoint.data(), out.inputs, out.outputs);
    }
    out.scale = std::move(scale);
    return out;
}

// The columns of several matrices of the same inputs side by side, in the tile units' form.
EmbeddingModel::Dense EmbeddingModel::joinedTiles(std::initializer_list<const Dense*> parts)
{
    Dense out;
    out.inputs = (*parts.begin())->inputs;
    for (const Dense* p : parts)
        out.outputs += p->outputs;
    std::vector<int8_t> q(size_t(out.inputs * out.outputs));
    int64_t c0 = 0;
    for (const Dense* p : parts) {
        for (int64_t k = 0; k < out.inputs; ++k)
            std::memcpy(q.data() + k * out.outputs + c0, p->q + k * p->outputs, size_t(p->outputs));
        out.scale.insert(out.scale.end(), p->scale.begin(), p->scale.end());
        out.bias.insert(out.bias.end(), p->bias.begin(), p->bias.end());
        out.zeroPoint.insert(out.zeroPoint.end(), p->zeroPoint.begin(), p->zeroPoint.end());
        c0 += p->outputs;
    }
    out.tiles = EncoderKernels::packTiles(q.data(), out.zeroPoint.data(), out.inputs, out.outputs);
    return out;
}

void EmbeddingModel::loadIfNeeded()
{
    if (m_loaded)
        return;
    const int64_t d = m_table.hidden;
    m_embedLN.first = floats(QStringLiteral("embed.ln.weight"));
    m_embedLN.second = floats(QStringLiteral("embed.ln.bias"));
    m_embedLN.first.resize(size_t(d));
    m_embedLN.second.resize(size_t(d));
    std::vector<Layer> layers;
    layers.reserve(size_t(m_table.layers));
    for (int64_t i = 0; i < m_table.layers; ++i) {
        Layer L;
        L.q = dense(i, "q");
        L.k = dense(i, "k");
        L.v = dense(i, "v");
        L.o = dense(i, "o");
        L.up = dense(i, "up");
        L.down = dense(i, "down");
        if (EncoderKernels::hasTileKernels())
            L.qkv = joinedTiles({&L.q, &L.k, &L.v});
        auto norm = [&](const char* n) {
            const QString p = QStringLiteral("layer.%1.%2").arg(i).arg(QLatin1String(n));
            Norm out{floats(p + QLatin1String(".weight")), floats(p + QLatin1String(".bias"))};
            out.first.resize(size_t(d));
            out.second.resize(size_t(d));
            return out;
        };
        L.ln1 = norm("ln1");
        L.ln2 = norm("ln2");
        layers.push_back(std::move(L));
    }
    m_layers = std::move(layers);
    m_loaded = true;
}

void EmbeddingModel::unload()
{
    std::lock_guard guard(lock);
    m_layers.clear();
    m_layers.shrink_to_fit();
    m_work.reset();
    m_loaded = false;
}

bool EmbeddingModel::isLoaded()
{
    std::lock_guard guard(lock);
    return m_loaded;
}

} // namespace larkspan
