// The popover's list while the user types and when it opens.
//
// Typing: the filter pipeline (query parsing, scope, exact matches over the searched fields)
// against the floor any search must pay: the same fields case-folded once into one buffer and the
// term searched in it (bench::FoldedCopy, a vectorised scan; this history has no picture labels). The
// first character has no earlier result to narrow: its floor scans every entry. Every later
// character may search only the matches of the term before it: its floor tests just those entries.
// "PlainScanQt…" keeps the older comparison beside them (each field its own QString, every entry
// tested for every term).
//
// Keystrokes end to end: the window's query set as typing sets it, the list brought up to date and
// its first screenful read, at 1,000 and 100,000 entries; "KeystrokeFirst" is the first character
// typed after the window was made and shown (and the program was idle for a moment), "Keystroke" the
// characters after it, the program idle between them as between a person's keystrokes. The list
// shows a term's first matches at once and the search goes on in slices while the program is idle:
// "…Through" is the same keystroke until the search is through and the list holds every match
// (the search goes on 8 ms after a new term's first matches, once the window could draw them: a
// term the first answer does not search through takes at least that long).
// The machine's load is printed with the figures; with --benchmark_repetitions=5 (and
// --benchmark_report_aggregates_only=true) the summary takes the median of the runs.
//
// Opening: showing the window again (selection, focus, the first screenful of rows with their
// spoken summaries and relative dates) at 1,000 and at 100,000 entries; the list model builds only
// the rows the view asks for.
//
// A copy while the window shows: the history takes the entry (and drops its oldest one at the
// limit), the list model inserts one row, the first screenful is read again; at 100,000 entries
// against 1,000.
#include "BenchSupport.h"
#include "QuietWindowHost.h"
#include "platform/Pasteboard.h"
#include "pasting/PasteStack.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "models/FilteredHistoryModel.h"
#include "search/FilterPipeline.h"
#include "search/FoldedHistory.h"
#include "window/ContentView.h"
#include "window/RowClock.h"
#include "window/WindowList.h"
#include "window/WindowQuery.h"
#include "window/WindowServices.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace larkspan;

namespace {

const QStringList kWords{
    QStringLiteral("invoice"),  QStringLiteral("meeting"), QStringLiteral("Zürich"),   QStringLiteral("deploy"),
    QStringLiteral("password"), QStringLiteral("recipe"),  QStringLiteral("budget"),   QStringLiteral("Straße"),
    QStringLiteral("kernel"),   QStringLiteral("holiday"), QStringLiteral("contract"), QStringLiteral("Ünïcode"),
};

QList<ClipItem> makeEntries(int n, const QDateTime& now)
{
    QList<ClipItem> items;
    items.reserve(n);
    for (int i = 0; i < n; ++i) {
        ClipItem item;
        QString text = QStringLiteral("Entry %1 about ").arg(i);
        for (int w = 0; w < 12; ++w)
            text += kWords.at((i * 7 + w * 13) % kWords.size()) + QLatin1Char(' ');
        item.text = text
                    + QStringLiteral("and more text to make a realistic line of about two hundred characters "
                                     "such as people copy from mail, chat and code every day.");
        item.date = now.addSecs(-i * 37);
        if (i % 4 == 0)
            item.setSourceApp(QStringLiteral("Editor %1").arg(i % 9));
        if (i % 50 == 0)
            item.setNote(QStringLiteral("note %1").arg(i));
        if (i % 200 == 0)
            item.setCollection(QStringLiteral("Work"));
        items.append(item);
    }
    return items;
}

// A history of each size, its settings and clock, away from the user's files.
struct World {
    QTemporaryDir dir;
    DefaultsStore defaults{dir.path() + QStringLiteral("/settings.ini")};
    AppSettings settings{defaults, {}};
    ManualClock clock;
    bench::MemoryPasteboard pasteboard;
    std::map<int, std::unique_ptr<ClipboardStore>> stores;

    ClipboardStore& store(int n)
    {
        auto& s = stores[n];
        if (!s) {
            settings.setHistoryLimit(n);
            s = std::make_unique<ClipboardStore>(dir.path() + QStringLiteral("/store-%1").arg(n), pasteboard, nullptr,
                                                 clock, &settings);
            s->setSaveDelay(1e9);
            s->addImported(makeEntries(n, clock.now()), ClipboardStore::ImportOrder::arranged);
        }
        return *s;
    }
};

World& world()
{
    static World w;
    return w;
}

// The floor: the six fields of every entry, case-folded once and kept.
struct FoldedEntry {
    QString text, app, collection, note, imageText;
    QStringList labels;
};

std::vector<FoldedEntry> foldAll(const ClipboardStore& store)
{
    std::vector<FoldedEntry> folded;
    for (const ClipItem& item : store.items()) {
        FoldedEntry f;
        f.text = item.sensitiveReason() ? QString() : item.text.toString().toCaseFolded();
        f.app = item.sourceApp().value_or(QString()).toCaseFolded();
        f.collection = item.collection().value_or(QString()).toCaseFolded();
        f.note = item.note().value_or(QString()).toCaseFolded();
        f.imageText = item.imageText().value_or(QString()).toCaseFolded();
        for (const QString& label : item.imageLabels().value_or(QStringList()))
            f.labels.append(label.toCaseFolded());
        folded.push_back(std::move(f));
    }
    return folded;
}

qsizetype plainScan(const std::vector<FoldedEntry>& entries, const QString& term)
{
    const QString t = term.toCaseFolded();
    qsizetype found = 0;
    for (const FoldedEntry& f : entries) {
        bool hit = f.text.contains(t) || f.app.contains(t) || f.collection.contains(t) || f.note.contains(t)
                   || f.imageText.contains(t);
        for (qsizetype i = 0; !hit && i < f.labels.size(); ++i)
            hit = f.labels.at(i).contains(t);
        found += hit;
    }
    return found;
}

// The floor's copy: the searched fields of every entry, folded once, in one buffer.
bench::FoldedCopy foldedCopy(const ClipboardStore& store)
{
    bench::FoldedCopy copy;
    for (const ClipItem& item : store.items()) {
        copy.add(item.sensitiveReason() ? QString() : item.text.toString());
        copy.add(item.sourceApp().value_or(QString()));
        copy.add(item.collection().value_or(QString()));
        copy.add(item.note().value_or(QString()));
        copy.add(item.imageText().value_or(QString()));
        copy.endEntry();
    }
    return copy;
}

// Every entry holding the term.
std::vector<qsizetype> scanAll(const bench::FoldedCopy& copy, const QString& term)
{
    std::vector<qsizetype> rows;
    copy.forEachMatch(term.toCaseFolded(), [&](qsizetype entry) {
        rows.push_back(entry);
        return true;
    });
    return rows;
}

// The entries among `rows` (those of the term before) holding the term.
std::vector<qsizetype> scanRows(const bench::FoldedCopy& copy, const std::vector<qsizetype>& rows, const QString& term)
{
    const QString folded = term.toCaseFolded();
    std::vector<qsizetype> kept;
    for (const qsizetype row : rows)
        if (copy.holds(row, folded))
            kept.push_back(row);
    return kept;
}

// The terms typed, one character at a time: "b", "bu", "bud", … over several words so that no
// term repeats within a run.
QStringList typedTerms()
{
    QStringList terms;
    for (const QString& word : kWords) {
        const QString folded = word.toLower();
        for (qsizetype n = 1; n <= folded.size(); ++n)
            terms.append(folded.left(n));
    }
    return terms;
}

void BM_FoldedScanFirst(benchmark::State& state)
{
    const bench::FoldedCopy copy = foldedCopy(world().store(int(state.range(0))));
    const QStringList terms = typedTerms();
    qsizetype i = 0;
    for (auto _ : state) {
        const QString& term = terms.at(i++ % terms.size());
        benchmark::DoNotOptimize(scanAll(copy, term.left(1)).size());
    }
}
BENCHMARK(BM_FoldedScanFirst)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Each term narrows the matches of the one before it (a first character scans everything).
void BM_FoldedScanTyping(benchmark::State& state)
{
    const bench::FoldedCopy copy = foldedCopy(world().store(int(state.range(0))));
    const QStringList terms = typedTerms();
    // The matches of every term's predecessor, found before the runs.
    std::vector<std::vector<qsizetype>> before(size_t(terms.size()));
    for (qsizetype t = 0; t < terms.size(); ++t)
        if (terms.at(t).size() > 1)
            before[size_t(t)] = scanAll(copy, terms.at(t).chopped(1));
    qsizetype i = 0;
    for (auto _ : state) {
        const qsizetype t = i++ % terms.size();
        const QString& term = terms.at(t);
        benchmark::DoNotOptimize(term.size() == 1 ? scanAll(copy, term).size()
                                                  : scanRows(copy, before[size_t(t)], term).size());
    }
}
BENCHMARK(BM_FoldedScanTyping)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PlainScanQtFirst(benchmark::State& state)
{
    const auto entries = foldAll(world().store(int(state.range(0))));
    const QStringList terms = typedTerms();
    qsizetype i = 0;
    for (auto _ : state) {
        const QString& term = terms.at(i++ % terms.size());
        benchmark::DoNotOptimize(plainScan(entries, term.left(1)));
    }
}
BENCHMARK(BM_PlainScanQtFirst)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PlainScanQtTyping(benchmark::State& state)
{
    const auto entries = foldAll(world().store(int(state.range(0))));
    const QStringList terms = typedTerms();
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(plainScan(entries, terms.at(i++ % terms.size())));
}
BENCHMARK(BM_PlainScanQtTyping)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first character typed into an empty field: nothing earlier to narrow.
void BM_PipelineFirst(benchmark::State& state)
{
    ClipboardStore& store = world().store(int(state.range(0)));
    FilterPipeline pipeline(store);
    FilterPipeline::Inputs inputs;
    inputs.now = world().clock.now();
    pipeline.evaluate(inputs); // the open window with an empty field
    pipeline.prepare();        // the fields are folded ahead, while the program is idle
    const QStringList terms = typedTerms();
    qsizetype i = 0;
    for (auto _ : state) {
        // Clearing the field between runs makes every first character a new search.
        state.PauseTiming();
        pipeline.forgetSearches();
        inputs.query.clear();
        pipeline.evaluate(inputs);
        state.ResumeTiming();
        inputs.query = terms.at(i++ % terms.size()).left(1);
        benchmark::DoNotOptimize(pipeline.evaluate(inputs).rows.size());
    }
}
BENCHMARK(BM_PipelineFirst)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Typing on: each term extends the one before it.
void BM_PipelineTyping(benchmark::State& state)
{
    ClipboardStore& store = world().store(int(state.range(0)));
    FilterPipeline pipeline(store);
    FilterPipeline::Inputs inputs;
    inputs.now = world().clock.now();
    pipeline.prepare(); // the fields are folded ahead, while the program is idle
    const QStringList terms = typedTerms();
    qsizetype i = 0;
    for (auto _ : state) {
        inputs.query = terms.at(i++ % terms.size());
        benchmark::DoNotOptimize(pipeline.evaluate(inputs).rows.size());
    }
}
BENCHMARK(BM_PipelineTyping)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The window over a history, as the program makes it.
struct Window {
    explicit Window(ClipboardStore& store)
        : lock(world().settings, world().clock, nullptr), rowClock(world().clock), view([&] {
              world().settings.setHasSeenWelcome(true);
              WindowServices services(store, world().settings, stack, lock, host, host);
              services.clock = &world().clock;
              services.rowClock = &rowClock;
              return services;
          }())
    { }

    // What the view reads of the first screenful of rows: the model's roles and each row's data.
    void readScreenful()
    {
        FilteredHistoryModel& model = *view.list()->model();
        const int rows = std::min(15, model.rowCount());
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model.index(row, 0);
            for (const int role : {int(FilteredHistoryModel::EntryIdRole), int(FilteredHistoryModel::SectionRole),
                                   int(FilteredHistoryModel::RevisionRole), int(HistoryModel::ThumbnailUrlRole)})
                benchmark::DoNotOptimize(index.data(role));
            benchmark::DoNotOptimize(view.list()->rowData(row));
        }
    }

    bench::QuietWindowHost host;
    PasteStack stack;
    LockManager lock;
    RowClock rowClock;
    ContentView view;
};

// Showing the window again and drawing its first screenful of rows.
void BM_OpenWindow(benchmark::State& state)
{
    World& w = world();
    Window window(w.store(int(state.range(0))));
    for (auto _ : state) {
        window.view.windowHidden();
        w.clock.setNow(w.clock.now().addSecs(7));
        window.view.windowShown();
        window.readScreenful();
    }
}
BENCHMARK(BM_OpenWindow)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A copy arriving while the window shows.
void BM_CopyWithWindowOpen(benchmark::State& state)
{
    World& w = world();
    ClipboardStore& store = w.store(int(state.range(0)));
    Window window(store);
    window.view.windowShown();
    window.readScreenful();
    qint64 n = 0;
    for (auto _ : state) {
        w.clock.setNow(w.clock.now().addSecs(1));
        store.insert(
            ClipItem::create(QStringLiteral("A new copy %1 about the budget meeting").arg(++n), w.clock.now()));
        window.readScreenful();
    }
}
BENCHMARK(BM_CopyWithWindowOpen)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same copy with no window: the history's own part of the cost above.
void BM_CopyWithoutWindow(benchmark::State& state)
{
    World& w = world();
    ClipboardStore& store = w.store(int(state.range(0)));
    qint64 n = 0;
    for (auto _ : state) {
        w.clock.setNow(w.clock.now().addSecs(1));
        store.insert(
            ClipItem::create(QStringLiteral("Another copy %1 about the budget meeting").arg(++n), w.clock.now()));
    }
}
BENCHMARK(BM_CopyWithoutWindow)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Lets the program be idle for a moment: posted events and work handed to other threads done.
void idle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
}

// The first character typed after the window was made and shown; `idleFirst`: the program had an
// idle moment before it (as it has between start and the first hot key), else none, and the history
// is as just loaded, its search fields not folded yet (they are shared by every window over it and
// kept): the term waits for them to be folded, and whatever else the window leaves for an idle
// moment is paid by the keystroke.
// Lets the program search on until the window's list holds every match.
void searchThrough(Window& window)
{
    while (window.view.query()->searching())
        QCoreApplication::processEvents();
}

void keystrokeFirst(benchmark::State& state, bool idleFirst, bool through = false)
{
    World& w = world();
    ClipboardStore& store = w.store(int(state.range(0)));
    const QStringList terms = typedTerms();
    qsizetype i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!idleFirst)
            delete &FoldedHistory::of(store);
        auto window = std::make_unique<Window>(store);
        window->view.windowShown();
        window->readScreenful();
        if (idleFirst)
            idle();
        const QString term = terms.at(i++ % terms.size()).left(1);
        state.ResumeTiming();
        window->view.query()->setQuery(term);
        if (through)
            searchThrough(*window);
        window->readScreenful();
        state.PauseTiming();
        window.reset();
        idle(); // a fold still running for the window just closed ends outside the next timing
        state.ResumeTiming();
    }
}
void BM_KeystrokeFirst(benchmark::State& state)
{
    keystrokeFirst(state, true);
}
void BM_KeystrokeFirstNoIdle(benchmark::State& state)
{
    keystrokeFirst(state, false);
}
void BM_KeystrokeFirstThrough(benchmark::State& state)
{
    keystrokeFirst(state, true, true);
}
BENCHMARK(BM_KeystrokeFirst)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_KeystrokeFirstNoIdle)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_KeystrokeFirstThrough)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(12);

// Typing on in the window: every term extends the one before it, a new word starts afresh; the
// program is idle between keystrokes (the search before is through).
void keystrokes(benchmark::State& state, bool through)
{
    World& w = world();
    Window window(w.store(int(state.range(0))));
    window.view.windowShown();
    window.readScreenful();
    idle();
    const QStringList terms = typedTerms();
    qsizetype i = 0;
    for (auto _ : state) {
        window.view.query()->setQuery(terms.at(i++ % terms.size()));
        if (through)
            searchThrough(window);
        window.readScreenful();
        state.PauseTiming();
        searchThrough(window);
        state.ResumeTiming();
    }
}
void BM_Keystroke(benchmark::State& state)
{
    keystrokes(state, false);
}
void BM_KeystrokeThrough(benchmark::State& state)
{
    keystrokes(state, true);
}
BENCHMARK(BM_Keystroke)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeThrough)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Typing faster than the search goes: no idle moment between keystrokes, each term narrows the
// first matches of the one before and searches the rest of the history after them.
void BM_KeystrokeNoIdle(benchmark::State& state)
{
    World& w = world();
    Window window(w.store(int(state.range(0))));
    window.view.windowShown();
    window.readScreenful();
    idle();
    const QStringList terms = typedTerms();
    qsizetype i = 0;
    for (auto _ : state) {
        window.view.query()->setQuery(terms.at(i++ % terms.size()));
        window.readScreenful();
    }
}
BENCHMARK(BM_KeystrokeNoIdle)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

// The machine's load: other work running beside the benchmark skews its times.
std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readLine().trimmed().toStdString();
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::string loadBefore = loadAverage();
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // With --benchmark_repetitions, the median of the runs.
    auto find = [&](const std::string& name) {
        auto it = reporter.times.find(name + "_median");
        if (it == reporter.times.end())
            it = reporter.times.find(name);
        return it == reporter.times.end() ? -1.0 : it->second;
    };
    std::printf("\nLoad average (1, 5, 15 min) before the runs: %s; after: %s\n", loadBefore.c_str(),
                loadAverage().c_str());
    for (const auto& [n, store] : world().stores) {
        const auto fields = FoldedHistory::of(*store).current();
        std::printf(
            "Search fields at %d entries: %.1f MiB of folded copies, %lld of %lld entries one byte a character, "
            "%lld texts searched where the history keeps them\n",
            n, double(fields->textBytes()) / 1048576.0, static_cast<long long>(fields->latin1Entries()),
            static_cast<long long>(fields->size()), static_cast<long long>(fields->inPlaceEntries()));
    }
    std::printf("\nTyping against the floor, a vectorised scan of the same fields folded once (target: ratio <= 1):\n");
    for (const char* n : {"1000", "100000"}) {
        for (const auto& [mine, floor] : {std::pair{"BM_PipelineFirst/", "BM_FoldedScanFirst/"},
                                          std::pair{"BM_PipelineTyping/", "BM_FoldedScanTyping/"},
                                          std::pair{"BM_PipelineFirst/", "BM_PlainScanQtFirst/"},
                                          std::pair{"BM_PipelineTyping/", "BM_PlainScanQtTyping/"}}) {
            const double a = find(std::string(mine) + n), b = find(std::string(floor) + n);
            if (a >= 0 && b > 0)
                std::printf("%-26s %9.3f ms   %-26s %9.3f ms   ratio %.2f\n", (std::string(mine) + n).c_str(), a,
                            (std::string(floor) + n).c_str(), b, a / b);
        }
    }
    std::printf("\nKeystrokes end to end, to the list showing the term's first matches (target: 100,000 <= 2x "
                "1,000);\n\"Through\": until the list holds every match (the rest joins in slices while idle):\n");
    for (const char* name : {"BM_KeystrokeFirst", "BM_KeystrokeFirstNoIdle", "BM_KeystrokeFirstThrough", "BM_Keystroke",
                             "BM_KeystrokeThrough", "BM_KeystrokeNoIdle"}) {
        // A fixed iteration count adds "/iterations:N" to the name; repetitions add "_median".
        const auto pick = [&](const std::string& size) {
            double ms = -1;
            for (const auto& [run, time] : reporter.times) {
                if (run.rfind(std::string(name) + "/" + size, 0) != 0)
                    continue;
                const std::string rest = run.substr(std::string(name).size() + 1 + size.size());
                if (rest.empty() || rest == "_median" || rest.rfind("/iterations:", 0) == 0) {
                    const bool median = rest.find("_median") != std::string::npos;
                    if (ms < 0 || median)
                        ms = time;
                }
            }
            return ms;
        };
        const double small = pick("1000"), large = pick("100000");
        if (small > 0 && large >= 0)
            std::printf("%-22s %7.2f ms at 100,000 entries, %6.2f ms at 1,000: ratio %5.2f (target <= 2: %s)\n",
                        name + 3, large, small, large / small, large / small <= 2 ? "met" : "not met");
    }
    const double small = find("BM_OpenWindow/1000"), large = find("BM_OpenWindow/100000");
    if (small > 0 && large >= 0)
        std::printf("\nOpening at 100,000 entries %.1f us, at 1,000 %.1f us: ratio %.2f (target: <= 1.5)\n", large,
                    small, large / small);
    const double copySmall = find("BM_CopyWithWindowOpen/1000"), copyLarge = find("BM_CopyWithWindowOpen/100000");
    if (copySmall > 0 && copyLarge >= 0)
        std::printf("A copy with the window open at 100,000 entries %.1f us, at 1,000 %.1f us: ratio %.2f "
                    "(target: <= 2)\n",
                    copyLarge, copySmall, copyLarge / copySmall);
    const double aloneSmall = find("BM_CopyWithoutWindow/1000"), aloneLarge = find("BM_CopyWithoutWindow/100000");
    if (aloneSmall > 0 && aloneLarge >= 0)
        std::printf("The same copy with no window: %.1f us at 100,000, %.1f us at 1,000 (the history's own part)\n",
                    aloneLarge, aloneSmall);
    return 0;
}
