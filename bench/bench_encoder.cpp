// Sentence encoder speed, compared with ONNX Runtime on the same weights.
//
// The peer: shared/bench/ort-baseline (ONNX Runtime 1.30, fp32 and int8 models made from the same
// search model file). Its generator writes out/search-model.lminilm (6 layers, 384 wide, 12 heads,
// 1536 feed-forward, 30,522 tokens) and out/bench-ids.json (the token ids it times); this program
// reads both, so the two encoders compute the same vectors from the same ids. Run both in one
// script, alternating (bench/encoder-vs-ort.sh), because this machine's speed drifts between runs.
//
//   BM_Sentence/<tokens>/<threads>: one sentence at a time (a query): compare with ONNX Runtime
//     fp32 at batch 1 (goal: at most 0.9 of its time at 8, 32 and 128 tokens on 1 thread).
//   BM_IndexBatch/<tokens>/<threads>: 16 sentences per call, as the meaning index embeds them:
//     compare sentences/s with ONNX Runtime fp32 at batch 16 (goal: 1.2 times its throughput).
//   BM_Dense/<rows>/<inputs>/<outputs>/<tiles>: one dense layer of the encoder's shapes, through the
//     vector kernels (tiles 0) or the tile units (tiles 1, AMX, where they run), with its GFLOP/s
//     counted as single-precision multiply-adds.
// On a shared machine compare CPU time (bench/encoder-vs-ort-cpu.sh), not wall time.
// threads 0 means all cores: the extra threads run at idle priority (as for the index), so on a busy
// machine they add little and the figure approaches the one-thread figure.
// Model: $LARKSPAN_BENCH_MODEL, else $ORT_BASELINE_DIR/out (default ~/.cache/larkspan-ort-baseline/out).
#include "search/EmbeddingModel.h"
#include "search/EncoderKernels.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <map>
#include <memory>
#include <thread>

using namespace larkspan;

namespace {

QString baselineDir()
{
    QString dir = qEnvironmentVariable("ORT_BASELINE_DIR");
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.cache/larkspan-ort-baseline");
    return dir + QStringLiteral("/out");
}

EmbeddingModel* model()
{
    static std::unique_ptr<EmbeddingModel> m = []() -> std::unique_ptr<EmbeddingModel> {
        QString path = qEnvironmentVariable("LARKSPAN_BENCH_MODEL");
        if (path.isEmpty())
            path = baselineDir() + QStringLiteral("/search-model.lminilm");
        try {
            return std::make_unique<EmbeddingModel>(path);
        } catch (const Error& e) {
            std::fprintf(stderr, "no model at %s: %s\n(run shared/bench/ort-baseline/run.sh first)\n", qPrintable(path),
                         e.what());
            return nullptr;
        }
    }();
    return m.get();
}

// The ids the baseline times, by length; the same generator's ids otherwise.
std::vector<int32_t> idsOf(int tokens)
{
    static const std::map<int, std::vector<int32_t>> table = [] {
        std::map<int, std::vector<int32_t>> t;
        QFile f(baselineDir() + QStringLiteral("/bench-ids.json"));
        if (f.open(QIODevice::ReadOnly)) {
            const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
            for (auto it = o.begin(); it != o.end(); ++it) {
                std::vector<int32_t> ids;
                for (const QJsonValue& v : it.value().toArray())
                    ids.push_back(int32_t(v.toInteger()));
                t[it.key().toInt()] = ids;
            }
        }
        return t;
    }();
    const auto it = table.find(tokens);
    if (it != table.end())
        return it->second;
    std::vector<int32_t> ids{101};
    for (int j = 1; j < tokens - 1; ++j)
        ids.push_back(1000 + (j * 7919) % 29000);
    ids.push_back(102);
    return ids;
}

int threadsOf(int64_t arg)
{
    return arg == 0 ? int(std::thread::hardware_concurrency()) : int(arg);
}

// The model and the thread count of a benchmark with arguments (tokens, threads); null when there
// is no model file.
EmbeddingModel* prepare(benchmark::State& state, int& threads)
{
    EmbeddingModel* m = model();
    if (!m)
        state.SkipWithError("no model file");
    threads = threadsOf(state.range(1));
    EncoderKernels::setMatrixThreads(threads);
    return m;
}

void BM_Sentence(benchmark::State& state)
{
    int threads = 1;
    EmbeddingModel* m = prepare(state, threads);
    if (!m)
        return;
    const std::vector<std::vector<int32_t>> ids{idsOf(int(state.range(0)))};
    benchmark::DoNotOptimize(m->embedIdsBatch(ids, threads)); // loads the weights
    for (auto _ : state)
        benchmark::DoNotOptimize(m->embedIdsBatch(ids, threads));
    state.counters["sentences/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_IndexBatch(benchmark::State& state)
{
    int threads = 1;
    EmbeddingModel* m = prepare(state, threads);
    if (!m)
        return;
    // 16 sentences of the baseline's ids at that length.
    const std::vector<std::vector<int32_t>> batch(16, idsOf(int(state.range(0))));
    benchmark::DoNotOptimize(m->embedIdsBatch(batch, threads));
    for (auto _ : state)
        benchmark::DoNotOptimize(m->embedIdsBatch(batch, threads));
    state.SetItemsProcessed(int64_t(state.iterations()) * 16);
    state.counters["sentences/s"] = benchmark::Counter(double(state.iterations()) * 16, benchmark::Counter::kIsRate);
}

// One dense layer of the encoder's shapes on one thread (rows × inputs → outputs, random int8 weights):
// kernel 0 the vector kernels over half-precision panels, 1 the tile units (where they run).
void BM_Dense(benchmark::State& state)
{
    const int64_t rows = state.range(0), inputs = state.range(1), outputs = state.range(2);
    const bool tiles = state.range(3) == 1;
    if (tiles && !EncoderKernels::hasTileKernels()) {
        state.SkipWithError("no tile units here");
        return;
    }
    std::vector<int8_t> q(size_t(inputs * outputs));
    for (size_t i = 0; i < q.size(); ++i)
        q[i] = int8_t((i * 7919) % 251);
    std::vector<int32_t> zp(size_t(outputs), 3);
    std::vector<float> scale(size_t(outputs), 0.01f), bias(size_t(outputs), 0.5f);
    std::vector<float> x(size_t(rows * inputs)), y(size_t(rows * outputs));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(int(i % 97) - 48) / 17.0f;
    const EncoderKernels::TileVector packed = EncoderKernels::packTiles(q.data(), zp.data(), inputs, outputs);
    const std::vector<uint16_t> panels = EncoderKernels::packHalfPanels(q.data(), zp.data(), inputs, outputs);
    for (auto _ : state) {
        if (tiles)
            EncoderKernels::denseTiles(x.data(), rows, inputs, packed.data(), scale.data(), bias.data(), outputs,
                                       y.data());
        else
            EncoderKernels::denseInt8(x.data(), rows, inputs, q.data(), panels.data(), zp.data(), scale.data(),
                                      bias.data(), outputs, y.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["GFLOP/s"] = benchmark::Counter(
        double(state.iterations()) * 2.0 * double(rows * inputs * outputs) / 1e9, benchmark::Counter::kIsRate);
}

void BM_Tokenize(benchmark::State& state)
{
    EmbeddingModel* m = model();
    if (!m) {
        state.SkipWithError("no model file");
        return;
    }
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog; meeting notes for Tuesday's "
                                        "project budget review, café décor, naïve résumé — 42 items!");
    for (auto _ : state)
        benchmark::DoNotOptimize(m->tokenizer().encode(text, 256));
}

} // namespace

BENCHMARK(BM_Sentence)
    ->ArgNames({"tokens", "threads"})
    ->ArgsProduct({{8, 32, 128}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IndexBatch)
    ->ArgNames({"tokens", "threads"})
    ->ArgsProduct({{8, 32, 128}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Dense)
    ->ArgNames({"rows", "inputs", "outputs", "tiles"})
    ->ArgsProduct({{32, 256}, {384}, {384, 1536}, {0, 1}})
    ->ArgsProduct({{32, 256}, {1536}, {384}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
