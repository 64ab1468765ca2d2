#include "search/EncoderKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#define LARKSPAN_X86 1
#endif

namespace larkspan::EncoderKernels {

namespace {

void denseInt8Plain(const float* x, int64_t rows, int64_t inputs, const int8_t* q, const int32_t* zp,
                    const float* scale, const float* bias, int64_t outputs, float* y)
{
    for (int64_t r = 0; r < rows; ++r) {
        float* out = y + r * outputs;
        std::fill(out, out + outputs, 0.0f);
        const float* xr = x + r * inputs;
        for (int64_t k = 0; k < inputs; ++k) {
            const float xv = xr[k];
            const int8_t* qk = q + k * outputs;
            for (int64_t c = 0; c < outputs; ++c)
                out[c] += xv * float(int32_t(qk[c]) - zp[c]);
        }
        for (int64_t c = 0; c < outputs; ++c)
            out[c] = bias[c] + scale[c] * out[c];
    }
}

#if LARKSPAN_X86
// Columns in tiles of 64 (four vectors of 16), rows in groups of RR sharing each converted weight.
template <int RR>
__attribute__((target("avx512f,avx512bw,avx512vl,fma"))) void tileAvx512(
    const float* x, int64_t inputs, const int8_t* q, int64_t outputs, int64_t c0, const __mmask16* masks,
    const __m512i* zpv, const float* scale, const float* bias, float* y)
{
    __m512 acc[RR][4];
    for (int r = 0; r < RR; ++r)
        for (int v = 0; v < 4; ++v)
            acc[r][v] = _mm512_setzero_ps();
    const int8_t* qk = q + c0;
    for (int64_t k = 0; k < inputs; ++k, qk += outputs) {
        __m512 w[4];
        for (int v = 0; v < 4; ++v) {
            const __m128i b = _mm_maskz_loadu_epi8(masks[v], qk + 16 * v);
            w[v] = _mm512_maskz_cvtepi32_ps(0xFFFF, _mm512_sub_epi32(_mm512_maskz_cvtepi8_epi32(0xFFFF, b), zpv[v]));
        }
        for (int r = 0; r < RR; ++r) {
            const __m512 xv = _mm512_set1_ps(x[r * inputs + k]);
            for (int v = 0; v < 4; ++v)
                acc[r][v] = _mm512_fmadd_ps(xv, w[v], acc[r][v]);
        }
    }
    for (int v = 0; v < 4; ++v) {
        if (!masks[v])
            continue;
        const __m512 s = _mm512_maskz_loadu_ps(masks[v], scale + c0 + 16 * v);
        const __m512 b = _mm512_maskz_loadu_ps(masks[v], bias + c0 + 16 * v);
        for (int r = 0; r < RR; ++r) {
            const __m512 out = _mm512_add_ps(b, _mm512_mul_ps(s, acc[r][v]));
            _mm512_mask_storeu_ps(y + r * outputs + c0 + 16 * v, masks[v], out);
        }
    }
}

__attribute__((target("avx512f,avx512bw,avx512vl,fma"))) void denseInt8Avx512(
    const float* x, int64_t rows, int64_t inputs, const int8_t* q, const int32_t* zp, const float* scale,
    const float* bias, int64_t outputs, float* y)
{
    for (int64_t c0 = 0; c0 < outputs; c0 += 64) {
        __mmask16 masks[4];
        __m512i zpv[4];
        for (int v = 0; v < 4; ++v) {
            const int64_t left = std::clamp<int64_t>(outputs - c0 - 16 * v, 0, 16);
            masks[v] = __mmask16((uint32_t(1) << left) - 1);
            zpv[v] = _mm512_maskz_loadu_epi32(masks[v], zp + c0 + 16 * v);
        }
        int64_t r = 0;
        for (; r + 4 <= rows; r += 4)
            tileAvx512<4>(x + r * inputs, inputs, q, outputs, c0, masks, zpv, scale, bias, y + r * outputs);
        switch (rows - r) {
        case 3:
            tileAvx512<3>(x + r * inputs, inputs, q, outputs, c0, masks, zpv, scale, bias, y + r * outputs);
            break;
        case 2:
            tileAvx512<2>(x + r * inputs, inputs, q, outputs, c0, masks, zpv, scale, bias, y + r * outputs);
            break;
        case 1:
            tileAvx512<1>(x + r * inputs, inputs, q, outputs, c0, masks, zpv, scale, bias, y + r * outputs);
            break;
        default:
            break;
        }
    }
}

bool cpuHasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma");
    return has;
}
#endif

} // namespace

bool hasVectorDenseInt8()
{
#if LARKSPAN_X86
    return cpuHasAvx512();
#else
    return false;
#endif
}

void denseInt8(const float* x, int64_t rows, int64_t inputs, const int8_t* q, const int32_t* zeroPoint,
               const float* scale, const float* bias, int64_t outputs, float* y)
{
#if LARKSPAN_X86
    if (cpuHasAvx512()) {
        denseInt8Avx512(x, rows, inputs, q, zeroPoint, scale, bias, outputs, y);
        return;
    }
#endif
    denseInt8Plain(x, rows, inputs, q, zeroPoint, scale, bias, outputs, y);
}

void gelu(float* u, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        const float v = u[i];
        u[i] = (v * 0.5f) * (std::erf(v * 0.70710677f) + 1.0f);
    }
}

} // namespace larkspan::EncoderKernels
