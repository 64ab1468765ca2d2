/*
 * Checks that a model file opens only when its contents fit together, and that the encoder
 * computes the same vectors as a slow, plain calculation. The generator makes a header and
 * tensors, serialise() turns them into bytes, and the model is opened from a file in a temporary
 * folder. The file tests spoil the header, tensors or JSON before writing and sort what the
 * constructor throws into an Outcome. The encoder tests give the same tensors to Reference and
 * compare vectors across batches, threads and kernels. The kernel switches outlive a model, so a
 * test that turns one off turns it on again at its end.
 */
#include "search/EmbeddingModel.h"
#include "search/EncoderKernels.h"

#include "ModelFixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

using namespace larkspan;
using namespace larkspan::searchmodel;
using larkspan::test::writeFile;
using larkspan::test::writeSyntheticModel;

namespace {

// How opening a file ended. Decoding is a JSON header that cannot be read into its fields; Damaged
// is a header that reads, or a length, that does not fit the rest of the file; Mismatch is a model
// whose sizes are not the expected ones.
enum class Outcome { Opens, NotAModel, Damaged, Mismatch, Decoding, ReadError };

// Opens the file and drops the model again; only the way the constructor ends counts. Three
// refusals share the type LoadError and differ in their message alone, so they are told apart by
// it. Handlers are tried in order, which is why the one for Error stands last.
Outcome open(const QString& path)
{
    try {
        EmbeddingModel model(path);
        return Outcome::Opens;
    } catch (const EmbeddingModel::LoadError& e) {
        if (e.errorDescription() == EmbeddingModel::notAModelMessage())
            return Outcome::NotAModel;
        if (e.errorDescription() == EmbeddingModel::damagedMessage())
            return Outcome::Damaged;
        if (e.errorDescription() == EmbeddingModel::mismatchMessage())
            return Outcome::Mismatch;
        // A LoadError with any other message fails the test here, whatever outcome the caller
        // expected; the return at the end only gives the function a value.
        ADD_FAILURE() << "unexpected message " << e.what();
    } catch (const EmbeddingModel::DecodingError&) {
        return Outcome::Decoding;
    } catch (const Error&) {
        return Outcome::ReadError;
    }
    return Outcome::ReadError;
}

// The pointer leads into the vector, so it holds only until tensors are added or removed. The
// cases below use it without a check and therefore have to name tensors that the generator makes.
Tensor* find(std::vector<Tensor>& t, const QString& name)
{
    for (Tensor& x : t)
        if (x.name == name)
            return &x;
    return nullptr;
}

// The least significant byte comes first, whatever the machine's own order: 258 (0x0102) gives 02
// 01 00 00.
QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Summed in double, so that the rounding of 384 additions does not use up the tolerance of 1e-5 it
// is checked with.
double norm(const std::vector<float>& v)
{
    double s = 0;
    for (float x : v)
        s += double(x) * double(x);
    return std::sqrt(s);
}

// ---- An independent plain-loop reference of the encoder, over the generator's own tensors. ----
struct Reference {
    // The very tensors that are serialised for the model under test, so both sides start from the
    // same bytes.
    std::vector<Tensor> t;
    // Filled by the generator together with the tensors; heads, layers and epsilon are taken from
    // here.
    Header h;

    // Throws for an unknown name, which ends the test, so that no comparison is made against
    // made-up values.
    const Tensor& get(const QString& name) const
    {
        for (const Tensor& x : t)
            if (x.name == name)
                return x;
        throw std::runtime_error("missing tensor");
    }
    // Reads a tensor's bytes as single-precision values. They are copied because a byte array need
    // not be aligned for float, and the division drops an incomplete last value: 7 bytes give one.
    std::vector<float> f(const QString& name) const
    {
        const Tensor& x = get(name);
        std::vector<float> out(static_cast<size_t>(x.bytes.size() / 4));
        std::memcpy(out.data(), x.bytes.constData(), out.size() * 4);
        return out;
    }
    // A dense layer with its weights already expanded. The weight from input a to output c is w[a
    // * out + c], and b has one value for each output.
    struct Mat {
        std::vector<double> w;
        std::vector<float> b;
        int64_t in, out;
    };
    // Expands one stored matrix of layer i. Bytes and zero points are signed, and each output
    // column has its own scale and zero point: byte 10 with zero point -2 and scale 0.5 becomes
    // 0.5 * 12 = 6.
    Mat mat(int64_t i, const char* m) const
    {
        const QString p = QStringLiteral("layer.%1.%2").arg(i).arg(QLatin1String(m));
        const Tensor& q = get(p + QStringLiteral(".q"));
        Mat r{{}, f(p + QStringLiteral(".bias")), q.shape[0], q.shape[1]};
        const std::vector<float> s = f(p + QStringLiteral(".scale"));
        const QByteArray zp = get(p + QStringLiteral(".zp")).bytes;
        r.w.resize(size_t(r.in * r.out));
        for (int64_t a = 0; a < r.in; ++a)
            for (int64_t c = 0; c < r.out; ++c)
                r.w[size_t(a * r.out + c)] =
                    double(s[size_t(c)])
                    * double(int(int8_t(q.bytes[qsizetype(a * r.out + c)])) - int(int8_t(zp[qsizetype(c)])));
        return r;
    }
    // Multiplies each of the n rows of x by the weights and adds the bias. Rows do not touch each
    // other here; tokens mix only in the attention.
    static std::vector<double> dense(const Mat& m, const std::vector<double>& x, int64_t n)
    {
        std::vector<double> y(static_cast<size_t>(n * m.out));
        for (int64_t r = 0; r < n; ++r)
            for (int64_t c = 0; c < m.out; ++c) {
                double s = m.b[size_t(c)];
                for (int64_t k = 0; k < m.in; ++k)
                    s += x[size_t(r * m.in + k)] * m.w[size_t(k * m.out + c)];
                y[size_t(r * m.out + c)] = s;
            }
        return y;
    }
    // Layer normalisation in place, each row by itself. The variance is divided by d, not d - 1,
    // and epsilon is added under the root. A row of equal values has variance 0 and comes out as
    // the bias; with epsilon 0 it would be 0 / 0, which is why such a file is refused in the tests
    // below.
    void ln(std::vector<double>& x, int64_t n, const QString& name) const
    {
        const std::vector<float> g = f(name + QStringLiteral(".weight")), b = f(name + QStringLiteral(".bias"));
        const int64_t d = 384;
        for (int64_t r = 0; r < n; ++r) {
            double mu = 0, var = 0;
            for (int64_t k = 0; k < d; ++k)
                mu += x[size_t(r * d + k)];
            mu /= d;
            for (int64_t k = 0; k < d; ++k)
                var += (x[size_t(r * d + k)] - mu) * (x[size_t(r * d + k)] - mu);
            var /= d;
            for (int64_t k = 0; k < d; ++k)
                x[size_t(r * d + k)] =
                    b[size_t(k)] + g[size_t(k)] * (x[size_t(r * d + k)] - mu) / std::sqrt(h.layerNormEpsilon + var);
        }
    }
    // The whole encoder for one text: the embeddings are summed and normalised, each layer applies
    // attention and then the feed-forward part, each added to its input and normalised after that,
    // and the mean over the tokens is scaled to length 1. The order of adding and normalising
    // matters; the other way round is a different network.
    std::vector<float> embed(const std::vector<int32_t>& ids) const
    {
        // Each head works on its own slice of the columns. With 12 heads dh is 32, and head a has
        // the columns from a * 32 to a * 32 + 31.
        const int64_t d = 384, n = int64_t(ids.size()), heads = h.heads, dh = d / heads;
        // One value of an embedding table. Unlike the layers' matrices, a table has a single scale
        // and a single zero point, and its bytes are unsigned.
        auto table = [&](const char* kind, int64_t row, int64_t k) {
            const QString p = QStringLiteral("embed.") + QLatin1String(kind);
            const double s = f(p + QStringLiteral(".scale"))[0];
            const int zp = uchar(get(p + QStringLiteral(".zp")).bytes[0]);
            return s * (int(uchar(get(p + QStringLiteral(".q")).bytes[qsizetype(row * d + k)])) - zp);
        };
        std::vector<double> x(static_cast<size_t>(n * d));
        // The type table is read at row 0 for every token: a text is one segment.
        for (int64_t j = 0; j < n; ++j)
            for (int64_t k = 0; k < d; ++k)
                x[size_t(j * d + k)] = table("word", ids[size_t(j)], k) + table("position", j, k) + table("type", 0, k);
        ln(x, n, QStringLiteral("embed.ln"));
        for (int64_t i = 0; i < h.layers; ++i) {
            // All three are computed from the same x, which stays unchanged until the layer's end.
            const auto q = dense(mat(i, "q"), x, n), kk = dense(mat(i, "k"), x, n), v = dense(mat(i, "v"), x, n);
            std::vector<double> c(size_t(n * d), 0.0);
            // For each head and token r: the scores against all n tokens, their softmax, and the
            // mix of the values by it. There is no mask, since the ids hold one text without
            // padding.
            for (int64_t a = 0; a < heads; ++a)
                for (int64_t r = 0; r < n; ++r) {
                    std::vector<double> s(static_cast<size_t>(n));
                    // The largest score is taken off before the exponential, which leaves the
                    // result as it is but prevents an overflow. Scores of 1000 and 998 become
                    // exp(0) = 1 and exp(-2) = 0.135, so the sum is at least 1.
                    double m = -1e300, sum = 0;
                    for (int64_t j = 0; j < n; ++j) {
                        double dot = 0;
                        for (int64_t e = 0; e < dh; ++e)
                            dot += q[size_t(r * d + a * dh + e)] * kk[size_t(j * d + a * dh + e)];
                        s[size_t(j)] = dot / std::sqrt(double(dh));
                        m = std::max(m, s[size_t(j)]);
                    }
                    // Replaces each score by its exponential and adds it up in the same step; the
                    // division by the sum follows where the values are mixed.
                    for (double& e : s)
                        sum += (e = std::exp(e - m));
                    for (int64_t e = 0; e < dh; ++e) {
                        double acc = 0;
                        for (int64_t j = 0; j < n; ++j)
                            acc += s[size_t(j)] / sum * v[size_t(j * d + a * dh + e)];
                        c[size_t(r * d + a * dh + e)] = acc;
                    }
                }
            // The output matrix joins the heads' slices. The layer's input is then added, before
            // the normalisation.
            auto h1 = dense(mat(i, "o"), c, n);
            for (size_t e = 0; e < h1.size(); ++e)
                h1[e] += x[e];
            ln(h1, n, QStringLiteral("layer.%1.ln1").arg(i));
            auto u = dense(mat(i, "up"), h1, n);
            // GELU in its exact form with erf, not the approximation by tanh: 0 stays 0, and 1
            // becomes about 0.841.
            for (double& e : u)
                e = 0.5 * e * (1.0 + std::erf(e / std::sqrt(2.0)));
            auto h2 = dense(mat(i, "down"), u, n);
            for (size_t e = 0; e < h2.size(); ++e)
                h2[e] += h1[e];
            ln(h2, n, QStringLiteral("layer.%1.ln2").arg(i));
            // Only now is x replaced, so the next layer, or the mean below, starts from this
            // layer's result.
            x = h2;
        }
        // The mean counts every id with the same weight, the start and end tokens included.
        std::vector<double> p(size_t(d), 0.0);
        for (int64_t j = 0; j < n; ++j)
            for (int64_t k = 0; k < d; ++k)
                p[size_t(k)] += x[size_t(j * d + k)] / double(n);
        double r = 0;
        for (double e : p)
            r += e * e;
        // The lower bound keeps a mean of all zeros from being divided by 0; it then stays zero.
        r = std::max(std::sqrt(r), 1e-12);
        std::vector<float> out(static_cast<size_t>(d));
        for (int64_t k = 0; k < d; ++k)
            out[size_t(k)] = float(p[size_t(k)] / r);
        return out;
    }
};

// The largest difference of any one value. Vectors of different lengths fail the test here, and
// the loop keeps to the shorter one so that it reads past neither.
float maxDiff(const std::vector<float>& a, const std::vector<float>& b)
{
    EXPECT_EQ(a.size(), b.size());
    float m = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

} // namespace

// Holds the parts of one file that opens. Each case changes copies of them, so no case sees what
// another one spoiled.
class EmbeddingModelFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Header header;
    // Has to be declared after header: members are initialised in this order, and the generator
    // fills header while this line runs. The other way round, header would be set to its defaults
    // afterwards.
    std::vector<Tensor> tensors = syntheticTensors(SyntheticOptions{}, &header);

    // Writes a file with one change and opens it. What a case puts into the JSON object takes the
    // place of the header's own key of that name, which is how a case gives a field a type that
    // Header cannot hold, such as 1.5 layers.
    Outcome openWith(const std::function<void(Header&, std::vector<Tensor>&, QJsonObject&)>& change)
    {
        Header h = header;
        std::vector<Tensor> t = tensors;
        QJsonObject extra;
        change(h, t, extra);
        return open(writeFile(dir, QStringLiteral("m.lminilm"), serialise(h, t, extra)));
    }
};

TEST_F(EmbeddingModelFileTest, SyntheticModelOpensWithItsTable)
{
    const QString path = writeFile(dir, QStringLiteral("ok.lminilm"), serialise(header, tensors));
    EmbeddingModel model(path);
    EXPECT_EQ(model.table().layers, 1);
    EXPECT_EQ(model.table().hidden, 384);
    EXPECT_EQ(model.table().heads, 12);
    EXPECT_EQ(model.table().maxPositions, 64);
    EXPECT_EQ(model.table().vocabSize, defaultVocabulary().size());
    EXPECT_EQ(model.tokenizer().start(), 101);
    // Here the limit is the number of position rows. A model with more of them stops at 256, as a
    // test further down shows.
    EXPECT_EQ(model.tokenLimit(), 64);
    EXPECT_FALSE(model.isLoaded()); // opening expands no weights
}

TEST_F(EmbeddingModelFileTest, HeaderOfEveryLengthFindsTheTensorArea)
{
    // Padding the header by 0…15 bytes moves the tensor area through every rounding case.
    for (int pad = 0; pad < 16; ++pad) {
        const Outcome o = openWith([&](Header&, std::vector<Tensor>&, QJsonObject& extra) {
            extra.insert(QStringLiteral("comment"), QString(pad, QLatin1Char('x')));
        });
        EXPECT_EQ(o, Outcome::Opens) << pad;
    }
}

TEST_F(EmbeddingModelFileTest, TooShortOrForeignFiles)
{
    // A file begins with these 8 bytes, then the header's length in 4 little-endian bytes, then
    // the header as JSON, from byte 12.
    const QByteArray magic("LKSMLM01");
    struct Case {
        const char* what;
        QByteArray bytes;
        Outcome expected;
    };
    // The order of the checks shows in the outcomes. Below 13 bytes or with another magic it is no
    // model; next the length has to fit into the file, so 2 with one byte present is damaged; only
    // then is the JSON read, and what is wrong in it is a decoding error.
    const Case cases[] = {
        {"empty", QByteArray(), Outcome::NotAModel},
        {"12 bytes with the magic", magic + le32(0), Outcome::NotAModel},
        {"wrong magic", QByteArray("LKSMLM02") + le32(1) + "{", Outcome::NotAModel},
        {"13 bytes, header length 2", magic + le32(2) + "{", Outcome::Damaged},
        {"huge header length", magic + le32(0xFFFFFFFFu) + "{}", Outcome::Damaged},
        {"header not JSON", magic + le32(3) + "{x}", Outcome::Decoding},
        {"header not an object", magic + le32(2) + "[]", Outcome::Decoding},
        {"header lacks keys", magic + le32(2) + "{}", Outcome::Decoding},
    };
    for (const Case& c : cases)
        EXPECT_EQ(open(writeFile(dir, QStringLiteral("f.bin"), c.bytes)), c.expected) << c.what;
    // A file that cannot be read is told apart from one that was read and refused.
    EXPECT_EQ(open(dir.filePath(QStringLiteral("missing.lminilm"))), Outcome::ReadError);
}

TEST_F(EmbeddingModelFileTest, HeaderRefusals)
{
    using Change = std::function<void(Header&, std::vector<Tensor>&, QJsonObject&)>;
    struct Case {
        const char* what;
        Change change;
        Outcome expected;
    };
    // Wrong types go in through the JSON object, wrong values through the header or tensors. A
    // wrong type is found while decoding, before anything is compared with the tensors, and so has
    // its own outcome.
    const Case cases[] = {
        {"layers not an integer", [](Header&, auto&, QJsonObject& e) { e.insert("layers", 1.5); }, Outcome::Decoding},
        {"heads a text", [](Header&, auto&, QJsonObject& e) { e.insert("heads", "12"); }, Outcome::Decoding},
        {"epsilon a text", [](Header&, auto&, QJsonObject& e) { e.insert("layerNormEpsilon", "x"); },
         Outcome::Decoding},
        {"tensors not a list", [](Header&, auto&, QJsonObject& e) { e.insert("tensors", 3); }, Outcome::Decoding},
        {"entry without dtype",
         [](Header&, auto&, QJsonObject& e) {
             e.insert("tensors", QJsonArray{QJsonObject{
                                     {"name", "vocab"}, {"shape", QJsonArray{}}, {"offset", 0}, {"length", 1}}});
         },
         Outcome::Decoding},
        {"no tensors", [](Header&, auto& t, QJsonObject&) { t.clear(); }, Outcome::Damaged},
        {"no vocab", [](Header&, auto& t, QJsonObject&) { t.erase(t.begin()); }, Outcome::Damaged},
        {"vocab beyond the end",
         [](Header&, auto&, QJsonObject& e) {
             // The offset is good and the length, 1'073'741'824 bytes, is far more than the file
             // has. The end of a tensor has to be checked, not just its beginning.
             e.insert("tensors", QJsonArray{QJsonObject{{"name", "vocab"},
                                                        {"dtype", "utf8"},
                                                        {"shape", QJsonArray{}},
                                                        {"offset", 0},
                                                        {"length", 1 << 30}}});
         },
         Outcome::Damaged},
        {"hidden 768", [](Header& h, auto&, QJsonObject&) { h.hidden = 768; }, Outcome::Mismatch},
        {"vocabSize off by one", [](Header& h, auto&, QJsonObject&) { h.vocabSize += 1; }, Outcome::Mismatch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openWith(c.change), c.expected) << c.what;
}

TEST_F(EmbeddingModelFileTest, InconsistentFilesAreRefusedAsDamaged)
{
    using Change = std::function<void(Header&, std::vector<Tensor>&, QJsonObject&)>;
    // Every value of a Float32 tensor set to `value`.
    auto setFloats = [](const char* name, float value) -> Change {
        // Captures by value, because the change runs after setFloats has returned. The name may be
        // kept as a pointer since the callers pass string literals.
        return [=](Header&, std::vector<Tensor>& t, QJsonObject&) {
            QByteArray& bytes = find(t, name)->bytes;
            for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
                bytes.replace(at, 4, QByteArrayView(reinterpret_cast<const char*>(&value), 4));
        };
    };
    // Cuts bytes off the end and leaves the shape as it was, so the two no longer agree. 1 is one
    // value of a matrix, 4 one float, and 384 one row of an embedding table.
    auto shrink = [](const char* name, qsizetype by) {
        return [=](Header&, std::vector<Tensor>& t, QJsonObject&) { find(t, name)->bytes.chop(by); };
    };
    struct Case {
        const char* what;
        Change change;
    };
    // Each case breaks one relation that the encoder's loops rely on: 384 / heads has to be whole,
    // each layer needs all its tensors, and the byte counts have to follow from the shapes.
    const Case cases[] = {
        {"heads 0", [](Header& h, auto&, QJsonObject&) { h.heads = 0; }},
        {"heads not dividing 384", [](Header& h, auto&, QJsonObject&) { h.heads = 7; }},
        {"negative layers", [](Header& h, auto&, QJsonObject&) { h.layers = -1; }},
        {"more layers than tensors", [](Header& h, auto&, QJsonObject&) { h.layers = 2; }},
        {"duplicate tensor name", [](Header&, std::vector<Tensor>& t, QJsonObject&) { t.push_back(t[1]); }},
        {"missing bias",
         [](Header&, std::vector<Tensor>& t, QJsonObject&) {
             std::erase_if(t, [](const Tensor& x) { return x.name == "layer.0.o.bias"; });
         }},
        {"matrix shape of one value",
         [](Header&, std::vector<Tensor>& t, QJsonObject&) { find(t, "layer.0.k.q")->shape = {384}; }},
        {"shapes don't chain",
         [](Header&, std::vector<Tensor>& t, QJsonObject&) {
             // The step before it, "up", gives 64 values for each token, so a "down" with 63
             // inputs cannot take them.
             find(t, "layer.0.down.q")->shape = {63, 384};
         }},
        {"square matrix of the wrong size",
         [](Header&, std::vector<Tensor>& t, QJsonObject&) {
             find(t, "layer.0.v.q")->shape = {384, 383};
         }},
        {"matrix bytes short", shrink("layer.0.up.q", 1)},
        {"scales short", shrink("layer.0.q.scale", 4)},
        {"zero points short", shrink("layer.0.down.zp", 1)},
        {"norm short", shrink("layer.0.ln2.bias", 4)},
        {"word table misses rows for token ids", shrink("embed.word.q", 384)},
        {"too few position rows", [](Header& h, auto&, QJsonObject&) { h.maxPositions = 65; }},
        {"embedding scale of 3 bytes", [](Header&, std::vector<Tensor>& t,
                                          QJsonObject&) { find(t, "embed.word.scale")->bytes = QByteArray(3, '\0'); }},
        {"non-finite scale",
         [](Header&, std::vector<Tensor>& t, QJsonObject&) {
             // The matrix keeps its size and one scale turns into NaN, which would spread to every
             // vector through the sums.
             const float nan = std::nanf("");
             find(t, "layer.0.o.scale")
                 ->bytes.replace(qsizetype(0), qsizetype(4), QByteArrayView(reinterpret_cast<const char*>(&nan), 4));
         }},
        {"non-finite norm",
         [](Header&, std::vector<Tensor>& t, QJsonObject&) {
             // Byte 8 is the third value. A check of the first value alone would miss it.
             const float inf = INFINITY;
             find(t, "embed.ln.weight")
                 ->bytes.replace(qsizetype(8), qsizetype(4), QByteArrayView(reinterpret_cast<const char*>(&inf), 4));
         }},
        {"infinite embedding scale", setFloats("embed.position.scale", INFINITY)},
        // Finite values whose products overflow single precision: every vector would be NaN.
        {"embedding scale whose sum overflows", setFloats("embed.word.scale", 1e37f)},
        {"layer scales whose products overflow", setFloats("layer.0.up.scale", 1e30f)},
        {"norm weights whose output overflows", setFloats("layer.0.ln1.weight", 1e36f)},
        {"epsilon 0 (a constant row normalises to NaN)",
         [](Header& h, auto&, QJsonObject&) { h.layerNormEpsilon = 0; }},
    };
    // For the overflows: a byte less its zero point can reach 255, and 255 * 1e37 is 2.55e39,
    // beyond the largest float of about 3.4e38. Checking that the scales are finite is therefore
    // not enough.
    for (const Case& c : cases)
        EXPECT_EQ(openWith(c.change), Outcome::Damaged) << c.what;

    // A tensor placed outside the file, or at a negative offset, in the directory itself.
    for (qint64 offset : {qint64(-64), qint64(1) << 40}) {
        // The offsets are set during serialising, so a good file is made first and its directory
        // read back from the JSON at byte 12.
        QByteArray bytes = serialise(header, tensors);
        const QByteArray from = QByteArray("\"name\":\"layer.0.o.bias\",\"offset\":");
        QJsonObject extra;
        Header h = header;
        std::vector<Tensor> t = tensors;
        // Rewrite the directory: same tensors, one offset changed.
        QJsonDocument doc = QJsonDocument::fromJson(
            bytes.mid(12, qsizetype(uchar(bytes[8]) | (uchar(bytes[9]) << 8) | (uchar(bytes[10]) << 16))));
        QJsonArray dirArray = doc.object().value("tensors").toArray();
        for (qsizetype i = 0; i < dirArray.size(); ++i) {
            QJsonObject e = dirArray[i].toObject();
            if (e.value("name").toString() == "layer.0.o.bias") {
                // The object is a copy of the array's entry, so it has to be put back for the
                // change to count.
                e.insert("offset", offset);
                dirArray[i] = e;
            }
        }
        // Takes the place of the directory that serialise() would write; the tensors' bytes are
        // the unchanged ones.
        extra.insert("tensors", dirArray);
        EXPECT_EQ(open(writeFile(dir, QStringLiteral("o.lminilm"), serialise(h, t, extra))), Outcome::Damaged)
            << offset;
        Q_UNUSED(from);
    }
}

TEST_F(EmbeddingModelFileTest, FloatTensorOfSevenBytesYieldsOneValue)
{
    EXPECT_EQ(openWith([](Header&, std::vector<Tensor>& t, QJsonObject&) {
                  // The scale's 4 bytes become 7, which still hold one whole value. The 3 bytes in
                  // the test above hold none and are refused.
                  find(t, "embed.word.scale")->bytes.append("\x01\x02\x03", 3);
              }),
              Outcome::Opens);
}

TEST_F(EmbeddingModelFileTest, VocabularyEndingInLineFeedCountsTheEmptyLine)
{
    QStringList vocab = defaultVocabulary();
    Header h;
    SyntheticOptions o;
    // The words are joined by line feeds, so an empty last word leaves the text ending in one.
    o.vocabulary = vocab + QStringList{QString()}; // the text ends with a line feed
    std::vector<Tensor> t = syntheticTensors(o, &h);
    ASSERT_TRUE(find(t, "vocab")->bytes.endsWith('\n'));
    EXPECT_EQ(h.vocabSize, vocab.size() + 1);
    EXPECT_EQ(open(writeFile(dir, QStringLiteral("v.lminilm"), serialise(h, t))), Outcome::Opens);
    // The tensors stay the same and only the stated count is now one short. The empty last line
    // has to be counted for the two to agree.
    h.vocabSize -= 1;
    EXPECT_EQ(open(writeFile(dir, QStringLiteral("v.lminilm"), serialise(h, t))), Outcome::Mismatch);
    // A repeated line counts once.
    o.vocabulary = vocab + QStringList{vocab.last()};
    // Also fills the header anew, which takes back the count lowered above.
    t = syntheticTensors(o, &h);
    EXPECT_EQ(h.vocabSize, vocab.size());
    EXPECT_EQ(open(writeFile(dir, QStringLiteral("r.lminilm"), serialise(h, t))), Outcome::Opens);
}

// Gives each test its own folder, which is removed with its files when the test ends.
class EncoderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(EncoderTest, MatchesPlainReference)
{
    // One layer checks the layer itself; two check that its result goes into the next one, with
    // that one's own matrices. The seed differs, so the two models do not share their weights.
    for (int64_t layers : {1, 2}) {
        SyntheticOptions o;
        o.layers = layers;
        o.seed = uint64_t(7 + layers);
        Reference ref;
        ref.t = syntheticTensors(o, &ref.h);
        EmbeddingModel model(writeFile(dir, QStringLiteral("r.lminilm"), serialise(ref.h, ref.t)));
        // From no words, which still gives the start and end tokens, to a text longer than the
        // limit.
        const QStringList texts = {
            QString(),
            QStringLiteral("hello world"),
            QStringLiteral("The quick brown fox jumps over the lazy dog, and the cat!"),
            QStringLiteral("meeting invoice report project budget password email address phone number "
                           "quick brown fox jumps lazy dog hello world cat cats kitten car train travel"),
            QString(QStringLiteral("pizza pasta code ")).repeated(30), // cut at 64 tokens
        };
        for (const QString& text : texts) {
            // The reference gets the ids from the model's own tokenizer, so a difference below
            // lies in the arithmetic and not in how the text was cut.
            const std::vector<int32_t> ids = model.tokenizer().encode(text, model.tokenLimit());
            const std::vector<float> v = model.embed(text);
            ASSERT_EQ(v.size(), 384u);
            EXPECT_LT(maxDiff(v, ref.embed(ids)), 1e-4f) << layers << " layers, " << ids.size() << " tokens";
            EXPECT_NEAR(norm(v), 1.0, 1e-5);
        }
        // Several texts at once give exactly the vectors of one at a time.
        const std::vector<std::vector<float>> batch = model.embedBatch(texts);
        ASSERT_EQ(batch.size(), size_t(texts.size()));
        for (qsizetype i = 0; i < texts.size(); ++i)
            EXPECT_EQ(batch[size_t(i)], model.embed(texts[i])) << i; // the same text, the same vector
    }
}

// The plain paths (matrix library and loops) serve processors without the vector kernels; the
// threaded path serves index batches, on the tile units and, as on processors without them, on the
// vector kernels alone. All agree with the reference.
TEST_F(EncoderTest, PlainAndThreadedPathsMatchReference)
{
    SyntheticOptions o;
    o.layers = 2;
    o.intermediate = 100; // not a multiple of the kernels' panel width
    Reference ref;
    ref.t = syntheticTensors(o, &ref.h);
    const QString path = writeFile(dir, QStringLiteral("p.lminilm"), serialise(ref.h, ref.t));
    const QStringList texts = {QStringLiteral("quick brown fox"),
                               QString(QStringLiteral("lunch dinner travel ")).repeated(12)};
    // Set before the model is made and kept until its last vector, so that loading and computing
    // both take the plain path.
    EncoderKernels::setVectorKernelsAllowed(false);
    {
        EmbeddingModel plain(path);
        for (const QString& text : texts)
            EXPECT_LT(maxDiff(plain.embed(text), ref.embed(plain.tokenizer().encode(text, plain.tokenLimit()))), 1e-4f);
    }
    EncoderKernels::setVectorKernelsAllowed(true);
    for (const bool tiles : {true, false}) {
        EncoderKernels::setTileKernelsAllowed(tiles);
        EmbeddingModel model(path);
        // Six texts on four threads, the two texts in turn, so result i belongs to texts[i % 2].
        const std::vector<std::vector<float>> threaded = model.embedBatch(texts + texts + texts, 4);
        ASSERT_EQ(threaded.size(), 6u);
        for (size_t i = 0; i < threaded.size(); ++i) {
            EXPECT_LT(
                maxDiff(threaded[i], ref.embed(model.tokenizer().encode(texts[qsizetype(i % 2)], model.tokenLimit()))),
                1e-4f)
                << "tiles " << tiles;
            EXPECT_EQ(threaded[i], model.embed(texts[qsizetype(i % 2)])) << "tiles " << tiles; // threads change no bit
        }
        // Hundreds of rows: several blocks of rows, of inputs and of columns, in chunks.
        const QStringList many(9, texts[1]);
        // The text has 36 words, so at least 38 tokens with start and end, and nine of them make
        // 342 rows or more. All nine have to equal the vector that the smaller batch gave with the
        // same kernels.
        for (const std::vector<float>& v : model.embedBatch(many, 3))
            EXPECT_EQ(v, threaded[1]) << "tiles " << tiles;
    }
    // The switch holds for the whole process; left off, later tests would no longer run the tile
    // kernels.
    EncoderKernels::setTileKernelsAllowed(true);
}

// Texts of different lengths embedded together (the rows of several texts in one product, attention
// kept within each text; one and several threads) give each text's own vector within single-precision
// rounding.
TEST_F(EncoderTest, BatchOfMixedLengthsMatchesOneAtATime)
{
    SyntheticOptions o;
    o.layers = 2;
    const QString path = writeSyntheticModel(dir, o, QStringLiteral("b.lminilm"));
    QStringList texts;
    // Makes texts of exactly that many words: 14 is four times three words and "cat dog" for the
    // remaining two. 0 is the empty text, and 90 words go over the limit of 64 tokens and are cut.
    for (const int words : {0, 1, 2, 3, 5, 6, 7, 9, 14, 17, 31, 40, 90})
        texts.append(QString(QStringLiteral("lunch budget travel ")).repeated(words / 3)
                     + QStringList({QString(), QStringLiteral("cat"), QStringLiteral("cat dog")})[words % 3]);
    for (const bool tiles : {true, false}) { // the tile units where they run, and the vector kernels alone
        EncoderKernels::setTileKernelsAllowed(tiles);
        EmbeddingModel model(path);
        std::vector<std::vector<float>> single;
        for (const QString& t : texts)
            single.push_back(model.embed(t));
        for (const int threads : {1, 3}) {
            // Every text is in the batch twice, at i and at i + 13, so it is also computed next to
            // other neighbours; i % single.size() finds its own vector.
            const std::vector<std::vector<float>> batch = model.embedBatch(texts + texts, threads);
            ASSERT_EQ(batch.size(), size_t(2 * texts.size()));
            for (size_t i = 0; i < batch.size(); ++i)
                EXPECT_LT(maxDiff(batch[i], single[i % single.size()]), 2e-6f)
                    << "text " << i % single.size() << ", " << threads << " threads, tiles " << tiles;
        }
    }
    EncoderKernels::setTileKernelsAllowed(true);
}

TEST_F(EncoderTest, SameTextSameVectorAcrossReleaseAndCase)
{
    EmbeddingModel model(writeSyntheticModel(dir));
    const std::vector<float> a = model.embed(QStringLiteral("Café Meeting"));
    // The weights are expanded by the first text, not when the file is opened.
    EXPECT_TRUE(model.isLoaded());
    model.unload();
    EXPECT_FALSE(model.isLoaded());
    // Written with a separate combining accent, and without an accent below: case and accents are
    // taken off before the words are looked up. This is also the first text after unload(), so the
    // weights are expanded again and have to give the same bits.
    EXPECT_EQ(model.embed(QStringLiteral("cafe\u0301 meeting")), a);
    EXPECT_EQ(model.embed(QStringLiteral("CAFE MEETING")), a);
    EXPECT_NE(model.embed(QStringLiteral("lunch")), a);
    // The 256-token limit: only the first 254 pieces count.
    SyntheticOptions o;
    // More position rows than the limit, so it is the limit of 256 that cuts and not the table.
    o.maxPositions = 512;
    EmbeddingModel wide(writeSyntheticModel(dir, o, QStringLiteral("wide.lminilm")));
    EXPECT_EQ(wide.tokenLimit(), 256);
    const QString long1 = QString(QStringLiteral("dog ")).repeated(254) + QStringLiteral("cat");
    // Start, 254 times "dog" and end make 256 tokens. Whatever follows the last "dog" is cut off,
    // and the two texts have to give the same vector.
    const QString long2 = QString(QStringLiteral("dog ")).repeated(254) + QStringLiteral("pizza pasta");
    EXPECT_EQ(wide.tokenizer().encode(long1, wide.tokenLimit()).size(), 256u);
    EXPECT_EQ(wide.embed(long1), wide.embed(long2));
}

// The model is read when it opens: replacing or cutting the file on disk afterwards (cp over it)
// changes nothing for the running model, before or after its weights were released.
TEST_F(EncoderTest, FileReplacedOnDiskAfterOpeningChangesNothing)
{
    const QString path = writeSyntheticModel(dir);
    EmbeddingModel model(path);
    const std::vector<float> before = model.embed(QStringLiteral("quick brown fox"));
    // Without the weights, the next text has to expand them again, from what the model kept and
    // not from the file.
    model.unload();
    // An empty file, one that ends after the magic, and one with none of the model's bytes:
    // expanding the weights from any of them could not give the old vector.
    for (const QByteArray& replacement : {QByteArray(), QByteArray("LKSMLM01"), QByteArray(4096, '\xff')}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // the same inode, as cp over it does
        ASSERT_TRUE(file.resize(0));
        ASSERT_EQ(file.write(replacement), replacement.size());
        file.close();
        EXPECT_EQ(model.embed(QStringLiteral("quick brown fox")), before) << replacement.size();
        // Released once more, so that embedBatch() has to expand the weights itself as well.
        model.unload();
        EXPECT_EQ(model.embedBatch({QStringLiteral("quick brown fox")}).front(), before);
    }
}

TEST_F(EncoderTest, EmbedIdsRefusesIdsOutsideTheTables)
{
    EmbeddingModel model(writeSyntheticModel(dir));
    // Ids that cannot be looked up give an empty vector and no exception. They are row numbers in
    // the word table, so one beyond its end or below 0 would read outside it.
    EXPECT_TRUE(model.embedIds({101, 1000000, 102}).empty());
    EXPECT_TRUE(model.embedIds({101, -1, 102}).empty());
    // 101 is a good id; the count is what is wrong, with 65 ids for 64 position rows.
    EXPECT_TRUE(model.embedIds(std::vector<int32_t>(65, 101)).empty()); // more than the position rows
    // The empty text is the start token 101 and the end token 102, nothing between them.
    EXPECT_EQ(model.embedIds({101, 102}), model.embed(QString()));
}

// The ONNX Runtime baseline's generator writes the real model shape with seeded weights and
// reference vectors computed by plain loops; when it has been run here, check against it.
TEST(EncoderBaseline, MatchesBaselineReferenceWhenPresent)
{
    QString dirPath = qEnvironmentVariable("ORT_BASELINE_DIR");
    if (dirPath.isEmpty())
        dirPath = QDir::homePath() + QStringLiteral("/.cache/larkspan-ort-baseline");
    const QString modelPath = dirPath + QStringLiteral("/out/search-model.lminilm");
    QFile refFile(dirPath + QStringLiteral("/out/reference.json"));
    // Without the generator's files the test is skipped, not failed, as most machines will not
    // have them. The model is looked for first, and the reference is opened only if it is there.
    if (!QFile::exists(modelPath) || !refFile.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no baseline output in " << dirPath.toStdString();
    EmbeddingModel model(modelPath);
    const QJsonArray cases = QJsonDocument::fromJson(refFile.readAll()).object().value("cases").toArray();
    // A reference that cannot be parsed reads as an empty list, and the loop below would then pass
    // without a single comparison.
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue& c : cases) {
        // The ids come from the reference and go in directly, so the tokenizer has no part in this
        // comparison.
        std::vector<int32_t> ids;
        for (const QJsonValue& id : c.toObject().value("ids").toArray())
            ids.push_back(int32_t(id.toInteger()));
        std::vector<float> expected;
        for (const QJsonValue& x : c.toObject().value("embedding").toArray())
            expected.push_back(float(x.toDouble()));
        EXPECT_LT(maxDiff(model.embedIds(ids), expected), 1e-4f) << ids.size() << " tokens";
    }
}
