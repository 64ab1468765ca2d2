// The dense kernels give the same sums whether they read the int8 weights in place or their packed
// half-precision panels; the error function, GELU and attention heads of the vector kernels agree with
// the C library and the plain loops within single-precision rounding.
#include "search/EncoderKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

using namespace larkspan;

namespace {

float fromHalf(uint16_t h)
{
    const int exponent = (h >> 10) & 0x1F;
    const float magnitude =
        exponent == 0 ? std::ldexp(float(h & 0x3FF), -24) : std::ldexp(float((h & 0x3FF) | 0x400), exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

// Distance in units in the last place between two finite floats of any sign.
int64_t ulpDistance(float a, float b)
{
    auto ordered = [](float f) {
        int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i < 0 ? -int64_t(i & 0x7FFFFFFF) : int64_t(i);
    };
    return std::llabs(ordered(a) - ordered(b));
}

} // namespace

TEST(EncoderKernels, PackedPanelsHoldEveryDifferenceExactly)
{
    // Every int8 weight against the extreme and ordinary zero points, over 50 columns: one full
    // panel and one padded.
    const int64_t inputs = 256, outputs = 50;
    std::vector<int8_t> q(static_cast<size_t>(inputs * outputs));
    std::vector<int32_t> zp(static_cast<size_t>(outputs));
    for (int64_t c = 0; c < outputs; ++c)
        zp[size_t(c)] = c % 3 == 0 ? -128 : c % 3 == 1 ? 127 : int32_t(c) - 25;
    for (int64_t k = 0; k < inputs; ++k)
        for (int64_t c = 0; c < outputs; ++c)
            q[size_t(k * outputs + c)] = int8_t(int(k) - 128);
    const std::vector<uint16_t> packed = EncoderKernels::packHalfPanels(q.data(), zp.data(), inputs, outputs);
    ASSERT_EQ(packed.size(), size_t(2 * inputs * EncoderKernels::kPanelWidth));
    for (int64_t k = 0; k < inputs; ++k)
        for (int64_t c = 0; c < EncoderKernels::kPanelWidth * 2; ++c) {
            const int64_t p = c / EncoderKernels::kPanelWidth, col = c % EncoderKernels::kPanelWidth;
            const float got = fromHalf(packed[size_t((p * inputs + k) * EncoderKernels::kPanelWidth + col)]);
            const float want = c < outputs ? float(int(q[size_t(k * outputs + c)]) - zp[size_t(c)]) : 0.0f;
            ASSERT_EQ(got, want) << "input " << k << " column " << c;
        }
}

TEST(EncoderKernels, PackedAndInPlaceWeightsGiveEqualSums)
{
    if (!EncoderKernels::hasVectorKernels())
        GTEST_SKIP() << "the vector kernels do not run on this processor";
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(-128, 127);
    std::normal_distribution<float> normal;
    const int64_t inputs = 384, outputs = 100;
    std::vector<int8_t> q(static_cast<size_t>(inputs * outputs));
    for (int8_t& v : q)
        v = int8_t(byte(rng));
    std::vector<int32_t> zp(static_cast<size_t>(outputs));
    std::vector<float> scale(static_cast<size_t>(outputs)), bias(static_cast<size_t>(outputs));
    for (int64_t c = 0; c < outputs; ++c) {
        zp[size_t(c)] = byte(rng);
        scale[size_t(c)] = 0.01f + 0.001f * float(c);
        bias[size_t(c)] = normal(rng);
    }
    const std::vector<uint16_t> packed = EncoderKernels::packHalfPanels(q.data(), zp.data(), inputs, outputs);
    // Short inputs take the direct path, longer ones the expanded panels.
    for (const int64_t rows : {int64_t(1), int64_t(3), int64_t(8), int64_t(21), int64_t(200)}) {
        std::vector<float> x(static_cast<size_t>(rows * inputs));
        for (float& v : x)
            v = normal(rng);
        std::vector<float> inPlace(static_cast<size_t>(rows * outputs)),
            fromPacked(static_cast<size_t>(rows * outputs));
        EncoderKernels::denseInt8(x.data(), rows, inputs, q.data(), nullptr, zp.data(), scale.data(), bias.data(),
                                  outputs, inPlace.data());
        EncoderKernels::denseInt8(x.data(), rows, inputs, q.data(), packed.data(), zp.data(), scale.data(), bias.data(),
                                  outputs, fromPacked.data());
        EXPECT_EQ(std::memcmp(inPlace.data(), fromPacked.data(), inPlace.size() * sizeof(float)), 0) << rows << " rows";
    }
}

// The tile kernels and their plain fallback against sums in double precision, over shapes with tails
// in every direction (rows around the tiles' 16 and 32, inputs around 32, columns around 16 and 32)
// and the encoder's own widths, on one and on three threads. The bound is the worst case of
// single-precision sums of that many terms (three more for the parts of each input); with one to
// three inputs it is tight enough that a part of x left out, or a product that is not exact, fails.
TEST(EncoderKernels, TileProductsMatchDoubleSums)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(-128, 127);
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    struct Case {
        int64_t rows, inputs, outputs;
        int threads;
    };
    const Case cases[] = {{1, 1, 1, 1},      {3, 2, 5, 1},      {16, 3, 16, 1},      {17, 1, 33, 1},
                          {9, 31, 17, 1},    {32, 32, 32, 1},   {33, 33, 31, 1},     {47, 64, 48, 1},
                          {64, 100, 65, 1},  {20, 384, 384, 1}, {130, 384, 1536, 3}, {70, 1536, 384, 3},
                          {200, 96, 200, 3}, {5, 7, 1000, 1}};
    for (const bool tilesAllowed : {true, false}) {
        EncoderKernels::setVectorKernelsAllowed(tilesAllowed);
        for (const Case& c : cases) {
            std::vector<int8_t> q(size_t(c.inputs * c.outputs));
            for (int8_t& v : q)
                v = int8_t(byte(rng));
            std::vector<int32_t> zp(size_t(c.outputs));
            std::vector<float> scale(size_t(c.outputs)), bias(size_t(c.outputs));
            for (int64_t o = 0; o < c.outputs; ++o) {
                zp[size_t(o)] = o % 5 == 0 ? -128 : o % 5 == 1 ? 127 : byte(rng);
                scale[size_t(o)] = 0.001f * float(1 + o % 7);
                bias[size_t(o)] = uniform(rng);
            }
            // Inputs with every bit of the significand in use, over several binades.
            std::vector<float> x(size_t(c.rows * c.inputs));
            for (float& v : x)
                v = std::ldexp(uniform(rng), int(byte(rng) % 6)) + 1e-7f * uniform(rng);
            const EncoderKernels::TileVector tiles =
                EncoderKernels::packTiles(q.data(), zp.data(), c.inputs, c.outputs);
            std::vector<float> y(size_t(c.rows * c.outputs) + 16, -7.0f);
            EncoderKernels::denseTiles(x.data(), c.rows, c.inputs, tiles.data(), scale.data(), bias.data(), c.outputs,
                                       y.data(), c.threads);
            const double eps = std::ldexp(1.0, -24);
            for (int64_t r = 0; r < c.rows; ++r)
                for (int64_t o = 0; o < c.outputs; ++o) {
                    double sum = 0, magnitude = 0;
                    for (int64_t k = 0; k < c.inputs; ++k) {
                        const double t = double(x[size_t(r * c.inputs + k)])
                                         * double(int(q[size_t(k * c.outputs + o)]) - zp[size_t(o)]);
                        sum += t;
                        magnitude += std::fabs(t);
                    }
                    const double s = scale[size_t(o)], b = bias[size_t(o)];
                    const double want = b + s * sum;
                    const double bound = double(c.inputs + 3) * eps * s * magnitude * 1.01
                                         + 2 * eps * (std::fabs(b) + s * std::fabs(sum));
                    ASSERT_LE(std::fabs(double(y[size_t(r * c.outputs + o)]) - want), bound)
                        << c.rows << "×" << c.inputs << "×" << c.outputs << " on " << c.threads << " threads, tiles "
                        << tilesAllowed << ": row " << r << " column " << o;
                }
            for (size_t i = size_t(c.rows * c.outputs); i < y.size(); ++i) // nothing written past the rows
                ASSERT_EQ(y[i], -7.0f) << c.rows << "×" << c.inputs << "×" << c.outputs;
        }
    }
    EncoderKernels::setVectorKernelsAllowed(true);
}

// What a tile product does after the sums (GELU, adding a matrix, GELU split straight for the next
// product) gives the very bits of the product followed by a separate pass: gelu() over its outputs,
// the addition, or splitting GELU's outputs and multiplying them by the next matrix. Shapes with rows
// and columns past whole tiles; with and without the tile units.
TEST(EncoderKernels, TileFinishesEqualSeparatePasses)
{
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> byte(-128, 127);
    std::normal_distribution<float> normal;
    struct Case {
        int64_t rows, inputs, outputs, next;
    };
    const Case cases[] = {{1, 5, 3, 2}, {9, 40, 50, 17}, {16, 32, 64, 32}, {37, 64, 100, 70}, {70, 384, 1536, 384}};
    auto matrix = [&](int64_t inputs, int64_t outputs, EncoderKernels::TileVector& tiles, std::vector<float>& scale,
                      std::vector<float>& bias) {
        std::vector<int8_t> q(size_t(inputs * outputs));
        for (int8_t& v : q)
            v = int8_t(byte(rng));
        std::vector<int32_t> zp(static_cast<size_t>(outputs));
        for (int32_t& z : zp)
            z = byte(rng);
        scale.assign(size_t(outputs), 0.0f);
        bias.assign(size_t(outputs), 0.0f);
        for (int64_t o = 0; o < outputs; ++o) {
            scale[size_t(o)] = 0.02f / std::sqrt(float(inputs)) * float(1 + o % 3);
            bias[size_t(o)] = normal(rng);
        }
        tiles = EncoderKernels::packTiles(q.data(), zp.data(), inputs, outputs);
    };
    for (const bool tilesAllowed : {true, false}) {
        EncoderKernels::setVectorKernelsAllowed(tilesAllowed);
        for (const Case& c : cases) {
            EncoderKernels::TileVector t1, t2;
            std::vector<float> s1, b1, s2, b2;
            matrix(c.inputs, c.outputs, t1, s1, b1);
            matrix(c.outputs, c.next, t2, s2, b2);
            std::vector<float> x(size_t(c.rows * c.inputs)), added(size_t(c.rows * c.outputs));
            for (float& v : x)
                v = normal(rng);
            for (float& v : added)
                v = normal(rng);
            const std::string where = std::to_string(c.rows) + "×" + std::to_string(c.inputs) + "×"
                                      + std::to_string(c.outputs) + ", tiles " + (tilesAllowed ? "on" : "off");
            EncoderKernels::TileRows split;
            EncoderKernels::splitForTiles(x.data(), c.rows, c.inputs, c.inputs, split);
            std::vector<float> plain(added.size()), fused(added.size());
            EncoderKernels::denseTiles(split, t1.data(), s1.data(), b1.data(), c.outputs, plain.data());

            EncoderKernels::denseTiles(split, t1.data(), s1.data(), b1.data(), c.outputs, fused.data(), 1,
                                       EncoderKernels::TileFinish::AddRows, added.data());
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(fused[i], plain[i] + added[i]) << where << ", sum " << i;

            std::vector<float> gelu = plain;
            EncoderKernels::gelu(gelu.data(), int64_t(gelu.size()));
            EncoderKernels::denseTiles(split, t1.data(), s1.data(), b1.data(), c.outputs, fused.data(), 1,
                                       EncoderKernels::TileFinish::Gelu);
            for (size_t i = 0; i < plain.size(); ++i)
                // GELU's tanh may run through the vector kernel in one pass and the scalar tail in the
                // other: the same formula, equal to about a millionth.
                ASSERT_NEAR(fused[i], gelu[i], 1e-5f * std::max(1.0f, std::fabs(gelu[i]))) << where << ", GELU " << i;

            EncoderKernels::TileRows direct, separate;
            EncoderKernels::denseTilesGelu(split, t1.data(), s1.data(), b1.data(), c.outputs, direct, 3);
            EncoderKernels::splitForTiles(gelu.data(), c.rows, c.outputs, c.outputs, separate);
            std::vector<float> a(size_t(c.rows * c.next)), b(a.size());
            EncoderKernels::denseTiles(direct, t2.data(), s2.data(), b2.data(), c.next, a.data());
            EncoderKernels::denseTiles(separate, t2.data(), s2.data(), b2.data(), c.next, b.data());
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_NEAR(a[i], b[i], 1e-5f * std::max(1.0f, std::fabs(b[i]))) << where << ", split GELU " << i;
        }
    }
    EncoderKernels::setVectorKernelsAllowed(true);
}

// Layer normalisation through the vector kernels and the plain loops against double precision, for
// row widths around a vector (1, 15–17), the encoder's and a wider one, values far from zero on
// average (the mean must be taken out before the variance), and an epsilon large enough to count.
TEST(EncoderKernels, LayerNormMatchesDoublePrecision)
{
    std::mt19937 rng(17);
    std::normal_distribution<float> normal;
    const float eps = 1e-3f;
    for (const bool vectors : {true, false}) {
        EncoderKernels::setVectorKernelsAllowed(vectors);
        for (const int64_t m : {1, 2, 15, 16, 17, 384, 1000})
            for (const int64_t rows : {1, 3, 8, 9, 17}) {
                std::vector<float> x(static_cast<size_t>(rows * m)), gamma(static_cast<size_t>(m)),
                    beta(static_cast<size_t>(m));
                for (float& v : x)
                    v = 3.0f + 2.0f * normal(rng);
                for (int64_t k = 0; k < m; ++k) {
                    gamma[size_t(k)] = 1.0f + 0.1f * normal(rng);
                    beta[size_t(k)] = 0.1f * normal(rng);
                }
                std::vector<float> y = x;
                EncoderKernels::layerNorm(y.data(), rows, m, gamma.data(), beta.data(), eps);
                for (int64_t r = 0; r < rows; ++r) {
                    double mean = 0, var = 0;
                    for (int64_t k = 0; k < m; ++k)
                        mean += x[size_t(r * m + k)];
                    mean /= double(m);
                    for (int64_t k = 0; k < m; ++k)
                        var += (x[size_t(r * m + k)] - mean) * (x[size_t(r * m + k)] - mean);
                    const double scale = 1.0 / std::sqrt(double(eps) + var / double(m));
                    for (int64_t k = 0; k < m; ++k) {
                        const double want = beta[size_t(k)] + gamma[size_t(k)] * (x[size_t(r * m + k)] - mean) * scale;
                        ASSERT_NEAR(y[size_t(r * m + k)], want, 2e-5 * (1 + std::fabs(want)))
                            << rows << " rows of " << m << ", vectors " << vectors << ": row " << r << " column " << k;
                    }
                }
            }
    }
    EncoderKernels::setVectorKernelsAllowed(true);
}

// Every 127th float below 8 in magnitude (both signs, every range the approximation switches between:
// near 0, at 0.5, at each quarter up to 4, and beyond), with zeros, subnormals, infinities and NaN:
// within one unit in the last place of erff, odd, NaN kept.
TEST(EncoderKernels, ErfWithinOneUnitOfErff)
{
    std::vector<float> x;
    const float limit = 8.0f;
    uint32_t end;
    std::memcpy(&end, &limit, sizeof end);
    for (uint32_t bits = 0; bits < end; bits += 127) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        x.push_back(f);
        x.push_back(-f);
    }
    for (const float f : {0.0f, -0.0f, 1e-45f, -1e-45f, 1e-38f, 0.5f, std::nextafter(0.5f, 0.0f), 0.75f, 3.75f,
                          std::nextafter(4.0f, 0.0f), 4.0f, 3.9192f, 10.0f, -10.0f, 1e30f, -1e30f, INFINITY, -INFINITY})
        x.push_back(f);
    x.push_back(NAN);
    std::vector<float> got(x.size());
    EncoderKernels::erfValues(x.data(), got.data(), int64_t(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        const float want = std::erf(x[i]);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got[i])) << "erf(NaN) = " << got[i];
            continue;
        }
        ASSERT_LE(ulpDistance(got[i], want), 1) << "erf(" << x[i] << ") = " << got[i] << ", erff gives " << want;
        ASSERT_EQ(std::signbit(got[i]), std::signbit(want)) << "erf(" << x[i] << ")";
    }
}

// GELU on a dense grid and at the edges: (u × 0.5) × (erf(u × 0.70710677) + 1) with erff, the error
// function's one unit carried through the product, plus the product's own rounding.
TEST(EncoderKernels, GeluFollowsErffWithinRounding)
{
    std::vector<float> u;
    for (float x = -12.0f; x <= 12.0f; x += 1.0f / 4096)
        u.push_back(x);
    for (const float x : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-6f, 30.0f, -30.0f, 1e20f, -1e20f})
        u.push_back(x);
    std::vector<float> got = u;
    EncoderKernels::gelu(got.data(), int64_t(got.size()));
    for (size_t i = 0; i < u.size(); ++i) {
        const float x = u[i];
        const float e = std::erf(x * 0.70710677f);
        const float want = (x * 0.5f) * (e + 1.0f);
        const float erfUlp = std::nextafter(std::fabs(e), 2.0f) - std::fabs(e);
        const float tolerance =
            std::fabs(x * 0.5f) * 2 * erfUlp + 2 * (std::nextafter(std::fabs(want), 1e38f) - std::fabs(want));
        ASSERT_LE(std::fabs(got[i] - want), tolerance) << "u = " << x << ": " << got[i] << " against " << want;
    }
}

// One attention head through the vector kernels and through the plain loops, for token counts around
// the kernels' groups of rows (1, 4, 8) and of keys (64), and head widths of one, two and a part of a
// vector: equal within single-precision rounding.
TEST(EncoderKernels, AttentionHeadMatchesPlainLoops)
{
    if (!EncoderKernels::hasVectorKernels())
        GTEST_SKIP() << "the vector kernels do not run on this processor";
    std::mt19937 rng(9);
    std::normal_distribution<float> normal;
    struct Case {
        int64_t n, dh;
    };
    for (const Case c : {Case{1, 32}, Case{2, 32}, Case{5, 32}, Case{8, 32}, Case{13, 32}, Case{64, 32}, Case{65, 32},
                         Case{130, 32}, Case{256, 32}, Case{9, 16}, Case{70, 48}, Case{33, 64}, Case{20, 7}}) {
        const int64_t stride = c.dh * 3; // the head's columns inside wider rows
        std::vector<float> q(size_t(c.n * stride)), k(q.size()), v(q.size());
        for (std::vector<float>* m : {&q, &k, &v})
            for (float& f : *m)
                f = normal(rng);
        std::vector<float> scratch(size_t(c.n * c.n + c.dh * c.n));
        const float alpha = 1.0f / std::sqrt(float(c.dh));
        std::vector<float> fast(q.size(), -7.0f), plain(q.size(), -7.0f);
        EncoderKernels::attentionHead(q.data() + c.dh, k.data() + c.dh, v.data() + c.dh, fast.data() + c.dh, c.n, c.dh,
                                      stride, alpha, scratch.data());
        EncoderKernels::setVectorKernelsAllowed(false);
        EncoderKernels::attentionHead(q.data() + c.dh, k.data() + c.dh, v.data() + c.dh, plain.data() + c.dh, c.n, c.dh,
                                      stride, alpha, scratch.data());
        EncoderKernels::setVectorKernelsAllowed(true);
        for (int64_t j = 0; j < c.n; ++j)
            for (int64_t e = 0; e < stride; ++e) {
                const size_t i = size_t(j * stride + e);
                if (e < c.dh || e >= 2 * c.dh) // outside the head: untouched
                    ASSERT_EQ(fast[i], -7.0f) << c.n << " tokens, width " << c.dh << ", row " << j << " column " << e;
                else
                    ASSERT_NEAR(fast[i], plain[i], 2e-5f * std::max(1.0f, std::fabs(plain[i])))
                        << c.n << " tokens, width " << c.dh << ", row " << j << " column " << e;
            }
    }
}
