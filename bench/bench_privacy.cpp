// Speed of secret detection and personal-detail finding on what users copy.
//
// Compared against:
//  - BM_BaselineScan: one pass over the same text that only looks at each UTF-16 unit (QStringView::count
//    of a character), the floor for any detector that reads the whole text;
//  - BM_EmailPlainSearch: the e-mail pattern searched from every position (the way it was first written),
//    which is quadratic on long runs without an at sign; SensitiveFinder searches only around at signs.
// The worst-case inputs run at 1x, 2x and 4x size (125,000 to 500,000 characters, the store's capture
// limit); Google Benchmark's complexity fit (BigO) shows the time grows linearly.
#include "privacy/IcuRegex.h"
#include "privacy/SensitiveDetector.h"
#include "privacy/SensitiveFinder.h"

#include <benchmark/benchmark.h>

#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>

using namespace larkspan;

namespace {

constexpr qsizetype fullSize = 500000;

// Prose with the details people paste: addresses, phone numbers, order numbers, code, links.
QString typicalText(qsizetype size, quint32 seed = 7)
{
    static const QStringList pieces = {
        "Hi team, the quarterly report is attached; please review section 3 before Friday.",
        "Contact ann.lee@example.com or call (415) 555-2671 for access.",
        "Order 123456789012 shipped via https://track.example.com/p?id=A1B2C3.",
        "if (items.count() > 0) { return items.first(); }",
        "Meeting notes: budget approved, hiring paused, launch moved to Q3.",
        "Die Rechnung über 1.234,56 € ist bis zum 15.03. fällig.",
        "password reset link sent; code expires in 10 minutes.",
        "Ref: DE89370400440532013000 — thanks!",
        "The quick brown fox jumps over the lazy dog.\n",
    };
    QRandomGenerator random(seed);
    QString text;
    text.reserve(size + 200);
    while (text.size() < size) {
        text += pieces[int(random.bounded(pieces.size()))];
        text += u' ';
    }
    text.truncate(size);
    return text;
}

// Short texts like the ones copied all day.
QStringList typicalClips(int count)
{
    static const QStringList samples = {
        "https://docs.example.com/guide/install?ref=home",
        "ann.lee@example.com",
        "Thanks, see you tomorrow!",
        "git commit -am \"Fix crash on empty list\"",
        "+1 (415) 555-2671",
        "const total = items.reduce((a, b) => a + b, 0);",
        "Your verification code is 482913",
        "4539 1488 0343 6467",
        "Please find the minutes of today's meeting below. Action items are marked in bold.",
        "SELECT id, name FROM users WHERE created_at > '2026-01-01';",
        "ghp_aB3aB3aB3aB3aB3aB3aB3aB3aB3aB3aB3aB3",
        "42 Baker Street, London NW1 6XE",
    };
    QStringList clips;
    clips.reserve(count);
    for (int i = 0; i < count; ++i)
        clips << samples[i % samples.size()] + QStringLiteral(" #%1").arg(i);
    return clips;
}

// Bytes of UTF-16 read per second, and the time per million characters (UTF-16 units) of text.
void reportSize(benchmark::State& state, qsizetype units)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(units) * 2);
    state.counters["time_per_Mchar"] = benchmark::Counter(double(state.iterations()) * double(units) / 1e6,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void setUp()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The worst inputs found for each step, by name.
QString worstCase(int which, qsizetype size)
{
    switch (which) {
    case 0: // one run of e-mail local-part characters without an at sign
        return QString("a.b").repeated(size / 3 + 1).left(size);
    case 1: // many runs of exactly 8 characters: every one goes through the secret rules
        return QString("x1y2z3w4 ").repeated(size / 9 + 1).left(size);
    case 2: // digits with separators: card groups everywhere, every window goes to the phone library
        return QString("1 2-3 4 5-6 7 8 9 0 ").repeated(size / 20 + 1).left(size);
    default: // keyword rows: "code" and digits over and over
        return QString("code 12 password: ").repeated(size / 19 + 1).left(size);
    }
}

} // namespace

static void BM_BaselineScan(benchmark::State& state)
{
    const QString text = typicalText(fullSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(QStringView(text).count(u'\u2028'));
    reportSize(state, fullSize);
}
BENCHMARK(BM_BaselineScan)->Unit(benchmark::kMillisecond);

static void BM_Detect_Typical500k(benchmark::State& state)
{
    setUp();
    const QString text = typicalText(fullSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(SensitiveDetector::detect(text, QString("thunderbird")));
    reportSize(state, fullSize);
}
BENCHMARK(BM_Detect_Typical500k)->Unit(benchmark::kMillisecond);

static void BM_Findings_Typical500k(benchmark::State& state)
{
    setUp();
    const QString text = typicalText(fullSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(SensitiveFinder::scan(text, nullptr));
    reportSize(state, fullSize);
}
BENCHMARK(BM_Findings_Typical500k)->Unit(benchmark::kMillisecond);

// Runs `examine` over each of 10,000 typical clipboard texts.
template <typename Examine> void overClips(benchmark::State& state, Examine examine)
{
    setUp();
    const QStringList clips = typicalClips(10000);
    qsizetype units = 0;
    for (const QString& clip : clips)
        units += clip.size();
    for (auto _ : state) {
        for (const QString& clip : clips)
            benchmark::DoNotOptimize(examine(clip));
    }
    reportSize(state, units);
}

static void BM_Detect_10000Clips(benchmark::State& state)
{
    overClips(state,
              [](const QString& clip) { return SensitiveDetector::detect(clip, QString("org.gnome.Evolution")); });
}
BENCHMARK(BM_Detect_10000Clips)->Unit(benchmark::kMillisecond);

static void BM_Findings_10000Clips(benchmark::State& state)
{
    overClips(state, [](const QString& clip) { return SensitiveFinder::findings(clip, nullptr); });
}
BENCHMARK(BM_Findings_10000Clips)->Unit(benchmark::kMillisecond);

// Each worst-case input at 1x, 2x and 4x size, with its own linear fit.
template <typename Examine> void overWorstCase(benchmark::State& state, int input, Examine examine)
{
    setUp();
    const QString text = worstCase(input, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(examine(text));
    reportSize(state, text.size());
    state.SetComplexityN(state.range(0));
}

static const bool worstCasesRegistered = [] {
    const auto sizes = [](benchmark::internal::Benchmark* b) {
        b->Arg(fullSize / 4)
            ->Arg(fullSize / 2)
            ->Arg(fullSize)
            ->Complexity(benchmark::oN)
            ->Unit(benchmark::kMillisecond);
    };
    for (int input = 0; input < 4; ++input) {
        sizes(benchmark::RegisterBenchmark(
            ("BM_Findings_WorstCase" + std::to_string(input)).c_str(), [input](benchmark::State& state) {
                overWorstCase(state, input, [](const QString& text) { return SensitiveFinder::scan(text, nullptr); });
            }));
        sizes(benchmark::RegisterBenchmark(("BM_Detect_WorstCase" + std::to_string(input)).c_str(),
                                           [input](benchmark::State& state) {
                                               overWorstCase(state, input, [](const QString& text) {
                                                   return SensitiveDetector::detect(text, QString("thunderbird"));
                                               });
                                           }));
    }
    return true;
}();

// The e-mail pattern searched from every position, on a run without an at sign (the pattern's work
// limit stops it early on the larger inputs, which is why the finder no longer runs it this way).
static void BM_EmailPlainSearch(benchmark::State& state)
{
    const auto email = IcuRegex::compile(u"[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}");
    const QString text = worstCase(0, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(email->allMatches(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EmailPlainSearch)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);

static void BM_EmailAroundAtSigns(benchmark::State& state)
{
    const QString text = worstCase(0, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(SensitiveFinder::emailRanges(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EmailAroundAtSigns)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
