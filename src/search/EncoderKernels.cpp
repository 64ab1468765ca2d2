#include "search/EncoderKernels.h"

#include <algorithm>
#include <cmath>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>
#define LARKSPAN_X86 1
#endif

#if LARKSPAN_HAVE_SLEEF && defined(__x86_64__)
#include <dlfcn.h>
#endif

#define LARKSPAN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,fma")))

namespace larkspan::EncoderKernels {

namespace {

constexpr int kVectors = int(kPanelWidth / 16); // vectors of 16 floats per panel
constexpr int kMaxRows = 8;                     // rows sharing each weight vector

std::atomic<bool> vectorAllowed{true};
std::atomic<bool> tilesAllowed{true};

// Kaᵀ: dh rows of n, from n rows of dh columns `stride` apart.
void transposeHead(const float* k, int64_t n, int64_t dh, int64_t stride, float* kt)
{
    for (int64_t j = 0; j < n; ++j)
        for (int64_t e = 0; e < dh; ++e)
            kt[e * n + j] = k[j * stride + e];
}

#if LARKSPAN_HAVE_SLEEF && defined(__x86_64__)
// SLEEF's 1-ulp AVX-512 exp (Sleef_expf16_u10avx512f), from the library opened by the first softmax
// that can use it rather than linked: linked, its symbols were bound at every start, and meaning
// search is off unless the user turns it on. Without the library, exp of each lane from the C
// library. Never closed.
using VectorExp = __m512 (*)(__m512);
void* vectorExpFunction()
{
    static void* const function = [] {
        void* found = nullptr;
        for (const char* name : {"libsleef.so.3", "libsleef.so"}) {
            if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
                found = dlsym(handle, "Sleef_expf16_u10avx512f");
                break;
            }
        }
        return found;
    }();
    return function;
}
#endif

bool cpuHasAvx512()
{
    if (!vectorAllowed.load(std::memory_order_relaxed))
        return false;
#if LARKSPAN_X86
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                            && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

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
__mmask16 maskFor(int64_t left)
{
    left = std::clamp<int64_t>(left, 0, 16);
    return __mmask16((uint32_t(1) << left) - 1);
}

// RR rows × one panel of 48 columns over inputs [k0, k1): the sums start from zero on the first block
// of inputs and from the partial sums left in y otherwise; after the last block y = bias + scale ×
// sum. Every sum thus runs over the inputs in order whatever the blocking.
template <int RR>
LARKSPAN_AVX512 void panelScaled(const float* x, int64_t inputs, int64_t k0, int64_t k1, const float* panel,
                                 const float* scale, const float* bias, int64_t outputs, int64_t c0, float* y)
{
    __mmask16 m[kVectors];
    for (int v = 0; v < kVectors; ++v)
        m[v] = maskFor(outputs - c0 - 16 * v);
    __m512 acc[RR][kVectors];
    for (int r = 0; r < RR; ++r)
        for (int v = 0; v < kVectors; ++v)
            acc[r][v] = k0 == 0 ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(m[v], y + r * outputs + c0 + 16 * v);
    const float* w = panel + k0 * kPanelWidth;
    for (int64_t k = k0; k < k1; ++k, w += kPanelWidth) {
        __m512 wv[kVectors];
        for (int v = 0; v < kVectors; ++v)
            wv[v] = _mm512_loadu_ps(w + 16 * v);
        for (int r = 0; r < RR; ++r) {
            const __m512 xv = _mm512_set1_ps(x[r * inputs + k]);
            for (int v = 0; v < kVectors; ++v)
                acc[r][v] = _mm512_fmadd_ps(xv, wv[v], acc[r][v]);
        }
    }
    const bool last = k1 == inputs;
    for (int v = 0; v < kVectors; ++v) {
        if (!m[v])
            continue;
        const __m512 s = _mm512_maskz_loadu_ps(m[v], scale + c0 + 16 * v);
        const __m512 b = _mm512_maskz_loadu_ps(m[v], bias + c0 + 16 * v);
        for (int r = 0; r < RR; ++r)
            _mm512_mask_storeu_ps(y + r * outputs + c0 + 16 * v, m[v],
                                  last ? _mm512_add_ps(b, _mm512_mul_ps(s, acc[r][v])) : acc[r][v]);
    }
}

// Up to 8 rows × one panel straight from the int8 weights: each weight vector is converted in
// registers and used by every row (short inputs, where expanding a panel would cost more than it
// saves).
template <int RR>
LARKSPAN_AVX512 void panelDirect(const float* x, int64_t inputs, const int8_t* source, int64_t step, const int32_t* zp,
                                 const float* scale, const float* bias, int64_t outputs, int64_t c0, float* y)
{
    __mmask16 m[kVectors];
    __m512i zpv[kVectors];
    __m512 acc[RR][kVectors];
    for (int v = 0; v < kVectors; ++v) {
        m[v] = maskFor(outputs - c0 - 16 * v);
        zpv[v] = _mm512_maskz_loadu_epi32(m[v], zp + c0 + 16 * v);
        for (int r = 0; r < RR; ++r)
            acc[r][v] = _mm512_setzero_ps();
    }
    const int8_t* qk = source;
    for (int64_t k = 0; k < inputs; ++k, qk += step) {
        __m512 w[kVectors];
        for (int v = 0; v < kVectors; ++v) {
            const __m128i b = _mm_maskz_loadu_epi8(m[v], qk + 16 * v);
            w[v] = _mm512_maskz_cvtepi32_ps(
                0xFFFF, _mm512_maskz_sub_epi32(m[v], _mm512_maskz_cvtepi8_epi32(0xFFFF, b), zpv[v]));
        }
        for (int r = 0; r < RR; ++r) {
            const __m512 xv = _mm512_set1_ps(x[r * inputs + k]);
            for (int v = 0; v < kVectors; ++v)
                acc[r][v] = _mm512_fmadd_ps(xv, w[v], acc[r][v]);
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        if (!m[v])
            continue;
        const __m512 s = _mm512_maskz_loadu_ps(m[v], scale + c0 + 16 * v);
        const __m512 b = _mm512_maskz_loadu_ps(m[v], bias + c0 + 16 * v);
        for (int r = 0; r < RR; ++r)
            _mm512_mask_storeu_ps(y + r * outputs + c0 + 16 * v, m[v], _mm512_add_ps(b, _mm512_mul_ps(s, acc[r][v])));
    }
}

// Up to 8 rows × one packed panel: the same as panelDirect, but each weight vector is one conversion
// from half precision (q − zp is a small integer, exact in half precision).
template <int RR>
LARKSPAN_AVX512 void panelDirectHalf(const float* x, int64_t inputs, const uint16_t* panel, const float* scale,
                                     const float* bias, int64_t outputs, int64_t c0, float* y)
{
    __mmask16 m[kVectors];
    __m512 acc[RR][kVectors];
    for (int v = 0; v < kVectors; ++v) {
        m[v] = maskFor(outputs - c0 - 16 * v);
        for (int r = 0; r < RR; ++r)
            acc[r][v] = _mm512_setzero_ps();
    }
    const uint16_t* wk = panel;
    for (int64_t k = 0; k < inputs; ++k, wk += kPanelWidth) {
        __m512 w[kVectors];
        for (int v = 0; v < kVectors; ++v)
            w[v] = _mm512_maskz_cvtph_ps(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wk + 16 * v)));
        for (int r = 0; r < RR; ++r) {
            const __m512 xv = _mm512_set1_ps(x[r * inputs + k]);
            for (int v = 0; v < kVectors; ++v)
                acc[r][v] = _mm512_fmadd_ps(xv, w[v], acc[r][v]);
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        if (!m[v])
            continue;
        const __m512 s = _mm512_maskz_loadu_ps(m[v], scale + c0 + 16 * v);
        const __m512 b = _mm512_maskz_loadu_ps(m[v], bias + c0 + 16 * v);
        for (int r = 0; r < RR; ++r)
            _mm512_mask_storeu_ps(y + r * outputs + c0 + 16 * v, m[v], _mm512_add_ps(b, _mm512_mul_ps(s, acc[r][v])));
    }
}

template <typename Fn> void forRowGroups(int64_t rows, Fn&& fn)
{
    int64_t r = 0;
    for (; r + kMaxRows <= rows; r += kMaxRows)
        fn(r, std::integral_constant<int, kMaxRows>());
    switch (rows - r) {
    case 7:
        if constexpr (kMaxRows > 7)
            fn(r, std::integral_constant<int, 7>());
        break;
    case 6:
        if constexpr (kMaxRows > 6)
            fn(r, std::integral_constant<int, 6>());
        break;
    case 5: fn(r, std::integral_constant<int, 5>()); break;
    case 4: fn(r, std::integral_constant<int, 4>()); break;
    case 3: fn(r, std::integral_constant<int, 3>()); break;
    case 2: fn(r, std::integral_constant<int, 2>()); break;
    case 1: fn(r, std::integral_constant<int, 1>()); break;
    default: break;
    }
}

// Expands panel p (48 columns) of the int8 matrix into q − zp as floats, exact small integers. The
// panel's rows start at `source` and follow each other `step` bytes apart.
LARKSPAN_AVX512 void expandPanel(const int8_t* source, int64_t step, const int32_t* zp, int64_t inputs, int64_t outputs,
                                 int64_t p, float* out)
{
    const int64_t c0 = p * kPanelWidth;
    __mmask16 masks[kVectors];
    __m512i zpv[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        masks[v] = maskFor(outputs - c0 - 16 * v);
        zpv[v] = _mm512_maskz_loadu_epi32(masks[v], zp + c0 + 16 * v);
    }
    const int8_t* qk = source;
    for (int64_t k = 0; k < inputs; ++k, qk += step, out += kPanelWidth) {
        for (int v = 0; v < kVectors; ++v) {
            const __m128i b = _mm_maskz_loadu_epi8(masks[v], qk + 16 * v);
            const __m512i d = _mm512_maskz_sub_epi32(masks[v], _mm512_maskz_cvtepi8_epi32(0xFFFF, b), zpv[v]);
            _mm512_storeu_ps(out + 16 * v, _mm512_maskz_cvtepi32_ps(0xFFFF, d));
        }
    }
}

// Expands one packed panel (inputs rows of kPanelWidth half-precision values) into floats.
LARKSPAN_AVX512 void expandHalfPanel(const uint16_t* panel, int64_t inputs, float* out)
{
    for (int64_t i = 0; i < inputs * kPanelWidth; i += 16)
        _mm512_storeu_ps(
            out + i, _mm512_maskz_cvtph_ps(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(panel + i))));
}

// The panels [firstPanel, endPanel) are expanded once each, so the weights are read from memory once
// per call, as int8, and the product runs in blocks: rows in blocks of kRowBlock, inputs in blocks of
// kInputBlock (a panel's block stays in the first-level cache while every group of 8 rows of the row
// block uses it, the rows' block of inputs in the second-level cache while the panels use it).
LARKSPAN_AVX512 void denseInt8Avx512(const float* x, int64_t rows, int64_t inputs, const int8_t* q,
                                     const uint16_t* packed, const int32_t* zp, const float* scale, const float* bias,
                                     int64_t outputs, float* y, int64_t firstPanel, int64_t endPanel)
{
    auto expand = [&](int64_t p, float* out) {
        if (packed)
            expandHalfPanel(packed + p * inputs * kPanelWidth, inputs, out);
        else
            expandPanel(q + p * kPanelWidth, outputs, zp, inputs, outputs, p, out);
    };
    constexpr int64_t kRowBlock = 192;
    constexpr int64_t kInputBlock = 128;
    endPanel = std::min(endPanel, (outputs + kPanelWidth - 1) / kPanelWidth);
    if (endPanel <= firstPanel)
        return;
    if (rows <= kMaxRows) {
        for (int64_t p = firstPanel; p < endPanel; ++p) {
            forRowGroups(rows, [&](int64_t r, auto rr) {
                if (packed)
                    panelDirectHalf<decltype(rr)::value>(x + r * inputs, inputs, packed + p * inputs * kPanelWidth,
                                                         scale, bias, outputs, p * kPanelWidth, y + r * outputs);
                else
                    panelDirect<decltype(rr)::value>(x + r * inputs, inputs, q + p * kPanelWidth, outputs, zp, scale,
                                                     bias, outputs, p * kPanelWidth, y + r * outputs);
            });
        }
        return;
    }
    // Panels are taken in groups whose expanded form fits in the core's second-level cache; each group
    // is expanded once and then used by every block of rows.
    const int64_t panelBytes = inputs * kPanelWidth * int64_t(sizeof(float));
    const int64_t group = std::max<int64_t>(1, (int64_t(1) << 19) / panelBytes);
    thread_local std::vector<float> buffer;
    buffer.resize(size_t(std::min(group, endPanel - firstPanel) * inputs * kPanelWidth));
    for (int64_t g0 = firstPanel; g0 < endPanel; g0 += group) {
        const int64_t g1 = std::min(endPanel, g0 + group);
        for (int64_t p = g0; p < g1; ++p)
            expand(p, buffer.data() + (p - g0) * inputs * kPanelWidth);
        for (int64_t r0 = 0; r0 < rows; r0 += kRowBlock) {
            const int64_t blockRows = std::min(kRowBlock, rows - r0);
            for (int64_t k0 = 0; k0 < inputs; k0 += kInputBlock) {
                const int64_t k1 = std::min(inputs, k0 + kInputBlock);
                for (int64_t p = g0; p < g1; ++p) {
                    const float* panel = buffer.data() + (p - g0) * inputs * kPanelWidth;
                    forRowGroups(blockRows, [&](int64_t r, auto rr) {
                        const int64_t row = r0 + r;
                        panelScaled<decltype(rr)::value>(x + row * inputs, inputs, k0, k1, panel, scale, bias, outputs,
                                                         p * kPanelWidth, y + row * outputs);
                    });
                }
            }
        }
    }
}

// The error function for GELU, sixteen values at a time, within one unit in the last place of the C
// library's erff (checked over every float below 6 in magnitude). Below 0.5 in magnitude
// erf(x) = x + x·P(x²); from 0.5 to 4 one polynomial of degree 6 per quarter, in the distance from
// the quarter's middle, its constant term split in two floats so that the sum near 1 rounds once;
// from 4 on erf is 1 in single precision. The coefficients are least-squares fits at 50 Chebyshev
// points in 40-digit arithmetic, each rounded to single precision before the next ones were fitted
// again (tools/fit-erf.py).
// clang-format off
constexpr float kErfSmall[6] = {0.128379166f, -0.376126319f, 0.112836391f, -0.0268515758f, 0.00515629677f, -0.000707595435f};
alignas(64) constexpr float kErfHigh[16] = {0.623240888f, 0.784075081f, 0.888388216f, 0.948170066f, 0.978443742f, 0.99199003f, 0.997345984f, 0.999217033f, 0.999794602f, 0.999952137f, 0.999990106f, 0.999998212f, 0.999999702f, 0.99999994f, 0.0f, 0.0f};
alignas(64) constexpr float kErfLow[16] = {-5.93342753e-09f, -2.02877146e-08f, 1.52089843e-08f, 6.9042474e-09f, -8.55814264e-09f, 2.78576007e-08f, -1.33422109e-08f, 2.83956005e-08f, 2.1869738e-08f, 7.69007347e-09f, -2.3635407e-09f, -2.71420593e-08f, 2.8830407e-09f, 1.7090704e-08f, 0.0f, 0.0f};
alignas(64) constexpr float kErfC1[16] = {0.763499558f, 0.524745047f, 0.318273962f, 0.170359775f, 0.0804722533f, 0.0335458256f, 0.0123408195f, 0.004006478f, 0.00114787545f, 0.00029022849f, 6.47587949e-05f, 1.27517833e-05f, 2.21593359e-06f, 3.39825789e-07f, 0.0f, 0.0f};
alignas(64) constexpr float kErfC2[16] = {-0.477187216f, -0.459151924f, -0.358058214f, -0.234244689f, -0.13076742f, -0.0628984272f, -0.0262242425f, -0.00951538421f, -0.00301317219f, -0.00083440647f, -0.000202370997f, -4.30371765e-05f, -8.03272997e-06f, -1.31681759e-06f, 0.0f, 0.0f};
alignas(64) constexpr float kErfC3[16] = {-0.0556781627f, 0.0929208621f, 0.162450477f, 0.157937527f, 0.114842586f, 0.0674422979f, 0.0330378823f, 0.0137304896f, 0.00489027379f, 0.00150242576f, 0.000399962679f, 9.25610875e-05f, 1.86669495e-05f, 3.28675105e-06f, 0.0f, 0.0f};
alignas(64) constexpr float kErfC4[16] = {0.176460162f, 0.112398453f, 0.0279760715f, -0.0304999575f, -0.0497189648f, -0.0422602594f, -0.0263612438f, -0.0131334215f, -0.005414302f, -0.00188171375f, -0.000557538995f, -0.000141871438f, -3.11624899e-05f, -5.93068398e-06f, 0.0f, 0.0f};
alignas(64) constexpr float kErfC5[16] = {-0.0268809255f, -0.0667647645f, -0.0610700436f, -0.0306221955f, -0.00233309716f, 0.0113208853f, 0.0124407094f, 0.00836146623f, 0.0042367829f, 0.00172759045f, 0.000584263471f, 0.000166575745f, 4.04598213e-05f, 8.43053022e-06f, 0.0f, 0.0f};
alignas(64) constexpr float kErfC6[16] = {-0.0412364379f, -0.010481867f, 0.0153088504f, 0.0220557768f, 0.0144084888f, 0.00414728187f, -0.00177849841f, -0.00309434789f, -0.00224582967f, -0.00114451407f, -0.000455833855f, -0.000148117775f, -4.01568177e-05f, -9.20597449e-06f, 0.0f, 0.0f};
// clang-format on

// Lane j of the result: table[i[j]].
LARKSPAN_AVX512 inline __m512 lookup(__m512i i, const float* table)
{
    return _mm512_maskz_permutexvar_ps(0xFFFF, i, _mm512_load_ps(table));
}

LARKSPAN_AVX512 inline __m512 erf16(__m512 x)
{
    const __m512 a = _mm512_abs_ps(x);
    const __m512 a2 = _mm512_mul_ps(a, a);
    __m512 p = _mm512_set1_ps(kErfSmall[5]);
    for (int j = 4; j >= 0; --j)
        p = _mm512_fmadd_ps(p, a2, _mm512_set1_ps(kErfSmall[j]));
    const __m512 small = _mm512_fmadd_ps(a, p, a);
    // Quarter i covers [0.5 + i / 4, 0.75 + i / 4); t = a − its middle is exact.
    const __m512 ac = _mm512_maskz_min_ps(0xFFFF, _mm512_set1_ps(4.0f), a); // a when a is NaN
    __m512i i =
        _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_mul_ps(_mm512_sub_ps(ac, _mm512_set1_ps(0.5f)), _mm512_set1_ps(4.0f)));
    i = _mm512_maskz_min_epi32(0xFFFF, _mm512_maskz_max_epi32(0xFFFF, i, _mm512_setzero_si512()),
                               _mm512_set1_epi32(13));
    const __m512 t = _mm512_sub_ps(
        ac, _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, i), _mm512_set1_ps(0.25f), _mm512_set1_ps(0.625f)));
    __m512 q = lookup(i, kErfC6);
    q = _mm512_fmadd_ps(q, t, lookup(i, kErfC5));
    q = _mm512_fmadd_ps(q, t, lookup(i, kErfC4));
    q = _mm512_fmadd_ps(q, t, lookup(i, kErfC3));
    q = _mm512_fmadd_ps(q, t, lookup(i, kErfC2));
    q = _mm512_fmadd_ps(q, t, lookup(i, kErfC1));
    __m512 large = _mm512_add_ps(lookup(i, kErfHigh), _mm512_fmadd_ps(q, t, lookup(i, kErfLow)));
    large = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a, _mm512_set1_ps(4.0f), _CMP_GE_OQ), large, _mm512_set1_ps(1.0f));
    const __m512 r = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a, _mm512_set1_ps(0.5f), _CMP_LT_OQ), large, small);
    // erf is odd: the sign of x on the magnitude.
    return _mm512_castsi512_ps(_mm512_or_si512(
        _mm512_castps_si512(r), _mm512_and_si512(_mm512_castps_si512(x), _mm512_set1_epi32(int(0x80000000u)))));
}

LARKSPAN_AVX512 void erfAvx512(const float* in, float* out, int64_t count)
{
    for (int64_t i = 0; i < count; i += 16) {
        const __mmask16 m = maskFor(count - i);
        _mm512_mask_storeu_ps(out + i, m, erf16(_mm512_maskz_loadu_ps(m, in + i)));
    }
}

LARKSPAN_AVX512 void geluAvx512(float* u, int64_t count)
{
    const __m512 half = _mm512_set1_ps(0.5f), one = _mm512_set1_ps(1.0f), c = _mm512_set1_ps(0.70710677f);
    for (int64_t i = 0; i < count; i += 16) {
        const __mmask16 m = maskFor(count - i);
        const __m512 v = _mm512_maskz_loadu_ps(m, u + i);
        const __m512 e = erf16(_mm512_mul_ps(v, c));
        _mm512_mask_storeu_ps(u + i, m, _mm512_mul_ps(_mm512_mul_ps(v, half), _mm512_add_ps(e, one)));
    }
}

// The sum of 16 lanes, added pairwise.
LARKSPAN_AVX512 float sumLanes(__m512 v)
{
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, v);
    for (int width = 8; width > 0; width /= 2)
        for (int i = 0; i < width; ++i)
            lanes[i] += lanes[i + width];
    return lanes[0];
}

// Layer normalisation of each row, its sums taken sixteen lanes at a time.
LARKSPAN_AVX512 void layerNormAvx512(float* x, int64_t rows, int64_t m, const float* g, const float* b, float eps)
{
    const float count = float(m);
    for (int64_t r = 0; r < rows; ++r) {
        float* row = x + r * m;
        __m512 sum = _mm512_setzero_ps();
        for (int64_t k = 0; k < m; k += 16)
            sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(maskFor(m - k), row + k));
        const float mu = sumLanes(sum) / count;
        const __m512 mv = _mm512_set1_ps(mu);
        __m512 var = _mm512_setzero_ps();
        for (int64_t k = 0; k < m; k += 16) {
            const __mmask16 mk = maskFor(m - k);
            const __m512 c = _mm512_maskz_sub_ps(mk, _mm512_maskz_loadu_ps(mk, row + k), mv);
            var = _mm512_fmadd_ps(c, c, var);
        }
        const __m512 rv = _mm512_set1_ps(1.0f / std::sqrt(eps + sumLanes(var) / count));
        for (int64_t k = 0; k < m; k += 16) {
            const __mmask16 mk = maskFor(m - k);
            const __m512 c = _mm512_sub_ps(_mm512_maskz_loadu_ps(mk, row + k), mv);
            _mm512_mask_storeu_ps(row + k, mk,
                                  _mm512_add_ps(_mm512_maskz_loadu_ps(mk, b + k),
                                                _mm512_mul_ps(_mm512_maskz_loadu_ps(mk, g + k), _mm512_mul_ps(rv, c))));
        }
    }
}

#if LARKSPAN_HAVE_SLEEF
LARKSPAN_AVX512 float expShiftedSumAvx512(float* v, int64_t count, float mx, VectorExp exp16)
{
    const __m512 mv = _mm512_set1_ps(mx);
    for (int64_t i = 0; i < count; i += 16) {
        const __mmask16 m = maskFor(count - i);
        const __m512 x = _mm512_maskz_loadu_ps(m, v + i);
        _mm512_mask_storeu_ps(v + i, m, exp16(_mm512_sub_ps(x, mv)));
    }
    float sum = 0;
    for (int64_t i = 0; i < count; ++i)
        sum += v[i];
    return sum;
}
#endif
#endif

// One head in plain loops, for processors without the vector kernels: Kaᵀ is first copied into dh
// rows of n, then each row of S and of Ca is accumulated from whole rows.
void attentionLoops(const float* q, const float* k, const float* v, float* c, int64_t n, int64_t dh, int64_t stride,
                    float alpha, float* scratch)
{
    float* s = scratch;
    float* kt = scratch + n * n;
    transposeHead(k, n, dh, stride, kt);
    for (int64_t i = 0; i < n; ++i) {
        float* row = s + i * n;
        std::fill(row, row + n, 0.0f);
        const float* qi = q + i * stride;
        for (int64_t e = 0; e < dh; ++e) {
            const float qe = qi[e];
            const float* kr = kt + e * n;
            for (int64_t j = 0; j < n; ++j)
                row[j] += qe * kr[j];
        }
        for (int64_t j = 0; j < n; ++j)
            row[j] = alpha * row[j];
        float m = row[0];
        for (int64_t j = 1; j < n; ++j)
            if (m < row[j])
                m = row[j];
        const float sum = expShiftedSum(row, n, m);
        for (int64_t j = 0; j < n; ++j)
            row[j] = row[j] / sum;
        float* ci = c + i * stride;
        std::fill(ci, ci + dh, 0.0f);
        for (int64_t j = 0; j < n; ++j) {
            const float sj = row[j];
            const float* vj = v + j * stride;
            for (int64_t e = 0; e < dh; ++e)
                ci[e] += sj * vj[e];
        }
    }
}

#if LARKSPAN_X86
// For each of R rows: out_r[0 … width) = Σt a_r[t] × b[t × bStride + 0 … width), for width up to
// 16 × V (more is left alone; rowProductsFull: exactly 16 × V), the sums kept in registers (R × V independent chains)
// and taken over t in order; multiplied by *scale when given.
template <int R, int V>
LARKSPAN_AVX512 inline void rowProductsFull(const float* const* a, int64_t count, const float* b, int64_t bStride,
                                            const __m512* scale, float* const* out)
{
    __m512 acc[R][V];
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v)
            acc[r][v] = _mm512_setzero_ps();
    for (int64_t t = 0; t < count; ++t) {
        const float* bt = b + t * bStride;
        __m512 bv[V];
        for (int v = 0; v < V; ++v)
            bv[v] = _mm512_loadu_ps(bt + 16 * v);
        for (int r = 0; r < R; ++r) {
            const __m512 at = _mm512_set1_ps(a[r][t]);
            for (int v = 0; v < V; ++v)
                acc[r][v] = _mm512_fmadd_ps(at, bv[v], acc[r][v]);
        }
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v)
            _mm512_storeu_ps(out[r] + 16 * v, scale ? _mm512_mul_ps(*scale, acc[r][v]) : acc[r][v]);
}

template <int R, int V>
LARKSPAN_AVX512 inline void rowProducts(const float* const* a, int64_t count, const float* b, int64_t bStride,
                                        int64_t width, const __m512* scale, float* const* out)
{
    // Whole vectors take the loop without masks or tests, which keeps every sum in a register.
    if (width >= 16 * V) {
        rowProductsFull<R, V>(a, count, b, bStride, scale, out);
        return;
    }
    __mmask16 m[V];
    __m512 acc[R][V];
    for (int v = 0; v < V; ++v) {
        m[v] = maskFor(width - 16 * v);
        for (int r = 0; r < R; ++r)
            acc[r][v] = _mm512_setzero_ps();
    }
    const int vectors = int(std::min<int64_t>(V, (width + 15) / 16));
    for (int64_t t = 0; t < count; ++t) {
        const float* bt = b + t * bStride;
        __m512 bv[V];
        for (int v = 0; v < V; ++v)
            bv[v] = v < vectors ? _mm512_maskz_loadu_ps(m[v], bt + 16 * v) : _mm512_setzero_ps();
        for (int r = 0; r < R; ++r) {
            const __m512 at = _mm512_set1_ps(a[r][t]);
            for (int v = 0; v < V; ++v)
                if (v < vectors)
                    acc[r][v] = _mm512_fmadd_ps(at, bv[v], acc[r][v]);
        }
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < vectors; ++v)
            _mm512_mask_storeu_ps(out[r] + 16 * v, m[v], scale ? _mm512_mul_ps(*scale, acc[r][v]) : acc[r][v]);
}

// Softmax of R rows without its division, in place: for each row the largest value m, then
// exp(x − m) over the row, summed sixteen lanes at a time as they are made; sum[r] gets each row's
// sum, by which the caller divides the row's outputs (fewer divisions than the row's values).
template <int R> LARKSPAN_AVX512 void softmaxRows(float* const* rows, int64_t n, float* sum)
{
#if LARKSPAN_HAVE_SLEEF
    const auto exp16 = reinterpret_cast<VectorExp>(vectorExpFunction());
#endif
    for (int r = 0; r < R; ++r) {
        float* row = rows[r];
        __m512 mv = _mm512_set1_ps(row[0]);
        for (int64_t j = 0; j < n; j += 16)
            mv = _mm512_mask_max_ps(mv, maskFor(n - j), mv, _mm512_maskz_loadu_ps(maskFor(n - j), row + j));
        alignas(64) float lanes[16];
        _mm512_store_ps(lanes, mv);
        float mx = lanes[0];
        for (float lane : lanes)
            mx = std::max(mx, lane);
        const __m512 shift = _mm512_set1_ps(mx);
        __m512 total = _mm512_setzero_ps();
        for (int64_t j = 0; j < n; j += 16) {
            const __mmask16 m = maskFor(n - j);
            const __m512 x = _mm512_sub_ps(_mm512_maskz_loadu_ps(m, row + j), shift);
            __m512 e;
#if LARKSPAN_HAVE_SLEEF
            if (exp16) {
                e = exp16(x);
            } else
#endif
            {
                alignas(64) float values[16];
                _mm512_store_ps(values, x);
                for (float& value : values)
                    value = std::exp(value);
                e = _mm512_load_ps(values);
            }
            _mm512_mask_storeu_ps(row + j, m, e);
            total = _mm512_mask_add_ps(total, m, total, e);
        }
        sum[r] = sumLanes(total);
    }
}

// One head, R query rows at a time so that every loaded row of Kaᵀ and Va serves R rows: the scores
// four rows by 64 keys at a time, the outputs all R rows by 32 columns (R × 2 chains in registers).
template <int R>
LARKSPAN_AVX512 void attentionRows(const float* q, const float* kt, const float* v, float* c, float* s, int64_t i,
                                   int64_t n, int64_t dh, int64_t stride, const __m512& alpha)
{
    const float* qa[R];
    float* sa[R];
    float* ca[R];
    for (int r = 0; r < R; ++r) {
        qa[r] = q + (i + r) * stride;
        sa[r] = s + (i + r) * n;
        ca[r] = c + (i + r) * stride;
    }
    constexpr int kScoreRows = R < 4 ? R : 4;
    for (int r0 = 0; r0 < R; r0 += kScoreRows)
        for (int64_t j0 = 0; j0 < n; j0 += 64) {
            float* so[kScoreRows];
            for (int r = 0; r < kScoreRows; ++r)
                so[r] = sa[r0 + r] + j0;
            rowProducts<kScoreRows, 4>(qa + r0, dh, kt + j0, n, n - j0, &alpha, so);
        }
    float sum[R];
    softmaxRows<R>(sa, n, sum);
    for (int64_t e0 = 0; e0 < dh; e0 += 32) {
        float* co[R];
        for (int r = 0; r < R; ++r)
            co[r] = ca[r] + e0;
        rowProducts<R, 2>(sa, n, v + e0, stride, dh - e0, nullptr, co);
    }
    for (int r = 0; r < R; ++r) {
        const __m512 sv = _mm512_set1_ps(sum[r]);
        for (int64_t e = 0; e < dh; e += 16) {
            const __mmask16 m = maskFor(dh - e);
            _mm512_mask_storeu_ps(ca[r] + e, m, _mm512_div_ps(_mm512_maskz_loadu_ps(m, ca[r] + e), sv));
        }
    }
}

LARKSPAN_AVX512 void attentionAvx512(const float* q, const float* k, const float* v, float* c, int64_t n, int64_t dh,
                                     int64_t stride, float alpha, float* scratch)
{
    float* s = scratch;
    float* kt = scratch + n * n;
    transposeHead(k, n, dh, stride, kt);
    const __m512 av = _mm512_set1_ps(alpha);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        attentionRows<8>(q, kt, v, c, s, i, n, dh, stride, av);
    for (; i + 4 <= n; i += 4)
        attentionRows<4>(q, kt, v, c, s, i, n, dh, stride, av);
    for (; i < n; ++i)
        attentionRows<1>(q, kt, v, c, s, i, n, dh, stride, av);
}
#endif

} // namespace

void setVectorKernelsAllowed(bool allowed)
{
    vectorAllowed.store(allowed);
}

void setTileKernelsAllowed(bool allowed)
{
    tilesAllowed.store(allowed);
}

void attentionHead(const float* q, const float* k, const float* v, float* c, int64_t n, int64_t dh, int64_t stride,
                   float alpha, float* scratch)
{
#if LARKSPAN_X86
    if (cpuHasAvx512()) {
        attentionAvx512(q, k, v, c, n, dh, stride, alpha, scratch);
        return;
    }
#endif
    attentionLoops(q, k, v, c, n, dh, stride, alpha, scratch);
}

bool hasVectorKernels()
{
    return cpuHasAvx512();
}

// Helper threads run at idle priority: they only use cores nothing else wants, and the caller never
// waits for one that has not started (it takes the remaining parts itself).
static QThreadPool& encoderPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        p->setThreadPriority(QThread::IdlePriority);
        p->setExpiryTimeout(60000);
        return p;
    }();
    return *pool;
}

void parallelFor(int64_t count, int threads, const std::function<void(int64_t, int64_t)>& fn)
{
    const int64_t parts = std::clamp<int64_t>(threads, 1, count);
    if (parts <= 1) {
        fn(0, count);
        return;
    }
    // Parts are claimed one by one; a helper that starts after the last claim does nothing. The
    // caller waits only for helpers that claimed a part.
    struct State {
        std::atomic<int64_t> next{0};
        std::mutex mutex;
        std::condition_variable idle;
        int64_t running = 0;
        const std::function<void(int64_t, int64_t)>* fn = nullptr;
        int64_t count = 0, parts = 0;
    };
    auto state = std::make_shared<State>();
    state->fn = &fn;
    state->count = count;
    state->parts = parts;
    auto work = [](State& st, bool helper) {
        for (;;) {
            if (helper) {
                std::lock_guard lock(st.mutex);
                if (st.next.load() >= st.parts)
                    return;
                ++st.running;
            }
            const int64_t p = st.next.fetch_add(1);
            if (p < st.parts)
                (*st.fn)(st.count * p / st.parts, st.count * (p + 1) / st.parts);
            if (helper) {
                std::lock_guard lock(st.mutex);
                if (--st.running == 0)
                    st.idle.notify_all();
            }
            if (p >= st.parts)
                return;
        }
    };
    for (int64_t h = 1; h < parts; ++h)
        encoderPool().start([state, work] { work(*state, true); });
    work(*state, false);
    std::unique_lock lock(state->mutex);
    state->idle.wait(lock, [&] { return state->running == 0; });
    state->fn = nullptr;
}

namespace {

// The half-precision bits of an integer of magnitude at most 2048 (exact there).
uint16_t halfOf(int v)
{
    if (v == 0)
        return 0;
    const uint16_t sign = v < 0 ? 0x8000 : 0;
    unsigned a = unsigned(v < 0 ? -v : v);
    int e = 0;
    while ((a >> (e + 1)) != 0)
        ++e;
    const unsigned mantissa = (a << (10 - e)) & 0x3FF;
    return uint16_t(sign | unsigned(e + 15) << 10 | mantissa);
}

} // namespace

std::vector<uint16_t> packHalfPanels(const int8_t* q, const int32_t* zeroPoint, int64_t inputs, int64_t outputs)
{
    const int64_t panels = (outputs + kPanelWidth - 1) / kPanelWidth;
    std::vector<uint16_t> out(static_cast<size_t>(panels * inputs * kPanelWidth), uint16_t(0));
    for (int64_t p = 0; p < panels; ++p) {
        const int64_t c0 = p * kPanelWidth;
        const int64_t width = std::min(kPanelWidth, outputs - c0);
        for (int64_t k = 0; k < inputs; ++k) {
            uint16_t* row = out.data() + (p * inputs + k) * kPanelWidth;
            for (int64_t c = 0; c < width; ++c)
                row[c] = halfOf(int(q[k * outputs + c0 + c]) - int(zeroPoint[c0 + c]));
        }
    }
    return out;
}

void denseInt8(const float* x, int64_t rows, int64_t inputs, const int8_t* q, const uint16_t* packed,
               const int32_t* zeroPoint, const float* scale, const float* bias, int64_t outputs, float* y, int threads)
{
#if LARKSPAN_X86
    if (cpuHasAvx512()) {
        const int64_t panels = (outputs + kPanelWidth - 1) / kPanelWidth;
        // Small products are not worth handing out.
        if (threads > 1 && rows * inputs * outputs >= (int64_t(1) << 22)) {
            parallelFor(panels, threads, [&](int64_t b, int64_t e) {
                denseInt8Avx512(x, rows, inputs, q, packed, zeroPoint, scale, bias, outputs, y, b, e);
            });
        } else {
            denseInt8Avx512(x, rows, inputs, q, packed, zeroPoint, scale, bias, outputs, y, 0, panels);
        }
        return;
    }
#endif
    denseInt8Plain(x, rows, inputs, q, zeroPoint, scale, bias, outputs, y);
}

void layerNorm(float* x, int64_t rows, int64_t m, const float* gamma, const float* beta, float eps)
{
#if LARKSPAN_X86
    if (cpuHasAvx512()) {
        layerNormAvx512(x, rows, m, gamma, beta, eps);
        return;
    }
#endif
    // Rows are normalised eight at a time so that their sums, each still taken in order, overlap.
    constexpr int G = 8;
    const float count = float(m);
    for (int64_t j0 = 0; j0 < rows; j0 += G) {
        const int group = int(std::min<int64_t>(G, rows - j0));
        float* row[G];
        float sum[G] = {}, var[G] = {}, mu[G], r[G];
        for (int i = 0; i < group; ++i)
            row[i] = x + (j0 + i) * m;
        for (int64_t k = 0; k < m; ++k)
            for (int i = 0; i < group; ++i)
                sum[i] += row[i][k];
        for (int i = 0; i < group; ++i)
            mu[i] = sum[i] / count;
        for (int64_t k = 0; k < m; ++k)
            for (int i = 0; i < group; ++i) {
                const float c = row[i][k] - mu[i];
                var[i] += c * c;
            }
        for (int i = 0; i < group; ++i)
            r[i] = 1.0f / std::sqrt(eps + var[i] / count);
        for (int i = 0; i < group; ++i)
            for (int64_t k = 0; k < m; ++k)
                row[i][k] = beta[k] + gamma[k] * (r[i] * (row[i][k] - mu[i]));
    }
}

void gelu(float* u, int64_t count)
{
#if LARKSPAN_X86
    if (cpuHasAvx512()) {
        geluAvx512(u, count);
        return;
    }
#endif
    for (int64_t i = 0; i < count; ++i) {
        const float v = u[i];
        u[i] = (v * 0.5f) * (std::erf(v * 0.70710677f) + 1.0f);
    }
}

void erfValues(const float* in, float* out, int64_t count)
{
#if LARKSPAN_X86
    if (cpuHasAvx512()) {
        erfAvx512(in, out, count);
        return;
    }
#endif
    for (int64_t i = 0; i < count; ++i)
        out[i] = std::erf(in[i]);
}

float expShiftedSum(float* v, int64_t count, float m)
{
#if LARKSPAN_X86 && LARKSPAN_HAVE_SLEEF
    if (cpuHasAvx512())
        if (const auto exp16 = reinterpret_cast<VectorExp>(vectorExpFunction()))
            return expShiftedSumAvx512(v, count, m, exp16);
#endif
    float sum = 0;
    for (int64_t i = 0; i < count; ++i) {
        v[i] = std::exp(v[i] - m);
        sum += v[i];
    }
    return sum;
}

} // namespace larkspan::EncoderKernels

// ---- Tile kernels (AMX) ----------------------------------------------------------------------------

namespace larkspan::EncoderKernels {

namespace {

#if LARKSPAN_X86 && defined(__linux__)
#define LARKSPAN_TILES 1
#define LARKSPAN_AMX __attribute__((target("amx-tile,amx-bf16,avx512f,avx512bw,avx512vl,fma")))

// The processor has the tile units and bfloat16 products, and Linux lets this process use the tile
// registers (a permission asked once per process).
bool tilesGranted()
{
    static const bool granted = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
            return false;
        const bool bf16 = (d >> 22) & 1u, tile = (d >> 24) & 1u;
        if (!bf16 || !tile)
            return false;
        constexpr long kRequestPermission = 0x1023; // ARCH_REQ_XCOMP_PERM
        constexpr long kTileData = 18;              // XFEATURE_XTILEDATA
        return syscall(SYS_arch_prctl, kRequestPermission, kTileData) == 0;
    }();
    return granted;
}

// The tile layout ldtilecfg reads: tiles 0–3 hold 16 × 16 sums, 4 and 5 sixteen rows of 32 inputs
// (bfloat16), 6 and 7 sixteen input pairs of 16 columns.
struct alignas(64) TileConfig {
    uint8_t palette = 1;
    uint8_t startRow = 0;
    uint8_t reserved[14] = {};
    uint16_t bytesPerRow[16] = {};
    uint8_t rows[16] = {};
};

// x (rows × inputs) split into three bfloat16 parts: high = x with its low 16 bits cleared, middle =
// the same of x − high, low = x − high − middle (8 significant bits at most, exact). Every
// subtraction is exact, so high + middle + low = x. They are laid out tile by tile, each 16 rows ×
// kTileInputs values (1 KB) for one block of rows, one block of inputs and one part, in that order of
// nesting; rows and inputs past the ends are zero.
// The upper halves of 16 floats (bfloat16 bits when the lower halves are zero).
LARKSPAN_AMX inline __m256i bfloat(__m512 v)
{
    return _mm512_maskz_cvtepi32_epi16(0xFFFF, _mm512_maskz_srli_epi32(0xFFFF, _mm512_castps_si512(v), 16));
}

LARKSPAN_AMX void splitRows(const float* x, int64_t rows, int64_t inputs, int64_t stride, int64_t rowsPadded,
                            int64_t inputsPadded, uint16_t* tiles)
{
    const int64_t inputBlocks = inputsPadded / kTileInputs;
    const __m512i top = _mm512_set1_epi32(int(0xFFFF0000u));
    for (int64_t r = 0; r < rowsPadded; ++r)
        for (int64_t kb = 0; kb < inputBlocks; ++kb) {
            uint16_t* hi = tiles + (((r / 16) * inputBlocks + kb) * 3 * 16 + r % 16) * kTileInputs;
            for (int64_t half = 0; half < kTileInputs; half += 16) {
                const int64_t k = kb * kTileInputs + half;
                const __mmask16 m = r < rows ? maskFor(inputs - k) : __mmask16(0);
                const __m512 v = _mm512_maskz_loadu_ps(m, x + r * stride + k);
                const __m512 h = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), top));
                const __m512 rest = _mm512_sub_ps(v, h);
                const __m512 md = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(rest), top));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + half), bfloat(h));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + 16 * kTileInputs + half), bfloat(md));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + 32 * kTileInputs + half),
                                    bfloat(_mm512_sub_ps(rest, md)));
            }
        }
}

// Where a tile product's outputs go: rows of floats (y, outputs wide), each after `finish`; or, split
// for the next product as splitRows lays rows out, into `parts` (blocks of 32 outputs per row block).
struct TileOutput {
    float* y = nullptr;
    TileFinish finish = TileFinish::None;
    const float* added = nullptr;
    uint16_t* parts = nullptr;
    int64_t partBlocks = 0;
};

// Rows [r0, r0 + count) × columns [c0, c0 + 16) of the output = bias + scale × the sums in `sums`
// (16 × 16), then GELU of that or that plus the same place of `added`, with the same operations as
// gelu() and an addition after the product. Split outputs fill the whole block of 16 rows, zeros past
// `count` and past the last column.
LARKSPAN_AMX void finishBlock(const float* sums, int64_t r0, int64_t count, const float* scale, const float* bias,
                              int64_t outputs, int64_t c0, const TileOutput& out)
{
    const __mmask16 m = maskFor(outputs - c0);
    if (!m && !out.parts)
        return;
    const __m512 s = _mm512_maskz_loadu_ps(m, scale + c0);
    const __m512 b = _mm512_maskz_loadu_ps(m, bias + c0);
    const __m512 half = _mm512_set1_ps(0.5f), one = _mm512_set1_ps(1.0f), c = _mm512_set1_ps(0.70710677f);
    const __m512i top = _mm512_set1_epi32(int(0xFFFF0000u));
    uint16_t* parts =
        out.parts ? out.parts + (((r0 / 16) * out.partBlocks + c0 / 32) * 3 * 16) * kTileInputs + c0 % 32 : nullptr;
    for (int64_t r = 0; r < (parts ? 16 : count); ++r) {
        __m512 v = _mm512_add_ps(b, _mm512_mul_ps(s, _mm512_loadu_ps(sums + 16 * r)));
        if (out.finish == TileFinish::Gelu)
            v = _mm512_mul_ps(_mm512_mul_ps(v, half), _mm512_add_ps(erf16(_mm512_mul_ps(v, c)), one));
        else if (out.finish == TileFinish::AddRows)
            v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(m, out.added + (r0 + r) * outputs + c0));
        if (!parts) {
            _mm512_mask_storeu_ps(out.y + (r0 + r) * outputs + c0, m, v);
            continue;
        }
        if (r >= count)
            v = _mm512_setzero_ps();
        const __m512 h = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), top));
        const __m512 rest = _mm512_sub_ps(v, h);
        const __m512 md = _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(rest), top));
        uint16_t* row = parts + r * kTileInputs;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), bfloat(h));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 16 * kTileInputs), bfloat(md));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 32 * kTileInputs), bfloat(_mm512_sub_ps(rest, md)));
    }
}

// Column pairs of blocks [firstPair, endPair) for every row: 32 rows × 32 columns at a time in four
// tiles of sums, each block of 32 inputs loading its two weight tiles once for the three parts of both
// row tiles. The inputs go in chunks whose split rows stay in the first-level cache while every
// column pair uses them; a pair's sums wait in `partial` between chunks, so every sum still runs over
// the inputs in order.
LARKSPAN_AMX void denseTilesRange(const uint16_t* split, int64_t rows, int64_t rowsPadded, int64_t inputsPadded,
                                  const uint16_t* tiles, const float* scale, const float* bias, int64_t outputs,
                                  const TileOutput& out, int64_t firstPair, int64_t endPair)
{
    constexpr int64_t kChunk = 256; // inputs per chunk
    constexpr int64_t kTileValues = 16 * kTileInputs;
    TileConfig config;
    for (int t = 0; t < 8; ++t) {
        config.bytesPerRow[t] = 64;
        config.rows[t] = 16;
    }
    _tile_loadconfig(&config);
    const int64_t inputBlocks = inputsPadded / kTileInputs;
    const int64_t blockValues = inputsPadded * kTileColumns; // one column block's weights
    thread_local std::vector<float, CacheLineAllocator<float>> partial;
    if (partial.size() < size_t((endPair - firstPair) * 4 * 256)) // grown only, never cleared again
        partial.resize(size_t((endPair - firstPair) * 4 * 256));
    for (int64_t r0 = 0; r0 < rowsPadded; r0 += 32) {
        const bool two = r0 + 16 < rowsPadded;
        const uint16_t* a0 = split + (r0 / 16) * inputBlocks * 3 * kTileValues;
        const uint16_t* a1 = a0 + inputBlocks * 3 * kTileValues;
        for (int64_t k0 = 0; k0 < inputsPadded; k0 += kChunk) {
            const int64_t k1 = std::min(inputsPadded, k0 + kChunk);
            const bool last = k1 == inputsPadded;
            for (int64_t pair = firstPair; pair < endPair; ++pair) {
                const uint16_t* b0 = tiles + 2 * pair * blockValues;
                const uint16_t* b1 = b0 + blockValues;
                float* sums = partial.data() + (pair - firstPair) * 4 * 256;
                if (k0 == 0) {
                    _tile_zero(0);
                    _tile_zero(1);
                    _tile_zero(2);
                    _tile_zero(3);
                } else {
                    _tile_loadd(0, sums, 64);
                    _tile_loadd(1, sums + 256, 64);
                    _tile_loadd(2, sums + 512, 64);
                    _tile_loadd(3, sums + 768, 64);
                }
                for (int64_t k = k0; k < k1; k += kTileInputs) {
                    const int64_t kb = k / kTileInputs;
                    _tile_loadd(6, b0 + k * kTileColumns, 64);
                    _tile_loadd(7, b1 + k * kTileColumns, 64);
                    // Both row tiles of a part are loaded before either is used: a tile register
                    // is reloaded only once the products reading it have gone, so the loads go
                    // together and the products follow back to back.
                    for (int part = 0; part < 3; ++part) {
                        _tile_loadd(4, a0 + (kb * 3 + part) * kTileValues, 64);
                        if (two) {
                            _tile_loadd(5, a1 + (kb * 3 + part) * kTileValues, 64);
                            _tile_dpbf16ps(0, 4, 6);
                            _tile_dpbf16ps(2, 5, 6);
                            _tile_dpbf16ps(1, 4, 7);
                            _tile_dpbf16ps(3, 5, 7);
                        } else {
                            _tile_dpbf16ps(0, 4, 6);
                            _tile_dpbf16ps(1, 4, 7);
                        }
                    }
                }
                _tile_stored(0, sums, 64);
                _tile_stored(1, sums + 256, 64);
                _tile_stored(2, sums + 512, 64);
                _tile_stored(3, sums + 768, 64);
                if (!last)
                    continue;
                const int64_t c0 = 2 * pair * kTileColumns;
                for (int64_t half = 0; half < 2 && r0 + 16 * half < rows; ++half) {
                    const int64_t r = r0 + 16 * half, count = std::min<int64_t>(16, rows - r);
                    finishBlock(sums + 512 * half, r, count, scale, bias, outputs, c0, out);
                    finishBlock(sums + 512 * half + 256, r, count, scale, bias, outputs, c0 + 16, out);
                }
            }
        }
    }
    _tile_release();
}
#endif

// Makes v at least n long, without clearing what it held: split rows are written whole before they
// are read.
void growTo(TileVector& v, int64_t n)
{
    if (int64_t(v.size()) < n)
        v.resize(size_t(n));
}

int64_t roundUp(int64_t v, int64_t to)
{
    return (v + to - 1) / to * to;
}

} // namespace

bool hasTileKernels()
{
#if LARKSPAN_TILES
    return tilesAllowed.load(std::memory_order_relaxed) && cpuHasAvx512() && tilesGranted();
#else
    return false;
#endif
}

TileVector packTiles(const int8_t* q, const int32_t* zeroPoint, int64_t inputs, int64_t outputs)
{
    const int64_t inputsPadded = roundUp(inputs, kTileInputs);
    const int64_t blocks = roundUp(outputs, 2 * kTileColumns) / kTileColumns;
    TileVector out(size_t(blocks * inputsPadded * kTileColumns), uint16_t(0));
    for (int64_t j = 0; j < blocks; ++j)
        for (int64_t k = 0; k < inputs; ++k)
            for (int64_t c = 0; c < kTileColumns; ++c) {
                const int64_t col = j * kTileColumns + c;
                if (col >= outputs)
                    break;
                const float v = float(int(q[k * outputs + col]) - int(zeroPoint[col]));
                uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                out[size_t(j * inputsPadded * kTileColumns + (k / 2) * 2 * kTileColumns + 2 * c + k % 2)] =
                    uint16_t(bits >> 16);
            }
    return out;
}

void splitForTiles(const float* x, int64_t rows, int64_t inputs, int64_t stride, TileRows& out)
{
    out.x = x;
    out.rows = rows;
    out.inputs = inputs;
    out.stride = stride;
    out.tiled = false;
#if LARKSPAN_TILES
    if (rows > 0 && hasTileKernels()) {
        const int64_t inputsPadded = roundUp(inputs, kTileInputs);
        const int64_t rowsPadded = roundUp(rows, 16);
        growTo(out.parts, 3 * rowsPadded * inputsPadded);
        splitRows(x, rows, inputs, stride, rowsPadded, inputsPadded, out.parts.data());
        out.tiled = true;
    }
#endif
}

namespace {

// The plain loops over the weights the tiles hold, for where the tile units do not run.
void denseTilesPlain(const TileRows& x, const uint16_t* tiles, const float* scale, const float* bias, int64_t outputs,
                     float* y, TileFinish finish, const float* added)
{
    const int64_t inputsPadded = roundUp(x.inputs, kTileInputs);
    for (int64_t r = 0; r < x.rows; ++r) {
        const float* xr = x.x + r * x.stride;
        for (int64_t c = 0; c < outputs; ++c) {
            const uint16_t* block = tiles + (c / kTileColumns) * inputsPadded * kTileColumns;
            float sum = 0;
            for (int64_t k = 0; k < x.inputs; ++k) {
                const uint32_t bits = uint32_t(block[(k / 2) * 2 * kTileColumns + 2 * (c % kTileColumns) + k % 2])
                                      << 16;
                float w;
                std::memcpy(&w, &bits, sizeof w);
                sum += xr[k] * w;
            }
            float v = bias[c] + scale[c] * sum;
            if (finish == TileFinish::Gelu)
                v = (v * 0.5f) * (std::erf(v * 0.70710677f) + 1.0f);
            else if (finish == TileFinish::AddRows)
                v = v + added[r * outputs + c];
            y[r * outputs + c] = v;
        }
    }
}

#if LARKSPAN_TILES
void denseTilesOn(const TileRows& x, const uint16_t* tiles, const float* scale, const float* bias, int64_t outputs,
                  const TileOutput& out, int threads)
{
    const int64_t rows = x.rows, inputs = x.inputs;
    const int64_t inputsPadded = roundUp(inputs, kTileInputs);
    const int64_t rowsPadded = roundUp(rows, 16);
    const int64_t pairs = roundUp(outputs, 2 * kTileColumns) / (2 * kTileColumns);
    const uint16_t* p = x.parts.data();
    if (threads > 1 && rows * inputs * outputs >= (int64_t(1) << 22)) {
        parallelFor(pairs, threads, [&](int64_t b, int64_t e) {
            denseTilesRange(p, rows, rowsPadded, inputsPadded, tiles, scale, bias, outputs, out, b, e);
        });
    } else {
        denseTilesRange(p, rows, rowsPadded, inputsPadded, tiles, scale, bias, outputs, out, 0, pairs);
    }
}
#endif

} // namespace

void denseTiles(const TileRows& x, const uint16_t* tiles, const float* scale, const float* bias, int64_t outputs,
                float* y, int threads, TileFinish finish, const float* added)
{
#if LARKSPAN_TILES
    if (x.rows > 0 && x.tiled && hasTileKernels()) {
        TileOutput out;
        out.y = y;
        out.finish = finish;
        out.added = added;
        denseTilesOn(x, tiles, scale, bias, outputs, out, threads);
        return;
    }
#endif
    denseTilesPlain(x, tiles, scale, bias, outputs, y, finish, added);
}

void denseTilesGelu(const TileRows& x, const uint16_t* tiles, const float* scale, const float* bias, int64_t outputs,
                    TileRows& next, int threads)
{
    next.rows = x.rows;
    next.inputs = outputs;
    next.stride = outputs;
#if LARKSPAN_TILES
    if (x.rows > 0 && x.tiled && hasTileKernels()) {
        next.x = nullptr;
        const int64_t blocks = roundUp(outputs, kTileInputs) / kTileInputs;
        growTo(next.parts, 3 * roundUp(x.rows, 16) * blocks * kTileInputs);
        next.tiled = true;
        TileOutput out;
        out.finish = TileFinish::Gelu;
        out.parts = next.parts.data();
        out.partBlocks = blocks;
        denseTilesOn(x, tiles, scale, bias, outputs, out, threads);
        return;
    }
#endif
    next.tiled = false;
    next.values.resize(size_t(x.rows * outputs));
    denseTilesPlain(x, tiles, scale, bias, outputs, next.values.data(), TileFinish::Gelu, nullptr);
    next.x = next.values.data();
}

void denseTiles(const float* x, int64_t rows, int64_t inputs, const uint16_t* tiles, const float* scale,
                const float* bias, int64_t outputs, float* y, int threads)
{
    thread_local TileRows split;
    splitForTiles(x, rows, inputs, inputs, split);
    denseTiles(split, tiles, scale, bias, outputs, y, threads);
}

} // namespace larkspan::EncoderKernels
