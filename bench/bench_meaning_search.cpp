// Meaning search over 100,000 stored vectors: HybridSearch's scoring pass (currency check of every
// entry's vector by its cached text hash, one dot product of 384 floats, threshold, stable sort,
// top 20) compared with a streaming read of as many bytes from one contiguous array in the same
// iteration: the memory-bandwidth floor of any scan over the vectors, however they are kept.
// Reported: ms per search and "x_read", the search time as a multiple of the read.
#include "search/HybridSearch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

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
            const quint64 h = MeaningIndex::hash(item.text);
            c.snapshot.vectors.set(item.id, h, v);
            c.snapshot.textHashes.insert(item.id, MeaningTextHash{item.text, h});
            c.items.append(item);
        }
        c.query = topic;
        return c;
    }();
    return c;
}

// Reads `count` floats front to back, as fast as the memory allows (sixteen independent sums).
float streamingRead(const float* data, size_t count)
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

void BM_MeaningTopK(benchmark::State& state)
{
    const Corpus& c = corpus();
    // As many bytes as the stored vectors, in one block (larger than any cache, so each read streams
    // from memory like the search's own pass).
    std::vector<float> block(size_t(c.items.size()) * 384, 0.5f);
    double ratio = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(streamingRead(block.data(), block.size()));
        const auto t1 = std::chrono::steady_clock::now();
        const QList<ClipItem> top = HybridSearch::combine({}, c.query, c.snapshot, c.items, 20, false);
        benchmark::DoNotOptimize(top.size());
        const auto t2 = std::chrono::steady_clock::now();
        const double read = std::chrono::duration<double>(t1 - t0).count();
        const double search = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(search);
        ratio += search / read;
    }
    state.counters["x_read"] = ratio / double(state.iterations());
    state.counters["MB"] = double(c.items.size()) * 384 * 4 / 1e6;
}

} // namespace

BENCHMARK(BM_MeaningTopK)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
