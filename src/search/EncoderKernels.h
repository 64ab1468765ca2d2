#pragma once

#include <cstdint>
#include <vector>

namespace larkspan::EncoderKernels {

// Whether the vector kernels below run on this processor (x86-64 with AVX-512). Without them the
// encoder uses the matrix library on row-major weights and plain loops.
bool hasVectorKernels();

// Columns the vector kernels work on at a time.
constexpr int64_t kPanelWidth = 48;

// y[r][c] = bias[c] + scale[c] × Σk x[r][k] × (q[k][c] − zp[c]) for a row-major int8 matrix q
// (inputs × outputs), read in place. Equal, within single-precision rounding, to multiplying by the
// dequantised matrix; reads four times fewer bytes than the float form, which is what bounds short
// inputs.
void denseInt8(const float* x, int64_t rows, int64_t inputs, const int8_t* q, const int32_t* zeroPoint,
               const float* scale, const float* bias, int64_t outputs, float* y);

// u ← (u × 0.5) × (erf(u × 0.70710677) + 1), single precision, in place.
void gelu(float* u, int64_t count);

// v ← exp(v − m) in place; returns the sum of the new values taken in order.
float expShiftedSum(float* v, int64_t count, float m);

} // namespace larkspan::EncoderKernels
