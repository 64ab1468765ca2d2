// What start-up does with a history of 1,000, 10,000 and 100,000 entries of about 400 bytes of text
// each (40 MB at 100,000), 19 in 20 of them naming the application they came from as captured
// copies do, before and after the program answers its first request:
// - decode: the opened "history.json" decoded whole on one thread ("Whole", as HistoryFile::decode
//   does) against the same bytes cut into runs that four or eight threads decode at once
//   ("InParts", as the start-up preload does on up to eight; the second argument). Wall-clock
//   time (UseRealTime): the point is the time the first answer waits, not the CPU spent. The
//   machine's other load shows in both alike, so run them back to back
//   (--benchmark_enable_random_interleaving=true).
// - the tray menu's recent list: a general pick over the whole history against the arranged
//   history's pick, which reads only the few newest entries.
#include "CapturedApps.h"
#include "app/MenuRecent.h"
#include "store/HistoryFile.h"
#include "store/HistoryPreload.h"
#include "store/HistorySequence.h"
#include "store/StoreIndexes.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

using namespace larkspan;

namespace {

QString entryText(int i)
{
    QString text = QStringLiteral("Entry %1: ").arg(i);
    while (text.size() < 400)
        text += QStringLiteral("the quick brown fox %1 jumps over the lazy dog; ").arg(i * 7919 % 100003);
    return text.left(400);
}

const QList<ClipItem>& entries(int n)
{
    static std::map<int, QList<ClipItem>> made;
    QList<ClipItem>& items = made[n];
    if (items.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QRandomGenerator appRng(7);
        items.reserve(n);
        for (int i = 0; i < n; ++i) {
            ClipItem item = ClipItem::create(entryText(i), now.addSecs(-i));
            item.pinned = i < 3;
            if (const auto app = bench::capturedApp(appRng)) {
                item.setSourceApp(app->first);
                item.setSourceBundleID(app->second);
            }
            items.append(item);
        }
    }
    return items;
}

const QByteArray& file(int n)
{
    static std::map<int, QByteArray> made;
    QByteArray& bytes = made[n];
    if (bytes.isEmpty())
        bytes = HistoryFile::encode(entries(n));
    return bytes;
}

void BM_DecodeWhole(benchmark::State& state)
{
    const QByteArray& json = file(int(state.range(0)));
    for (auto _ : state) {
        std::optional<qint64> size;
        const auto items = HistoryFile::decode(json, &size);
        if (!items || items->size() != state.range(0))
            state.SkipWithError("decode lost entries");
    }
}
BENCHMARK(BM_DecodeWhole)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeInParts(benchmark::State& state)
{
    const QByteArray& json = file(int(state.range(0)));
    for (auto _ : state) {
        std::optional<qint64> size;
        const auto items = HistoryPreload::decodeInParts(json, int(state.range(1)), qsizetype(1) << 20, &size);
        if (!items || items->size() != state.range(0))
            state.SkipWithError("decode lost entries");
    }
}
BENCHMARK(BM_DecodeInParts)
    ->Args({1000, 4})
    ->Args({10000, 4})
    ->Args({100000, 4})
    ->Args({100000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// After the file is opened, up to the store's first answer: the runs decoded with the pieces of
// the store's indexes, then the list laid out while the pieces are joined ("AsAtStart", what the
// preload does), against the entries decoded in runs into one list that is then laid out and
// tracked entry by entry on one thread ("OneByOne", what start-up did before the indexes were
// built beside the decoding).
void BM_ListAndIndexAsAtStart(benchmark::State& state)
{
    const QByteArray& json = file(int(state.range(0)));
    for (auto _ : state) {
        std::optional<HistoryPreload::DecodedRuns> decoded = HistoryPreload::decodeRuns(json, 4, qsizetype(1) << 20);
        HistorySequence items;
        StoreIndexes indexes;
        bool arranged = false;
        HistoryPreload::layOutAndJoin(std::move(*decoded), 8, items, indexes, arranged);
        if (items.size() != state.range(0) || indexes.keyIds.size() != state.range(0) || !arranged)
            state.SkipWithError("decode lost entries");
    }
}
BENCHMARK(BM_ListAndIndexAsAtStart)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the step after the decode (the list laid out while the pieces are joined, as the preload
// does, on the number of threads given second), the decode and the clean-up left out of the time.
void BM_JoinAndLayOut(benchmark::State& state)
{
    const QByteArray& json = file(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<HistoryPreload::DecodedRuns> decoded = HistoryPreload::decodeRuns(json, 8, qsizetype(1) << 20);
        auto items = std::make_unique<HistorySequence>();
        auto indexes = std::make_unique<StoreIndexes>();
        state.ResumeTiming();
        bool arranged = false;
        HistoryPreload::layOutAndJoin(std::move(*decoded), int(state.range(1)), *items, *indexes, arranged);
        state.PauseTiming();
        if (items->size() != state.range(0) || indexes->keyIds.size() != state.range(0) || !arranged)
            state.SkipWithError("decode lost entries");
        items.reset();
        indexes.reset();
        decoded.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JoinAndLayOut)
    ->Args({10000, 8})
    ->Args({100000, 2})
    ->Args({100000, 4})
    ->Args({100000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ListAndIndexOneByOne(benchmark::State& state)
{
    const QByteArray& json = file(int(state.range(0)));
    for (auto _ : state) {
        std::optional<qint64> size;
        std::optional<QList<ClipItem>> list = HistoryPreload::decodeInParts(json, 4, qsizetype(1) << 20, &size);
        HistorySequence items;
        items.assign(std::move(*list));
        StoreIndexes indexes;
        indexes.keyIds.reserve(items.size());
        for (const ClipItem& item : items)
            indexes.track(item, false);
        const bool arranged = std::is_sorted(items.cbegin(), items.cend(), StoreIndexes::arrangedBefore);
        if (items.size() != state.range(0) || indexes.keyIds.size() != state.range(0) || !arranged)
            state.SkipWithError("decode lost entries");
    }
}
BENCHMARK(BM_ListAndIndexOneByOne)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MenuRecentWhole(benchmark::State& state)
{
    const HistorySequence items(entries(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(MenuRecent::entries(items, 10, 44));
}
BENCHMARK(BM_MenuRecentWhole)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_MenuRecentArranged(benchmark::State& state)
{
    const HistorySequence items(entries(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(MenuRecent::entriesArranged(items, 3, 10, 44));
}
BENCHMARK(BM_MenuRecentArranged)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
