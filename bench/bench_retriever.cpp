// Word ranking (Retriever::rank) for a two-word query over 1,000, 10,000 and 100,000 typical
// entries, with the term index warmed as the window does it.
//
// Compared against: "Plain" — the same ranking computed the direct way from cached term lists
// (vocabulary, document frequencies and term frequencies rebuilt by scanning every entry's terms
// for each query), which is what each keystroke would cost without the incremental index.
// "FixedMatches" keeps the number of matching entries at 100 while the history grows, to show that
// the indexed cost follows the matching entries (plus one cheap pass over the list), and
// "AfterInsert" measures the first query after one new entry arrives.
#include "search/Retriever.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>
#include <QRandomGenerator>

#include <cmath>
#include <map>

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
        item.text = typicalText(rng);
        if (fixedMatches && i % (n / 100) == 0)
            item.text += QStringLiteral(" zebrafish lanternfly");
        items << item;
    }
    return items;
}

const QString typicalQuery = QStringLiteral("kalo suta");
const QString fixedQuery = QStringLiteral("zebrafish lanternfly");

void rankIndexed(benchmark::State& state, const QString& query, bool fixedMatches)
{
    const QList<ClipItem> items = corpus(int(state.range(0)), fixedMatches);
    Retriever retriever;
    retriever.warm(items);
    qsizetype hits = 0;
    for (auto _ : state) {
        const auto result = retriever.rank(query, {}, items, items.size());
        hits = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["matching"] = double(hits);
    state.counters["us_per_match"] =
        benchmark::Counter(double(hits), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RankTwoWords(benchmark::State& state) { rankIndexed(state, typicalQuery, false); }
void BM_RankTwoWordsFixedMatches(benchmark::State& state) { rankIndexed(state, fixedQuery, true); }

// The direct computation over cached term lists.
void BM_RankTwoWordsPlain(benchmark::State& state)
{
    const QList<ClipItem> items = corpus(int(state.range(0)), false);
    std::vector<QStringList> lists;
    for (const ClipItem& item : items)
        lists.push_back(Retriever::terms(item.text + u' ' + u' ' + u' '));
    qsizetype hits = 0;
    for (auto _ : state) {
        const QStringList qt = Retriever::terms(typicalQuery);
        const QSet<QString> q(qt.begin(), qt.end());
        QSet<QString> vocabularySet;
        double total = 0;
        for (const QStringList& l : lists) {
            total += l.size();
            for (const QString& t : l)
                vocabularySet.insert(t);
        }
        QSet<QString> fixes = Retriever::misspellings(q, vocabularySet);
        std::map<QString, double> weights;
        for (const QString& t : q)
            weights[t] = 1.0;
        for (const QString& t : fixes)
            weights.emplace(t, 0.8);
        const double n = double(lists.size());
        const double avg = std::max(1.0, total / n);
        QHash<QString, int> df;
        std::vector<QHash<QString, int>> tf(lists.size());
        for (size_t i = 0; i < lists.size(); ++i) {
            for (const QString& t : lists[i])
                if (weights.count(t))
                    ++tf[i][t];
            for (auto it = tf[i].cbegin(); it != tf[i].cend(); ++it)
                ++df[it.key()];
        }
        std::vector<std::pair<size_t, double>> scored;
        for (size_t i = 0; i < lists.size(); ++i) {
            if (tf[i].isEmpty())
                continue;
            double s = 0;
            for (auto it = tf[i].cbegin(); it != tf[i].cend(); ++it) {
                const double d = df.value(it.key());
                const double idf = std::log((n - d + 0.5) / (d + 0.5) + 1);
                s += idf * weights[it.key()] * it.value() * 2.4 /
                     (it.value() + 1.4 * (0.25 + 0.75 * lists[i].size() / avg));
            }
            scored.emplace_back(i, s);
        }
        std::stable_sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.second > b.second; });
        hits = qsizetype(scored.size());
        benchmark::DoNotOptimize(scored);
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

// The one-time cost of warming from nothing (on the thread pool).
void BM_WarmFromCold(benchmark::State& state)
{
    const QList<ClipItem> items = corpus(int(state.range(0)), false);
    for (auto _ : state) {
        Retriever retriever;
        retriever.warm(items);
        benchmark::DoNotOptimize(retriever.cachedCount());
    }
}

} // namespace

BENCHMARK(BM_RankTwoWords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankTwoWordsFixedMatches)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankTwoWordsPlain)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankAfterInsert)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmFromCold)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
