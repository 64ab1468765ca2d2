// Reading a local model server's list of models (GET /v1/models): 1,000 and 62,000 ids (about
// 1 MB, the size of a list that once held the main thread for 4 s at each availability check).
//
// Compared against: parsing the same body with QJsonDocument alone, the floor any reading of it
// pays. Reading the ids should stay close to that floor and grow linearly; it stops after the
// first OpenAIChat::kMaxModelIds ids.
#include "platform/linux/OpenAIChat.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

using namespace larkspan;

namespace {

QByteArray listOf(int n)
{
    QByteArray body = R"({"object":"list","data":[)";
    for (int i = 0; i < n; ++i) {
        if (i)
            body += ',';
        body += R"({"id":"model-)" + QByteArray::number(i) + R"(","object":"model","owned_by":"local"})";
    }
    return body + "]}";
}

void BM_ModelIds(benchmark::State& state)
{
    const QByteArray body = listOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenAIChat::modelIds(body));
    state.SetBytesProcessed(qint64(state.iterations()) * body.size());
}
BENCHMARK(BM_ModelIds)->Arg(1000)->Arg(62000)->Unit(benchmark::kMillisecond);

void BM_JsonParseOnly(benchmark::State& state)
{
    const QByteArray body = listOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(body));
    state.SetBytesProcessed(qint64(state.iterations()) * body.size());
}
BENCHMARK(BM_JsonParseOnly)->Arg(1000)->Arg(62000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
