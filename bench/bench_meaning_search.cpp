// Meaning search over 100,000 stored vectors: HybridSearch's scoring pass (currency check of every
// entry's vector by its cached text hash, one dot product of 384 floats, threshold, stable sort,
// top 20) compared with a streaming read of as many bytes from one contiguous array in the same
// iteration: the floor of any scan over the vectors, however they are kept. The read uses the
// widest vector loads the processor has (as the search's own kernel does), since on a busy
// machine even a plain read is held back by how many instructions it takes.
// Reported: ms per search and "x_read", the search time as a multiple of the read (the mean of
// each iteration's ratio, by the wall clock), and "x_read_cpu", the median of each iteration's
// ratio by the thread's processor time, which a machine busy with other work disturbs far less.
#include "search/HybridSearch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace larkspan;

namespace {

struct Corpus {
    QList<ClipItem> items;
    MeaningSnapshot snapshot;
    std::vector<float> query;
};

std::vector<float> unitVector(std::mt19937& rng)
{
    std::normal_distribution<float> normal;
    std::vector<float> v(384);
    double s = 0;
    for (float& x : v) {
        x = normal(rng);
        s += double(x) * x;
    }
    for (float& x : v)
        x = float(x / std::sqrt(s));
    return v;
}

const Corpus& corpus()
{
    static const Corpus c = [] {
        Corpus c;
        std::mt19937 rng(7);
        const std::vector<float> topic = unitVector(rng);
        for (int i = 0; i < 100000; ++i) {
            ClipItem item;
            item.text = QStringLiteral("Entry %1: notes about the project budget and the meeting on day %2")
                            .arg(i)
                            .arg(i % 365);
            std::vector<float> v = unitVector(rng);
            if (i % 1000 == 0) // a few entries near the query's topic
                for (size_t k = 0; k < v.size(); ++k)
                    v[k] = 0.8f * topic[k] + 0.2f * v[k];
            const quint64 h = MeaningIndex::hash(item.text.toString());
            c.snapshot.vectors.set(item.id, h, v);
            c.snapshot.textHashes.insert(item.id, MeaningTextHash{item.text.toString(), h});
            c.items.append(item);
        }
        c.query = topic;
        return c;
    }();
    return c;
}

// Reads `count` floats front to back, as fast as the processor allows: a sum per vector register,
// several registers wide, so the loop does nothing but load and add.
float streamingReadPortable(const float* data, size_t count)
{
    float lanes[16] = {};
    for (size_t i = 0; i + 16 <= count; i += 16)
        for (int l = 0; l < 16; ++l)
            lanes[l] += data[i + size_t(l)];
    float sum = 0;
    for (float l : lanes)
        sum += l;
    return sum;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) float streamingReadAvx2(const float* data, size_t count)
{
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (size_t i = 0; i + 32 <= count; i += 32) {
        a0 = _mm256_add_ps(a0, _mm256_loadu_ps(data + i));
        a1 = _mm256_add_ps(a1, _mm256_loadu_ps(data + i + 8));
        a2 = _mm256_add_ps(a2, _mm256_loadu_ps(data + i + 16));
        a3 = _mm256_add_ps(a3, _mm256_loadu_ps(data + i + 24));
    }
    float lanes[8];
    _mm256_storeu_ps(lanes, _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
    float sum = 0;
    for (float l : lanes)
        sum += l;
    return sum;
}

__attribute__((target("avx512f"))) float streamingReadAvx512(const float* data, size_t count)
{
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (size_t i = 0; i + 64 <= count; i += 64) {
        a0 = _mm512_add_ps(a0, _mm512_loadu_ps(data + i));
        a1 = _mm512_add_ps(a1, _mm512_loadu_ps(data + i + 16));
        a2 = _mm512_add_ps(a2, _mm512_loadu_ps(data + i + 32));
        a3 = _mm512_add_ps(a3, _mm512_loadu_ps(data + i + 48));
    }
    float lanes[16];
    _mm512_storeu_ps(lanes, _mm512_add_ps(_mm512_add_ps(a0, a1), _mm512_add_ps(a2, a3)));
    float sum = 0;
    for (float l : lanes)
        sum += l;
    return sum;
}
#endif

using StreamingRead = float (*)(const float*, size_t);

StreamingRead fastestStreamingRead(const char** name)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) {
        *name = "AVX-512";
        return streamingReadAvx512;
    }
    if (__builtin_cpu_supports("avx2")) {
        *name = "AVX2";
        return streamingReadAvx2;
    }
#endif
    *name = "portable";
    return streamingReadPortable;
}

void BM_MeaningTopK(benchmark::State& state)
{
    const Corpus& c = corpus();
    // As many bytes as the stored vectors, in one block (larger than any cache, so each read streams
    // from memory like the search's own pass).
    std::vector<float> block(size_t(c.items.size()) * 384, 0.5f);
    const char* readName = "";
    const StreamingRead streamingRead = fastestStreamingRead(&readName);
    static bool told = false;
    if (!std::exchange(told, true))
        std::printf("The floor reads with %s loads.\n", readName);
    auto threadTime = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double ratio = 0;
    std::vector<double> cpuRatios;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadTime();
        benchmark::DoNotOptimize(streamingRead(block.data(), block.size()));
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = threadTime();
        const QList<ClipItem> top = HybridSearch::combine({}, c.query, c.snapshot, c.items, 20, false);
        benchmark::DoNotOptimize(top.size());
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = threadTime();
        const double read = std::chrono::duration<double>(t1 - t0).count();
        const double search = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(search);
        ratio += search / read;
        cpuRatios.push_back((c2 - c1) / (c1 - c0));
    }
    state.counters["x_read"] = ratio / double(state.iterations());
    std::nth_element(cpuRatios.begin(), cpuRatios.begin() + std::ptrdiff_t(cpuRatios.size() / 2), cpuRatios.end());
    state.counters["x_read_cpu"] = cpuRatios[cpuRatios.size() / 2];
    state.counters["MB"] = double(c.items.size()) * 384 * 4 / 1e6;
}

} // namespace

BENCHMARK(BM_MeaningTopK)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
