#pragma once

#include <cstdint>

namespace larkspan::EncoderKernels {

// y[r][c] = bias[c] + scale[c] × Σk x[r][k] × (q[k][c] − zp[c]) for a row-major x (rows × inputs) and
// a row-major int8 matrix q (inputs × outputs). Equal, within single-precision rounding, to
// multiplying by the dequantised matrix; reads the quantised weights in place, four times fewer
// bytes than their float form, which is what bounds short inputs.
void denseInt8(const float* x, int64_t rows, int64_t inputs, const int8_t* q, const int32_t* zeroPoint,
               const float* scale, const float* bias, int64_t outputs, float* y);

// Whether denseInt8 runs on vector instructions on this processor.
bool hasVectorDenseInt8();

// The single-precision error function over `count` values in place, then GELU:
// u ← (u × 0.5) × (erf(u × 0.70710677) + 1).
void gelu(float* u, int64_t count);

} // namespace larkspan::EncoderKernels
