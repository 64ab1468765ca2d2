// The dense kernels give the same sums whether they read the int8 weights in place or their packed
// half-precision panels.
#include "search/EncoderKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace larkspan;

namespace {

float fromHalf(uint16_t h)
{
    const int exponent = (h >> 10) & 0x1F;
    const float magnitude =
        exponent == 0 ? std::ldexp(float(h & 0x3FF), -24) : std::ldexp(float((h & 0x3FF) | 0x400), exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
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
