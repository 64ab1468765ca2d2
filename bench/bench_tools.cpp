// How long the window waits for the text tools of one entry: the list of applicable transforms
// (every applicability test of the catalogue) and the smart-action findings.
//
// Compared against: one 60 Hz frame (16.7 ms). The window computes these for each entry it shows
// and caches them, so a page of ~20 fresh rows should stay well inside one frame; the benchmark
// reports the per-entry time and, as the counter "rows_per_frame", how many entries fit in a frame
// (printed with a "/s" suffix by the library: it is iterations per second times one frame).
#include "tools/SmartActions.h"
#include "tools/TextTransform.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace larkspan;

namespace {

QString sample(int which)
{
    switch (which) {
    case 0: return QStringLiteral("word");
    case 1: return QStringLiteral("https://www.example.com/articles/42?utm_source=news&utm_medium=mail&id=7");
    case 2: {
        QString json = QStringLiteral("{\"items\": [");
        for (int i = 0; i < 60; ++i)
            json += QStringLiteral("{\"id\": %1, \"name\": \"item %1\", \"price\": 12.50},").arg(i);
        json.chop(1);
        return json + QStringLiteral("]}");
    }
    case 3: {
        QString csv = QStringLiteral("name,email,city\n");
        for (int i = 0; i < 200; ++i)
            csv += QStringLiteral("Person %1,person%1@example.com,Springfield\n").arg(i);
        return csv;
    }
    default:
        return QStringLiteral(
            "Hi team, the review moved to tomorrow at 3pm in the big room at 350 Fifth Avenue, New York, NY 10118. "
            "If you can't make it call +1 212-736-3100 or reply here. The parcel with the samples is "
            "1Z999AA10123456784 and should arrive by Friday. Thanks, and see you there!");
    }
}

const char* sampleName(int which)
{
    static const char* names[] = {"word", "tracked link", "JSON 3 KB", "CSV 200 rows", "prose with details"};
    return names[which];
}

void BM_ApplicableTransforms(benchmark::State& state)
{
    const QString text = sample(int(state.range(0)));
    state.SetLabel(sampleName(int(state.range(0))));
    for (auto _ : state) {
        int offered = 0;
        for (const TextTransform& t : TextTransform::allCases())
            offered += t.isApplicable(text) ? 1 : 0;
        benchmark::DoNotOptimize(offered);
    }
    state.counters["rows_per_frame"] =
        benchmark::Counter(double(state.iterations()) * 0.0167, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplicableTransforms)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_SmartActionFindings(benchmark::State& state)
{
    const QString text = sample(int(state.range(0)));
    state.SetLabel(sampleName(int(state.range(0))));
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartActions::findings(text, now));
    state.counters["rows_per_frame"] =
        benchmark::Counter(double(state.iterations()) * 0.0167, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmartActionFindings)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // "Mask private details" reads the settings domain: keep it away from the user's own.
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
