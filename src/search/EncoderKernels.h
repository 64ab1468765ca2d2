#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

namespace larkspan::EncoderKernels {

// Whether the vector kernels below run on this processor (x86-64 with AVX-512). Without them the
// encoder uses the matrix library on row-major weights and plain loops.
bool hasVectorKernels();

// Columns the vector kernels work on at a time.
constexpr int64_t kPanelWidth = 48;

// The int8 matrix q (inputs × outputs, row-major) less its column zero points, rearranged panel by
// panel (kPanelWidth columns each, the last padded with zeros) in half precision, so that the
// kernels read it front to back and turn each value into a float with one conversion. The values
// (q − zp, integers of magnitude at most 255) are exact, so products equal those over the int8 form.
std::vector<uint16_t> packHalfPanels(const int8_t* q, const int32_t* zeroPoint, int64_t inputs, int64_t outputs);

// y[r][c] = bias[c] + scale[c] × Σk x[r][k] × (q[k][c] − zp[c]) for a row-major int8 matrix q
// (inputs × outputs), read in place, or its `packed` form (packHalfPanels) when given. Equal, within
// single-precision rounding, to multiplying by the dequantised matrix; reads two to four times fewer
// bytes than the float form, which is what bounds short inputs. With threads > 1 the column panels
// are shared among that many threads of a low-priority pool (the caller takes part); results do not
// depend on the thread count.
void denseInt8(const float* x, int64_t rows, int64_t inputs, const int8_t* q, const uint16_t* packed,
               const int32_t* zeroPoint, const float* scale, const float* bias, int64_t outputs, float* y,
               int threads = 1);

// Whether the tile kernels below run here: x86-64 with AMX (tiles and bfloat16 products), granted
// to this process by the operating system. setVectorKernelsAllowed(false) turns them off too.
bool hasTileKernels();

// Storage on 64-byte boundaries: a tile row that straddles two cache lines loads at less than half
// the speed.
template <typename T> struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <typename U> CacheLineAllocator(const CacheLineAllocator<U>&) { }
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    template <typename U> bool operator==(const CacheLineAllocator<U>&) const { return true; }
};
using TileVector = std::vector<uint16_t, CacheLineAllocator<uint16_t>>;

// Column blocks the tile kernels work on, and the inputs they take at a time.
constexpr int64_t kTileColumns = 16;
constexpr int64_t kTileInputs = 32;

// q − zp (inputs × outputs, row-major int8 less the column zero points) for the tile kernels: the
// columns in blocks of kTileColumns (outputs rounded up to two blocks), each block the inputs in pairs
// (rounded up to kTileInputs), a pair's two values side by side for each column, as bfloat16. The
// values are integers of magnitude at most 255, exact in bfloat16; padding is zero.
TileVector packTiles(const int8_t* q, const int32_t* zeroPoint, int64_t inputs, int64_t outputs);

// Rows of inputs prepared for the tile kernels, once for every product that reads them: each x is
// split into three bfloat16 parts whose sum is x exactly (high, middle and low 8 bits of its
// significand). The rows themselves stay where they are (x) and must outlive the products.
struct TileRows {
    const float* x = nullptr;
    int64_t rows = 0;
    int64_t inputs = 0;
    int64_t stride = 0; // between rows of x
    TileVector parts;   // valid when `tiled`
    bool tiled = false;
    std::vector<float> values; // the rows themselves, where a product made them without the tile units
};
// rows × inputs of x, rows `stride` floats apart.
void splitForTiles(const float* x, int64_t rows, int64_t inputs, int64_t stride, TileRows& out);

// What follows bias + scale × sum in a tile product: nothing, GELU (as gelu() computes it), or the
// addition of the same place of another matrix of the output's shape.
enum class TileFinish { None, Gelu, AddRows };

// denseInt8 on the tile units, from packTiles' form and split rows: every product of a part of x and a
// weight is exact in single precision and the sums are taken in single precision, so y equals
// denseInt8's within single-precision rounding (the sums run in another order). y is row-major,
// outputs wide, and so is `added` (TileFinish::AddRows). With threads > 1 the column blocks are shared
// as in denseInt8; results do not depend on the thread count. Plain loops serve where the tile units
// do not run.
void denseTiles(const TileRows& x, const uint16_t* tiles, const float* scale, const float* bias, int64_t outputs,
                float* y, int threads = 1, TileFinish finish = TileFinish::None, const float* added = nullptr);
// GELU of the product (as TileFinish::Gelu) for the next tile product only: the outputs go straight
// into `next` as splitForTiles would leave them (rows of floats in next.values where the tile units
// do not run).
void denseTilesGelu(const TileRows& x, const uint16_t* tiles, const float* scale, const float* bias, int64_t outputs,
                    TileRows& next, int threads = 1);
// The same from rows of x `inputs` apart, split on the way.
void denseTiles(const float* x, int64_t rows, int64_t inputs, const uint16_t* tiles, const float* scale,
                const float* bias, int64_t outputs, float* y, int threads = 1);

// Calls fn(begin, end) over [0, count) split among up to `threads` threads (the caller is one);
// returns when every part is done.
void parallelFor(int64_t count, int threads, const std::function<void(int64_t, int64_t)>& fn);

// One attention head over n tokens: S = alpha × (Qa · Kaᵀ), softmax of every row of S, Ca = S · Va,
// where Qa, Ka, Va and Ca are dh columns of row-major matrices with row stride `stride`. `scratch`
// holds at least n × n + dh × n floats. c may be q: each row of Qa is read before the same row of
// Ca is written, and no other.
void attentionHead(const float* q, const float* k, const float* v, float* c, int64_t n, int64_t dh, int64_t stride,
                   float alpha, float* scratch);

// For tests: use the plain paths even where the vector kernels could run (set before a model loads).
void setVectorKernelsAllowed(bool allowed);
// For tests: the vector kernels without the tile units even where those run (set before a model
// loads).
void setTileKernelsAllowed(bool allowed);

// Whether the matrix library (OpenBLAS) has been opened: not before the first matrix product or dot
// product of the process, however much else has run.
bool matrixLibraryOpened();
// The thread count the matrix library was last given (opening it first): 1 until a caller asks for
// more.
int matrixThreads();
// Gives the matrix library this many threads for the products that follow (at least 1).
void setMatrixThreads(int threads);

// Layer normalisation of each row of x (rows × m) in place: x ← beta + gamma × (x − mean) / √(eps +
// variance), in single precision.
void layerNorm(float* x, int64_t rows, int64_t m, const float* gamma, const float* beta, float eps);

// u ← (u × 0.5) × (erf(u × 0.70710677) + 1), single precision, in place, with erfValues' error
// function.
void gelu(float* u, int64_t count);

// out[i] = erf(in[i]) in single precision: the vector kernels' own approximation, within one unit in
// the last place of the C library's erff, or erff itself where they do not run.
void erfValues(const float* in, float* out, int64_t count);

// v ← exp(v − m) in place; returns the sum of the new values taken in order.
float expShiftedSum(float* v, int64_t count, float m);

} // namespace larkspan::EncoderKernels
