// The rows of the window and the compare view: what one row costs to build while the list
// scrolls, and what a text difference costs at its bound.
//
// Compared against: one 60 Hz frame (16.7 ms). Building a row (its inputs, what it shows, and
// the transforms it offers, as the list does per row) must stay well inside a frame for a short
// text and for a 1 MB text, since a frame shows ~20 rows; the counter "rows_per_frame" says how
// many fit. The difference of two 10,000-word texts that share nothing must stay bounded (it
// falls back to "all removed, all added" past the edit bound) and runs off the main thread: its
// time is what the compare view waits, not what the window freezes.
#include "tools/KeyboardLayoutFix.h"
#include "window/ApplicableTransforms.h"
#include "window/ClipRow.h"
#include "window/RowClock.h"
#include "window/TextDiff.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QDateTime>

#include <benchmark/benchmark.h>

using namespace larkspan;

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

QString words(int count, const QString& stem)
{
    QString out;
    out.reserve(count * 10);
    for (int i = 0; i < count; ++i) {
        if (i)
            out += u' ';
        out += stem + QString::number(i);
    }
    return out;
}

ClipItem entryOf(qsizetype size)
{
    QString text = size <= 40 ? QStringLiteral("Meeting at 10, room 4B") : words(int(size / 9), QStringLiteral("word"));
    text.truncate(size);
    ClipItem item = ClipItem::create(text, QDateTime::currentDateTimeUtc().addSecs(-300));
    item.setSourceApp(QStringLiteral("Text Editor"));
    item.setNote(QStringLiteral("for later"));
    return item;
}

// One row as the list builds it while scrolling: the inputs, what the row shows, and the
// transforms offered (the cache answers after the first build; a long text's first answer
// comes from the background).
void BM_RowBuild(benchmark::State& state)
{
    const ClipItem item = entryOf(state.range(0));
    ApplicableTransforms transforms(std::make_shared<KeyboardLanguages>(nullptr));
    transforms.list(item); // warm: a scrolling list has asked before
    transforms.list(item);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        RowInputs in;
        in.item = item;
        in.number = 3;
        in.transforms = transforms.list(item);
        in.collections = {QStringLiteral("Work"), QStringLiteral("Home")};
        in.canCombine = true;
        const ClipRowData row = ClipRowData::make(in, &RowClock::relative, &RowClock::copied);
        benchmark::DoNotOptimize(row.subtitle(now));
    }
    state.counters["rows_per_frame"] = benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RowBuild)->Arg(22)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The same row built the first time its text is seen (an empty transforms cache).
void BM_RowBuildFirstSight(benchmark::State& state)
{
    const ClipItem item = entryOf(state.range(0));
    for (auto _ : state) {
        ApplicableTransforms transforms(std::make_shared<KeyboardLanguages>(nullptr));
        RowInputs in;
        in.item = item;
        in.transforms = transforms.list(item);
        const ClipRowData row = ClipRowData::make(in, &RowClock::relative, &RowClock::copied);
        benchmark::DoNotOptimize(row.title);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows_per_frame"] = benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RowBuildFirstSight)->Arg(22)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Two 10,000-word texts that share no word: past the edit bound, all removed then all added.
void BM_DifferenceNothingShared(benchmark::State& state)
{
    const QString a = words(10'000, QStringLiteral("old"));
    const QString b = words(10'000, QStringLiteral("new"));
    bool bounded = false;
    for (auto _ : state) {
        const TextDiff::Result result = TextDiff::compare(a, b);
        bounded = result.bounded;
        benchmark::DoNotOptimize(result.segments.size());
    }
    state.counters["bounded"] = bounded ? 1 : 0;
}
BENCHMARK(BM_DifferenceNothingShared)->Unit(benchmark::kMillisecond);

// The same with the styled text the view shows.
void BM_DifferenceNothingSharedStyled(benchmark::State& state)
{
    const QString a = words(10'000, QStringLiteral("old"));
    const QString b = words(10'000, QStringLiteral("new"));
    for (auto _ : state) {
        const TextDiff::Result result = TextDiff::compare(a, b);
        benchmark::DoNotOptimize(TextDiff::attributedHtml(result.segments, false).size());
    }
}
BENCHMARK(BM_DifferenceNothingSharedStyled)->Unit(benchmark::kMillisecond);

// What the view does with that styled text on the main thread: parse it into its document.
void BM_DifferenceNothingSharedShown(benchmark::State& state)
{
    const QString a = words(10'000, QStringLiteral("old"));
    const QString b = words(10'000, QStringLiteral("new"));
    const QString html = TextDiff::attributedHtml(TextDiff::compare(a, b).segments, false);
    for (auto _ : state) {
        QTextDocument document;
        document.setTextWidth(312);
        document.setHtml(html);
        benchmark::DoNotOptimize(document.blockCount());
    }
}
BENCHMARK(BM_DifferenceNothingSharedShown)->Unit(benchmark::kMillisecond);

// Two 10,000-word texts with 1% of the words changed: within the bound, the shortest script.
void BM_DifferenceFewEdits(benchmark::State& state)
{
    const QString a = words(10'000, QStringLiteral("w"));
    QStringList changed = a.split(u' ');
    for (int i = 0; i < changed.size(); i += 100)
        changed[i] = QStringLiteral("x") + changed[i];
    const QString b = changed.join(u' ');
    for (auto _ : state)
        benchmark::DoNotOptimize(TextDiff::compare(a, b).segments.size());
}
BENCHMARK(BM_DifferenceFewEdits)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Offscreen: the styled text is laid out as the view would, without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
