// The matrix library is opened on the first product instead of with the program. Linked in, OpenBLAS
// starts a thread per core from its load-time constructor, before main(), and each spins for a
// while before it sleeps: CPU time at every start-up, even when meaning search is never used. So
// the CBLAS entry points the search code calls are defined here and forwarded to the library,
// opened when first needed with its thread count set explicitly. Where it cannot be opened, plain
// loops give the same results within single-precision rounding.
#include "search/EncoderKernels.h"

#include <cblas.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace larkspan::EncoderKernels {

namespace {

using Sgemm = decltype(&cblas_sgemm);
using Sdot = decltype(&cblas_sdot);
using SetThreads = void (*)(int);

struct MatrixLibrary {
    Sgemm sgemm = nullptr;
    Sdot sdot = nullptr;
    SetThreads setThreads = nullptr;
};

std::atomic<bool> opened{false};
std::atomic<int> threadCount{0};
std::mutex threadLock;

// Never closed: its threads and buffers live until the process ends.
const MatrixLibrary& library()
{
    static const MatrixLibrary lib = [] {
        MatrixLibrary l;
        void* handle = nullptr;
        for (const char* name : {"libopenblas.so.0", "libopenblas.so"})
            if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)))
                break;
        if (handle) {
            l.sgemm = reinterpret_cast<Sgemm>(dlsym(handle, "cblas_sgemm"));
            l.sdot = reinterpret_cast<Sdot>(dlsym(handle, "cblas_sdot"));
            l.setThreads = reinterpret_cast<SetThreads>(dlsym(handle, "openblas_set_num_threads"));
            if (!l.sgemm || !l.sdot)
                l = MatrixLibrary();
        }
        // Products run on the calling thread unless a caller asks for more: the encoder shares its
        // work out on its own idle-priority pool.
        if (l.setThreads)
            l.setThreads(1);
        threadCount.store(1);
        opened.store(true);
        return l;
    }();
    return lib;
}

float plainDot(int n, const float* x, int incx, const float* y, int incy)
{
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += x[i * incx] * y[i * incy];
    return sum;
}

// C ← alpha × op(A) · op(B) + beta × C, each sum over k in order.
void plainSgemm(CBLAS_ORDER order, CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int m, int n, int k, float alpha,
                const float* a, int lda, const float* b, int ldb, float beta, float* c, int ldc)
{
    const bool rowMajor = order == CblasRowMajor;
    const bool ta = transA != CblasNoTrans, tb = transB != CblasNoTrans;
    // Element (i, j) of a matrix stored in `order` with leading dimension ld.
    auto at = [rowMajor](const float* p, int ld, int i, int j) { return rowMajor ? p[i * ld + j] : p[j * ld + i]; };
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            float sum = 0;
            for (int p = 0; p < k; ++p)
                sum += (ta ? at(a, lda, p, i) : at(a, lda, i, p)) * (tb ? at(b, ldb, j, p) : at(b, ldb, p, j));
            float& out = rowMajor ? c[i * ldc + j] : c[j * ldc + i];
            out = alpha * sum + (beta == 0.0f ? 0.0f : beta * out);
        }
}

} // namespace

bool matrixLibraryOpened()
{
    return opened.load();
}

int matrixThreads()
{
    library();
    return threadCount.load();
}

void setMatrixThreads(int threads)
{
    const MatrixLibrary& lib = library();
    threads = std::max(1, threads);
    std::lock_guard guard(threadLock);
    if (threadCount.load() == threads)
        return;
    if (lib.setThreads)
        lib.setThreads(threads);
    threadCount.store(lib.setThreads ? threads : 1);
}

} // namespace larkspan::EncoderKernels

using namespace larkspan::EncoderKernels;

extern "C" {

void cblas_sgemm(OPENBLAS_CONST enum CBLAS_ORDER order, OPENBLAS_CONST enum CBLAS_TRANSPOSE transA,
                 OPENBLAS_CONST enum CBLAS_TRANSPOSE transB, OPENBLAS_CONST blasint m, OPENBLAS_CONST blasint n,
                 OPENBLAS_CONST blasint k, OPENBLAS_CONST float alpha, OPENBLAS_CONST float* a,
                 OPENBLAS_CONST blasint lda, OPENBLAS_CONST float* b, OPENBLAS_CONST blasint ldb,
                 OPENBLAS_CONST float beta, float* c, OPENBLAS_CONST blasint ldc)
{
    if (const Sgemm f = library().sgemm)
        f(order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    else
        plainSgemm(order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

float cblas_sdot(OPENBLAS_CONST blasint n, OPENBLAS_CONST float* x, OPENBLAS_CONST blasint incx,
                 OPENBLAS_CONST float* y, OPENBLAS_CONST blasint incy)
{
    if (const Sdot f = library().sdot)
        return f(n, x, incx, y, incy);
    return plainDot(n, x, incx, y, incy);
}

} // extern "C"
