// Word ranking (Retriever::rank) for a two-word query over 1,000, 10,000 and 100,000 typical
// entries, as the program meets it. The program warms the term index in the background right after
// start ("WarmFromCold": the whole index built at once, with the memory it keeps beside the texts
// it indexes); queries then reuse it ("RankTwoWords" every hit, "RankTwoWordsTop10" the best 10 as
// the connector asks). A query that comes before the warm-up is done builds what is missing itself
// ("FirstQuery").
//
// Compared against: "FoldedScan" — the texts of the plain text entries case-folded once into one
// buffer, each entry searched for each query word until one is found (bench::FoldedCopy); no index
// and nothing rebuilt per query. That is the floor of any search that looks at every entry; the
// ratios rank / scan are printed after the runs. "PlainScanQt", the same test with
// QString::contains(..., Qt::CaseInsensitive) on each entry's text, is kept beside it.
// "FixedMatches" keeps the number of matching entries at 100 while the history grows, to show that
// the indexed cost follows the matching entries (plus one pass over the list); "AfterInsert" measures the next query
// after one new entry arrives.
#include "BenchSupport.h"
#include "search/Retriever.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <unistd.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace larkspan;

namespace {

// Words with a Zipf-like frequency, so that a few are common and most are rare.
QStringList vocabulary()
{
    static const QStringList words = [] {
        QStringList out;
        const char* syllables[] = {"ka", "lo", "mi", "re", "su", "ta", "ven", "dor", "pel", "qui", "zan", "bri"};
        QRandomGenerator rng(1);
        while (out.size() < 20000) {
            QString w;
            const int n = 2 + rng.bounded(3);
            for (int i = 0; i < n; ++i)
                w += QString::fromLatin1(syllables[rng.bounded(12)]);
            out << w;
        }
        return out;
    }();
    return words;
}

QString typicalText(QRandomGenerator& rng)
{
    const QStringList& words = vocabulary();
    QStringList text;
    const int n = 4 + rng.bounded(30);
    for (int i = 0; i < n; ++i) {
        const double u = rng.generateDouble();
        text << words[qsizetype(std::pow(u, 3.0) * (words.size() - 1))];
    }
    return text.join(u' ');
}

QList<ClipItem> corpus(int n, bool fixedMatches)
{
    QRandomGenerator rng(42);
    QList<ClipItem> items;
    items.reserve(n);
    for (int i = 0; i < n; ++i) {
        ClipItem item;
        QString text = typicalText(rng);
        if (fixedMatches && i % (n / 100) == 0)
            text += QStringLiteral(" zebrafish lanternfly");
        item.text = text;
        items << item;
    }
    return items;
}

const QString typicalQuery = QStringLiteral("kalo suta");
const QString fixedQuery = QStringLiteral("zebrafish lanternfly");

void rankIndexed(benchmark::State& state, const QString& query, bool fixedMatches, qsizetype limit = 0)
{
    const QList<ClipItem> items = corpus(int(state.range(0)), fixedMatches);
    Retriever retriever;
    retriever.rank(query, {}, items, items.size()); // the first query builds the index
    qsizetype hits = 0;
    for (auto _ : state) {
        const auto result = retriever.rank(query, {}, items, limit > 0 ? limit : items.size());
        hits = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["matching"] = double(hits);
    state.counters["us_per_match"] =
        benchmark::Counter(double(hits), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RankTwoWords(benchmark::State& state)
{
    rankIndexed(state, typicalQuery, false);
}
// As a search through the connector asks: the best 10.
void BM_RankTwoWordsTop10(benchmark::State& state)
{
    rankIndexed(state, typicalQuery, false, 10);
}
void BM_RankTwoWordsFixedMatches(benchmark::State& state)
{
    rankIndexed(state, fixedQuery, true);
}

// The first query of a launch: a new ranker, nothing warmed.
void BM_FirstQuery(benchmark::State& state)
{
    const QList<ClipItem> items = corpus(int(state.range(0)), false);
    for (auto _ : state) {
        state.PauseTiming();
        auto retriever = std::make_unique<Retriever>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(retriever->rank(typicalQuery, {}, items, items.size()));
        state.PauseTiming();
        retriever.reset();
        state.ResumeTiming();
    }
}

// The floor: every plain text entry's text, case-folded once, searched for each query word.
void BM_FoldedScan(benchmark::State& state)
{
    const QList<ClipItem> items = corpus(int(state.range(0)), false);
    const QStringList words = typicalQuery.split(u' ', Qt::SkipEmptyParts);
    bench::FoldedCopy folded;
    for (const ClipItem& item : items) {
        if (!Retriever::isEligible(item))
            continue;
        folded.add(item.text.toString());
        folded.endEntry();
    }
    QStringList foldedWords;
    for (const QString& w : words)
        foldedWords.append(w.toCaseFolded());
    qsizetype hits = 0;
    for (auto _ : state) {
        // Entry by entry, each word in turn until one is held (as fast as the whole buffer searched
        // word by word when few entries match, and faster when many do).
        hits = 0;
        for (qsizetype entry = 0; entry < folded.entries(); ++entry)
            for (const QString& w : foldedWords)
                if (folded.holds(entry, w)) {
                    ++hits;
                    break;
                }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["matching"] = double(hits);
}

// The older comparison: each entry's text tested for each query word with a case-insensitive
// QString::contains (folding as it compares).
void BM_PlainScanQt(benchmark::State& state)
{
    const QList<ClipItem> items = corpus(int(state.range(0)), false);
    const QStringList words = typicalQuery.split(u' ', Qt::SkipEmptyParts);
    qsizetype hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const ClipItem& item : items) {
            if (!Retriever::isEligible(item))
                continue;
            for (const QString& w : words)
                if (item.text.contains(w, Qt::CaseInsensitive)) {
                    ++hits;
                    break;
                }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["matching"] = double(hits);
}

// One new entry arrives, then the next query runs (it lemmatises just that entry).
void BM_RankAfterInsert(benchmark::State& state)
{
    QList<ClipItem> items = corpus(int(state.range(0)), false);
    Retriever retriever;
    retriever.warm(items);
    QRandomGenerator rng(9);
    for (auto _ : state) {
        state.PauseTiming();
        ClipItem fresh;
        fresh.text = typicalText(rng);
        items.prepend(fresh);
        state.ResumeTiming();
        benchmark::DoNotOptimize(retriever.rank(typicalQuery, {}, items, items.size()));
    }
}

double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The highest resident memory since the last resetPeak(), MiB (0 where the kernel does not tell).
double peakMiB()
{
    double kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf", &kib) == 1)
                break;
        std::fclose(f);
    }
    return kib / 1024.0;
}

// Starts a new peak at the present resident memory.
void resetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Bytes held by the allocator (small blocks and mapped ones), exact, unlike resident memory.
double heapMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The bytes of the texts the index is built from, as the program holds them (UTF-16).
double textMiB(const QList<ClipItem>& items)
{
    double bytes = 0;
    for (const ClipItem& item : items)
        bytes += double(item.text.size()) * 2;
    return bytes / (1024.0 * 1024.0);
}

// The one-time cost of warming from nothing, as the program does it after start (in the
// background, on idle threads), and the memory the index keeps: "index_heap_MiB" the allocator's
// bytes in use after minus before (exact), "index_rss_MiB" resident memory after minus before
// (with what the allocator kept of the warm-up's temporaries), "peak_rss_MiB" the highest resident
// memory during the warm-up less that before it (the build's transient need, which a program that
// warms right after start shows at that time), "texts_MiB" the texts it indexes.
void BM_WarmFromCold(benchmark::State& state)
{
    const QList<ClipItem> items = corpus(int(state.range(0)), false);
    HistorySequence history(items);
    double grown = 0, heap = 0, peak = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = residentMiB();
        const double heapBefore = heapMiB();
        resetPeak();
        Retriever retriever;
        retriever.warmInBackground(history.snapshot()).waitForFinished();
        benchmark::DoNotOptimize(retriever.cachedCount());
        heap = heapMiB() - heapBefore;
        grown = residentMiB() - before;
        peak = peakMiB() - before;
    }
    state.counters["index_heap_MiB"] = heap;
    state.counters["index_rss_MiB"] = grown;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["texts_MiB"] = textMiB(items);
}

} // namespace

BENCHMARK(BM_RankTwoWords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankTwoWordsTop10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankTwoWordsFixedMatches)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstQuery)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FoldedScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanQt)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankAfterInsert)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmFromCold)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRanking against a scan of the same texts, case-folded once (vectorised scan):\n");
    for (const char* n : {"1000", "10000", "100000"}) {
        const auto floor = reporter.times.find(std::string("BM_FoldedScan/") + n);
        if (floor == reporter.times.end() || floor->second <= 0)
            continue;
        for (const char* name : {"BM_RankTwoWords/", "BM_RankTwoWordsTop10/", "BM_FirstQuery/", "BM_RankAfterInsert/",
                                 "BM_PlainScanQt/"}) {
            // A fixed iteration count adds "/iterations:N" to the name.
            const std::string key = std::string(name) + n;
            for (const auto& [run, ms] : reporter.times)
                if (run == key || run.rfind(key + "/", 0) == 0)
                    std::printf("%-34s %9.2f ms   scan %8.2f ms   ratio %.2f\n", key.c_str(), ms, floor->second,
                                ms / floor->second);
        }
    }
    return 0;
}
